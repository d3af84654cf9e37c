#!/usr/bin/env python3
"""Tests of tools/replay on what a user may hand it: device names that
break lines, file names holding '=', recordings through pipes, arguments
and folders of any bytes, closed standard streams, and recordings or
options it must refuse, with a message naming the user's file and line."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

from tree_files import FIXTURES, INTUOS4, PEN, ROOT, STYLUS_MOVE, load_program

HERE = os.path.dirname(os.path.abspath(__file__))
# INKPROBE_REPLAY: another replay script to test, such as an older one.
REPLAY = os.environ.get("INKPROBE_REPLAY") or os.path.join(ROOT, "tools", "replay")
PEN_STROKE_YAML = os.path.join(FIXTURES, "libinput-record", "pen-stroke.yml")
NODE_READER = os.path.join(HERE, "node_reader.py")
INPUT_EVENT = struct.Struct("@llHHi")  # struct input_event
YAML_BIAS_S = 2 ** 32  # a libinput record file's times are stamped shifted by this (see played_events.Player)


def replay(*args, cwd=None, env=None, pass_fds=(), preexec_fn=None):
    return subprocess.run([sys.executable, REPLAY] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd, env=env, pass_fds=pass_fds, preexec_fn=preexec_fn, timeout=60)


def pen_named(name):
    """The pen's description under another name (bytes)."""
    with open(PEN, "rb") as f:
        lines = f.read().split(b"\n")
    return b"\n".join(b"N: " + name if line.startswith(b"N: ") else line for line in lines)


# Every device's name as its node's parent tells it, one per line, in hex.
SHOW_NAMES = ["--", "sh", "-c", "for i in 0 1 2 3 4 5; do od -An -tx1 /sys/class/input/input$i/name | tr -d ' \\n';"
              " echo; done"]


class Names(unittest.TestCase):
    def test_line_breaking_characters_in_names_reach_the_device(self):
        names = [b"CR\rE: 0.1 0001 0140 1", b"VT\x0bPen", b"FF\x0cPen", "NEL\u0085Pen".encode(),
                 "LS\u2028Pen".encode(), "PS\u2029Pen".encode()]
        with tempfile.TemporaryDirectory() as workdir:
            paths = []
            for i, name in enumerate(names):
                path = os.path.join(workdir, "pen%d.evemu" % i)
                # As evemu-record writes it: the description, then the events.
                with open(path, "wb") as f:
                    f.write(pen_named(name) + b"E: 0.000000 0000 0000 0\n")
                paths.append(path)
            result = replay("--lead", "0", *paths, *SHOW_NAMES)
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
            self.assertEqual(result.stdout.decode().split(), [(name + b"\n").hex() for name in names])


class FileNames(unittest.TestCase):
    def test_equals_sign_in_file_names(self):
        with tempfile.TemporaryDirectory() as workdir:
            for name, data in (("a=pen.evemu", pen_named(b"Equals Pen")),
                               ("b=stroke.evemu", b"E: 0.000000 0000 0000 0\n")):
                with open(os.path.join(workdir, name), "wb") as f:
                    f.write(data)
            show = ["--", "cat", "/sys/class/input/input0/name", "/sys/class/input/input1/name"]
            result = replay("--lead", "0", "a=pen.evemu", "a=pen.evemu=b=stroke.evemu", *show, cwd=workdir)
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
            self.assertEqual(result.stdout, b"Equals Pen\nEquals Pen\n")


class AsEvemuRecordWritesThem(unittest.TestCase):
    def test_padded_values_and_comments_are_read(self):
        script = load_replay()
        cases = [
            ("E: 0.000001 0003 0000 10384\t# EV_ABS / ABS_X                10384", (0.000001, 3, 0, 10384)),
            ("E: 0.000001 0001 014a 0001\t# EV_KEY / BTN_TOUCH             1", (0.000001, 1, 0x14a, 1)),
            ("E: 0.016001 0003 001a -009\t# EV_ABS / ABS_TILT_X            -9", (0.016001, 3, 0x1a, -9)),
            ("E: 0.016001 0000 0000 0000\t# ------------ SYN_REPORT (0) ---------- +16ms", (0.016001, 0, 0, 0)),
            ("E: 1.5 0003 0018 0", (1.5, 3, 0x18, 0)),
        ]
        for line, event in cases:
            with self.subTest(line=line):
                self.assertEqual(script.parse_events(line + "\n", "stroke.evemu"), [event])


class Refused(unittest.TestCase):
    def test_bad_recordings_name_the_file_and_line(self):
        cases = [
            ("E: nan 0001 0140 1", "the time nan is not a number of seconds"),
            ("E: inf 0001 0140 1", "the time inf is not a number of seconds"),
            ("E: -1.0 0001 0140 1", "the time -1.0 is not a number of seconds"),
            ("E: 0.1 0003 0000 4294967296", "the value 4294967296 does not fit 32 bits"),
            ("E: 0.1 0003 0000 -2147483649", "the value -2147483649 does not fit 32 bits"),
            ("E: 0.1 0006 0000 1", "0x6 is not an event type"),
            ("E: 0.1 0020 0000 1", "0x20 is not an event type"),
            ("E: 0.1 0003 10000 1", "the code 10000 does not fit 16 bits"),
            ("E: 0.1 0003 0000", "not an event line"),
        ]
        with tempfile.TemporaryDirectory() as workdir:
            recording = os.path.join(workdir, "stroke.evemu")
            for line, message in cases:
                with self.subTest(line=line):
                    with open(recording, "w") as f:
                        f.write("# EVEMU 1.3\nE: 0.000000 0000 0000 0\n%s\nE: 0.2 0000 0000 0\n" % line)
                    result = replay(PEN + "=" + recording, "--", "true")
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("replay: %s:3: %s" % (recording, message), result.stderr.decode())
                    self.assertNotIn("Traceback", result.stderr.decode())

    def test_lead_must_be_a_finite_number(self):
        for lead in ("inf", "nan", "-1"):
            with self.subTest(lead=lead):
                result = replay("--lead", lead, PEN, "--", "true")
                self.assertEqual(result.returncode, 2)
                self.assertIn("--lead must be a number of seconds, 0 or more", result.stderr.decode())

    def test_speed_must_be_above_zero(self):
        for speed in ("0", "-2", "nan", "inf"):
            with self.subTest(speed=speed):
                result = replay("--speed", speed, PEN, "--", "true")
                self.assertEqual(result.returncode, 2)
                self.assertIn("--speed must be a number above 0", result.stderr.decode())

    def test_reading_that_costs_too_much_cpu(self):
        """The bound on a YAML reading's CPU, here set to nothing: one line
        names the file and the line the reading had reached."""
        script = load_replay()
        with tempfile.TemporaryDirectory() as workdir, \
                mock.patch.object(script.libinput_record, "CPU_SECONDS", -1):
            with self.assertRaises(script.ReplayError) as raised:
                script.prepare([PEN_STROKE_YAML], 0, 0, workdir)
        self.assertRegex(str(raised.exception), r"^%s:1: reading it costs more CPU than a recording does "
                                                 r"\(0 s by its first 0\.0 MB; at most -1 s and 4 s a MB\)"
                         % re.escape(PEN_STROKE_YAML))


def load_replay():
    return load_program(REPLAY, "replay_script")


def recorded_events(path):
    """(microseconds, type, code, value) of an evemu file's E: lines."""
    found = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("E: "):
                seconds, ev_type, code, value = line[3:].split("#")[0].split()
                whole, _, micro = seconds.partition(".")
                found.append((int(whole) * 1000000 + int(micro.ljust(6, "0")), int(ev_type, 16), int(code, 16),
                              int(value)))
    return found


def moved(events, start_us, set_back=None):
    """The events moved to start at `start_us`, gaps and jitter kept;
    `set_back`: {frame number: microseconds}, the clock set back before
    that frame, as a wall clock is."""
    out, frame, back = [], 0, 0
    for us, ev_type, code, value in events:
        back += (set_back or {}).pop(frame, 0) if not out or out[-1][1:3] == (0, 0) else 0
        out.append((us - events[0][0] + start_us - back, ev_type, code, value))
        if (ev_type, code) == (0, 0):
            frame += 1
    return out


def evemu_lines(events):
    """E: lines as evemu-record writes them."""
    return "".join("E: %d.%06d %04x %04x %04d\n" % (us // 1000000, us % 1000000, ev_type, code, value)
                   for us, ev_type, code, value in events)


def flattened(events):
    """The times as played: never before the one ahead."""
    out, latest = [], None
    for us, ev_type, code, value in events:
        latest = us if latest is None else max(latest, us)
        out.append((latest, ev_type, code, value))
    return out


def stream(events, bias_s=0):
    """The bytes a reader of the node gets: struct input_event each."""
    return b"".join(INPUT_EVENT.pack(us // 1000000 + bias_s, us % 1000000, ev_type, code, value)
                    for us, ev_type, code, value in events)


YAML_EVENT = re.compile(r"^( +)- \[ *(\d+), *(\d+), *(\d+), *(\d+), *(-?\d+)\](.*)$")


def yaml_moved(text, node, shift_us, set_back=None, indent=4):
    """pen-stroke.yml's device as node `node`, its events `shift_us` later
    (the clock set back by `set_back` {frame: us} before those frames),
    each event line indented by `indent`; (the devices: item's text, the
    events as (us, type, code, value))."""
    body = text[text.index("- node: "):].replace("- node: /dev/input/event0", "- node: /dev/input/event%d" % node)
    lines, events, frame, back = [], [], 0, 0
    for line in body.split("\n"):
        match = YAML_EVENT.match(line)
        if not match:
            lines.append(line)
            continue
        sec, usec, ev_type, code, value = (int(g) for g in match.groups()[1:6])
        if not events or events[-1][1:3] == (0, 0):
            back += (set_back or {}).pop(frame, 0)
        us = sec * 1000000 + usec + shift_us - back
        events.append((us, ev_type, code, value))
        if (ev_type, code) == (0, 0):
            frame += 1
        lines.append("%s- [%3d, %6d, %3d, %3d, %7d]%s" % (" " * indent, us // 1000000, us % 1000000, ev_type, code,
                                                          value, match.group(7)))
    return "\n".join(lines).rstrip("\n") + "\n", events


def went_back(events, lines):
    """(count, line of the first, its time before, its time) where the times
    go back, from the events and their lines in the file."""
    backs = [(lines[i], events[i - 1][0], events[i][0]) for i in range(1, len(events)) if events[i][0] < events[i - 1][0]]
    return (len(backs),) + backs[0] if backs else (0,)


def event_lines(path):
    """The numbers of a file's event lines, E: or YAML, in order."""
    with open(path, encoding="utf-8") as f:
        return [n for n, line in enumerate(f, 1) if line.startswith("E: ") or YAML_EVENT.match(line.rstrip("\n"))]


def seconds_text(us):
    return "%s%d.%06d" % ((("-" if us < 0 else ""),) + divmod(abs(us), 1000000))


class FeedsAPipe(threading.Thread):
    """Writes `data` into a pipe whose reading end the replay gets as
    /dev/fd/N, as the shell's <(xzcat rec.yml.xz) gives it."""

    def __init__(self, data):
        super().__init__(daemon=True)
        self.data = data
        self.read_end, self.write_end = os.pipe()
        self.name = "/dev/fd/%d" % self.read_end

    def run(self):
        with open(self.write_end, "wb") as f:
            try:
                f.write(self.data)
            except BrokenPipeError:
                pass


def long_recording(frames):
    """An evemu recording of `frames` pen frames 5 ms apart, with its
    description, as evemu-record writes it (times jitter by a few us)."""
    with open(PEN, "rb") as f:
        lines = [f.read()]
    for i in range(frames):
        us = i * 5000 + (i * 7919) % 23
        stamp = b"%d.%06d" % divmod(us, 1000000)
        lines.append(b"E: %s 0003 0000 %04d\t# EV_ABS / ABS_X %d\nE: %s 0000 0000 0000\t# SYN_REPORT\n"
                     % (stamp, 1000 + i % 40000, 1000 + i % 40000, stamp))
    return b"".join(lines)


class CommandLine(unittest.TestCase):
    """What the command gets: its arguments and the caller's TMPDIR and
    folder, whatever their bytes (umockdev-run refuses any argument that is
    not ASCII); /dev/null for a standard stream the caller closed."""

    def test_arguments_and_folders_of_any_bytes(self):
        show = "printf '%s\\n' \"$1\" \"${TMPDIR-unset}\" \"$(pwd)\" > \"$2\""
        cases = [("a name in UTF-8", "Tablette-\u00e9".encode(), None),
                 ("bytes that are not UTF-8, TMPDIR not ASCII", b"pen-\xff\xfe", "dossier-\u00e9".encode())]
        for name, argument, tmpdir in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as workdir:
                folder = os.path.join(os.fsencode(workdir), "l\u00e0".encode())
                os.mkdir(folder)
                env = dict(os.environb)
                env.pop(b"TMPDIR", None)
                if tmpdir is not None:
                    env[b"TMPDIR"] = os.path.join(os.fsencode(workdir), tmpdir)
                    os.mkdir(env[b"TMPDIR"])
                out = os.path.join(folder, b"out")
                result = subprocess.run([sys.executable, REPLAY, "--lead", "0", PEN, "--", "sh", "-c", show, "sh",
                                         argument, out], cwd=folder, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                with open(out, "rb") as f:
                    self.assertEqual(f.read().split(b"\n")[:3], [argument, env.get(b"TMPDIR", b"unset"), folder])
                if tmpdir is not None:
                    self.assertEqual(os.listdir(env[b"TMPDIR"]), [])

    def test_closed_standard_streams_are_dev_null(self):
        """Standard output and error closed: the command opens the node
        (umockdev's library opens its socket then), writes to standard
        error, and ends with its own status."""
        with tempfile.TemporaryDirectory() as workdir:
            out = os.path.join(workdir, "streams")
            command = ("import os, sys; os.open('/dev/input/event0', os.O_RDONLY); open(%r, 'w').write(' '.join("
                       "os.path.realpath('/proc/self/fd/%%d' %% fd) for fd in (1, 2))); os.write(2, b'a note\\n'); "
                       "sys.exit(3)" % out)

            def close_output():
                os.close(1)
                os.close(2)

            result = replay("--lead", "0", PEN, "--", sys.executable, "-c", command, preexec_fn=close_output)
            with open(out) as f:
                self.assertEqual(f.read(), "/dev/null /dev/null")
            self.assertEqual(result.returncode, 3)

    def test_recordings_through_pipes(self):
        """A pipe is read once, whole: a libinput record, an evemu file of
        both, a description and a recording from two pipes (played four
        times as fast, each event with its own time); a long recording
        through a pipe, with standard error not a terminal, shows no
        progress there."""
        with open(PEN_STROKE_YAML, "rb") as f:
            yaml = f.read()
        with open(INTUOS4, "rb") as f:
            description = f.read()
        with open(STYLUS_MOVE, "rb") as f:
            events = f.read()
        expected = stream(recorded_events(STYLUS_MOVE))
        with tempfile.TemporaryDirectory() as workdir:
            node = os.path.join(workdir, "node0")
            read_node = ["--", sys.executable, NODE_READER, "20", "/dev/input/event0=%s:%d" % (node, len(expected))]
            cases = [("libinput record", [yaml], "%s", ["--", "cat", "/sys/class/input/input0/name"],
                      b"Wacom Intuos5 touch M Pen\n"),
                     ("evemu, description and events", [description + events], "%s", read_node, expected),
                     ("evemu, from two pipes", [description, events], "%s=%s", read_node, expected),
                     ("a long one", [long_recording(80000)], "%s", ["--", "true"], None)]
            for name, contents, form, command, output in cases:
                with self.subTest(name):
                    pipes = [FeedsAPipe(data) for data in contents]
                    for pipe in pipes:
                        pipe.start()
                    try:
                        result = replay("--lead", "0", "--speed", "4", form % tuple(p.name for p in pipes), *command,
                                        pass_fds=[p.read_end for p in pipes])
                    finally:
                        for pipe in pipes:
                            os.close(pipe.read_end)
                            pipe.join()
                    self.assertEqual((result.returncode, result.stderr.decode(errors="replace")), (0, ""))
                    if output is not None:
                        got = result.stdout
                        if command is read_node:
                            with open(node, "rb") as f:
                                got = f.read()
                        self.assertEqual(got, output)


class ManyDevices(unittest.TestCase):
    def test_more_than_50_are_refused(self):
        """umockdev aborts a program that holds more than 50 of its nodes
        open: 51 devices, given as evemu files or in a libinput record, are
        refused in one line."""
        with open(PEN_STROKE_YAML, encoding="utf-8") as f:
            text = f.read()
        head, device = text[:text.index("- node: ")], text[text.index("- node: "):]
        with tempfile.TemporaryDirectory() as workdir:
            path = os.path.join(workdir, "many.yml")
            with open(path, "w") as f:
                f.write(head + "".join(device.replace("event0", "event%d" % i) for i in range(51)))
            for name, arguments in (("evemu", [PEN] * 51), ("libinput record", [path])):
                with self.subTest(name):
                    result = replay("--lead", "0", *arguments, "--", "true")
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(), "replay: more than 50 devices: umockdev aborts a program "
                                     "that holds more than 50 of its nodes open (inkprobe -5 opens every tablet); "
                                     "give at most 50\n")
            result = replay("--lead", "0", *[PEN] * 50, "--", "true")
            self.assertEqual((result.returncode, result.stderr), (0, b""))


class ByteStreams(unittest.TestCase):
    """What a reader of each node gets is the recording's events exactly,
    struct input_event after struct input_event, in the seconds whose low
    byte is 0x20 (32, 288, ...) too: umockdev 0.17 took their first byte
    for white space. With --lead 0 a recording's times are its own, so a
    recording a few seconds long can lie across them."""

    def replay_streams(self, arguments, expected):
        """The replay of `arguments` with --lead 0, each node of `expected`
        ({node: bytes}) read whole; ({node: bytes read}, standard error)."""
        with tempfile.TemporaryDirectory() as workdir:
            reads = ["/dev/input/event%d=%s:%d" % (node, os.path.join(workdir, "node%d" % node), len(data))
                     for node, data in expected.items()]
            result = replay("--lead", "0", *arguments, "--", sys.executable, NODE_READER, "20", *reads)
            self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
            got = {}
            for node in expected:
                with open(os.path.join(workdir, "node%d" % node), "rb") as f:
                    got[node] = f.read()
            return got, result.stderr.decode()

    def assert_same_stream(self, got, expected):
        for node, data in expected.items():
            if got[node] != data:
                size = INPUT_EVENT.size
                at = next((i for i in range(0, min(len(got[node]), len(data)), size)
                           if got[node][i:i + size] != data[i:i + size]), min(len(got[node]), len(data)))
                shown = [INPUT_EVENT.unpack(part[at:at + size]) if len(part) >= at + size else None
                         for part in (got[node], data)]
                self.fail("event%d: %d bytes read of %d; event %d is %s, the recording's %s"
                          % (node, len(got[node]), len(data), at // size, shown[0], shown[1]))

    def test_evemu_recordings_across_the_seconds(self):
        events = recorded_events(STYLUS_MOVE)
        cases = [("across 32 s", 31000000), ("across 288 s", 287000000),
                 # Its first line's first byte is 0x20: an empty frame a
                 # second earlier goes ahead of it.
                 ("starting in second 32", 32300000)]
        for name, start_us in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as workdir:
                played = moved(events, start_us)
                path = os.path.join(workdir, "stroke.evemu")
                with open(path, "w") as f:
                    f.write(evemu_lines(played))
                expected = stream(played)
                first_s = played[0][0] // 1000000
                if first_s % 256 == 32:
                    expected = stream([((first_s - 1) * 1000000 + played[0][0] % 1000000, 0, 0, 0)]) + expected
                got, errors = self.replay_streams([INTUOS4 + "=" + path], {0: expected})
                self.assert_same_stream(got, {0: expected})
                self.assertEqual(errors, "")

    def test_libinput_records_across_32_s(self):
        """Two devices on the file's one clock, as libinput records them,
        their times in the file moved to either side of 32 s."""
        with open(PEN_STROKE_YAML, encoding="utf-8") as f:
            text = f.read()
        with tempfile.TemporaryDirectory() as workdir:
            first, first_events = yaml_moved(text, 0, 31600000)
            second, second_events = yaml_moved(text, 1, 31850000)
            path = os.path.join(workdir, "pen.yml")
            with open(path, "w") as f:
                f.write(text[:text.index("- node: ")] + first + second)
            self.assertTrue(any(us // 1000000 == 32 for us, _, _, _ in first_events + second_events))
            expected = {0: stream(first_events, YAML_BIAS_S), 1: stream(second_events, YAML_BIAS_S)}
            got, errors = self.replay_streams([path], expected)
            self.assert_same_stream(got, expected)
            self.assertEqual(errors, "")

    def test_a_clock_set_back_is_said_once_and_played_flat(self):
        """A wall clock set back twice: one line names the file and the line
        of the first event whose time went back, and how often; the events
        are played at once after the ones before them."""
        events = recorded_events(STYLUS_MOVE)
        with open(PEN_STROKE_YAML, encoding="utf-8") as f:
            text = f.read()
        with tempfile.TemporaryDirectory() as workdir:
            cases = []
            played = moved(events, 31000000, {150: 400000, 300: 200000})
            path = os.path.join(workdir, "stroke.evemu")
            with open(path, "w") as f:
                f.write(evemu_lines(played))
            cases.append(("evemu", path, [INTUOS4 + "=" + path], played, 0))
            # The event lines as libinput writes them (read as runs of
            # lines), and indented otherwise (read through the parser).
            for name, indent in (("libinput record", 4), ("libinput record, other indents", 6)):
                device, yaml_events = yaml_moved(text, 0, 31000000, {40: 30000, 80: 20000, 100: 5000}, indent)
                path = os.path.join(workdir, "pen%d.yml" % indent)
                with open(path, "w") as f:
                    f.write(text[:text.index("- node: ")] + device)
                cases.append((name, path, [path], yaml_events, YAML_BIAS_S))
            for name, path, arguments, played, bias in cases:
                with self.subTest(name):
                    count, line, before, after = went_back(played, event_lines(path))
                    self.assertGreater(count, 1)
                    expected = {0: stream(flattened(played), bias)}
                    got, errors = self.replay_streams(arguments, expected)
                    self.assert_same_stream(got, expected)
                    self.assertEqual(errors, "replay: %s:%d: the time goes back here, from %s s to %s s (%d times in the "
                                             "recording); such events are played right after the ones before them\n"
                                     % (path, line, seconds_text(before), seconds_text(after), count))


def as_umockdev_reads(script):
    """(delay in ms, data) of each line of a umockdev script, read as
    umockdev 0.17 reads it: the white space before the data skipped."""
    lines = []
    for line in script.split(b"\n")[:-1]:
        match = re.match(rb"r (\d+)[ \t\n\r\v\f]*", line)
        data, at = bytearray(), match.end()
        while at < len(line):
            if line[at:at + 1] == b"^":
                data.append(ord("^") if line[at + 1:at + 2] == b"`" else line[at + 1] - 64)
                at += 2
            else:
                data.append(line[at])
                at += 1
        lines.append((int(match.group(1)), bytes(data)))
    return lines


class ScriptForm(unittest.TestCase):
    """The script umockdev plays, read as it reads it, over a long lead
    that puts a real recording across 32 and 288 s: the bytes are the
    recording's, behind the lead's empty frame; each line is one frame
    (give or take the byte a line hands the one before it), played within
    a millisecond of its events' time however many lines came before."""

    def test_long_leads_and_speeds(self):
        """--speed divides the waits after the lead; the stamps stay."""
        replay_script = load_replay()
        events = recorded_events(STYLUS_MOVE)
        for lead, speed in ((30.5, 1), (286.5, 1), (0.25, 1), (0.25, 4), (2, 0.5)):
            with self.subTest(lead=lead, speed=speed):
                played = [(us - events[0][0] + int(lead * 1000000), ev_type, code, value)
                          for us, ev_type, code, value in events]
                script = replay_script.led_recording([(us / 1000000, t, c, v) for us, t, c, v in events], lead, speed)
                lines = as_umockdev_reads(script)
                expected = stream([(0, 0, 0, 0)] + played)
                self.assertEqual(b"".join(data for _, data in lines), expected)
                # Where each frame ends in the stream, and the time of its events.
                ends, at = {}, 0
                for us, ev_type, code, _ in [(0, 0, 0, 0)] + played:
                    at += INPUT_EVENT.size
                    if (ev_type, code) == (0, 0):
                        ends[at] = us
                self.assertEqual(len(lines), len(ends))
                elapsed, at = 0, 0
                for delay, data in lines:
                    elapsed += delay
                    at += len(data)
                    end = at if at in ends else at - 1
                    self.assertIn(end, ends)
                    due_ms = min(ends[end] / 1000, lead * 1000)  # the lead's frame, then the events
                    due_ms += max(0, ends[end] / 1000 - lead * 1000) / speed
                    self.assertLessEqual(abs(elapsed - due_ms), 1, "line ending at byte %d" % at)


if __name__ == "__main__":
    unittest.main()
