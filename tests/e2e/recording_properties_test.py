#!/usr/bin/env python3
"""Property tests of the replay road with hypothesis: generated evemu and
libinput-record (YAML) recordings, valid ones and mutated ones, through
tools/evemu-to-umockdev and tools/replay's readers. A valid one
converts and replays; any other gives exit status 1 and one line that names
the file and, where the fault lies on a line, that line; never a
traceback."""

import contextlib
import io
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest
import warnings
from unittest import mock

from hypothesis import HealthCheck, given, settings, strategies as st

from tree_files import load_program

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


converter = load_program(os.path.join(ROOT, "tools", "evemu-to-umockdev"), "converter")
replay = load_program(os.path.join(ROOT, "tools", "replay"), "replay")
import played_events  # noqa: E402  (beside the replay script, which put its folder on the path)

# Event types with codes, and their last code, as the kernel has them.
TYPES = {0x01: 0x2FF, 0x02: 0x0F, 0x03: 0x3F, 0x04: 0x07, 0x05: 0x10, 0x11: 0x0F, 0x12: 0x07, 0x15: 0x7F}
EVENT_TYPES = sorted(played_events.EVENT_TYPES)
INT32 = st.integers(-2**31, 2**31 - 1)

# Examples per test; the whole file takes well under a minute.
EXAMPLES = int(os.environ.get("INKPROBE_HYPOTHESIS_EXAMPLES", "100"))
# The same examples on every run, so that a test run's verdict is the
# code's; INKPROBE_EXPLORE=1 draws new ones.
SETTINGS = settings(max_examples=EXAMPLES, deadline=None, database=None,
                    derandomize=not os.environ.get("INKPROBE_EXPLORE"),
                    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])


def bitmap_lines(prefix, codes, last):
    data = bytearray((last // 64 + 1) * 8)
    for code in codes:
        data[code // 8] |= 1 << (code % 8)
    return [prefix + b"".join(b" %02x" % byte for byte in data[at:at + 8]) for at in range(0, len(data), 8)]


@st.composite
def descriptions(draw):
    """The lines of an evemu description, as evemu-describe writes one."""
    name = draw(st.binary(max_size=60).filter(lambda b: b"\n" not in b and not b.endswith(b"\r")))
    ids = draw(st.tuples(*[st.integers(0, 0xFFFF)] * 4))
    codes = draw(st.dictionaries(st.sampled_from(sorted(TYPES)), st.frozensets(st.integers(0, 0x2FF), max_size=6),
                                 max_size=4))
    codes = {t: {c for c in cs if c <= TYPES[t]} for t, cs in codes.items()}
    lines = [b"# EVEMU 1.3", b"# Input device name: \"" + name + b"\"", b"N: " + name, b"I: %04x %04x %04x %04x" % ids]
    lines += bitmap_lines(b"P:", draw(st.frozensets(st.integers(0, 0x1F), max_size=3)), 0x1F)
    lines += bitmap_lines(b"B: 00", set(codes) | {0}, 0x1F)
    for ev_type in sorted(codes):
        lines += bitmap_lines(b"B: %02x" % ev_type, codes[ev_type], TYPES[ev_type])
    for code in sorted(codes.get(0x03, ())):
        numbers = draw(st.lists(INT32, min_size=4, max_size=5))
        lines.append(b"A: %02x " % code + b" ".join(b"%d" % n for n in numbers))
    for tag, ev_type in ((b"L", 0x11), (b"S", 0x05)):
        for code in sorted(codes.get(ev_type, ())):
            lines.append(b"%s: %02x %d" % (tag, code, draw(st.integers(0, 1))))
    return lines


@st.composite
def event_lines(draw):
    """E: lines as evemu-record writes them: times from 0 up, each event
    followed by a comment now and then."""
    lines, seconds = [], 0.0
    for ev_type, code, value in draw(st.lists(st.tuples(st.sampled_from(EVENT_TYPES), st.integers(0, 0xFFFF), INT32),
                                              max_size=12)):
        seconds += draw(st.floats(0, 2, allow_nan=False))
        comment = draw(st.sampled_from([b"", b"\t# EV_ABS / ABS_X", b"\t# ---- SYN_REPORT ---- +8ms"]))
        lines.append(b"E: %.6f %04x %04x %d" % (seconds, ev_type, code, value) + comment)
    return lines


@st.composite
def libinput_records(draw):
    """The lines of a libinput-record file, as `libinput record` writes one:
    one or two devices, each with its description, udev properties and
    events in frames."""
    devices = draw(st.integers(1, 2))
    lines = [b"# libinput record", b"version: 1", b"ndevices: %d" % devices, b"libinput:", b'  version: "1.22.1"',
             b'  git: "unknown"', b"system:", b'  os: "debian:12"', b'  kernel: "6.1.0-13-amd64"', b'  dmi: "unknown"',
             b"devices:"]
    for index in range(devices):
        # A name YAML's double quotes hold as it is: no controls, surrogates
        # or line breaks (NEL, LS, PS break YAML lines).
        name = draw(st.text(st.characters(blacklist_categories=("Cc", "Cs", "Zl", "Zp"),
                                          blacklist_characters="\ufeff\ufffe\uffff"), max_size=30))
        ids = draw(st.tuples(*[st.integers(0, 0xFFFF)] * 4))
        codes = draw(st.dictionaries(st.sampled_from(sorted(TYPES)), st.frozensets(st.integers(0, 0x2FF), max_size=6),
                                     max_size=4))
        codes = {t: sorted(c for c in cs if c <= TYPES[t]) for t, cs in codes.items()}
        lines += [b"- node: /dev/input/event%d" % index, b"  evdev:", b"    # Name: " + name.encode(),
                  b"    name: " + json.dumps(name, ensure_ascii=False).encode(), b"    id: [%d, %d, %d, %d]" % ids,
                  b"    codes:", b"      0: [0, 1, 2, 3] # EV_SYN"]
        lines += [b"      %d: [%s]" % (t, b", ".join(b"%d" % c for c in codes[t])) for t in sorted(codes)]
        lines.append(b"    absinfo:")
        for code in codes.get(0x03, ()):
            lines.append(b"      %d: [%s]" % (code, b", ".join(b"%d" % n for n in draw(st.lists(INT32, min_size=5,
                                                                                              max_size=5)))))
        lines += [b"    properties: [%s]" % b", ".join(b"%d" % p for p in draw(st.sets(st.integers(0, 0x1F),
                                                                                      max_size=3))),
                  b"  udev:", b"    properties:", b"    - ID_INPUT=1", b"    - ID_INPUT_TABLET=1", b"  quirks:",
                  b"  events:"]
        microseconds = 0
        for frame in draw(st.lists(st.lists(st.tuples(st.sampled_from(EVENT_TYPES), st.integers(0, 0xFFFF), INT32),
                                            max_size=4), max_size=5)):
            microseconds += draw(st.integers(0, 2000000))
            seconds, usec = divmod(microseconds, 1000000)
            lines.append(b"  - evdev:")
            for ev_type, code, value in frame + [(0, 0, 0)]:
                lines.append(b"    - [%3d, %6d, %3d, %3d, %7d] # EV_%d" % (seconds, usec, ev_type, code, value, ev_type))
    return lines


def as_hex(n):
    return b"%x" % n if n >= 0 else b"-%x" % -n


# Numbers a hand-edited or damaged file may hold, and other tokens where a
# number belongs.
ODD_NUMBERS = st.one_of(st.integers(-2**70, 2**70).map(lambda n: b"%d" % n), st.integers(-2**70, 2**70).map(as_hex),
                        st.sampled_from([b"9" * 5000, b"-" + b"9" * 5000, b"4294967296", b"-2147483649", b"0000001",
                                         b"1.5", b"-0"]))
ODD_TOKENS = st.one_of(ODD_NUMBERS,
                       st.sampled_from([b"", b"nan", b"inf", b"-0", b"0x1f", b"1e9", b"1_0", b"\xff", b"\xc3\xa9",
                                        b"\x00", b"\r", b"#", b"E:", b"N:", b"A:", b"B:", b"9" * 5000,
                                        b"[", b"]", b",", b"- ", b"&a", b"*a", b"!!str", b"'", b'"', b"{", b"null"]),
                       st.binary(max_size=6))


# What an added line starts with: evemu's tags, and libinput-record's keys.
LINE_STARTS = [b"N:", b"I:", b"P:", b"B:", b"A:", b"L:", b"S:", b"E:", b"Q:", b"", b"#", b"version:", b"devices:",
               b"- node:", b"  evdev:", b"  - evdev:", b"    - [", b"    name:", b"    codes:", b"      3:",
               b"    absinfo:", b"  events:", b"  hid:", b"---", b"%YAML 1.1"]


@st.composite
def mutated(draw, lines):
    """`lines` after one to three damages: a line dropped, doubled, swapped
    or added, a field replaced, the file cut short."""
    lines = list(lines)
    for _ in range(draw(st.integers(1, 3))):
        if not lines:
            lines.append(draw(st.binary(max_size=20)))
            continue
        at = draw(st.integers(0, len(lines) - 1))
        damage = draw(st.sampled_from(["drop", "double", "swap", "add", "field", "field", "number", "number", "cut"]))
        if damage == "drop":
            del lines[at]
        elif damage == "double":
            lines.insert(at, lines[at])
        elif damage == "swap":
            other = draw(st.integers(0, len(lines) - 1))
            lines[at], lines[other] = lines[other], lines[at]
        elif damage == "add":
            tag = draw(st.sampled_from(LINE_STARTS))
            fields = draw(st.lists(st.one_of(st.integers(-300, 300).map(as_hex), ODD_TOKENS), max_size=7))
            lines.insert(at, b" ".join([tag] + fields))
        elif damage == "number" and re.search(rb"[0-9]", lines[at]):
            numbers = list(re.finditer(rb"-?[0-9]+", lines[at]))
            number = numbers[draw(st.integers(0, len(numbers) - 1))]
            lines[at] = lines[at][:number.start()] + draw(ODD_NUMBERS) + lines[at][number.end():]
        elif damage in ("field", "number"):
            fields = lines[at].split(b" ")
            fields[draw(st.integers(0, len(fields) - 1))] = draw(ODD_TOKENS)
            lines[at] = b" ".join(fields)
        else:
            lines[at] = lines[at][:draw(st.integers(0, len(lines[at])))]
            del lines[at + 1:]
    return lines


def file_bytes(lines, crlf):
    return b"".join(line + (b"\r\n" if crlf else b"\n") for line in lines)


class ReportsOneLine:
    def assert_names_file_and_line(self, message, files):
        """One line naming one of `files` (path -> bytes) and a line of it;
        or, for what no line holds, the whole file's fault."""
        self.assertNotIn("Traceback", message)
        self.assertEqual(message.count("\n"), 1, message)
        named = [p for p in files if p in message]
        self.assertTrue(named, message)
        found = re.search(r"%s(?::(\d+):|: line (\d+):)" % re.escape(named[0]), message)
        if found:
            self.assertLessEqual(int(found.group(1) or found.group(2)), files[named[0]].count(b"\n") + 1, message)
        else:
            # What no one line holds: a line missing, a file without events,
            # cut short, or of the other format.
            self.assertRegex(message, r": (no [NI]: line|.* holds no events|the file ends inside the recording)|"
                                      r" is a libinput record file, which holds its own")


class Converter(ReportsOneLine, unittest.TestCase):
    def convert(self, data):
        with tempfile.TemporaryDirectory() as workdir:
            path = os.path.join(workdir, "device.evemu")
            with open(path, "wb") as f:
                f.write(data)
            errors = io.StringIO()
            with contextlib.redirect_stderr(errors):
                status = converter.main([path, "-o", os.path.join(workdir, "out")])
            written = status == 0 and all(os.path.getsize(os.path.join(workdir, "out" + suffix)) > 0
                                          for suffix in (".umockdev", ".ioctl"))
            return status, errors.getvalue(), {path: data}, written

    @SETTINGS
    @given(descriptions(), event_lines(), st.booleans())
    def test_valid_descriptions_convert(self, description, events, crlf):
        status, errors, _, written = self.convert(file_bytes(description + events, crlf))
        self.assertEqual((status, errors), (0, ""))
        self.assertTrue(written)

    @SETTINGS
    @given(descriptions().flatmap(mutated), st.booleans())
    def test_mutated_descriptions_convert_or_name_the_line(self, lines, crlf):
        status, errors, files, _ = self.convert(file_bytes(lines, crlf))
        self.assertIn(status, (0, 1))
        if status == 1:
            self.assertTrue(errors.startswith("evemu-to-umockdev: %s: " % next(iter(files))), errors)
            self.assert_names_file_and_line(errors, files)
            if "no N: line" in errors:
                self.assertFalse(any(line.startswith(b"N:") for line in lines))


class Replays(ReportsOneLine):
    def replay(self, files):
        """tools/replay on `files` (name -> bytes; the first is the
        device, a second its recording) up to the point where it would start
        umockdev-run; the exit status and what it wrote on standard error."""
        with tempfile.TemporaryDirectory() as workdir:
            paths = []
            for name, data in files:
                paths.append(os.path.join(workdir, name))
                with open(paths[-1], "wb") as f:
                    f.write(data)
            started = []
            handlers = {sig: signal.getsignal(sig) for sig in (signal.SIGINT, signal.SIGQUIT)}
            errors = io.StringIO()
            try:
                # As a script it shows no ResourceWarning; unittest would.
                with contextlib.redirect_stderr(errors), warnings.catch_warnings(), \
                        mock.patch.object(replay, "run", lambda options, *_: started.append(options) or 0):
                    warnings.simplefilter("ignore", ResourceWarning)
                    status = replay.main(["--lead", "0", "=".join(paths), "--", "true"])
            finally:
                for sig, handler in handlers.items():
                    signal.signal(sig, handler)
            self.assertEqual(len(started), 1 if status == 0 else 0)
            return status, errors.getvalue(), dict(zip(paths, (data for _, data in files)))


class Replay(Replays, unittest.TestCase):
    @SETTINGS
    @given(descriptions(), event_lines(), st.booleans())
    def test_valid_recordings_replay(self, description, events, apart):
        files = [("device.evemu", file_bytes(description, False)), ("events.evemu", file_bytes(events, False))] \
            if apart and events else [("device.evemu", file_bytes(description + events, False))]
        status, errors, _ = self.replay(files)
        self.assertEqual((status, errors), (0, ""))

    @SETTINGS
    @given(descriptions(), event_lines(), st.booleans(), st.booleans(), st.data())
    def test_mutated_recordings_replay_or_name_the_line(self, description, events, apart, crlf, data):
        if apart:
            files = [("device.evemu", file_bytes(data.draw(mutated(description)), crlf)),
                     ("events.evemu", file_bytes(data.draw(mutated(events)), crlf))]
        else:
            files = [("device.evemu", file_bytes(data.draw(mutated(description + events)), crlf))]
        status, errors, written = self.replay(files)
        self.assertIn(status, (0, 1))
        if status == 1:
            self.assertTrue(errors.startswith("replay: "), errors)
            self.assert_names_file_and_line(errors, written)


class LibinputRecord(Replays, unittest.TestCase):
    @SETTINGS
    @given(libinput_records())
    def test_valid_records_replay(self, lines):
        status, errors, _ = self.replay([("rec.yml", file_bytes(lines, False))])
        self.assertEqual((status, errors), (0, ""))

    @SETTINGS
    @given(libinput_records().flatmap(mutated), st.booleans())
    def test_mutated_records_replay_or_name_the_line(self, lines, crlf):
        status, errors, written = self.replay([("rec.yml", file_bytes(lines, crlf))])
        self.assertIn(status, (0, 1))
        if status == 1:
            self.assertTrue(errors.startswith("replay: "), errors)
            self.assert_names_file_and_line(errors, written)


if __name__ == "__main__":
    unittest.main()
