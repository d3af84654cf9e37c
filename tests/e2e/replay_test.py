#!/usr/bin/env python3
"""Tests of scripts/replay on what a user may hand it: device names that
break lines, file names holding '=', and recordings or options it must
refuse, with a message naming the user's file and line."""

import importlib.machinery
import os
import subprocess
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REPLAY = os.path.join(ROOT, "scripts", "replay")
PEN = os.path.join(ROOT, "tests", "fixtures", "devices", "wacom-intuos5-pen.evemu")


def replay(*args, cwd=None):
    return subprocess.run([sys.executable, REPLAY] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd, timeout=60)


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
        loader = importlib.machinery.SourceFileLoader("replay_script", REPLAY)
        script = types.ModuleType(loader.name)
        script.__file__ = REPLAY
        loader.exec_module(script)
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


if __name__ == "__main__":
    unittest.main()
