#!/usr/bin/env python3
"""Tests of tools/evemu-to-umockdev: every fixture description, converted
and replayed by umockdev-run, reads back the same through evtest; bad
descriptions get a clear message and no traceback."""

import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CONVERTER = os.path.join(ROOT, "tools", "evemu-to-umockdev")
FIXTURES = os.path.join(ROOT, "tests", "fixtures")


def parse_evemu(path):
    """What an evemu description says, independently of the converter."""
    name, ids, props, bits, axes = None, None, [], {}, {}
    with open(path, "rb") as f:
        for raw in f.read().split(b"\n"):
            if raw.startswith(b"N: "):
                name = raw[3:]
            elif raw.startswith(b"I: "):
                ids = tuple(int(v, 16) for v in raw[3:].split())
            elif raw.startswith(b"P: "):
                props += [int(v, 16) for v in raw[3:].split()]
            elif raw.startswith(b"B: "):
                values = [int(v, 16) for v in raw[3:].split()]
                bits.setdefault(values[0], []).extend(values[1:])
            elif raw.startswith(b"A: "):
                fields = raw[3:].split()
                axes[int(fields[0], 16)] = tuple(int(v) for v in fields[1:])
    codes = {t: {i for i in range(len(b) * 8) if b[i // 8] >> (i % 8) & 1} for t, b in bits.items()}
    properties = {i for i in range(len(props) * 8) if props[i // 8] >> (i % 8) & 1}
    return name, ids, properties, codes, axes


def evtest_description(workdir, description, event):
    """Converts, replays under umockdev-run and returns evtest's description."""
    prefix = os.path.join(workdir, "device")
    subprocess.run([sys.executable, CONVERTER, "-n", str(event), "-o", prefix, description], check=True)
    node = "/dev/input/event%d" % event
    process = subprocess.Popen(["umockdev-run", "-d", prefix + ".umockdev", "-i", "%s=%s.ioctl" % (node, prefix),
                                "--", "evtest", node], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    output = b""
    deadline = time.monotonic() + 20
    try:
        # evtest describes the device, then waits for events until stopped.
        while b"Testing ..." not in output and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 0.2)
            if ready:
                data = os.read(process.stdout.fileno(), 65536)
                if not data:
                    break
                output += data
    finally:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        process.stdout.close()
    return output


def parse_evtest(output):
    name = re.search(rb'Input device name: "(.*)"\n', output).group(1)
    ids = tuple(int(v, 16) for v in re.search(
        rb"bus 0x(\w+) vendor 0x(\w+) product 0x(\w+) version 0x(\w+)", output).groups())
    codes, axes, properties = {}, {}, set()
    current_type = current_axis = None
    for line in output.decode("utf-8", "replace").split("\n"):
        m = re.match(r"  Event type (\d+) ", line)
        if m:
            current_type = int(m.group(1))
            codes[current_type] = set()
            continue
        m = re.match(r"    Event code (\d+) ", line)
        if m:
            current_axis = int(m.group(1))
            codes[current_type].add(current_axis)
            if current_type == 3:
                axes[current_axis] = {"Min": 0, "Max": 0, "Fuzz": 0, "Flat": 0, "Resolution": 0}
            continue
        m = re.match(r"      (Min|Max|Fuzz|Flat|Resolution)\s+(-?\d+)", line)
        if m and current_type == 3:
            axes[current_axis][m.group(1)] = int(m.group(2))
            continue
        m = re.match(r"  Property type (\d+) ", line)
        if m:
            properties.add(int(m.group(1)))
    return name, ids, properties, codes, axes


def is_description(path):
    """Whether an evemu file describes a device (an N: line), not events alone."""
    with open(path, "rb") as f:
        return any(line.startswith(b"N:") for line in f)


class RoundTripThroughEvtest(unittest.TestCase):
    def test_every_fixture_reads_back_unchanged(self):
        descriptions = [os.path.join(FIXTURES, folder, f) for folder in ("devices", "crafted", "corpus")
                        for f in sorted(os.listdir(os.path.join(FIXTURES, folder)))
                        if f.endswith(".evemu") and is_description(os.path.join(FIXTURES, folder, f))]
        for event, description in enumerate(descriptions):
            with self.subTest(description=os.path.basename(description)), \
                    tempfile.TemporaryDirectory() as workdir:
                name, ids, properties, codes, axes = parse_evemu(description)
                seen = parse_evtest(evtest_description(workdir, description, event))
                self.assertEqual(seen[0], name)
                self.assertEqual(seen[1], ids)
                self.assertEqual(seen[2], properties)
                for ev_type, expected in codes.items():
                    if ev_type != 0 and expected:
                        self.assertEqual(seen[3].get(ev_type), expected, "type %d" % ev_type)
                for code, (minimum, maximum, fuzz, flat, resolution) in axes.items():
                    self.assertEqual(seen[4][code], {"Min": minimum, "Max": maximum, "Fuzz": fuzz, "Flat": flat,
                                                     "Resolution": resolution}, "axis %d" % code)


GOOD_HEAD = b"N: Pen\nI: 0003 056a 0027 0000\n"


def convert(workdir, description, *options):
    """The .umockdev and .ioctl texts the converter makes of `description`
    (bytes, or a path under tests/fixtures)."""
    path = os.path.join(workdir, "in.evemu")
    if isinstance(description, bytes):
        with open(path, "wb") as f:
            f.write(description)
    else:
        path = os.path.join(FIXTURES, description)
    prefix = os.path.join(workdir, "out")
    subprocess.run([sys.executable, CONVERTER, "-n", "2", "-o", prefix, path] + list(options), check=True)
    with open(prefix + ".umockdev", encoding="utf-8") as f, open(prefix + ".ioctl", encoding="ascii") as g:
        return f.read(), g.read()


def input_kinds(umockdev_text):
    """The ID_INPUT_* kinds (set to 1) the event node has."""
    node = umockdev_text.split("\n\n")[1]
    return set(re.findall(r"^E: ID_INPUT_([A-Z_]+)=1$", node, re.M))


def bits(ev_type, *codes, length=None):
    """A B: line of `ev_type` with `codes` set."""
    data = bytearray(length or max(codes) // 8 + 1)
    for code in codes:
        data[code // 8] |= 1 << code % 8
    return b"B: %02x %s\n" % (ev_type, b" ".join(b"%02x" % v for v in data))


def axes(*codes, resolution=0):
    return bits(3, *codes) + b"".join(b"A: %02x 0 1000 0 0 %d\n" % (code, resolution) for code in codes)


BTN_LEFT, BTN_RIGHT, BTN_TRIGGER, BTN_TOUCH = 0x110, 0x111, 0x120, 0x14A
KEY_POWER, SW_LID = 116, 0
REL_X, REL_Y, REL_WHEEL = 0, 1, 8
ABS_X, ABS_Y, ABS_Z = 0, 1, 2


class UdevInputClassification(unittest.TestCase):
    """The node's ID_INPUT_* kinds are udev's input_id's for the device:
    what the description's bits make of it by udev's rules."""

    def test_kinds_of_nodes(self):
        keyboard_keys = list(range(1, 32)) + [57]
        cases = [
            ("devices/wacom-intuos5-pen.evemu", {"TABLET"}),
            ("devices/wacom-intuos5-pad.evemu", {"TABLET", "TABLET_PAD"}),  # stylus button, BTN_0 and BTN_1
            ("devices/wacom-intuos5-finger.evemu", {"TOUCHPAD"}),
            ("devices/wacom-cintiq-13hdt-finger.evemu", {"TOUCHSCREEN"}),
            ("devices/qemu-usb-tablet.evemu", {"MOUSE"}),  # an absolute pointer with a wheel
            ("corpus/egalax-empia-pcap-multitouch.evemu", {"TOUCHSCREEN"}),  # a tip, not direct, no finger tool
            ("corpus/wacom-isdv4-e6-finger-without-direct.evemu", {"TOUCHPAD"}),
            (bits(1, BTN_LEFT, BTN_RIGHT) + bits(2, REL_X, REL_Y, REL_WHEEL), {"MOUSE"}),
            (bits(1, *keyboard_keys), {"KEY", "KEYBOARD"}),
            (bits(1, KEY_POWER), {"KEY"}),
            (bits(5, SW_LID), {"SWITCH"}),
            (bits(1, BTN_TRIGGER) + axes(ABS_X, ABS_Y), {"JOYSTICK"}),
            # Keys a keyboard has: a keyboard with a joystick button.
            (bits(1, 29, 58, 69, 110, BTN_TRIGGER) + axes(ABS_X, ABS_Y), {"KEY"}),
            (axes(ABS_X, ABS_Y, ABS_Z), {"ACCELEROMETER"}),
            # A mouse button comes before the tip: an absolute mouse.
            (bits(1, BTN_LEFT, BTN_TOUCH) + axes(ABS_X, ABS_Y), {"MOUSE"}),
            (bits(1, BTN_TOUCH) + axes(ABS_X, ABS_Y), {"TOUCHSCREEN"}),
            (bits(2, REL_WHEEL), {"KEY"}),  # a wheel alone
            (b"N: Pointing stick\nI: 0018 06cb 0001 0000\n" + bits(1, BTN_LEFT) + bits(2, REL_X, REL_Y),
             {"POINTINGSTICK", "MOUSE"}),  # udev knows no I2C mouse
        ]
        for description, kinds in cases:
            with self.subTest(description=description), tempfile.TemporaryDirectory() as workdir:
                if isinstance(description, bytes) and not description.startswith(b"N:"):
                    description = GOOD_HEAD + description
                self.assertEqual(input_kinds(convert(workdir, description)[0]), kinds)

    def test_a_hwdb_entry_changes_what_udev_says(self):
        with tempfile.TemporaryDirectory() as workdir:
            fixture = "corpus/wacom-isdv4-e6-finger-without-direct.evemu"
            text, _ = convert(workdir, fixture, "--udev", "ID_INPUT_TOUCHSCREEN=1", "--udev", "ID_INPUT_TOUCHPAD=")
            self.assertEqual(input_kinds(text), {"TOUCHSCREEN"})
            self.assertIn("E: ID_INPUT=1\n", text)
            for bad in ("ID_INPUT_TOUCHSCREEN", "lower=1", "DEVNAME=/dev/x"):
                result = subprocess.run([sys.executable, CONVERTER, "-o", os.path.join(workdir, "x"),
                                         os.path.join(FIXTURES, fixture), "--udev", bad],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 2, bad)
                self.assertIn("--udev", result.stderr.decode())
                self.assertNotIn("Traceback", result.stderr.decode())


class OlderEvemuForms(unittest.TestCase):
    """What older evemu versions wrote (as in the corpus of real devices)
    makes the same device as today's form."""

    def test_same_device_as_the_current_form(self):
        key_lines = b"".join(b"B: 01 " + (b"00 04" if i == 5 else b"00 00") + b" 00 00 00 00 00 00\n"
                             for i in range(12))
        current = GOOD_HEAD + b"P: 00\n" + bits(1, BTN_TOUCH) + bits(3, 0, 1, 0x2F) + \
            b"A: 00 0 4752 0 0 0\nA: 01 0 2673 0 0 0\nA: 2f 0 9 0 0 0\n"
        cases = [
            ("bitmask over several B: lines",
             current.replace(bits(1, BTN_TOUCH), key_lines)),
            ("A: lines without resolution (evemu 1.1)",
             current.replace(b" 0 0 0\n", b" 0 0\n")),
            ("values with leading zeros",
             current.replace(b"A: 00 0 4752 0 0 0", b"A: 00 0000 04752 00 00 0000")),
            ("events after the description, zero-padded, with microseconds",
             current + b"E: 1338955459.300482 0003 0039 0016\nE: 1338955459.300497 0000 0000 0000\n"),
        ]
        with tempfile.TemporaryDirectory() as workdir:
            expected = convert(workdir, current)
            for form, description in cases:
                with self.subTest(form=form):
                    self.assertNotEqual(description, current)
                    self.assertEqual(convert(workdir, description), expected)


class BadDescriptions(unittest.TestCase):
    def test_clear_message_and_failure(self):
        cases = [
            (b"I: 0003 056a 0027 0000\n", "no N: line"),
            (b"N: Pen\n", "no I: line"),
            (b"N: Pen\nI: 0003 056a zz 0000\n", "line 2: expected hexadecimal ids"),
            (b"N: Pen\nI: 0003 056a 0027\n", "line 2: I: needs"),
            (GOOD_HEAD + b"B: 03 0x 00\n", "line 3: expected hexadecimal bytes"),
            (GOOD_HEAD + b"B: 03 100\n", "line 3: byte out of range"),
            (GOOD_HEAD + b"B: 03 01 00 00 00 00 00 00 00\n", "line 3: axis 0x00 is listed but has no A: line"),
            (GOOD_HEAD + b"B: 03 01\nB: 03 00 01\nA: 00 0 1 0 0 0\n", "line 4: axis 0x10 is listed but has no A: line"),
            (GOOD_HEAD + b"A: 00 0 100 0 0 10\n", "line 3: A: line for axis 0x00"),
            (GOOD_HEAD + b"B: 03 01 00 00 00 00 00 00 00\nA: 00 0 100\n", "line 4: A: needs"),
            (GOOD_HEAD + b"A: 40 0 100 0 0 0\n", "line 3: axis code 0x40 out of range"),
            (GOOD_HEAD + b"S: 11 1\n", "line 3: S code 0x11 out of range (0 to 0x10)"),
            (GOOD_HEAD + b"Q: what\n", "line 3: unknown line type Q:"),
            (GOOD_HEAD + b"garbage\n", "line 3: not an evemu line"),
            (b"\xff\xfe\x00\x01", "not an evemu line"),
        ]
        with tempfile.TemporaryDirectory() as workdir:
            path = os.path.join(workdir, "bad.evemu")
            for data, message in cases:
                with self.subTest(message=message):
                    with open(path, "wb") as f:
                        f.write(data)
                    result = subprocess.run([sys.executable, CONVERTER, "-o", os.path.join(workdir, "out"), path],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(message, result.stderr.decode())
                    self.assertNotIn("Traceback", result.stderr.decode())

    def test_node_can_be_left_out(self):
        with tempfile.TemporaryDirectory() as workdir:
            prefix = os.path.join(workdir, "out")
            description = os.path.join(FIXTURES, "devices", "wacom-intuos5-pen.evemu")
            subprocess.run([sys.executable, CONVERTER, "-n", "7", "--no-node", "-o", prefix, description], check=True)
            with open(prefix + ".umockdev") as f:
                text = f.read()
            self.assertNotIn("N: input/event7", text)
            self.assertIn("E: DEVNAME=/dev/input/event7", text)


if __name__ == "__main__":
    unittest.main()
