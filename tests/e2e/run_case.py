#!/usr/bin/env python3
"""Runs one end-to-end case of inkprobe on recorded devices.

A case (in cases.json, under "cases") names evemu device descriptions from
tests/fixtures. They are converted with scripts/evemu-to-umockdev into a
temporary directory, and inkprobe runs under umockdev-run with them, in a
pseudo-terminal of its own, as a user would run it. Everything it writes is
captured and compared with the expected text; a mismatch shows a diff.

Case fields (all optional but one of the expectations):

  devices         list of {"description": path under tests/fixtures,
                           "event": N (the node /dev/input/eventN),
                           "events": evemu recording to replay on it,
                           "node": false to leave out the /dev node, so
                                   opening it fails with ENOENT}
  args            inkprobe's arguments (list of strings)
  expected        file under expected/: the whole output
  expected_lines  the output lines inline, usually with "filter"
  filter          regular expression: only matching lines are compared
  stdout          "terminal" (default), "file" or "pipe": where standard
                  output goes; with "file" or "pipe" the expectation is
                  about standard output, and "expected_terminal" (a file)
                  may give what reached the terminal
  stderr          "terminal" (default) or "separate"; a separate standard
                  error is compared with "expected_stderr" (a file) or
                  "expected_stderr_lines"
  keys            list of {"after": text, "send": text, "repeat": seconds}:
                  once `after` has appeared in the terminal (in standard
                  output when it is a pipe; each search starts where the
                  previous key's text was found), `send` is typed into the
                  terminal; with `repeat` it is typed again every so many
                  seconds until the program ends (input typed before the
                  program waits for it may be discarded)
  escape_after    text: shorthand for typing Escape after it, repeatedly
  env             extra environment variables, e.g. {"DISPLAY": ":99"};
                  DISPLAY is removed unless given here
  timeout         seconds before the run is killed and fails (default 30)
  exit_code       expected exit status (default 0)
  rows            table cases: {row name: {fields overriding the case}};
                  each row is a case of its own, named CASE/ROW

Terminal output has its "\\r\\n" line ends turned into "\\n"; echo is off,
so typed keys do not show up in it.
"""

import argparse
import difflib
import fcntl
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
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            raise CaseError("converting %s failed:\n%s" % (device["description"],
                                                            result.stderr.decode(errors="replace")))
        node = "/dev/input/event%d" % event
        options += ["-d", prefix + ".umockdev", "-i", "%s=%s.ioctl" % (node, prefix)]
        if "events" in device:
            options += ["-e", "%s=%s" % (node, os.path.join(fixtures, device["events"]))]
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
    if "escape_after" in case:
        keys.append({"after": case["escape_after"], "send": "\x1b", "repeat": 0.5})
    return keys


def run(case, inkprobe, converter, fixtures):
    """Runs the case; returns (terminal, stdout or None, stderr or None, exit status)."""
    with tempfile.TemporaryDirectory(prefix="inkprobe-e2e-") as workdir:
        options = convert_devices(case, converter, fixtures, workdir)
        command = ["umockdev-run"] + options + ["--", inkprobe] + list(case.get("args", []))

        env = {k: v for k, v in os.environ.items() if k != "DISPLAY" and not k.startswith("UMOCKDEV")}
        env["LC_ALL"] = "C.UTF-8"
        env.update(case.get("env", {}))

        master, slave = make_terminal()
        stdout_mode = case.get("stdout", "terminal")
        stderr_mode = case.get("stderr", "terminal")
        stdout_file = None
        if stdout_mode == "terminal":
            stdout_target = slave
        elif stdout_mode == "file":
            stdout_file = open(os.path.join(workdir, "stdout"), "w+b")
            stdout_target = stdout_file
        elif stdout_mode == "pipe":
            stdout_target = subprocess.PIPE
        else:
            raise CaseError("stdout must be terminal, file or pipe, not %r" % stdout_mode)
        if stderr_mode not in ("terminal", "separate"):
            raise CaseError("stderr must be terminal or separate, not %r" % stderr_mode)
        stderr_target = slave if stderr_mode == "terminal" else subprocess.PIPE

        def become_session_leader():
            # The terminal is the program's controlling terminal, as in a shell.
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        process = subprocess.Popen(command, stdin=slave, stdout=stdout_target, stderr=stderr_target, env=env,
                                   cwd=workdir, preexec_fn=become_session_leader)
        os.close(slave)

        streams = {master: bytearray()}
        if process.stdout is not None:
            streams[process.stdout.fileno()] = bytearray()
        if process.stderr is not None:
            streams[process.stderr.fileno()] = bytearray()
        open_fds = set(streams)
        keys = key_plan(case)
        # Trigger texts are looked for in a piped stdout, else in the terminal.
        trigger_source = process.stdout.fileno() if process.stdout is not None else master
        search_from = 0
        repeats = []  # [next time, interval, bytes]
        deadline = time.monotonic() + float(case.get("timeout", 30))
        timed_out = False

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
                else:
                    open_fds.discard(fd)
            if process.poll() is not None:
                continue
            seen = streams[trigger_source]
            while keys:
                found = seen.find(keys[0]["after"].encode(), search_from)
                if found < 0:
                    break
                key = keys.pop(0)
                search_from = found + len(key["after"].encode())
                send_keys(master, key["send"].encode())
                if key.get("repeat"):
                    repeats.append([now + float(key["repeat"]), float(key["repeat"]), key["send"].encode()])
            for entry in repeats:
                if now >= entry[0]:
                    send_keys(master, entry[2])
                    entry[0] = now + entry[1]
        if not timed_out:
            try:
                process.wait(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                timed_out = True

        if timed_out:
            kill_group(process)
        status = process.wait()
        os.close(master)

        terminal = decode(streams[master]).replace("\r\n", "\n")
        stdout = stderr = None
        if stdout_file is not None:
            stdout_file.seek(0)
            stdout = decode(stdout_file.read())
            stdout_file.close()
        elif process.stdout is not None:
            stdout = decode(streams[process.stdout.fileno()])
        if process.stderr is not None:
            stderr = decode(streams[process.stderr.fileno()])
        if timed_out:
            raise CaseError("timed out after %s s and was killed; terminal so far:\n%s"
                            % (case.get("timeout", 30), visible(terminal)))
        return terminal, stdout, stderr, status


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


def main(argv):
    parser = argparse.ArgumentParser(description="Runs one end-to-end case of inkprobe on recorded devices.")
    parser.add_argument("case", help="case name, or CASE/ROW for a row of a table case")
    parser.add_argument("--inkprobe", required=True, help="the inkprobe binary")
    parser.add_argument("--cases", default=os.path.join(HERE, "cases.json"))
    parser.add_argument("--converter", default=os.path.join(ROOT, "scripts", "evemu-to-umockdev"))
    parser.add_argument("--fixtures", default=os.path.join(ROOT, "tests", "fixtures"))
    args = parser.parse_args(argv)

    try:
        case = load_case(args.cases, args.case)
        terminal, stdout, stderr, status = run(case, os.path.abspath(args.inkprobe), args.converter, args.fixtures)
    except CaseError as e:
        print("%s: %s" % (args.case, e))
        return 1

    ok = True
    checked = False
    main_output = terminal if stdout is None else stdout
    expected = expected_text(case, "expected", "expected_lines")
    if expected is not None:
        checked = True
        ok &= compare("output", expected, apply_filter(case, main_output))
    expected = expected_text(case, "expected_terminal", "expected_terminal_lines")
    if expected is not None and stdout is not None:
        checked = True
        ok &= compare("terminal", expected, terminal)
    expected = expected_text(case, "expected_stderr", "expected_stderr_lines")
    if expected is not None:
        checked = True
        ok &= compare("stderr", expected, stderr if stderr is not None else "")
    if not checked:
        print("%s: the case gives no expected output" % args.case)
        return 1
    if status != case.get("exit_code", 0):
        print("exit status %d, expected %d" % (status, case.get("exit_code", 0)))
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
