#!/usr/bin/env python3
"""Runs one end-to-end case of inkprobe on recorded devices.

A case (in cases.json, under "cases") names evemu device descriptions from
tests/fixtures. They are converted with tools/evemu-to-umockdev into a
temporary directory, and inkprobe runs under umockdev-run with them, in a
pseudo-terminal of its own, as a user would run it. Everything it writes is
captured and compared with the expected text; a mismatch shows a diff.

Case fields (all optional but one of the expectations):

  devices         list of {"description": path under tests/fixtures,
                           "event": N (the node /dev/input/eventN),
                           "events": evemu recording to replay on it,
                           "lead": seconds from umockdev's start to the
                                   recording's first event (default 2; see
                                   tools/replay: umockdev plays from its
                                   own start, not from the first open);
                                   played as a umockdev script, as the
                                   replay plays it, and with 0 as the
                                   recording stands, by umockdev's own
                                   evemu player,
                           "node": false to leave out the /dev node, so
                                   opening it fails with ENOENT,
                           "phys", "uniq", "driver": what the device
                                   reports beside its evemu description,
                           "udev": {NAME: VALUE}: udev properties of the
                                   node set after udev's own input
                                   classification, as a hwdb entry does;
                                   "" removes one}
  args            inkprobe's arguments (list of strings)
  links           {path: target}: symbolic links made in the run's working
                  folder before it starts (a by-id link of the user's own)
  expected        file under expected/: the whole output
  expected_lines  the output lines inline, usually with "filter"
  filter          regular expression: only matching lines are compared
  stdout          "terminal" (default), "file", "pipe" or "full" (/dev/full,
                  a disk with no room): where standard output goes; with
                  "file" or "pipe" the expectation is about standard
                  output, and "expected_terminal" (a file) may give what
                  reached the terminal
  stdout_lines    with "pipe": the reading end is closed once so many lines
                  have come, as `| head -N` or a pager quit early does
  stderr          "terminal" (default), "separate" or "closed"; a separate
                  standard error is compared with "expected_stderr" (a
                  file) or "expected_stderr_lines"; "closed" starts
                  inkprobe without one (`2>&-`)
  keys            list of actions, taken in order, each once `after` has
                  appeared in the terminal (in standard output when it is a
                  pipe or a file; each search starts where the previous
                  action's text was found), `times` times if given, `wait`
                  seconds later if given:
                    {"send": text, "repeat": seconds}: typed into the
                      terminal (into standard input when it is a pipe);
                      with `repeat` again every so many seconds until the
                      program ends (input typed before the program waits
                      for it may be discarded)
                    {"signal": "TERM"}: sent to inkprobe
                    {"signal_job": "CONT"}: sent to inkprobe's process
                      group, the job, as a shell's `fg` sends it
                    {"job": "stopped"}: every process of inkprobe's
                      process group (the job: umockdev-run too) is
                      stopped, as a shell's Ctrl+Z leaves a job
                    {"modes": "saved"}: inkprobe is stopped and the
                      terminal's modes (`stty -a`) are those before the run
                    {"modes": "raw"}: inkprobe runs and the terminal is in
                      raw mode (no echo, no line editing) again
                    {"set_modes": "saved"}: the terminal's modes are set to
                      those before the run, as a shell does when a job stops
                    {"close_stdin": true}: ends a piped standard input
                    {"measure_cpu": seconds}: inkprobe's CPU time over so
                      many seconds; the next action waits for it
                    {"screenshot": true}: the X screen, for the check
  escape_after    text: shorthand for typing Escape after it, repeatedly
  stdin           "terminal" (default), "null", "pipe" or "closed" (`<&-`)
  open_files      N: inkprobe may have at most N descriptors open (`ulimit
                  -n N` in a shell between umockdev-run and inkprobe)
  memory_kb       N: inkprobe may map at most N KiB (`ulimit -v N` likewise)
  xvfb            true: run on a fresh Xvfb display
  max_cpu         seconds: the most the measured CPU time may be
  terminal_restored  true: the terminal's modes after the run must be
                  those before it (`stty -a` and every termios field)
  job_control     true: inkprobe runs as the foreground job of a stand-in
                  interactive shell (tests/e2e/foreground_job.py), so that
                  it can be stopped like a job (an orphaned process group
                  ignores SIGTSTP)
  check           name of a function in checks.py that looks at the run
                  as a whole (packet lines against the recording, evtest
                  side by side, the window's pixels); "check_args" are
                  passed to it
  env             extra environment variables, e.g. {"DISPLAY": ":99"};
                  DISPLAY is removed unless given here
  timeout         seconds before the run is killed and fails (default 30)
  exit_code       expected exit status (default 0)
  rows            table cases: {row name: {fields overriding the case}};
                  each row is a case of its own, named CASE/ROW

Terminal output has its "\\r\\n" (and "\\r\\r\\n") line ends turned into "\\n"; echo is off,
so typed keys do not show up in it.
"""

import argparse
import difflib
import fcntl
import importlib.machinery
import importlib.util
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


class CaseError(Exception):
    pass


def load_case(cases_path, name):
    with open(cases_path, encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    case_name, _, row_name = name.partition("/")
    if case_name not in cases:
        raise CaseError("no case %r in %s" % (case_name, cases_path))
    case = dict(cases[case_name])
    rows = case.pop("rows", None)
    if row_name:
        if not rows or row_name not in rows:
            raise CaseError("case %r has no row %r" % (case_name, row_name))
        case.update(rows[row_name])
    elif rows:
        raise CaseError("case %r is a table; name one of its rows: %s" % (case_name, ", ".join(rows)))
    return case


def load_script(name):
    """A Python program of tools/ (no .py suffix) as a module."""
    path = os.path.join(ROOT, "tools", name)
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"), path)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


DEFAULT_LEAD = 2.0


def convert_devices(case, converter, fixtures, workdir):
    """Converts each device; returns the umockdev-run options."""
    options = []
    for index, device in enumerate(case.get("devices", [])):
        event = int(device["event"])
        prefix = os.path.join(workdir, "device%d" % index)
        command = [sys.executable, converter, "-n", str(event), "-o", prefix,
                   os.path.join(fixtures, device["description"])]
        if not device.get("node", True):
            command.append("--no-node")
        for key in ("phys", "uniq", "driver"):
            if key in device:
                command += ["--" + key, device[key]]
        for name, value in sorted(device.get("udev", {}).items()):
            command += ["--udev", "%s=%s" % (name, value)]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise CaseError("converting %s failed:\n%s" % (device["description"],
                                                            result.stderr.decode(errors="replace")))
        node = "/dev/input/event%d" % event
        options += ["-d", prefix + ".umockdev", "-i", "%s=%s.ioctl" % (node, prefix)]
        if "events" in device:
            recording = os.path.join(fixtures, device["events"])
            lead = float(device.get("lead", DEFAULT_LEAD))
            if lead > 0:
                replay = load_script("replay")
                with open(recording, encoding="utf-8") as f:
                    events = replay.parse_events(f.read(), recording)
                script = os.path.join(workdir, "events%d.script" % index)
                with open(script, "wb") as f:
                    f.write(replay.led_recording(events, lead, speed=float(device.get("speed", 1))))
                options += ["-s", "%s=%s" % (node, script)]
            else:
                options += ["-e", "%s=%s" % (node, recording)]
    return options


def make_terminal():
    """A pty pair with echo off and a fixed size."""
    master, slave = pty.openpty()
    attributes = termios.tcgetattr(slave)
    attributes[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attributes)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 160, 0, 0))
    return master, slave


def key_plan(case):
    keys = [dict(k) for k in case.get("keys", [])]
    if case.get("escape_after"):
        keys.append({"after": case["escape_after"], "send": "\x1b", "repeat": 0.5})
    return keys


def processes():
    """(pid, name, the fields after the name) of every process now."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces.
        yield int(entry), stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def descendants_named(root_pid, name):
    """Processes called `name` below `root_pid`."""
    parents = {}
    names = {}
    for pid, process_name, fields in processes():
        names[pid] = process_name
        parents[pid] = int(fields[1])
    found = []
    for pid in names:
        ancestor = parents.get(pid)
        while ancestor and ancestor != root_pid:
            ancestor = parents.get(ancestor)
        if ancestor == root_pid and names[pid] == name:
            found.append(pid)
    return found


def cpu_seconds(pid):
    """User and system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of stat; 12 and 13 after the name.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Xvfb:
    """A virtual X server on a free display, for the life of a case."""

    def __init__(self):
        read_end, write_end = os.pipe()
        # Without a display number, -displayfd makes the server take a free
        # one and name it there once it is ready.
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                                         "-dpi", "96", "-nolisten", "tcp"], pass_fds=[write_end],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        answer = b""
        while not answer.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], 10)
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                break
            answer += chunk
        os.close(read_end)
        if not answer.strip():
            self.stop()
            raise CaseError("Xvfb did not start")
        self.display = ":" + answer.decode().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait()


def screenshot(display):
    """The root window as (width, height, RGB bytes)."""
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if xwd.returncode != 0:
        raise CaseError("xwd failed: %s" % xwd.stderr.decode(errors="replace"))
    ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd.stdout, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    if ppm.returncode != 0:
        raise CaseError("convert failed: %s" % ppm.stderr.decode(errors="replace"))
    # P6, width, height, maximum (comments between), one space, the pixels.
    data = ppm.stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def read_only(folder):
    """Makes `folder` read-only for a run; returns the command to put in
    front of umockdev-run for that (root ignores permissions: the folder
    is mounted read-only in a mount namespace of the run's own), or None."""
    if os.geteuid() == 0:
        return ["unshare", "--mount", "sh", "-c", 'mount --bind -o ro "$0" "$0" && exec "$@"', folder]
    os.chmod(folder, 0o500)
    return None


def scenario_arguments(doc, scenarios, argv, *more):
    """The arguments of a script that runs one of `scenarios` on
    --inkprobe; with --list it prints their names and the script ends.
    `more` are further (name, help) options."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--inkprobe")
    parser.add_argument("--list", action="store_true", help="the scenarios' names")
    for name, text in more:
        parser.add_argument(name, help=text)
    parser.add_argument("scenario", nargs="?", choices=sorted(scenarios))
    args = parser.parse_args(argv)
    if args.list:
        print(" ".join(scenarios))
        sys.exit(0)
    if not args.inkprobe or not args.scenario:
        parser.error("--inkprobe and a scenario are needed")
    return args


class Result:
    def __init__(self):
        self.terminal = ""
        self.stdout = None
        self.stderr = None
        self.status = None
        self.cpu = None                 # seconds measured by measure_cpu
        self.screenshot = None          # (width, height, RGB bytes)
        self.terminal_restored = None   # True when the modes came back
        self.problems = []              # what the actions found wrong


def run(case, inkprobe, converter, fixtures):
    """Runs the case; returns a Result."""
    with tempfile.TemporaryDirectory(prefix="inkprobe-e2e-") as workdir:
        options = convert_devices(case, converter, fixtures, workdir)
        for path, target in case.get("links", {}).items():
            link = os.path.join(workdir, path)
            os.makedirs(os.path.dirname(link), exist_ok=True)
            os.symlink(target, link)
        xvfb = Xvfb() if case.get("xvfb") else None
        program = [inkprobe] + list(case.get("args", []))
        # A stream started closed is closed by a shell between umockdev-run
        # and inkprobe, so that nothing of umockdev-run's takes its number.
        closed = " ".join(redirection for stream, redirection in (("stdin", "0<&-"), ("stderr", "2>&-"))
                          if case.get(stream) == "closed")
        if closed:
            program = ["sh", "-c", 'exec "$@" ' + closed, "sh"] + program
        if "open_files" in case:
            program = ["sh", "-c", 'ulimit -n %d && exec "$@"' % int(case["open_files"]), "sh"] + program
        if "memory_kb" in case:
            program = ["sh", "-c", 'ulimit -v %d && exec "$@"' % int(case["memory_kb"]), "sh"] + program
        try:
            return run_converted(case, ["umockdev-run"] + options + ["--"] + program, workdir, xvfb)
        finally:
            if xvfb is not None:
                xvfb.stop()


def run_converted(case, command, workdir, xvfb):
    result = Result()
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY" and not k.startswith("UMOCKDEV")}
    env["LC_ALL"] = "C.UTF-8"
    env.update(case.get("env", {}))
    if xvfb is not None:
        env["DISPLAY"] = xvfb.display

    master, slave = make_terminal()
    slave_name = os.ttyname(slave)
    modes_before = termios.tcgetattr(slave)
    stty_before = stty(slave_name)
    stdout_mode = case.get("stdout", "terminal")
    stderr_mode = case.get("stderr", "terminal")
    stdin_mode = case.get("stdin", "terminal")
    stdout_file = None
    stdout_path = os.path.join(workdir, "stdout")
    if stdout_mode == "terminal":
        stdout_target = slave
    elif stdout_mode == "file":
        stdout_file = open(stdout_path, "w+b")
        stdout_target = stdout_file
    elif stdout_mode == "pipe":
        stdout_target = subprocess.PIPE
    elif stdout_mode == "full":
        stdout_file = open("/dev/full", "wb")
        stdout_target = stdout_file
    else:
        raise CaseError("stdout must be terminal, file, pipe or full, not %r" % stdout_mode)
    if stderr_mode not in ("terminal", "separate", "closed"):
        raise CaseError("stderr must be terminal, separate or closed, not %r" % stderr_mode)
    stderr_target = subprocess.PIPE if stderr_mode == "separate" else slave
    stdin_file = None
    if stdin_mode in ("terminal", "closed"):
        stdin_target = slave
    elif stdin_mode == "null":
        stdin_file = open(os.devnull, "rb")
        stdin_target = stdin_file
    elif stdin_mode == "pipe":
        stdin_target = subprocess.PIPE
    else:
        raise CaseError("stdin must be terminal, null, pipe or closed, not %r" % stdin_mode)

    def become_session_leader():
        # The terminal is the program's controlling terminal, as in a shell,
        # whatever its standard input is.
        os.setsid()
        fd = os.open(slave_name, os.O_RDWR)
        fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
        os.close(fd)

    if case.get("job_control"):
        command = [sys.executable, os.path.join(HERE, "foreground_job.py")] + command
    process = subprocess.Popen(command, stdin=stdin_target, stdout=stdout_target, stderr=stderr_target, env=env,
                               cwd=workdir, preexec_fn=become_session_leader)
    os.close(slave)
    if stdin_file is not None:
        stdin_file.close()

    streams = {master: bytearray()}
    stdout_fd = process.stdout.fileno() if process.stdout is not None else None
    if stdout_fd is not None:
        streams[stdout_fd] = bytearray()
    if process.stderr is not None:
        streams[process.stderr.fileno()] = bytearray()
    open_fds = set(streams)
    keys = key_plan(case)
    stdout_lines = case.get("stdout_lines")

    def trigger_text():
        # Trigger texts are looked for in standard output when it is not
        # the terminal, else in the terminal.
        if stdout_fd is not None:
            return streams[stdout_fd]
        if stdout_file is not None and stdout_mode == "file":
            with open(stdout_path, "rb") as f:
                return f.read()
        return streams[master]

    def inkprobe_pid():
        pids = descendants_named(process.pid, "inkprobe")
        if not pids:
            raise CaseError("no inkprobe process under umockdev-run")
        return pids[0]

    search_from = 0
    repeats = []  # [next time, interval, bytes]
    due = None    # (time, action) waiting for its time
    measuring = None  # (end time, pid, cpu at start)
    deadline = time.monotonic() + float(case.get("timeout", 30))
    timed_out = False

    def send(data):
        if process.stdin is not None and not process.stdin.closed:
            try:
                process.stdin.write(data)
                process.stdin.flush()
            except OSError:
                pass
        else:
            send_keys(master, data)

    def act(key, now):
        nonlocal measuring
        if "send" in key:
            send(key["send"].encode())
            if key.get("repeat"):
                repeats.append([now + float(key["repeat"]), float(key["repeat"]), key["send"].encode()])
        if "signal" in key:
            os.kill(inkprobe_pid(), getattr(signal, "SIG" + key["signal"]))
        if "signal_job" in key:
            os.killpg(os.getpgid(inkprobe_pid()), getattr(signal, "SIG" + key["signal_job"]))
        if key.get("job") == "stopped":
            problem = expect_job_stopped(os.getpgid(inkprobe_pid()))
            if problem:
                result.problems.append(problem)
        if key.get("close_stdin") and process.stdin is not None:
            process.stdin.close()
        if "measure_cpu" in key:
            pid = inkprobe_pid()
            measuring = (now + float(key["measure_cpu"]), pid, cpu_seconds(pid))
        if key.get("set_modes") == "saved":
            fd = os.open(slave_name, os.O_RDWR | os.O_NOCTTY)
            termios.tcsetattr(fd, termios.TCSANOW, modes_before)
            os.close(fd)
        if "modes" in key:
            problem = expect_modes(key["modes"], inkprobe_pid(), slave_name, stty_before)
            if problem:
                result.problems.append(problem)
        if key.get("screenshot"):
            if xvfb is None:
                raise CaseError("a screenshot needs xvfb")
            result.screenshot = screenshot(xvfb.display)

    # Reads until every output has reached its end: the terminal ends
    # when the last holder of its other side has closed it.
    while open_fds and not timed_out:
        now = time.monotonic()
        if now >= deadline:
            timed_out = True
            break
        ready, _, _ = select.select(list(open_fds), [], [], min(0.1, deadline - now))
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:  # EIO: the terminal's other side is closed
                data = b""
            if data:
                streams[fd] += data
                if (stdout_lines is not None and fd == stdout_fd and fd in open_fds
                        and streams[fd].count(b"\n") >= stdout_lines):
                    # The reader goes away: later writes meet a closed pipe.
                    del streams[fd][nth_line_end(streams[fd], stdout_lines) + 1:]
                    open_fds.discard(fd)
                    process.stdout.close()
            else:
                open_fds.discard(fd)
        if process.poll() is not None:
            continue
        now = time.monotonic()
        if measuring is not None and now >= measuring[0]:
            result.cpu = cpu_seconds(measuring[1]) - measuring[2]
            measuring = None
        if due is not None and now >= due[0]:
            act(due[1], now)
            due = None
        if measuring is None and due is None and keys:
            seen = trigger_text()
            found = nth_find(seen, keys[0]["after"].encode(), search_from, int(keys[0].get("times", 1)))
            if found >= 0:
                key = keys.pop(0)
                search_from = found + len(key["after"].encode())
                if key.get("wait"):
                    due = (now + float(key["wait"]), key)
                else:
                    act(key, now)
        for entry in repeats:
            if now >= entry[0]:
                send(entry[2])
                entry[0] = now + entry[1]
    if not timed_out:
        try:
            process.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            timed_out = True

    if timed_out:
        kill_group(process)
    result.status = process.wait()
    if process.stdin is not None and not process.stdin.closed:
        process.stdin.close()
    if process.stdout is not None and not process.stdout.closed:
        process.stdout.close()
    if case.get("terminal_restored"):
        fd = os.open(slave_name, os.O_RDWR | os.O_NOCTTY)
        result.terminal_restored = termios.tcgetattr(fd) == modes_before
        os.close(fd)
        stty_after = stty(slave_name)
        if stty_after != stty_before:
            result.terminal_restored = False
            result.problems.append("stty -a before and after the run:\n" + stty_diff(stty_before, stty_after))
    os.close(master)

    # Trace lines end in "\r\n" of their own, which the terminal's output
    # processing makes "\r\r\n"; both read as one line end here.
    result.terminal = decode(streams[master]).replace("\r\r\n", "\n").replace("\r\n", "\n")
    if stdout_mode == "full":
        stdout_file.close()
    elif stdout_file is not None:
        stdout_file.seek(0)
        result.stdout = decode(stdout_file.read())
        stdout_file.close()
    elif stdout_fd is not None:
        result.stdout = decode(streams[stdout_fd])
    if process.stderr is not None:
        result.stderr = decode(streams[process.stderr.fileno()])
    if timed_out:
        raise CaseError("timed out after %s s and was killed; terminal so far:\n%s"
                        % (case.get("timeout", 30), visible(result.terminal)))
    if keys or measuring is not None or due is not None:
        raise CaseError("the run ended before these actions: %s\nterminal:\n%s"
                        % (json.dumps(keys), visible(result.terminal)))
    return result


def nth_find(data, text, start, n):
    """Where the nth `text` from `start` begins, or -1."""
    found = start - len(text)
    for _ in range(n):
        found = data.find(text, found + len(text))
        if found < 0:
            return -1
    return found


def nth_line_end(data, n):
    at = -1
    for _ in range(n):
        at = data.index(b"\n", at + 1)
    return at


def stty(terminal):
    """`stty -a` of a terminal, as the user would compare it."""
    result = subprocess.run(["stty", "-a", "-F", terminal], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.stdout.decode(errors="replace")


def stty_diff(before, after):
    return "".join(difflib.unified_diff(before.splitlines(True), after.splitlines(True), "before", "after"))


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def expect_modes(which, pid, terminal, stty_before):
    """Waits (bounded) for inkprobe to be stopped with the user's modes on
    the terminal ("saved"), or running in raw mode ("raw"); returns what
    was wrong, or None."""
    deadline = time.monotonic() + 5
    while True:
        state = process_state(pid)
        now = stty(terminal)
        raw = re.search(r"(^|\s)-icanon\s", now) is not None and re.search(r"(^|\s)-echo\s", now) is not None
        if which == "saved" and state == "T" and now == stty_before:
            return None
        if which == "raw" and state != "T" and raw:
            return None
        if time.monotonic() > deadline:
            if which == "saved":
                return "inkprobe in state %s; stty -a before the run and now:\n%s" % (state, stty_diff(stty_before,
                                                                                                            now))
            return "inkprobe in state %s; not raw again:\n%s" % (state, now)
        time.sleep(0.05)


def expect_job_stopped(group):
    """Waits (bounded) for every process of the group to be stopped;
    returns what was wrong, or None."""
    deadline = time.monotonic() + 5
    while True:
        running = ["%d (%s, state %s)" % (pid, name, fields[0]) for pid, name, fields in processes()
                   if int(fields[2]) == group and fields[0] not in ("T", "Z")]
        if not running:
            return None
        if time.monotonic() > deadline:
            return "not stopped with the job: " + ", ".join(running)
        time.sleep(0.05)


def send_keys(master, data):
    try:
        os.write(master, data)
    except OSError:
        pass  # the program is gone


def kill_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def decode(data):
    return bytes(data).decode("utf-8", "surrogateescape")


def visible(text):
    """Control characters and undecodable bytes made visible for diffs."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\n":
            out.append(ch)
        elif code < 0x20 or 0x7F <= code <= 0x9F:
            out.append("<%02x>" % code)
        elif 0xDC80 <= code <= 0xDCFF:
            out.append("<byte %02x>" % (code - 0xDC00))
        else:
            out.append(ch)
    return "".join(out)


def expected_text(case, file_key, lines_key):
    if file_key in case:
        with open(os.path.join(HERE, "expected", case[file_key]), encoding="utf-8") as f:
            return f.read()
    if lines_key in case:
        return "".join(line + "\n" for line in case[lines_key])
    return None


def apply_filter(case, text):
    if "filter" not in case:
        return text
    pattern = re.compile(case["filter"])
    return "".join(line + "\n" for line in text.split("\n") if pattern.search(line))


def compare(what, expected, actual):
    if expected == actual:
        return True
    diff = difflib.unified_diff(visible(expected).splitlines(True), visible(actual).splitlines(True),
                                "expected " + what, "actual " + what)
    sys.stdout.write("".join(diff))
    if not actual.endswith("\n"):
        sys.stdout.write("\n")
    return False


class Context:
    """What a check may use besides the run's result."""

    def __init__(self, args):
        self.fixtures = args.fixtures
        self.converter = args.converter
        self.inkprobe = os.path.abspath(args.inkprobe)

    def convert_devices(self, case, workdir):
        return convert_devices(case, self.converter, self.fixtures, workdir)


def main(argv):
    parser = argparse.ArgumentParser(description="Runs one end-to-end case of inkprobe on recorded devices.")
    parser.add_argument("case", help="case name, or CASE/ROW for a row of a table case")
    parser.add_argument("--inkprobe", required=True, help="the inkprobe binary")
    parser.add_argument("--cases", default=os.path.join(HERE, "cases.json"))
    parser.add_argument("--converter", default=os.path.join(ROOT, "tools", "evemu-to-umockdev"))
    parser.add_argument("--fixtures", default=os.path.join(ROOT, "tests", "fixtures"))
    args = parser.parse_args(argv)

    try:
        case = load_case(args.cases, args.case)
        result = run(case, os.path.abspath(args.inkprobe), args.converter, args.fixtures)
    except CaseError as e:
        print("%s: %s" % (args.case, e))
        return 1

    ok = True
    checked = False
    main_output = result.terminal if result.stdout is None else result.stdout
    expected = expected_text(case, "expected", "expected_lines")
    if expected is not None:
        checked = True
        ok &= compare("output", expected, apply_filter(case, main_output))
    expected = expected_text(case, "expected_terminal", "expected_terminal_lines")
    if expected is not None and result.stdout is not None:
        checked = True
        ok &= compare("terminal", expected, result.terminal)
    expected = expected_text(case, "expected_stderr", "expected_stderr_lines")
    if expected is not None:
        checked = True
        ok &= compare("stderr", expected, result.stderr if result.stderr is not None else "")
    if "max_cpu" in case:
        checked = True
        if result.cpu is None or result.cpu > float(case["max_cpu"]):
            print("CPU time while waiting: %s s, at most %s s expected" % (result.cpu, case["max_cpu"]))
            ok = False
    if case.get("terminal_restored"):
        checked = True
        if not result.terminal_restored:
            print("the terminal's modes were not restored")
            ok = False
    for problem in result.problems:
        print(problem)
        ok = False
    if "check" in case:
        checked = True
        import checks
        problems = getattr(checks, case["check"])(case, result, Context(args))
        for problem in problems:
            print(problem)
        ok &= not problems
    if not checked:
        print("%s: the case gives no expected output" % args.case)
        return 1
    if result.status != case.get("exit_code", 0):
        print("exit status %d, expected %d" % (result.status, case.get("exit_code", 0)))
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
