#!/usr/bin/env python3
"""How fast the live trace keeps up on a real kernel: a pen made through
uinput in the test machine (scripts/kernel/vm.py) draws FRAMES touching
frames paced at 1 kHz, read by inkprobe without a window, by inkprobe
drawing into a window on Xvfb, and by evtest, each in a pseudo-terminal of
its own. Printed for each run and reader: the stroke's frames it read, and
its CPU seconds per frame (user and system, its threads' runtimes in
/proc/PID/task/*/schedstat, from its first wait for input to its last
frame); then the median of the runs, and
last the ratio of inkprobe's (without a window) CPU per frame over
evtest's.

Under software emulation CPU times are the emulation's real time: they
move with what else the host does (+25 % to +50 % with a second machine
running). --icount makes guest time count instructions (QEMU's -icount
shift=0, one processor): the same figures run after run, about three times
slower to get.

--profile adds one more stroke per inkprobe reader, sampled by perf in
the machine (perf record -a, cpu-clock: under --icount its samples count
instructions), and prints inkprobe's samples by library (user space) and
by function (the kernel's included, though placed poorly).

usage: bench/kernel_live.py [--frames N] [--runs N] [--icount] [--no-window-run] [--profile] [--inkprobe PATH]
"""

import argparse
import os
import pty
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VM = os.path.join(ROOT, "scripts", "kernel", "vm.py")
PEN = os.path.join(ROOT, "tests", "fixtures", "devices", "wacom-intuos5-pen.evemu")
DISPLAY = ":7"


def cpu_seconds(pid):
    """The process's time on the processor so far, user and system: its
    threads' runtimes in nanoseconds (/proc/PID/task/TID/schedstat), or
    /proc/PID/stat's clock ticks where the kernel keeps no schedstat."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def stroke(frames):
    """(in range, down, the touching frames, up, out of range): each
    touching frame moves X and Y past twice the pen's fuzz (4) and changes
    the pressure, so the kernel passes every one on whole."""
    from devices import (EV_KEY, EV_ABS, EV_MSC, ABS_X, ABS_Y, ABS_PRESSURE, BTN_TOOL_PEN, BTN_TOUCH,
                         MSC_SERIAL)
    serial = [(EV_MSC, MSC_SERIAL, 0x22805DD8)]
    head = [[(EV_ABS, ABS_X, 1990), (EV_ABS, ABS_Y, 2990), (EV_KEY, BTN_TOOL_PEN, 1)] + serial,
            [(EV_KEY, BTN_TOUCH, 1), (EV_ABS, ABS_PRESSURE, 150)] + serial]
    body = [[(EV_ABS, ABS_X, 2000 + 10 * (i % 3000)), (EV_ABS, ABS_Y, 3000 + 10 * ((i * 7) % 2000)),
             (EV_ABS, ABS_PRESSURE, 200 + (i * 13) % 1800)] + serial for i in range(frames)]
    tail = [[(EV_KEY, BTN_TOUCH, 0), (EV_ABS, ABS_PRESSURE, 0)] + serial, [(EV_KEY, BTN_TOOL_PEN, 0)] + serial]
    return head, body, tail


def measure(devices, command, env, ready, marker, frames):
    """One reader of one stroke: (frames of the stroke it read, CPU
    seconds, whether the kernel dropped events for it)."""
    pen = devices.Uinput(devices.describe(PEN))
    command = [pen.node if part == "{node}" else part for part in command]
    master, slave = pty.openpty()
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    output = bytearray()
    seen = 0
    counted = 0

    def read(seconds):
        nonlocal seen, counted
        import select
        ready_fds, _, _ = select.select([master], [], [], seconds)
        if not ready_fds:
            return False
        try:
            data = os.read(master, 1 << 20)
        except OSError:
            return False
        output.extend(data)
        seen += output.count(marker, max(counted - len(marker) + 1, 0))
        counted = len(output)
        return bool(data)

    try:
        deadline = time.monotonic() + 30
        while ready not in output:
            if time.monotonic() > deadline:
                raise RuntimeError("%s did not start within 30 s: %r" % (command[0], bytes(output[-300:])))
            read(0.2)
        seen = 0
        counted = len(output)
        before = cpu_seconds(process.pid)
        head, body, tail = stroke(frames)
        for events in head:
            pen.send(events)
            time.sleep(0.001)
        # 1 kHz on an absolute schedule; what is read meanwhile is counted.
        start = time.monotonic()
        late = 0
        for i, events in enumerate(body):
            if time.monotonic() - (start + i * 0.001) > 0.001:
                late += 1
            pen.send(events)
            wait = start + (i + 1) * 0.001 - time.monotonic()
            while wait > 0:
                if not read(wait):
                    break
                wait = start + (i + 1) * 0.001 - time.monotonic()
        paced = time.monotonic() - start
        for events in tail:
            pen.send(events)
        quiet = time.monotonic()
        while seen < frames + extra_markers(marker) and time.monotonic() - quiet < 3:
            if read(0.5):
                quiet = time.monotonic()
        cpu = cpu_seconds(process.pid) - before
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        os.close(master)
        pen.close()
    dropped = b"dropped events" in output or b"SYN_DROPPED" in output
    return min(seen - extra_markers(marker), frames), cpu, dropped, paced, late


def extra_markers(marker):
    # evtest's SYN_REPORT lines of the frames around the stroke; inkprobe's
    # "D " lines are the stroke's own (the contact's first frame is
    # StylusDown's, a notification only).
    return 4 if marker == b"SYN_REPORT" else 0


def profile(label, stroke):
    """One more stroke with perf sampling the whole machine; inkprobe's
    samples by library and function."""
    data = "/tmp/kernel_live.perf"
    try:
        perf = subprocess.Popen(["perf", "record", "-a", "-e", "cpu-clock", "-F", "20000", "-o", data],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError as error:
        print("profile of %s: perf cannot run: %s" % (label, error))
        return
    time.sleep(1)
    frames, cpu, *_ = stroke()
    perf.send_signal(signal.SIGINT)
    perf.wait()
    print("profile of %s (%d frames, %.4f CPU ms/frame): share of its samples" % (label, frames,
                                                                               cpu * 1000 / max(frames, 1)))
    # By library (perf leaves the kernel out of this one: user space only),
    # then by function, the kernel's included. Under emulation the timer's
    # interrupt waits while the kernel keeps interrupts off, so kernel
    # samples pile up where it turns them on again: the program's own
    # functions are placed well, the kernel's are not.
    for sort, limit in (("dso", "0.5"), ("dso,sym", "0.8")):
        report = subprocess.run(["perf", "report", "-i", data, "--comm", "inkprobe", "--sort", sort, "--stdio",
                                 "--percentage", "relative", "--percent-limit", limit], capture_output=True, text=True)
        for line in report.stdout.splitlines():
            if line.strip() and not line.startswith("#"):
                print("  " + line.strip())
        if report.returncode != 0:
            print("  perf report failed: " + report.stderr.strip()[-300:])


def guest(args):
    sys.path.insert(0, os.path.join(ROOT, "tests", "kernel"))
    import devices
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["LC_ALL"] = "C.UTF-8"
    readers = [("inkprobe", [args.inkprobe], env, b"TO QUIT", b"\nD ")]
    xvfb = None
    if args.window_run:
        xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-nolisten", "tcp", "-screen", "0", "1280x800x24"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = "/tmp/.X11-unix/X" + DISPLAY[1:]
        deadline = time.monotonic() + 30
        while not os.path.exists(socket) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(socket):
            print("Xvfb did not start within 30 s", file=sys.stderr)
            return 1
        readers.append(("inkprobe+X", [args.inkprobe], dict(env, DISPLAY=DISPLAY), b"TO QUIT", b"\nD "))
    readers.append(("evtest", ["evtest", "{node}"], env, b"Testing ...", b"SYN_REPORT"))
    with open("/proc/sys/kernel/osrelease") as f:
        release = f.read().strip()
    print("%d touching frames at 1 kHz into a uinput pen, kernel %s, %d processor(s)%s"
          % (args.frames, release, os.cpu_count(), ", icount" if args.icount else ""))
    # Beside each: the rate the frames went out at, and how many went out
    # more than a frame late (the feeder shares the machine with the reader).
    print("%-4s %-11s %8s %16s %10s %8s" % ("run", "reader", "frames", "CPU ms/frame", "sent Hz", "late"))
    figures = {label: [] for label, *_ in readers}
    for run in range(1, args.runs + 1):
        for label, command, reader_env, ready, marker in readers:
            frames, cpu, dropped, paced, late = measure(devices, command, reader_env, ready, marker, args.frames)
            per_frame = cpu * 1000 / frames if frames else float("nan")
            figures[label].append((frames, per_frame))
            print("%-4d %-11s %8d %16.4f %10.0f %8d%s" % (run, label, frames, per_frame, args.frames / paced, late,
                                                          "  (the kernel dropped events for it)" if dropped else ""),
                  flush=True)
    if args.profile:
        for label, command, reader_env, ready, marker in readers:
            if label.startswith("inkprobe"):
                profile(label, lambda: measure(devices, command, reader_env, ready, marker, args.frames))
    if xvfb is not None:
        xvfb.terminate()
        xvfb.wait()
    medians = {label: statistics.median(p for _, p in runs) for label, runs in figures.items()}
    for label, runs in figures.items():
        print("median %-11s %8d %16.4f" % (label, min(f for f, _ in runs), medians[label]))
    if "inkprobe+X" in medians:
        print("inkprobe in a window on Xvfb / evtest: CPU per frame %.4f/%.4f ms = %.2f"
              % (medians["inkprobe+X"], medians["evtest"], medians["inkprobe+X"] / medians["evtest"]))
    ratios = [a[1] / b[1] for a, b in zip(figures["inkprobe"], figures["evtest"])]
    print("inkprobe/evtest: CPU per frame %.4f/%.4f ms = %.2f (runs %s)"
          % (medians["inkprobe"], medians["evtest"], medians["inkprobe"] / medians["evtest"],
             ", ".join("%.2f" % r for r in ratios)))
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--frames", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--icount", action="store_true", help="figures that repeat: -icount shift=0, one processor")
    parser.add_argument("--no-window-run", dest="window_run", action="store_false",
                        help="leave out inkprobe drawing into a window on Xvfb")
    parser.add_argument("--profile", action="store_true", help="one more stroke per inkprobe reader under perf")
    parser.add_argument("--inkprobe", default=os.path.join(ROOT, "build", "inkprobe"))
    parser.add_argument("--guest", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.guest:
        return guest(args)
    inkprobe = os.path.realpath(args.inkprobe)
    if not os.access(inkprobe, os.X_OK):
        parser.error("no inkprobe at %s (build it, or give --inkprobe)" % inkprobe)
    # Each measurement: the stroke, and up to a few seconds to start and end.
    measurements = args.runs * (3 if args.window_run else 2) + (2 if args.profile else 0)
    timeout = (measurements * (args.frames / 1000 + 15) + 60) * (3 if args.icount else 1)
    command = [sys.executable, VM, "run", "--share", ROOT, "--share", os.path.dirname(inkprobe),
               "--timeout", str(timeout)] + (["--icount"] if args.icount else []) + [
        "--", "python3", os.path.abspath(__file__), "--guest", "--frames", str(args.frames), "--runs",
        str(args.runs), "--inkprobe", inkprobe] + (["--icount"] if args.icount else []) + (
        [] if args.window_run else ["--no-window-run"]) + (["--profile"] if args.profile else [])
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
