#!/usr/bin/env python3
"""Live nodes that umockdev-run cannot replay: a tablet that goes away
while inkprobe traces it, tablets plugged in and out during the session, a
node that overflows (SYN_DROPPED), a read that ends inside an event, and a
burst of frames.

umockdev-run cannot take a device away: its emulated node (a pseudo-terminal
behind the scenes) stays open after a recording ends, and killing
umockdev-run takes inkprobe's ioctl emulation with it. So this test builds
the testbed itself through umockdev's GObject API, writes the events into
the node's other end at its own pace, and then closes that end: the node
hangs up, which is what the stylus layer sees of an unplugged tablet
(POLLHUP; a real evdev node also fails its reads with ENODEV). The same
way the test writes a SYN_DROPPED, after which libevdev asks the node for
its state again: the ioctl answers, recorded with no key down, show the
pen out of range.

Plugging: the test adds a device to the testbed while inkprobe runs and
sends its uevent (`testbed.uevent(syspath, "add")`), which libudev's monitor
in inkprobe receives under umockdev as it would from the kernel; unplugging
sends "remove", closes the node's other end and takes the device out of the
testbed. umockdev sends a uevent through libudev in this process, so the
test runs with umockdev's preload library too (it starts itself again with
it); the preload is only active while UMOCKDEV_DIR is set, which it is only
around those calls, since this process' own ioctls on the pseudo-terminals
must reach the kernel. Needs python3-gi and gir1.2-umockdev-1.0; without
them the test is skipped.
"""

import contextlib
import fcntl
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import json_schema  # noqa: E402
import run_case  # noqa: E402

try:
    import gi

    gi.require_version("UMockdev", "1.0")
    from gi.repository import UMockdev
except (ImportError, ValueError) as missing:
    print("skipped: umockdev's GObject API is not available (%s)" % missing)
    sys.exit(77)

INKPROBE = None
PRELOAD = "libumockdev-preload.so.0"
EV_SYN, EV_KEY, EV_ABS = 0, 1, 3
EVENT_SIZE = struct.calcsize("qqHHi")
TIOCGPTN = 0x80045430  # the number of a pseudo-terminal's other end
SYN_DROPPED = 3
BTN_TOOL_PEN, BTN_TOUCH = 0x140, 0x14A
ABS_X, ABS_Y, ABS_PRESSURE, ABS_MT_SLOT, ABS_MT_TRACKING_ID = 0x00, 0x01, 0x18, 0x2F, 0x39
# Where the pen the tests plug in and out sits: a USB port, as the kernel
# names it in the device's physical path.
PORT = "usb-0000:00:14.0-2/input0"
OTHER_PORT = "usb-0000:00:14.0-3/input0"


def frame(*events):
    data = b""
    for ev_type, code, value in events + ((EV_SYN, 0, 0),):
        data += struct.pack("qqHHi", 0, 0, ev_type, code, value)
    return data


class Session:
    """inkprobe in a pseudo-terminal on a testbed of recorded devices."""

    def __init__(self, devices, args, wrapper=()):
        self.workdir = tempfile.TemporaryDirectory(prefix="inkprobe-removal-")
        self.testbed = UMockdev.Testbed.new()
        # Set by the testbed for this process: see the module's text.
        os.unsetenv("UMOCKDEV_DIR")
        self.nodes = {}
        self.syspaths = {}
        self.closed_terminals = []
        for device in devices:
            self.add(*device)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(LC_ALL="C.UTF-8", LD_PRELOAD=PRELOAD, UMOCKDEV_DIR=self.testbed.get_root_dir())
        self.master, slave = run_case.make_terminal()
        slave_name = os.ttyname(slave)

        def controlling_terminal():
            os.setsid()
            os.close(os.open(slave_name, os.O_RDWR))

        self.process = subprocess.Popen(list(wrapper) + [INKPROBE] + args, stdin=slave, stdout=slave, stderr=slave, env=env,
                                        preexec_fn=controlling_terminal)
        os.close(slave)
        self.output = bytearray()

    def add(self, description, event, phys=None, input_number=None):
        """Puts a device into the testbed, its node /dev/input/eventN."""
        prefix = os.path.join(self.workdir.name, "event%d" % event)
        subprocess.run([sys.executable, os.path.join(run_case.ROOT, "tools", "evemu-to-umockdev"), "-n",
                        str(event), "-o", prefix] + (["--phys", phys] if phys else []) +
                       (["--input-number", str(input_number)] if input_number is not None else []) +
                       [os.path.join(run_case.ROOT, "tests", "fixtures", description)], check=True)
        node = "/dev/input/event%d" % event
        # umockdev keeps its map of a closed node's pseudo-terminal, whose
        # number the next device gets: the map of the new one could not be made.
        for number in self.closed_terminals:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(os.path.join(self.testbed.get_root_dir(), "dev", ".ptymap", "_dev_pts_%d" % number))
        self.closed_terminals = []
        self.testbed.add_from_file(prefix + ".umockdev")
        self.testbed.load_ioctl(node, prefix + ".ioctl")
        self.nodes[event] = self.testbed.get_dev_fd(node)
        with open(prefix + ".umockdev") as f:
            self.syspaths[event] = "/sys" + [line[3:].strip() for line in f if line.startswith("P: ")][-1]

    @contextlib.contextmanager
    def preload_active(self):
        os.environ["UMOCKDEV_DIR"] = self.testbed.get_root_dir()
        try:
            yield
        finally:
            del os.environ["UMOCKDEV_DIR"]

    def plug_in(self, description, event, phys=None, input_number=None):
        """A device plugged in while inkprobe runs: in the testbed, then its uevent."""
        self.add(description, event, phys, input_number)
        with self.preload_active():
            self.testbed.uevent(self.syspaths[event], "add")

    def unplug(self, event):
        """The device goes away: its uevent, its node hangs up, and it leaves the testbed."""
        syspath = self.syspaths.pop(event)
        with self.preload_active():
            self.testbed.uevent(syspath, "remove")
        self.remove(event)
        self.testbed.remove_device(syspath)

    def wait_for(self, text, timeout=15, times=1):
        """Reads the terminal until `text` has appeared (so many times)."""
        deadline = time.monotonic() + timeout
        while self.output.count(text.encode()) < times:
            if time.monotonic() > deadline:
                raise AssertionError("no %r in:\n%s" % (text, self.text()))
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                if not data:
                    raise AssertionError("inkprobe ended before %r:\n%s" % (text, self.text()))
                self.output += data

    def write(self, event, data):
        os.write(self.nodes[event], data)

    def read_bytes(self):
        """How many bytes inkprobe has read so far (its own count)."""
        with open("/proc/%d/io" % self.process.pid) as f:
            return int(re.search(r"^rchar: (\d+)", f.read(), re.M).group(1))

    def write_read(self, event, data):
        """Writes to the node, and waits until inkprobe has read it: its
        read count has grown by as much, and the node holds nothing more."""
        before = self.read_bytes()
        self.write(event, data)
        number = struct.unpack("i", fcntl.ioctl(self.nodes[event], TIOCGPTN, b"\0" * 4))[0]
        node = os.open("/dev/pts/%d" % number, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
        try:
            deadline = time.monotonic() + 15
            while (self.read_bytes() - before < len(data) or
                   struct.unpack("i", fcntl.ioctl(node, termios.FIONREAD, b"\0" * 4))[0] > 0):
                if time.monotonic() > deadline:
                    raise AssertionError("inkprobe did not read the node")
                time.sleep(0.01)
        finally:
            os.close(node)

    def remove(self, event):
        fd = self.nodes.pop(event)
        self.closed_terminals.append(struct.unpack("i", fcntl.ioctl(fd, TIOCGPTN, b"\0" * 4))[0])
        os.close(fd)

    def finish(self):
        """Types Escape until inkprobe ends; returns its exit status."""
        deadline = time.monotonic() + 15
        while self.process.poll() is None and time.monotonic() < deadline:
            os.write(self.master, b"\x1b")
            ready, _, _ = select.select([self.master], [], [], 0.3)
            if ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    pass
        if self.process.poll() is None:
            self.process.kill()
        status = self.process.wait()
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            self.output += data
        return status

    def text(self):
        return self.output.decode("utf-8", "replace").replace("\r\r\n", "\n").replace("\r\n", "\n")

    def count(self, text):
        return self.text().count(text)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        for fd in self.nodes.values():
            os.close(fd)
        self.testbed = None
        self.workdir.cleanup()


def trace_after(text, marker):
    """The trace lines after `marker`, the timer ticks left out."""
    return [re.sub(r"TIMER_TICK:\s*\d+", "TIMER_TICK:*", line) for line in text.split(marker, 1)[1].split("\n")
            if line.startswith(("MyPlugin::", "- ", "D "))]


class TabletRemoved(unittest.TestCase):
    def test_the_chosen_tablet_goes_away_and_the_run_goes_on(self):
        session = Session([("devices/wacom-intuos5-pen.evemu", 3)], [])
        try:
            session.wait_for("TO QUIT")
            session.write(3, frame((EV_ABS, ABS_X, 1000), (EV_ABS, ABS_Y, 2000), (EV_KEY, BTN_TOOL_PEN, 1)))
            session.wait_for("X:  500")
            session.remove(3)
            session.wait_for("MyPlugin::TabletRemoved")
            # Still waiting for a quit key, and ending as usual.
            self.assertEqual(session.process.poll(), None)
            self.assertEqual(session.finish(), 0)
            self.assertEqual(trace_after(session.text(), "TO QUIT"), [
                "MyPlugin::StylusInRange",
                "-  0.500  1.000 cm  X:  500 Y: 1000 Z:    0 PACKET_STATUS:    0 TIMER_TICK:* SERIAL_NUMBER:    0 "
                "NORMAL_PRESSURE:    0 TANGENT_PRESSURE:    0 X_TILT_ORIENTATION:    0 Y_TILT_ORIENTATION:    0 "
                "TWIST_ORIENTATION:    0 ",
                "MyPlugin::TabletRemoved",
                "MyPlugin::RealTimeStylusDisabled",
            ])
            self.assertTrue(session.text().endswith("closing...\nMyPlugin::RealTimeStylusDisabled\nWM_DESTROY\n"),
                            session.text()[-300:])
        finally:
            session.close()

    def test_the_others_are_still_read_in_all_tablets_mode(self):
        session = Session([("devices/wacom-intuos5-pen.evemu", 3), ("devices/wacom-cintiq-13hdt-finger.evemu", 4)],
                          ["-5"])
        try:
            session.wait_for("TO QUIT")
            session.remove(3)
            session.wait_for("MyPlugin::TabletRemoved")
            session.write(4, frame((EV_ABS, ABS_MT_SLOT, 0), (EV_ABS, ABS_MT_TRACKING_ID, 5),
                                   (EV_ABS, ABS_X, 100), (EV_ABS, ABS_Y, 50), (EV_KEY, BTN_TOUCH, 1)))
            session.write(4, frame((EV_ABS, ABS_X, 110)))
            session.write(4, frame((EV_ABS, ABS_MT_TRACKING_ID, -1), (EV_KEY, BTN_TOUCH, 0)))
            session.wait_for("MyPlugin::StylusOutOfRange")
            self.assertEqual(session.finish(), 0)
            trace = trace_after(session.text(), "TO QUIT")
            self.assertEqual([line.split("cm")[0] for line in trace], [
                "MyPlugin::TabletRemoved",
                "MyPlugin::StylusInRange",
                "MyPlugin::StylusDown",
                "D    n/a    n/a ",
                "MyPlugin::StylusUp",
                "MyPlugin::StylusOutOfRange",
                "MyPlugin::RealTimeStylusDisabled",
            ])
            # The touch screen's values: X 110 at 10 units per mm.
            self.assertRegex(trace[3], r"cm   1100   500 ")
        finally:
            session.close()


def axis(description, code):
    """An axis of a fixture's evemu description: minimum, maximum, resolution."""
    with open(os.path.join(run_case.ROOT, "tests", "fixtures", description)) as f:
        for line in f:
            fields = line.split()
            if fields[:1] == ["A:"] and int(fields[1], 16) == code:
                return int(fields[2]), int(fields[3]), int(fields[6])
    raise AssertionError("no axis %#x in %s" % (code, description))


def ink(value, description, code):
    """A device value in 0.01 mm from the axis' minimum, as the stylus gives it."""
    minimum, _, resolution = axis(description, code)
    return round((value - minimum) * 100 / resolution)


def summaries(text):
    """The text summaries, each from its first line to the next."""
    return ["Summary of" + part for part in text.split("\nSummary of")[1:]]


def json_objects(text):
    objects = []
    for line in text.split("\n"):
        if line.startswith("{"):
            objects.append(json.loads(line))
    return objects


PEN = "devices/wacom-intuos5-pen.evemu"
HUION = "devices/huion-pentablet.evemu"


class Plugging(unittest.TestCase):
    def test_a_tablet_plugged_in_during_an_all_tablets_session_is_announced_traced_and_summarised(self):
        x, y = 15700, 7850
        stroke = [frame((EV_ABS, ABS_X, x), (EV_ABS, ABS_Y, y), (EV_KEY, BTN_TOOL_PEN, 1)),
                  frame((EV_KEY, BTN_TOUCH, 1), (EV_ABS, ABS_PRESSURE, 600)),
                  frame((EV_ABS, ABS_X, x + 314), (EV_ABS, ABS_PRESSURE, 900)),
                  frame((EV_KEY, BTN_TOUCH, 0), (EV_ABS, ABS_PRESSURE, 0)),
                  frame((EV_KEY, BTN_TOOL_PEN, 0))]
        ink_x, ink_x2, ink_y = ink(x, HUION, ABS_X), ink(x + 314, HUION, ABS_X), ink(y, HUION, ABS_Y)
        for args in (["-5", "--summary"], ["-5", "--json", "--summary"]):
            json_run = "--json" in args
            session = Session([(PEN, 3)], args)
            try:
                session.wait_for('"type":"session"' if json_run else "TO QUIT")
                # A node that is no tablet gets its line, as in discovery.
                session.plug_in("devices/wacom-intuos5-pad.evemu", 6)
                session.wait_for("inkprobe: /dev/input/event6 (Wacom Intuos5 touch M Pad): a pad (buttons, ring or "
                                 "strip; no pen or touch position): not a tablet")
                session.plug_in(HUION, 5, phys=PORT)
                session.wait_for('"TabletAdded"' if json_run else "MyPlugin::TabletAdded")
                for data in stroke:
                    session.write(5, data)
                session.wait_for('"StylusOutOfRange"' if json_run else "MyPlugin::StylusOutOfRange")
                self.assertEqual(session.finish(), 0)
                text = session.text()
                if not json_run:
                    # All tablets: no names. The pen's packet: X, Y, PACKET_STATUS,
                    # TIMER_TICK, NORMAL_PRESSURE (what the description has of the
                    # desired properties); the tick left out.
                    trace = trace_after(text, "TO QUIT")
                    self.assertEqual([line.split(" cm ")[0] for line in trace], [
                        "MyPlugin::TabletAdded",
                        "MyPlugin::StylusInRange",
                        "-    n/a    n/a",
                        "MyPlugin::StylusDown",
                        "D    n/a    n/a",
                        "MyPlugin::StylusUp",
                        "MyPlugin::StylusOutOfRange",
                        "MyPlugin::RealTimeStylusDisabled",
                    ])
                    values = [[int(v) for v in line.split(" cm ")[1].split()] for line in trace if " cm " in line]
                    self.assertEqual([v[:3] + v[4:] for v in values], [[ink_x, ink_y, 0, 0], [ink_x2, ink_y, 1, 900]])
                    added = [s for s in summaries(text) if "/dev/input/event5" in s]
                    self.assertEqual(len(added), 1, text)
                    self.assertTrue(added[0].startswith(
                        "Summary of a tablet plugged in during the session (/dev/input/event5): HUION PenTablet Pen\n"
                        "  frames: 5, packets hovering: 2, touching: 2\n"), added[0])
                    self.assertIn("  pressure: lowest above zero 600", added[0])
                    self.assertIn("  plugging: plugged in during the session (TabletAdded)\n", added[0])
                else:
                    objects = json_objects(text)
                    problems = json_schema.problems(json_schema.validator(), objects)
                    self.assertEqual(problems, [])
                    added = [o for o in objects if o.get("event") == "TabletAdded"]
                    self.assertEqual(added, [{"type": "notification", "event": "TabletAdded", "tablet": -1,
                                              "name": "HUION PenTablet Pen", "node": "/dev/input/event5"}])
                    # Its layout is known: the values have their names, X in cm.
                    packets = [o for o in objects if o["type"] == "packet"]
                    self.assertEqual([(o["tablet"], o["values"]["X"], o["values"]["NORMAL_PRESSURE"]) for o in packets],
                                     [(-1, ink_x, 0), (-1, ink_x, 600), (-1, ink_x2, 900), (-1, ink_x2, 0)])
                    self.assertAlmostEqual(packets[0]["x_cm"], ink_x / 1000, places=3)
                    summary = [o for o in objects if o["type"] == "summary" and o["tablet"] == -1]
                    self.assertEqual(len(summary), 1)
                    self.assertEqual((summary[0]["frames"], summary[0]["plugging"]),
                                     (5, {"new_in_session": True, "removed": 0, "came_back": 0}))
                    self.assertEqual(summary[0]["pressure"]["max"], 900)
            finally:
                session.close()

    def test_the_chosen_tablet_unplugged_and_plugged_in_again_is_traced_again_as_one_tablet(self):
        session = Session([(PEN, 3, PORT)], ["--summary"])
        try:
            session.wait_for("TO QUIT")
            session.write(3, frame((EV_ABS, ABS_X, 1000), (EV_ABS, ABS_Y, 2000), (EV_KEY, BTN_TOOL_PEN, 1)))
            session.write(3, frame((EV_KEY, BTN_TOOL_PEN, 0)))
            session.wait_for("MyPlugin::StylusOutOfRange")
            session.unplug(3)
            session.wait_for("MyPlugin::TabletRemoved")
            # Back in the same port, as a new node of a new input device.
            session.plug_in(PEN, 4, phys=PORT, input_number=9)
            session.wait_for("MyPlugin::TabletAdded")
            session.write(4, frame((EV_ABS, ABS_X, 3000), (EV_ABS, ABS_Y, 2000), (EV_KEY, BTN_TOOL_PEN, 1)))
            session.write(4, frame((EV_KEY, BTN_TOOL_PEN, 0)))
            session.wait_for("MyPlugin::StylusOutOfRange", times=2)
            self.assertEqual(session.finish(), 0)
            text = session.text()
            trace = trace_after(text, "TO QUIT")
            self.assertEqual([line.split(" Y:")[0] for line in trace], [
                "MyPlugin::StylusInRange",
                "-  0.500  1.000 cm  X: %4d" % ink(1000, PEN, ABS_X),
                "MyPlugin::StylusOutOfRange",
                "MyPlugin::TabletRemoved",
                "MyPlugin::TabletAdded",
                "MyPlugin::StylusInRange",
                "-  1.500  1.000 cm  X: %4d" % ink(3000, PEN, ABS_X),
                "MyPlugin::StylusOutOfRange",
                "MyPlugin::RealTimeStylusDisabled",
            ])
            # One entry for the tablet, with both of its visits.
            self.assertEqual(len(summaries(text)), 1, text)
            self.assertTrue(summaries(text)[0].startswith(
                "Summary of tablet 0 (/dev/input/event3): Wacom Intuos5 touch M Pen\n"
                "  frames: 4, packets hovering: 2, touching: 0\n"), text)
            self.assertIn("  plugging: unplugged 1 time (TabletRemoved), plugged in again 1 time (TabletAdded), "
                          "last at /dev/input/event4\n", text)
            self.assertIn("  tools: tip BTN_TOOL_PEN (2 times in range)\n", text)
        finally:
            session.close()

    def test_other_tablets_plugged_in_while_one_is_traced_are_named_once_and_not_traced(self):
        session = Session([(PEN, 3, PORT)], [])
        try:
            session.wait_for("TO QUIT")
            # The same model in another port is another tablet; so is another model.
            session.plug_in(PEN, 5, phys=OTHER_PORT)
            session.plug_in(HUION, 6, phys=PORT)
            other_line = ("inkprobe: /dev/input/%s (%s), a pen tablet plugged in during the session, is not traced: "
                          "this session traces /dev/input/event3 (Wacom Intuos5 touch M Pen) only; start inkprobe "
                          "without choosing a tablet to trace every tablet")
            session.wait_for(other_line % ("event5", "Wacom Intuos5 touch M Pen"))
            session.wait_for(other_line % ("event6", "HUION PenTablet Pen"))
            for event in (5, 6):
                session.write(event, frame((EV_ABS, ABS_X, 4000), (EV_KEY, BTN_TOOL_PEN, 1)))
            # Gone and back: not named again.
            session.unplug(5)
            session.plug_in(PEN, 7, phys=OTHER_PORT, input_number=8)
            session.write(7, frame((EV_ABS, ABS_X, 4000), (EV_KEY, BTN_TOOL_PEN, 1)))
            # The chosen one is still read.
            session.write(3, frame((EV_ABS, ABS_X, 1000), (EV_KEY, BTN_TOOL_PEN, 1)))
            session.wait_for("X:  500")
            self.assertEqual(session.finish(), 0)
            text = session.text()
            self.assertEqual([line.split(" Y:")[0] for line in trace_after(text, "TO QUIT")], [
                "MyPlugin::StylusInRange",
                "-  0.500  0.000 cm  X:  500",
                "MyPlugin::RealTimeStylusDisabled",
            ])
            self.assertEqual(text.count("plugged in during the session, is not traced"), 2, text)
        finally:
            session.close()

    def test_a_tablet_unplugged_while_touching_has_no_stuck_nib(self):
        # A lift with the pressure back to zero, a second contact, and then
        # the tablet goes away: the kernel releases its keys (BTN_TOUCH,
        # BTN_TOOL_PEN) but leaves the pressure up, and a reader may read
        # that frame or find the node gone first.
        pressure = 320
        stroke = [frame((EV_ABS, ABS_X, 1000), (EV_ABS, ABS_Y, 2000), (EV_KEY, BTN_TOOL_PEN, 1)),
                  frame((EV_KEY, BTN_TOUCH, 1), (EV_ABS, ABS_PRESSURE, 500)),
                  frame((EV_KEY, BTN_TOUCH, 0), (EV_ABS, ABS_PRESSURE, 0)),
                  frame((EV_KEY, BTN_TOUCH, 1), (EV_ABS, ABS_PRESSURE, pressure)),
                  frame((EV_ABS, ABS_X, 1100))]
        release = frame((EV_KEY, BTN_TOUCH, 0), (EV_KEY, BTN_TOOL_PEN, 0))
        for name, last in (("the kernel's release frame read", [release]), ("the node gone before it", [])):
            for args in (["--summary"], ["--json", "--summary"]):
                json_run = "--json" in args
                with self.subTest(name, json=json_run):
                    session = Session([(PEN, 3, PORT)], args)
                    try:
                        session.wait_for('"type":"session"' if json_run else "TO QUIT")
                        for data in stroke + last:
                            session.write_read(3, data)
                        session.unplug(3)
                        session.wait_for('"TabletRemoved"' if json_run else "MyPlugin::TabletRemoved")
                        self.assertEqual(session.finish(), 0)
                        text = session.text()
                        if not json_run:
                            self.assertNotIn("STUCK", text)
                            self.assertIn("  nib: pressure back to zero every time the tip lifted (1 time); the "
                                          "tablet went away while touching (1 time)\n", text)
                            self.assertIn("  plugging: unplugged 1 time (TabletRemoved), plugged in again 0 times "
                                          "(TabletAdded)\n", text)
                        else:
                            summary = [o for o in json_objects(text) if o["type"] == "summary"][0]
                            p = summary["pressure"]
                            self.assertEqual((p["lifts"], p["stuck_at_lift"], p["stuck_at_leave"],
                                              p["went_away_touching"], p["stuck_max"]), (1, 0, 0, 1, 0))
                            self.assertEqual(summary["plugging"], {"new_in_session": False, "removed": 1,
                                                                   "came_back": 0})
                            self.assertEqual(json_schema.problems(json_schema.validator(), json_objects(text)), [])
                    finally:
                        session.close()


def timed_frame(seconds, micro, *events):
    data = b""
    for ev_type, code, value in events + ((EV_SYN, 0, 0),):
        data += struct.pack("qqHHi", seconds, micro, ev_type, code, value)
    return data


def kernel_time(seconds, micro):
    """A time as the kernel means it: microseconds carried into the seconds,
    held within 2^61 us either side of 0; and whether a kernel could give it."""
    limit = 1 << 61
    total = seconds * 1000000 + micro
    odd = not 0 <= micro < 1000000 or abs(seconds) >= limit // 1000000
    return max(-limit, min(limit, total)), odd


class OddTimes(unittest.TestCase):
    def test_times_no_kernel_gives_are_counted_and_what_is_recorded_replays(self):
        times = [(100, 0), (100, 7000), (100, 1500000), (2 ** 63 - 1, 999999), (-2 ** 63, -5), (100, 30000),
                 (99, 0), (100, 45000)]
        odd = back = 0
        last = None
        for seconds, micro in times:
            time_us, strange = kernel_time(seconds, micro)
            odd += strange
            back += last is not None and time_us < last
            last = time_us
        with tempfile.TemporaryDirectory(prefix="inkprobe-times-") as workdir:
            recording = os.path.join(workdir, "odd.evemu")
            session = Session([("devices/wacom-intuos5-pen.evemu", 3)], ["--summary", "--record", recording])
            try:
                session.wait_for("TO QUIT")
                for i, (seconds, micro) in enumerate(times):
                    events = [(EV_ABS, ABS_X, 1000 + 10 * i)] + ([(EV_KEY, BTN_TOOL_PEN, 1)] if i == 0 else [])
                    session.write_read(3, timed_frame(seconds, micro, *events))
                self.assertEqual(session.finish(), 0)
                self.assertIn("  times: %d frames stamped with times no kernel gives (microseconds outside "
                              "0..999999, or seconds past any clock), %d frames stamped before the frame ahead of "
                              "them (left out of the report rate)\n" % (odd, back), session.text())
            finally:
                session.close()
            replayed = subprocess.run([sys.executable, os.path.join(run_case.ROOT, "tools", "replay"), "--lead", "0",
                                       recording, "--", "true"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual((replayed.returncode, replayed.stderr), (0, b""))


class SynDropped(unittest.TestCase):
    def test_the_state_after_an_overflow_comes_from_the_node(self):
        # The summary counts the overflow.
        session = Session([("devices/wacom-intuos5-pen.evemu", 3)], ["--summary"])
        try:
            session.wait_for("TO QUIT")
            session.write(3, frame((EV_ABS, ABS_X, 1000), (EV_KEY, BTN_TOOL_PEN, 1)))
            session.wait_for("X:  500")
            session.write(3, frame((EV_KEY, BTN_TOOL_PEN, 0)))
            session.wait_for("MyPlugin::StylusOutOfRange")
            # The kernel's buffer overflowed: what came since the last frame
            # is gone, and the node's state says no tool is in range. What
            # follows the drop in the node is stale, and thrown away. The
            # frame before the drop, the pen back in range, is still to be
            # traced when the state is read again: the changes are those
            # since that frame, not since the frames traced.
            stale = frame((EV_ABS, ABS_X, 4000))
            session.write(3, frame((EV_ABS, ABS_X, 2500), (EV_KEY, BTN_TOOL_PEN, 1)) +
                          struct.pack("qqHHi", 0, 0, EV_ABS, ABS_X, 3000) +
                          struct.pack("qqHHi", 0, 0, EV_SYN, SYN_DROPPED, 0) + stale)
            session.wait_for("kernel dropped events")
            session.wait_for("X: 1250")
            # And reading goes on.
            session.write(3, frame((EV_ABS, ABS_X, 2000), (EV_KEY, BTN_TOOL_PEN, 1)))
            session.wait_for("X: 1000")
            self.assertEqual(session.finish(), 0)
            self.assertRegex(session.text(), r"inkprobe: /dev/input/event3: the kernel dropped events at \d+\.\d{3} s")
            trace = [line.split(" Z:")[0] for line in trace_after(session.text(), "TO QUIT")]
            self.assertEqual(trace, [
                "MyPlugin::StylusInRange",
                "-  0.500  0.000 cm  X:  500 Y:    0",
                "MyPlugin::StylusOutOfRange",
                "MyPlugin::StylusInRange",
                "-  1.250  0.000 cm  X: 1250 Y:    0",
                "MyPlugin::StylusOutOfRange",
                "MyPlugin::StylusInRange",
                "-  1.000  0.000 cm  X: 1000 Y:    0",
                "MyPlugin::RealTimeStylusDisabled",
            ])
            self.assertIn("\n  lost: events dropped by the device (SYN_DROPPED) 1 time, 0 frames the trace did not keep "
                          "up with, %d events lost in reading\n" % (len(stale) // EVENT_SIZE), session.text())
        finally:
            session.close()


class CutReads(unittest.TestCase):
    def test_an_event_a_read_ends_inside_of_is_finished_by_the_next_read(self):
        # Only the last, whose rest never came, is lost: said, and counted.
        for args, counted in ((["--summary"], "lost: events dropped by the device (SYN_DROPPED) 0 times, 0 frames the "
                                              "trace did not keep up with, 1 events lost in reading\n"),
                              (["--json", "--summary"], '"lost":{"dropped_reports":0,"frames_not_delivered":0,'
                                                        '"events_lost":1}')):
            session = Session([("devices/wacom-intuos5-pen.evemu", 3)], args)
            try:
                session.wait_for("TO QUIT" if "--json" not in args else '"type":"session"')
                data = frame((EV_ABS, ABS_X, 1000), (EV_ABS, ABS_Y, 2000), (EV_KEY, BTN_TOOL_PEN, 1))
                cut = EVENT_SIZE + EVENT_SIZE // 2
                session.write_read(3, data[:cut])
                session.write(3, data[cut:])
                session.wait_for("X:  500" if "--json" not in args else '"X":500')
                session.write_read(3, frame((EV_ABS, ABS_X, 3000))[:EVENT_SIZE // 2])
                session.remove(3)
                session.wait_for("/dev/input/event3: a read ended inside an event, and the node ended before the rest "
                                 "came: 1 event was lost")
                self.assertEqual(session.finish(), 0)
                self.assertIn(counted, session.text())
                if "--json" not in args:
                    self.assertEqual([line.split(" Z:")[0] for line in trace_after(session.text(), "TO QUIT")], [
                        "MyPlugin::StylusInRange",
                        "-  0.500  1.000 cm  X:  500 Y: 1000",
                        "MyPlugin::TabletRemoved",
                        "MyPlugin::RealTimeStylusDisabled",
                    ])
            finally:
                session.close()


class Burst(unittest.TestCase):
    def test_a_burst_reaches_the_terminal_in_few_writes_of_whole_lines_in_order(self):
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("strace is not installed")
        frames = 40  # within what the node holds
        with tempfile.TemporaryDirectory(prefix="inkprobe-burst-") as folder:
            calls = os.path.join(folder, "writes")
            session = Session([("devices/wacom-intuos5-pen.evemu", 3)], [],
                              wrapper=[strace, "-f", "-qq", "-e", "trace=write", "-xx", "-s", "1000000", "-o", calls])
            try:
                session.wait_for("TO QUIT")
                xs = [1000 + 20 * i for i in range(frames)]
                session.write(3, frame((EV_KEY, BTN_TOOL_PEN, 1), (EV_ABS, ABS_X, xs[0])) +
                              b"".join(frame((EV_ABS, ABS_X, x)) for x in xs[1:]))
                session.wait_for("X: %4d" % (xs[-1] // 2))
                self.assertEqual(session.finish(), 0)
                trace = trace_after(session.text(), "TO QUIT")
                packets = [line for line in trace if line.startswith("- ")]
                self.assertEqual([int(re.search(r"X: *(\d+) ", line).group(1)) for line in packets],
                                 [x // 2 for x in xs])
                for line in packets:
                    self.assertRegex(line, r"^-  \d\.\d{3}  \d\.\d{3} cm  X: +\d+ Y: +\d+ Z: +\d+ .* "
                                           r"TWIST_ORIENTATION: +-?\d+ $")
                # The writes to the terminal that carry packet lines.
                writes = []
                with open(calls) as f:
                    for call in f:
                        found = re.search(r'write\(1, "((?:\\x[0-9a-f]{2})*)"', call)
                        if found:
                            data = bytes.fromhex(found.group(1).replace("\\x", ""))
                            if b" cm  X:" in data:
                                writes.append(data)
                # Each write is whole lines, and all the packet lines came in them.
                written = []
                for data in writes:
                    lines = data.decode().split("\r\n")
                    self.assertEqual(lines[-1], "", data)
                    written += trace_after("\n" + "\n".join(lines[:-1]), "\n")
                self.assertEqual([line for line in written if line.startswith("- ")], packets)
                self.assertLess(len(writes), frames)
            finally:
                session.close()


if __name__ == "__main__":
    # umockdev sends uevents through libudev in this process: see the module's text.
    if PRELOAD not in os.environ.get("LD_PRELOAD", "").split(":"):
        preloaded = dict(os.environ, LD_PRELOAD=":".join(filter(None, [PRELOAD, os.environ.get("LD_PRELOAD")])))
        os.execve(sys.executable, [sys.executable] + sys.argv, preloaded)
    INKPROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
