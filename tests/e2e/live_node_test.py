#!/usr/bin/env python3
"""Live nodes that umockdev-run cannot replay: a tablet that goes away
while inkprobe traces it, a node that overflows (SYN_DROPPED), a read that
ends inside an event, and a burst of frames.

umockdev-run cannot take a device away: its emulated node (a pseudo-terminal
behind the scenes) stays open after a recording ends, and killing
umockdev-run takes inkprobe's ioctl emulation with it. So this test builds
the testbed itself through umockdev's GObject API, writes the events into
the node's other end at its own pace, and then closes that end: the node
hangs up, which is what the stylus layer sees of an unplugged tablet
(POLLHUP; a real evdev node also fails its reads with ENODEV). The same
way the test writes a SYN_DROPPED, after which libevdev asks the node for
its state again: the ioctl answers, recorded with no key down, show the
pen out of range. Needs
python3-gi and gir1.2-umockdev-1.0; without them the test is skipped.
"""

import fcntl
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
import run_case  # noqa: E402

try:
    import gi

    gi.require_version("UMockdev", "1.0")
    from gi.repository import UMockdev
except (ImportError, ValueError) as missing:
    print("skipped: umockdev's GObject API is not available (%s)" % missing)
    sys.exit(77)

INKPROBE = None
EV_SYN, EV_KEY, EV_ABS = 0, 1, 3
EVENT_SIZE = struct.calcsize("qqHHi")
TIOCGPTN = 0x80045430  # the number of a pseudo-terminal's other end
SYN_DROPPED = 3
BTN_TOOL_PEN, BTN_TOUCH = 0x140, 0x14A
ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_TRACKING_ID = 0x00, 0x01, 0x2F, 0x39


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
        self.nodes = {}
        for description, event in devices:
            prefix = os.path.join(self.workdir.name, "event%d" % event)
            subprocess.run([sys.executable, os.path.join(run_case.ROOT, "scripts", "evemu-to-umockdev"), "-n",
                            str(event), "-o", prefix, os.path.join(run_case.ROOT, "tests", "fixtures", description)],
                           check=True)
            node = "/dev/input/event%d" % event
            self.testbed.add_from_file(prefix + ".umockdev")
            self.testbed.load_ioctl(node, prefix + ".ioctl")
            self.nodes[event] = self.testbed.get_dev_fd(node)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(LC_ALL="C.UTF-8", LD_PRELOAD="libumockdev-preload.so.0", UMOCKDEV_DIR=self.testbed.get_root_dir())
        self.master, slave = run_case.make_terminal()
        slave_name = os.ttyname(slave)

        def controlling_terminal():
            os.setsid()
            os.close(os.open(slave_name, os.O_RDWR))

        self.process = subprocess.Popen(list(wrapper) + [INKPROBE] + args, stdin=slave, stdout=slave, stderr=slave, env=env,
                                        preexec_fn=controlling_terminal)
        os.close(slave)
        self.output = bytearray()

    def wait_for(self, text, timeout=15):
        """Reads the terminal until `text` appears after what was waited for before."""
        deadline = time.monotonic() + timeout
        while text.encode() not in self.output:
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
        os.close(self.nodes.pop(event))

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
            replayed = subprocess.run([sys.executable, os.path.join(run_case.ROOT, "scripts", "replay"), "--lead", "0",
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
    INKPROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
