"""The Wine world the Windows tests run in: a fresh prefix inside the build
folder, an Xvfb display for the windows, and a persistent wineserver, set up
once per test run (`setup`) and taken down after it (`cleanup`). Nothing
reaches the network: Wine's Mono and Gecko installers are switched off.

    wine_session.py setup|cleanup BUILD_DIR
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def find_wine():
    for candidate in (os.environ.get("INKPROBE_WINE"), shutil.which("wine64"), "/usr/lib/wine/wine64",
                      shutil.which("wine")):
        if candidate and os.path.exists(candidate):
            return candidate
    sys.exit("wine64 not found (Debian: apt-get install wine64)")


def state_path(build_dir):
    return os.path.join(build_dir, "wine-session.json")


def load(build_dir):
    """The environment and Wine binary of the running session."""
    with open(state_path(build_dir)) as f:
        return json.load(f)


def environment(prefix, display):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": prefix,
        "WINEARCH": "win64",
        "WINEDEBUG": "-all",
        # No Mono, no Gecko: their installers would ask to download.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "DISPLAY": display,
    })
    env.pop("WAYLAND_DISPLAY", None)
    return env


def wineserver(wine):
    folder = os.path.dirname(wine)
    for name in ("wineserver", "wineserver64"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    return shutil.which("wineserver") or "wineserver"


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
                             "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        sys.exit("Xvfb did not start")
    return xvfb.pid, ":" + number


def run(build_dir, command, timeout=120, env=None):
    """Runs a Windows command line in the session, with `env` added to its
    environment; returns the exit code and the bytes of standard output and
    standard error. Output goes to files, not pipes: processes Wine starts
    on the way (its console host, rpcss) may outlive the program and hold
    inherited pipes open."""
    state = load(build_dir)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([state["wine"]] + command, env=dict(state["env"], **(env or {})),
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        code = process.wait(timeout=timeout)
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read()


def setup(build_dir):
    if os.path.exists(state_path(build_dir)):
        cleanup(build_dir)
    wine = find_wine()
    prefix = os.path.join(build_dir, "wine-prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    xvfb_pid, display = start_xvfb()
    env = environment(prefix, display)
    state = {"wine": wine, "wineserver": wineserver(wine), "env": env, "xvfb_pid": xvfb_pid, "prefix": prefix}
    with open(state_path(build_dir), "w") as f:
        json.dump(state, f)
    started = time.monotonic()
    boot = subprocess.run([wine, "wineboot", "--init"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=300)
    # The prefix is ready once wineboot's server has written the registry.
    subprocess.run([state["wineserver"], "-w"], env=env, timeout=300)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        print(boot.stdout)
        sys.exit("wineboot made no prefix")
    # No window manager runs on the display, and Wine waits 2 s for one
    # whenever a managed window is destroyed: the windows are left unmanaged.
    subprocess.run([wine, "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
    # One server for every test of the run, so each start is quick.
    subprocess.Popen([state["wineserver"], "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True)
    print(f"Wine prefix {prefix} on {display} in {time.monotonic() - started:.1f} s")


def cleanup(build_dir):
    try:
        state = load(build_dir)
    except (OSError, ValueError):
        return
    subprocess.run([state["wineserver"], "-k"], env=state["env"], timeout=60)
    try:
        os.kill(state["xvfb_pid"], signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.remove(state_path(build_dir))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("setup", "cleanup"):
        sys.exit(__doc__)
    {"setup": setup, "cleanup": cleanup}[sys.argv[1]](os.path.abspath(sys.argv[2]))
