#!/usr/bin/env python3
"""Runs one command on a real Linux kernel: Debian's stock kernel in QEMU,
under software emulation, with uinput, uhid, evdev and the HID drivers
loaded, the host's /usr (and any folder asked for) shared read-only at the
same path, and an output folder shared read-write.

  vm.py fetch                      download and unpack the kernel into the cache
  vm.py run [options] -- COMMAND   boot, run COMMAND in the guest, power off

`run` runs the command in the current folder when it is shared (else in
/tmp), prints its standard output and error as the guest wrote them and
exits with its status. A step that fails (fetch, initramfs, boot,
modules, mount, command, power-off) is named on standard error with why,
and the exit status is 125 (124 when the command ran past --timeout).

Every step is bounded in time. No boot loader or initramfs hook runs on the
host: the package is only unpacked, into the cache folder
($INKPROBE_KERNEL_CACHE, else ~/.cache/inkprobe/kernel).
"""

import argparse
import fcntl
import gzip
import hashlib
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The kernel every run uses, pinned so that figures compare from run to
# run (the metapackage linux-image-amd64 follows security updates). To move
# on: `apt-cache depends linux-image-amd64` names the current package and
# `apt-cache policy PACKAGE` its version; put both here, or set
# INKPROBE_KERNEL=PACKAGE=VERSION for one run. When Debian's mirror no
# longer has the pinned build, the current one is taken and that is said.
KERNEL_PACKAGE = "linux-image-6.1.0-59-amd64"
KERNEL_VERSION = "6.1.195-1"

# What the guest loads, in an order depmod works out (their dependencies
# first): the input devices the tests make, and the shared folders.
MODULES = ["virtio_pci", "9pnet_virtio", "9p", "evdev", "uinput", "uhid", "hid-generic", "hid-multitouch", "wacom"]

HERE = os.path.dirname(os.path.abspath(__file__))
INIT = os.path.join(HERE, "init")
BUSYBOX = "/bin/busybox"
QEMU = "qemu-system-x86_64"

FAILED = 125
TIMED_OUT = 124


class StepFailed(Exception):
    def __init__(self, step, why, status=FAILED):
        super().__init__("%s: %s" % (step, why))
        self.step = step
        self.why = why
        self.status = status


def say(text):
    print("kernel vm: %s" % text, file=sys.stderr, flush=True)


def run_bounded(step, command, seconds, **kwargs):
    """Runs command; a failure or a run past `seconds` fails `step` with
    the command's own last words."""
    try:
        done = subprocess.run(command, timeout=seconds, capture_output=True, **kwargs)
    except FileNotFoundError:
        raise StepFailed(step, "%s is not installed (bash scripts/setup.sh installs it)" % command[0])
    except subprocess.TimeoutExpired:
        raise StepFailed(step, "%s did not end within %d s" % (" ".join(command[:3]), seconds))
    if done.returncode != 0:
        words = (done.stderr or b"").decode("utf-8", "replace").strip().splitlines()[-3:]
        raise StepFailed(step, "%s exited with %d: %s" % (" ".join(command[:3]), done.returncode, " / ".join(words)))
    return done


def cache_root():
    configured = os.environ.get("INKPROBE_KERNEL_CACHE")
    if configured:
        return configured
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "inkprobe", "kernel")


class CacheLock:
    """One fetch at a time across processes (tests run side by side)."""

    def __init__(self, root, seconds):
        os.makedirs(root, exist_ok=True)
        self.file = open(os.path.join(root, ".lock"), "w")
        deadline = time.monotonic() + seconds
        while True:
            try:
                fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise StepFailed("fetch", "another fetch held %s for %d s" % (root, seconds))
                time.sleep(0.2)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.file.close()


def pinned():
    configured = os.environ.get("INKPROBE_KERNEL")
    if configured:
        package, sep, version = configured.partition("=")
        if not sep or not package or not version:
            raise StepFailed("fetch", "INKPROBE_KERNEL=%s: give PACKAGE=VERSION" % configured)
        return package, version
    return KERNEL_PACKAGE, KERNEL_VERSION


def current_kernel():
    """The package and version the metapackage depends on today."""
    depends = run_bounded("fetch", ["apt-cache", "depends", "linux-image-amd64"], 60).stdout.decode()
    found = re.search(r"Depends: (linux-image-[0-9][^\s]*-amd64)\b", depends)
    if not found:
        raise StepFailed("fetch", "apt-cache knows no linux-image-amd64 (run apt-get update)")
    policy = run_bounded("fetch", ["apt-cache", "policy", found.group(1)], 60).stdout.decode()
    version = re.search(r"Candidate: (\S+)", policy)
    if not version or version.group(1) == "(none)":
        raise StepFailed("fetch", "apt-cache has no version of %s" % found.group(1))
    return found.group(1), version.group(1)


def download(package, version, folder):
    command = ["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", "%s=%s" % (package, version)]
    try:
        done = subprocess.run(command, cwd=folder, timeout=300, capture_output=True)
    except FileNotFoundError:
        raise StepFailed("fetch", "apt-get is not here: the kernel comes from Debian's packages")
    except subprocess.TimeoutExpired:
        raise StepFailed("fetch", "apt-get download %s=%s did not end within 300 s" % (package, version))
    debs = [f for f in os.listdir(folder) if f.endswith(".deb")]
    if done.returncode != 0 or len(debs) != 1:
        return None, done.stderr.decode("utf-8", "replace").strip()
    return os.path.join(folder, debs[0]), ""


def fetch():
    """The kernel's folder in the cache: vmlinuz, modules/NAME.ko,
    modules/order and release; downloaded and unpacked the first time."""
    package, version = pinned()
    root = cache_root()
    with CacheLock(root, 600):
        kernel = os.path.join(root, "%s_%s" % (package, version))
        if os.path.exists(os.path.join(kernel, "release")):
            return kernel
        work = tempfile.mkdtemp(prefix=".fetch-", dir=root)
        try:
            deb, why = download(package, version, work)
            if deb is None and "INKPROBE_KERNEL" not in os.environ:
                current = current_kernel()
                if current != (package, version):
                    say("the pinned kernel %s %s is not on the mirror (%s); taking the current one, %s %s: "
                        "pin it in scripts/kernel/vm.py so that figures compare" % (package, version, why, *current))
                    package, version = current
                    kernel = os.path.join(root, "%s_%s" % (package, version))
                    if os.path.exists(os.path.join(kernel, "release")):
                        return kernel
                    deb, why = download(package, version, work)
            if deb is None:
                raise StepFailed("fetch", "apt-get download %s=%s failed: %s" % (package, version, why))
            unpacked = os.path.join(work, "unpacked")
            os.mkdir(unpacked)
            tar = subprocess.Popen(["tar", "x", "-C", unpacked], stdin=subprocess.PIPE)
            dpkg = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=tar.stdin)
            tar.stdin.close()
            try:
                if dpkg.wait(timeout=120) != 0 or tar.wait(timeout=120) != 0:
                    raise StepFailed("fetch", "could not unpack %s" % os.path.basename(deb))
            except subprocess.TimeoutExpired:
                dpkg.kill()
                tar.kill()
                raise StepFailed("fetch", "unpacking %s took over 120 s" % os.path.basename(deb))
            releases = os.listdir(os.path.join(unpacked, "lib", "modules"))
            if len(releases) != 1:
                raise StepFailed("fetch", "%s holds modules of %d kernels" % (package, len(releases)))
            release = releases[0]
            # The package ships no dependency list: its postinst makes it.
            run_bounded("fetch", ["depmod", "-b", unpacked, release], 60)
            order = []
            for module in MODULES:
                shown = run_bounded("fetch", ["modprobe", "-d", unpacked, "-S", release, "--show-depends", module], 30)
                for line in shown.stdout.decode().splitlines():
                    if line.startswith("builtin "):
                        continue
                    path = line.split()[1]
                    if path not in order:
                        order.append(path)
            staged = os.path.join(work, "kernel")
            os.makedirs(os.path.join(staged, "modules"))
            names = []
            for path in order:
                name = os.path.basename(path)
                if not name.endswith(".ko"):
                    raise StepFailed("fetch", "%s: a compressed module, which busybox's insmod cannot load" % name)
                shutil.copy(path, os.path.join(staged, "modules", name))
                names.append(name[:-3])
            with open(os.path.join(staged, "modules", "order"), "w") as f:
                f.write("".join(n + "\n" for n in names))
            shutil.copy(os.path.join(unpacked, "boot", "vmlinuz-" + release), os.path.join(staged, "vmlinuz"))
            with open(os.path.join(staged, "release"), "w") as f:
                f.write("%s\n%s %s\n" % (release, package, version))
            os.rename(staged, kernel)
            say("kernel %s (%s %s) unpacked into %s" % (release, package, version, kernel))
            return kernel
        finally:
            shutil.rmtree(work, ignore_errors=True)


def is_static(path):
    with open(path, "rb") as f:
        head = f.read(64)
        if head[:4] != b"\x7fELF" or head[4] != 2:
            return False
        phoff = int.from_bytes(head[32:40], "little")
        phentsize = int.from_bytes(head[54:56], "little")
        phnum = int.from_bytes(head[56:58], "little")
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    return all(int.from_bytes(table[i:i + 4], "little") != 3 for i in range(0, len(table), phentsize))  # PT_INTERP


def initramfs(kernel):
    """A gzipped cpio beside the kernel: busybox, the init, the modules and
    the host's library cache; remade when any of them changes."""
    if not os.path.exists(BUSYBOX) or not is_static(BUSYBOX):
        raise StepFailed("initramfs", "%s is missing or not static: install busybox-static" % BUSYBOX)
    parts = [BUSYBOX, INIT, "/etc/ld.so.cache"] + [os.path.join(kernel, "modules", n)
                                                    for n in sorted(os.listdir(os.path.join(kernel, "modules")))]
    digest = hashlib.sha256()
    for part in parts:
        with open(part, "rb") as f:
            digest.update(part.encode() + b"\0" + f.read())
    image = os.path.join(kernel, "initramfs-%s.cpio.gz" % digest.hexdigest()[:16])
    if os.path.exists(image):
        return image
    with tempfile.TemporaryDirectory(prefix=".initramfs-", dir=kernel) as work:
        tree = os.path.join(work, "tree")
        for folder in ("bb", "etc", "proc", "sys", "dev", "tmp", "run", "out", "modules", "usr"):
            os.makedirs(os.path.join(tree, folder))
        # The host's /usr is merged: these links make its programs' paths work.
        for link in ("bin", "sbin", "lib", "lib64"):
            os.symlink("usr/" + link, os.path.join(tree, link))
        shutil.copy(BUSYBOX, os.path.join(tree, "bb", "busybox"))
        os.symlink("busybox", os.path.join(tree, "bb", "sh"))
        os.symlink("busybox", os.path.join(tree, "bb", "poweroff"))
        os.symlink("busybox", os.path.join(tree, "bb", "sleep"))
        shutil.copy(INIT, os.path.join(tree, "init"))
        os.chmod(os.path.join(tree, "init"), 0o755)
        shutil.copy("/etc/ld.so.cache", os.path.join(tree, "etc"))
        with open(os.path.join(tree, "etc", "passwd"), "w") as f:
            f.write("root:x:0:0:root:/tmp:/bin/sh\n")
        with open(os.path.join(tree, "etc", "group"), "w") as f:
            f.write("root:x:0:\ninput:x:101:\n")
        for name in os.listdir(os.path.join(kernel, "modules")):
            shutil.copy(os.path.join(kernel, "modules", name), os.path.join(tree, "modules"))
        names = sorted(os.path.relpath(os.path.join(d, n), tree)
                       for d, dirs, files in os.walk(tree) for n in dirs + files)
        done = run_bounded("initramfs", ["cpio", "-o", "-H", "newc", "-R", "0:0", "--quiet"], 60, cwd=tree,
                           input="".join(n + "\n" for n in ["."] + names).encode())
        packed = os.path.join(work, "image")
        with gzip.open(packed, "wb", compresslevel=6) as f:
            f.write(done.stdout)
        os.rename(packed, image)
    return image


class Console:
    """The guest's serial console, read line by line against deadlines."""

    def __init__(self, process, log):
        self.process = process
        self.log = log
        self.pending = b""
        self.lines = []

    def wait_for(self, pattern, seconds):
        """The first match of pattern in a console line; None when the
        machine ended first; raises TimeoutError past `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            for i, line in enumerate(self.lines):
                found = re.search(pattern, line)
                if found:
                    del self.lines[:i + 1]
                    return found
            self.lines.clear()
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError
            ready, _, _ = select.select([self.process.stdout], [], [], min(left, 1.0))
            if not ready:
                continue
            data = os.read(self.process.stdout.fileno(), 65536)
            if not data:
                return None
            self.log.write(data)
            self.log.flush()
            self.pending += data
            *complete, self.pending = self.pending.split(b"\n")
            self.lines.extend(l.decode("utf-8", "replace").rstrip("\r") for l in complete)


def tail(path, count=15):
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("utf-8", "replace").replace("\r", "").splitlines()
    except OSError:
        return ""
    lines = [l for l in lines if l.strip()]
    return "\n".join("    " + l for l in lines[-count:])


def boot(kernel, image, out, shares, command, env, seconds, smp, memory, icount, cpu, console_path, times):
    """Boots, runs the command, powers off; returns its exit status. Each
    step's time goes into `times`."""
    with open(os.path.join(out, "shares"), "w") as f:
        for i, path in enumerate(shares):
            f.write("share%d %s\n" % (i, path))
    with open(os.path.join(out, "environment"), "w") as f:
        for key, value in env:
            f.write("export %s=%s\n" % (key, shlex.quote(value)))
    # The command runs where it was given, when the guest has that folder.
    here = os.getcwd()
    inside = any(here == s or here.startswith(s + "/") for s in shares)
    with open(os.path.join(out, "command"), "w") as f:
        f.write("cd %s && exec %s\n" % (shlex.quote(here if inside else "/tmp"),
                                        " ".join(shlex.quote(a) for a in command)))
    qemu = [QEMU, "-nographic", "-no-reboot", "-net", "none", "-m", str(memory), "-smp", str(smp),
            "-kernel", os.path.join(kernel, "vmlinuz"), "-initrd", image,
            "-append", "console=ttyS0 quiet panic=-1 rdinit=/init",
            "-virtfs", "local,path=%s,mount_tag=out,security_model=none" % out]
    if cpu:
        qemu += ["-cpu", cpu]
    # KVM would open and then hang on these machines: never tried.
    if icount:
        qemu += ["-accel", "tcg,thread=single", "-icount", "shift=0,sleep=off"]
    else:
        qemu += ["-accel", "tcg,thread=multi"]
    for i, path in enumerate(shares):
        qemu += ["-virtfs", "local,path=%s,mount_tag=share%d,security_model=none,readonly=on" % (path, i)]
    # Emulation under icount runs about three times slower.
    slow = 3 if icount else 1
    with open(console_path, "wb") as log:
        try:
            process = subprocess.Popen(qemu, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        except FileNotFoundError:
            raise StepFailed("boot", "%s is not installed (qemu-system-x86)" % QEMU)
        console = Console(process, log)
        steps = [("boot", r"inkprobe-vm: init$", 60 * slow, "the kernel did not start the init"),
                 ("modules", r"inkprobe-vm: modules loaded$", 60 * slow, "the modules did not load"),
                 ("mount", r"inkprobe-vm: shares mounted$", 30 * slow, "the shared folders were not mounted"),
                 ("start", r"inkprobe-vm: command started$", 10 * slow, "the command did not start")]
        began = time.monotonic()
        try:
            for step, pattern, limit, why in steps:
                try:
                    found = console.wait_for(r"inkprobe-vm: failed: (.*)$|" + pattern, limit)
                except TimeoutError:
                    raise StepFailed(step, "no word from the machine within %d s: %s" % (limit, why))
                if found is None:
                    raise StepFailed(step, "the machine ended: %s" % why)
                if found.group(1):
                    raise StepFailed(step, found.group(1))
                times.append((step, time.monotonic() - began))
                began = time.monotonic()
            try:
                found = console.wait_for(r"inkprobe-vm: command exited (\d+)$", seconds)
            except TimeoutError:
                raise StepFailed("command", "it did not end within %g s" % seconds, TIMED_OUT)
            if found is None:
                raise StepFailed("command", "the machine ended while it ran")
            times.append(("command", time.monotonic() - began))
            began = time.monotonic()
            status = int(found.group(1))
            try:
                process.wait(timeout=30 * slow)
            except subprocess.TimeoutExpired:
                raise StepFailed("power-off", "the machine did not power off within %d s" % (30 * slow))
            times.append(("power-off", time.monotonic() - began))
            return status
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    sub = parser.add_subparsers(dest="action", required=True)
    sub.add_parser("fetch", help="download and unpack the pinned kernel into the cache")
    run = sub.add_parser("run", help="run COMMAND in the guest")
    run.add_argument("--share", action="append", default=[], metavar="PATH",
                     help="a host folder, read-only at the same path in the guest (/usr always is)")
    run.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    run.add_argument("--timeout", type=float, default=60, help="seconds the command may run (default 60)")
    run.add_argument("--smp", type=int, default=2)
    run.add_argument("--memory", type=int, default=1024, help="MB")
    run.add_argument("--cpu", help="QEMU's processor model (default its own, qemu64)")
    run.add_argument("--times", action="store_true", help="how long each step took, on standard error")
    run.add_argument("--icount", action="store_true",
                     help="guest time counts instructions (-icount shift=0, one CPU): figures that repeat")
    run.add_argument("--out", help="the read-write shared folder (/out in the guest), kept; default a temporary one")
    run.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)

    try:
        if args.action == "fetch":
            kernel = fetch()
            with open(os.path.join(kernel, "release")) as f:
                print("%s: %s" % (kernel, f.read().split("\n")[0]))
            return 0
        command = args.command[1:] if args.command[:1] == ["--"] else args.command
        if not command:
            parser.error("run: no command")
        env = []
        for item in args.env:
            key, sep, value = item.partition("=")
            if not sep or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", key):
                parser.error("--env %s: give NAME=VALUE" % item)
            env.append((key, value))
        shares = ["/usr"]
        for path in args.share:
            path = os.path.realpath(path)
            if not os.path.isdir(path):
                parser.error("--share %s: not a folder" % path)
            if "," in path or "\n" in path:
                parser.error("--share %s: QEMU takes no comma or line feed in a shared folder's path" % path)
            if path not in shares and not any(path.startswith(s + "/") for s in shares):
                shares.append(path)
        smp = 1 if args.icount else args.smp
        started = time.monotonic()
        kernel = fetch()
        image = initramfs(kernel)
        out = args.out or tempfile.mkdtemp(prefix="inkprobe-vm-")
        os.makedirs(out, exist_ok=True)
        for stale in ("stdout", "stderr", "status"):
            if os.path.exists(os.path.join(out, stale)):
                os.remove(os.path.join(out, stale))
        console = os.path.join(out, "console.log")
        times = [("fetch and initramfs", time.monotonic() - started)]
        try:
            try:
                status = boot(kernel, image, out, shares, command, env, args.timeout, smp, args.memory,
                              args.icount, args.cpu, console, times)
            finally:
                if args.times:
                    say(", ".join("%s %.1f s" % step for step in times))
                for name, stream in (("stdout", sys.stdout), ("stderr", sys.stderr)):
                    try:
                        with open(os.path.join(out, name), "rb") as f:
                            stream.buffer.write(f.read())
                        stream.flush()
                    except OSError:
                        pass
        except StepFailed as failure:
            lines = tail(console)
            say("step %s failed: %s%s" % (failure.step, failure.why,
                                          ("\n  the console's last lines:\n" + lines) if lines else ""))
            return failure.status
        finally:
            if not args.out:
                shutil.rmtree(out, ignore_errors=True)
        return status
    except StepFailed as failure:
        say("step %s failed: %s" % (failure.step, failure.why))
        return failure.status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
