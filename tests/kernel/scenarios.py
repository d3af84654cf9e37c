#!/usr/bin/env python3
"""inkprobe on a real kernel: devices made through uinput and uhid, read by
the kernel's evdev, traced by inkprobe, and what it printed checked against
what was fed in.

Runs inside the test machine (scripts/kernel/vm.py run ... -- python3
tests/kernel/scenarios.py --inkprobe PATH NAME), as root; `--list` names
the scenarios. Each scenario prints what it checked and exits 0, or names
every difference and exits 1.

The kernel does not pass everything on: a frame in which nothing changed is
dropped, and an axis' fuzz smooths small moves. The strokes here change
every frame by more than twice each axis' fuzz (what the device reports),
so what is sent is what arrives, and the model below checks that of every
stroke it builds.
"""

import argparse
import json
import math
import os
import pty
import random
import re
import signal
import struct
import subprocess
import tempfile
import sys
import termios
import fcntl
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devices  # noqa: E402
from devices import (EV_KEY, EV_ABS, EV_MSC, ABS_X, ABS_Y, ABS_PRESSURE, ABS_DISTANCE, ABS_TILT_X,  # noqa: E402
                     ABS_TILT_Y, ABS_MISC, BTN_TOOL_PEN, BTN_TOUCH, BTN_STYLUS, MSC_SERIAL)

CANNOT_TEST = 125  # as scripts/kernel/vm.py says when the machine failed


class Failed(Exception):
    pass


class Checks:
    """Differences between what inkprobe printed and what was sent, all
    gathered before the scenario fails."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def equal(self, what, got, expected):
        self.count += 1
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))

    def true(self, what, condition, detail=""):
        self.count += 1
        if not condition:
            self.failures.append(what + (": " + detail if detail else ""))


# ---- inkprobe in the guest ---------------------------------------------------


class Inkprobe:
    """inkprobe started with `args`: in a pseudo-terminal of its own (as a
    user runs it: the trace lines go only to a terminal), or with standard
    input from /dev/null and standard output a pipe (JSON Lines). Standard
    error is kept apart in both."""

    def __init__(self, program, args, terminal):
        self.args = args
        self.output = bytearray()
        self.errors = bytearray()
        self.lock = threading.Condition()
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        if terminal:
            master, slave = pty.openpty()
            attributes = termios.tcgetattr(slave)
            attributes[3] &= ~termios.ECHO
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
            self.process = subprocess.Popen([program] + args, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                            env=env, start_new_session=True)
            os.close(slave)
            self.master = master
            out = master
        else:
            self.process = subprocess.Popen([program] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, env=env)
            self.master = None
            out = self.process.stdout.fileno()
        self.readers = [threading.Thread(target=self._drain, args=(out, self.output), daemon=True),
                        threading.Thread(target=self._drain, args=(self.process.stderr.fileno(), self.errors),
                                         daemon=True)]
        for reader in self.readers:
            reader.start()

    def _drain(self, fd, into):
        while True:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            with self.lock:
                if not data:
                    self.lock.notify_all()
                    return
                into += data
                self.lock.notify_all()

    def text(self):
        with self.lock:
            return self.output.decode("utf-8", "replace").replace("\r", "")

    def wait_for(self, text, seconds, stderr=False):
        """True once `text` is in standard output (or error); False after
        `seconds` or once the stream has ended without it."""
        deadline = time.monotonic() + seconds
        stream, reader = (self.errors, self.readers[1]) if stderr else (self.output, self.readers[0])
        with self.lock:
            while text.encode() not in stream:
                left = deadline - time.monotonic()
                if left <= 0 or not reader.is_alive():
                    return text.encode() in stream
                self.lock.wait(min(left, 0.1))
            return True

    def finish(self, seconds):
        try:
            status = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failed("inkprobe %s did not end within %g s; its output:\n%s"
                         % (" ".join(self.args), seconds, tail(self.text())))
        for reader in self.readers:
            reader.join(5)
        if self.master is not None:
            os.close(self.master)
        return status

    def stderr(self):
        return self.errors.decode("utf-8", "replace")


def tail(text, lines=40, width=400):
    return "\n".join(line[:width] for line in text.splitlines()[-lines:])


def started(run, what):
    # The session reads the tablets from here on.
    if not run.wait_for(what, 20):
        run.process.kill()
        raise Failed("inkprobe did not start its session within 20 s; its output:\n%s\nstandard error:\n%s"
                     % (tail(run.text()), run.stderr()))


def json_lines(text):
    objects = []
    for line in text.splitlines():
        if line.strip():
            try:
                objects.append(json.loads(line))
            except ValueError:
                raise Failed("a line of standard output is not JSON: %r" % line[:200])
    return objects


def text_packets(text):
    """The trace's packet lines: (touching, x_cm, y_cm, {name: value}) with
    names, or a list of values where the layout gave none (all tablets)."""
    packets = []
    for line in text.splitlines():
        found = re.match(r"^([D-]) +(\S+) +(\S+) cm +(.*)$", line)
        if not found:
            continue
        rest = found.group(4)
        named = re.findall(r"([A-Z_]+): *(-?\d+)", rest)
        values = {k: int(v) for k, v in named} if named else [int(v) for v in rest.split()]
        packets.append((found.group(1) == "D", found.group(2), found.group(3), values))
    return packets


# ---- what the kernel passes on -------------------------------------------------


class Pen:
    """A device and the state the kernel holds for it, frame by frame: each
    frame sent is checked to reach readers whole (a change in every frame,
    each axis' change past twice its fuzz), and the state after it kept."""

    def __init__(self, device, absinfo):
        self.device = device
        self.absinfo = absinfo  # code -> (min, max, fuzz, flat, resolution)
        self.state = {}
        self.frames = []  # (state after the frame, events)

    def frame(self, events, send=True, pace=0.0):
        changed = False
        for ev_type, code, value in events:
            key = (ev_type, code)
            old = self.state.get(key)
            if ev_type == EV_ABS and old is not None:
                fuzz = self.absinfo[code][2]
                if old != value and abs(old - value) < 2 * fuzz:
                    raise AssertionError("axis 0x%02x moves %d, within twice its fuzz %d: the kernel would "
                                         "smooth it" % (code, value - old, fuzz))
            changed |= ev_type == EV_MSC or old != value
            self.state[key] = value
        assert changed, "a frame without a change would not reach readers"
        self.frames.append((dict(self.state), events))
        if send:
            self.device.send(events)
            if pace:
                time.sleep(pace)

    def value(self, state, ev_type, code):
        return state.get((ev_type, code), 0)


def hundredths_mm(value, info):
    """An axis value in 0.01 mm from its minimum, as packets carry X and Y;
    the strokes keep to values for which it is exact."""
    scaled = (value - info[0]) * 100
    assert scaled % info[4] == 0, "value %d is not a whole 0.01 mm at %d units/mm" % (value, info[4])
    return scaled // info[4]


def expected_packets(pen):
    """One per frame with the tool in range: (state, touching)."""
    return [(state, bool(pen.value(state, EV_KEY, BTN_TOUCH))) for state, _ in pen.frames
            if pen.value(state, EV_KEY, BTN_TOOL_PEN)]


def even(value):
    return value - value % 2


def stroke_path(count, start, rng, step_min):
    """Points of a stroke that curves like handwriting, each one further
    than step_min from the one before on both axes."""
    x, y = start
    points = []
    angle = rng.uniform(0, math.pi / 2)
    for _ in range(count):
        angle += rng.uniform(-0.15, 0.15)
        dx = max(step_min, abs(round(math.cos(angle) * rng.uniform(step_min, 3 * step_min))))
        dy = max(step_min, abs(round(math.sin(angle) * rng.uniform(step_min, 3 * step_min))))
        x, y = even(x + dx + 1), even(y + (dy + 1 if len(points) % 40 < 20 else -dy - 1))
        points.append((x, y))
    return points


def pressure_curve(count, peak, rng):
    """A contact's pressure: up, held with tremor, down; never the same
    twice in a row, never zero."""
    values = []
    previous = 0
    for i in range(count):
        phase = math.sin(math.pi * (i + 0.5) / count)
        value = max(1, round(peak * phase) + rng.randint(-3, 3))
        if value == previous:
            value += 1
        values.append(value)
        previous = value
    return values


# ---- the scenarios ---------------------------------------------------------------


def uinput_pen(fixture):
    description = devices.describe(os.path.join(devices.FIXTURES, fixture))
    device = devices.Uinput(description)
    return Pen(device, description.absinfo), description


def check_described(checks, description, node):
    """The kernel's device is the fixture's, as evemu-describe reads it."""
    described = subprocess.run(["evemu-describe", node], capture_output=True, timeout=20)
    checks.equal("evemu-describe's exit status", described.returncode, 0)
    got = devices.evemu.parse_description(described.stdout)
    checks.equal("the device's name", got.name, description.name)
    checks.equal("the device's ids", got.ids, description.ids)
    checks.equal("the device's properties", bytes(got.props).rstrip(b"\0"), bytes(description.props).rstrip(b"\0"))
    # evemu-describe's own B: 00 line lists only SYN, KEY and ABS whatever
    # the device has: the kernel's list of event types is read from sysfs.
    with open("/sys/class/input/%s/device/capabilities/ev" % os.path.basename(node)) as f:
        types = int(f.read(), 16)
    checks.equal("the device's event types", [t for t in range(32) if types >> t & 1], description.codes(0))
    for ev_type in sorted((set(got.bits) | set(description.bits)) - {0}):
        checks.equal("the device's codes of type 0x%02x" % ev_type, got.codes(ev_type), description.codes(ev_type))
    checks.equal("the device's axes", got.absinfo, description.absinfo)


def pen_stroke_frames(pen, rng, serial, tool_type, count, peak):
    """Frames of one stroke of a Wacom pen: coming into range with its
    serial and tool type, hovering nearer, a contact of `count` frames
    reaching `peak` pressure (past the advertised maximum for a few frames
    when peak is), lifting, hovering away, leaving."""
    x_info, y_info = pen.absinfo[ABS_X], pen.absinfo[ABS_Y]
    step = max(2 * max(x_info[2], y_info[2]), 2)
    points = stroke_path(count + 14, (even(x_info[1] // 5), even(y_info[1] // 3)), rng, step)
    frames = []
    distance = [40, 31, 22, 14, 7, 3]
    # Tilt from the vertical (the axis' middle), in steps the fuzz lets by.
    tilt_x, tilt_y = ((pen.absinfo[c][0] + pen.absinfo[c][1]) // 2 for c in (ABS_TILT_X, ABS_TILT_Y))
    tilt_step = max(2 * pen.absinfo[ABS_TILT_X][2], 2 * pen.absinfo[ABS_TILT_Y][2], 1)
    for i in range(6):
        x, y = points[i]
        events = [(EV_ABS, ABS_X, x), (EV_ABS, ABS_Y, y), (EV_ABS, ABS_DISTANCE, distance[i]),
                  (EV_ABS, ABS_TILT_X, tilt_x + 24 - tilt_step * i), (EV_ABS, ABS_TILT_Y, tilt_y - 9 + tilt_step * i)]
        if i == 0:
            events += [(EV_KEY, BTN_TOOL_PEN, 1), (EV_ABS, ABS_MISC, tool_type)]
        frames.append(events + [(EV_MSC, MSC_SERIAL, serial)])
    pressures = pressure_curve(count, peak, rng)
    for i in range(count):
        x, y = points[6 + i]
        events = [(EV_ABS, ABS_X, x), (EV_ABS, ABS_Y, y), (EV_ABS, ABS_PRESSURE, pressures[i]),
                  (EV_ABS, ABS_TILT_X, tilt_x + 12 - tilt_step * (i // 8)),
                  (EV_ABS, ABS_TILT_Y, tilt_y + 6 + tilt_step * (i // 10))]
        if i == 0:
            events += [(EV_KEY, BTN_TOUCH, 1), (EV_ABS, ABS_DISTANCE, 0)]
        frames.append(events + [(EV_MSC, MSC_SERIAL, serial)])
    for i in range(6):
        x, y = points[6 + count + i]
        events = [(EV_ABS, ABS_X, x), (EV_ABS, ABS_Y, y), (EV_ABS, ABS_DISTANCE, 4 + 6 * i)]
        if i == 0:
            events += [(EV_KEY, BTN_TOUCH, 0), (EV_ABS, ABS_PRESSURE, 0)]
        frames.append(events + [(EV_MSC, MSC_SERIAL, serial)])
    frames.append([(EV_KEY, BTN_TOOL_PEN, 0), (EV_ABS, ABS_DISTANCE, 0), (EV_ABS, ABS_MISC, 0),
                   (EV_MSC, MSC_SERIAL, serial)])
    return frames


def check_json_packets(checks, packets, pen, expected, x_info, y_info):
    checks.equal("packets", len(packets), len(expected))
    times = [p["time_ms"] for p in packets]
    checks.true("packet times never go back", all(a <= b for a, b in zip(times, times[1:])))
    for i, (packet, (state, touching)) in enumerate(zip(packets, expected)):
        x, y = pen.value(state, EV_ABS, ABS_X), pen.value(state, EV_ABS, ABS_Y)
        want = {"X": hundredths_mm(x, x_info), "Y": hundredths_mm(y, y_info),
                "NORMAL_PRESSURE": pen.value(state, EV_ABS, ABS_PRESSURE),
                "PACKET_STATUS": int(touching) | (8 if pen.value(state, EV_KEY, BTN_STYLUS) else 0)}
        if (EV_ABS, ABS_TILT_X) in state:
            want["X_TILT_ORIENTATION"] = pen.value(state, EV_ABS, ABS_TILT_X)
            want["Y_TILT_ORIENTATION"] = pen.value(state, EV_ABS, ABS_TILT_Y)
        if (EV_ABS, ABS_DISTANCE) in state:
            want["Z"] = pen.value(state, EV_ABS, ABS_DISTANCE)
        if (EV_MSC, MSC_SERIAL) in state:
            want["SERIAL_NUMBER"] = pen.value(state, EV_MSC, MSC_SERIAL)
        got = {k: packet["values"].get(k) for k in want}
        checks.equal("packet %d's values" % i, got, want)
        checks.equal("packet %d touching" % i, packet["touching"], touching)
        checks.true("packet %d's centimetres" % i,
                    abs(packet["x_cm"] - (x - x_info[0]) / x_info[4] / 10) < 0.00006
                    and abs(packet["y_cm"] - (y - y_info[0]) / y_info[4] / 10) < 0.00006,
                    "(%r, %r) for X %d, Y %d at %d and %d units/mm" % (packet["x_cm"], packet["y_cm"], x, y,
                                                                     x_info[4], y_info[4]))


def check_summary_counts(checks, summary, pen, expected):
    touching = sum(1 for _, t in expected if t)
    checks.equal("summary frames", summary["frames"], len(pen.frames))
    checks.equal("summary packets", summary["packets"],
                 {"hovering": len(expected) - touching, "touching": touching})
    pressures = [pen.value(s, EV_ABS, ABS_PRESSURE) for s, t in expected if t]
    checks.equal("summary pressure max", summary["pressure"]["max"], max(pressures))
    checks.equal("summary pressure lowest above zero", summary["pressure"]["min_nonzero"],
                 min(p for p in pressures if p > 0))


def scenario_uinput_stroke(program):
    """A Wacom Intuos5 pen (its evemu description) made through uinput
    draws one stroke, paced at 2 ms a frame: every frame and value traced."""
    checks = Checks()
    pen, description = uinput_pen("wacom-intuos5-pen.evemu")
    check_described(checks, description, pen.device.node)
    rng = random.Random(5)
    serial, tool_type = 0x22805DD8, 0x802
    maximum = description.absinfo[ABS_PRESSURE][1]
    frames = pen_stroke_frames(pen, rng, serial, tool_type, 160, maximum + 6)
    run = Inkprobe(program, ["--json", "--summary", "--seconds", "4"], terminal=False)
    started(run, '"RealTimeStylusEnabled"')
    for events in frames:
        pen.frame(events, pace=0.002)
    status = run.finish(20)
    checks.equal("exit status", status, 0)
    objects = json_lines(run.text())
    packets = [o for o in objects if o["type"] == "packet"]
    expected = expected_packets(pen)
    x_info, y_info = description.absinfo[ABS_X], description.absinfo[ABS_Y]
    check_json_packets(checks, packets, pen, expected, x_info, y_info)
    summaries = [o for o in objects if o["type"] == "summary"]
    checks.equal("summaries", len(summaries), 1)
    if summaries:
        summary = summaries[0]
        check_summary_counts(checks, summary, pen, expected)
        checks.equal("summary lost", summary["lost"],
                     {"dropped_reports": 0, "frames_not_delivered": 0, "events_lost": 0})
        above = sum(1 for s, _ in expected if pen.value(s, EV_ABS, ABS_PRESSURE) > maximum)
        checks.true("pressure past the advertised maximum is sent", above > 0)
        checks.equal("summary NORMAL_PRESSURE packets above the advertised maximum",
                     summary["ranges"]["NORMAL_PRESSURE"]["above"], above)
        checks.equal("summary tools", [(t["tool_name"], t["serial"], t["tool_type"], t["times_in_range"])
                                       for t in summary["tools"]], [("BTN_TOOL_PEN", serial, tool_type, 1)])
        checks.equal("summary contacts, lifts, stuck", (summary["pressure"]["contacts"],
                                                        summary["pressure"]["lifts"],
                                                        summary["pressure"]["stuck_at_lift"]), (1, 1, 0))
    # A kernel node takes CLOCK_MONOTONIC: each frame's read time minus its
    # stamp is what the machine added, under the session's length and in order.
    latency = [o for o in objects if o["type"] == "finding" and o["name"] == "delivery-latency"]
    checks.equal("delivery-latency findings", len(latency), 1)
    if latency:
        figures = latency[0]["figures"]
        notified = len({p["time_ms"] for p in packets})
        checks.true("delivery latency over every traced frame: %d of %d" % (latency[0]["count"], notified),
                    notified <= latency[0]["count"] <= notified + 1)
        checks.true("delivery latency in order and within the session: %r" % figures,
                    0 <= figures["median_ms"] <= figures["p99_ms"] <= figures["max_ms"] < 4000)
        checks.equal("delivery latency severity", latency[0]["severity"], "note")
    # A healthy pen's stroke: notes at most.
    checks.equal("faults and warnings", [o["name"] for o in objects if o["type"] == "finding"
                                         and o["severity"] in ("fault", "warning")], [])
    return checks, run


# A pen digitizer's HID report descriptor, as a display tablet's firmware
# gives it: report 2, tip switch, barrel switch and in range, 5 bits of
# padding; X and Y of 16 bits over 21.60 by 13.50 cm (unit cm, exponent
# -2); tip pressure of 10 bits.
PEN_REPORT_ID = 2
PEN_X_LOGICAL, PEN_X_PHYSICAL = 21600, 2160
PEN_Y_LOGICAL, PEN_Y_PHYSICAL = 27000, 1350
PEN_PRESSURE_MAX = 1023
def hid_item(prefix, value=None):
    """A short item of a report descriptor: its data in as few bytes as
    hold it as a signed number."""
    if value is None:
        return bytes([prefix])
    for size, code in ((1, 1), (2, 2), (4, 3)):
        if -(1 << (8 * size - 1)) <= value < (1 << (8 * size - 1)):
            return bytes([prefix | code]) + value.to_bytes(size, "little", signed=True)
    raise ValueError(value)


USAGE_PAGE, LOGICAL_MIN, LOGICAL_MAX, PHYSICAL_MIN, PHYSICAL_MAX = 0x04, 0x14, 0x24, 0x34, 0x44
UNIT_EXPONENT, UNIT, REPORT_SIZE, REPORT_ID, REPORT_COUNT = 0x54, 0x64, 0x74, 0x84, 0x94
USAGE, INPUT, COLLECTION, END_COLLECTION = 0x08, 0x80, 0xA0, 0xC0
DATA_VAR_ABS, CONSTANT = 0x02, 0x03
PAGE_DESKTOP, PAGE_DIGITIZER = 0x01, 0x0D
PEN_DESCRIPTOR = b"".join([
    hid_item(USAGE_PAGE, PAGE_DIGITIZER), hid_item(USAGE, 0x02),  # Pen
    hid_item(COLLECTION, 0x01),  # Application
    hid_item(REPORT_ID, PEN_REPORT_ID),
    hid_item(USAGE, 0x20),  # Stylus
    hid_item(COLLECTION, 0x00),  # Physical
    hid_item(USAGE, 0x42), hid_item(USAGE, 0x44), hid_item(USAGE, 0x32),  # Tip Switch, Barrel Switch, In Range
    hid_item(LOGICAL_MIN, 0), hid_item(LOGICAL_MAX, 1), hid_item(REPORT_SIZE, 1), hid_item(REPORT_COUNT, 3),
    hid_item(INPUT, DATA_VAR_ABS),
    hid_item(REPORT_COUNT, 5), hid_item(INPUT, CONSTANT),
    hid_item(USAGE_PAGE, PAGE_DESKTOP),
    hid_item(UNIT_EXPONENT, 0x0E), hid_item(UNIT, 0x11), hid_item(PHYSICAL_MIN, 0),  # 10^-2, cm
    hid_item(REPORT_SIZE, 16), hid_item(REPORT_COUNT, 1),
    hid_item(USAGE, 0x30), hid_item(LOGICAL_MAX, PEN_X_LOGICAL), hid_item(PHYSICAL_MAX, PEN_X_PHYSICAL),
    hid_item(INPUT, DATA_VAR_ABS),
    hid_item(USAGE, 0x31), hid_item(LOGICAL_MAX, PEN_Y_LOGICAL), hid_item(PHYSICAL_MAX, PEN_Y_PHYSICAL),
    hid_item(INPUT, DATA_VAR_ABS),
    hid_item(USAGE_PAGE, PAGE_DIGITIZER),
    hid_item(UNIT_EXPONENT, 0), hid_item(UNIT, 0), hid_item(PHYSICAL_MAX, 0),
    hid_item(USAGE, 0x30), hid_item(LOGICAL_MAX, PEN_PRESSURE_MAX),  # Tip Pressure
    hid_item(INPUT, DATA_VAR_ABS),
    hid_item(END_COLLECTION), hid_item(END_COLLECTION),
])


def pen_report(in_range, tip, barrel, x, y, pressure):
    return struct.pack("<BBHHH", PEN_REPORT_ID, int(tip) | int(barrel) << 1 | int(in_range) << 2, x, y, pressure)


def scenario_uhid_pen(program):
    """A pen digitizer of the project's own report descriptor, made through
    uhid and bound by hid-generic: listed as a pen, its axes' extents from
    the descriptor, its packets in centimetres from the physical extents."""
    checks = Checks()
    name = b"Tablet Monitor Pen (pid.codes 1209:0001)"
    device = devices.Uhid(name, PEN_DESCRIPTOR, 0x1209, 0x0001)
    node = device.node()
    with open("/sys/class/input/%s/device/device/uevent" % os.path.basename(node)) as f:
        hid_uevent = f.read()
    checks.true("hid-generic binds the digitizer", "DRIVER=hid-generic" in hid_uevent, hid_uevent)
    rng = random.Random(11)
    x_cm_per_unit = PEN_X_PHYSICAL / 100 / PEN_X_LOGICAL
    y_cm_per_unit = PEN_Y_PHYSICAL / 100 / PEN_Y_LOGICAL
    points = stroke_path(120, (4000, 6000), rng, 12)
    pressures = pressure_curve(100, 900, rng)
    # (in range, tip, barrel, x, y, pressure): hover, touch, the barrel
    # button pressed and released mid-stroke, lift, hover, leave.
    reports = [(1, 0, 0, x, y, 0) for x, y in points[:10]]
    reports += [(1, 1, 40 <= i < 70, x, y, pressures[i]) for i, (x, y) in enumerate(points[10:110])]
    reports += [(1, 0, 0, x, y, 0) for x, y in points[110:]]
    reports.append((0, 0, 0, points[-1][0], points[-1][1], 0))
    run = Inkprobe(program, ["--json", "--summary", "--seconds", "4"], terminal=False)
    started(run, '"RealTimeStylusEnabled"')
    for report in reports:
        device.send(pen_report(*report))
        time.sleep(0.002)
    status = run.finish(20)
    device.close()
    checks.equal("exit status", status, 0)
    objects = json_lines(run.text())
    tablets = [o for o in objects if o["type"] == "tablet"]
    pens = [t for t in tablets if t["name"] == name.decode()]
    checks.equal("tablets named as the HID device", len(pens), 1)
    if pens:
        tablet = pens[0]
        checks.equal("its kind", tablet["device_kind"], "Pen")
        checks.equal("its node", tablet["node"], node)
        checks.equal("its driver", tablet["driver"], "hid-generic")
        checks.equal("its input rectangle (0.01 mm)", tablet["maximum_input_rectangle"],
                     {"left": 0, "top": 0, "right": PEN_X_PHYSICAL * 10, "bottom": PEN_Y_PHYSICAL * 10})
        axes = {p["name"]: p for p in tablet["properties"]}
        for axis, logical, physical in (("STR_GUID_X", PEN_X_LOGICAL, PEN_X_PHYSICAL),
                                        ("STR_GUID_Y", PEN_Y_LOGICAL, PEN_Y_PHYSICAL)):
            checks.equal("%s's maximum, unit and resolution (per cm)" % axis,
                         (axes[axis]["max"], axes[axis]["units"], axes[axis]["resolution"]),
                         (logical, "Centimeters", logical * 100 / physical))
        checks.equal("the pressure's maximum", axes["STR_GUID_NORMALPRESSURE"]["max"], PEN_PRESSURE_MAX)
    packets = [o for o in objects if o["type"] == "packet"]
    expected = [r for r in reports if r[0]]
    checks.equal("packets", len(packets), len(expected))
    for i, (packet, (_, tip, barrel, x, y, pressure)) in enumerate(zip(packets, expected)):
        checks.true("packet %d's centimetres" % i,
                    abs(packet["x_cm"] - x * x_cm_per_unit) < 0.00006 and abs(packet["y_cm"] - y * y_cm_per_unit) < 0.00006,
                    "(%r, %r) for X %d, Y %d" % (packet["x_cm"], packet["y_cm"], x, y))
        checks.equal("packet %d's pressure, status" % i,
                     (packet["values"].get("NORMAL_PRESSURE"), packet["values"].get("PACKET_STATUS"), packet["touching"]),
                     (pressure, int(tip) | (8 if barrel else 0), bool(tip)))
    buttons = [(o["event"], o.get("button") is not None) for o in objects
               if o["type"] == "notification" and o["event"].startswith("StylusButton")]
    checks.equal("barrel button notifications", buttons, [("StylusButtonDown", True), ("StylusButtonUp", True)])
    summaries = [o for o in objects if o["type"] == "summary"]
    checks.equal("summaries", len(summaries), 1)
    if summaries:
        summary = summaries[0]
        checks.equal("summary frames", summary["frames"], len(reports))
        checks.equal("summary buttons", [(b["button_name"], b["presses"]) for b in summary["buttons"]],
                     [("BTN_STYLUS", 1)])
        checks.equal("summary pressure max", summary["pressure"]["max"], max(r[5] for r in reports))
    return checks, run


def syn_dropped(program, reader_stopped, burst):
    """A Cintiq Pro pen through uinput: a gapless burst of frames overflows
    the reader's buffer in the kernel (a real SYN_DROPPED), while inkprobe
    is stopped (SIGSTOP, so it reads only once the burst is over) or while
    it reads. The drop is counted and said, the state read again (the
    barrel button pressed and the tilt changed inside the burst show in
    every packet after it), no frame is traced twice or out of order, and
    the paced frames after the burst all are."""
    checks = Checks()
    pen, description = uinput_pen("wacom-cintiq-pro-16-pen.evemu")
    serial = 0x1C8A0B7E
    run = Inkprobe(program, ["--json", "--summary", "--seconds", "5"], terminal=False)
    started(run, '"RealTimeStylusEnabled"')
    # X grows by 10 every frame: a frame's X tells which it was.
    x, y = 3000, 8000
    pen.frame([(EV_ABS, ABS_X, x), (EV_ABS, ABS_Y, y), (EV_ABS, ABS_DISTANCE, 10), (EV_ABS, ABS_TILT_X, -12),
               (EV_ABS, ABS_TILT_Y, 20), (EV_KEY, BTN_TOOL_PEN, 1), (EV_ABS, ABS_MISC, 0x822),
               (EV_MSC, MSC_SERIAL, serial)], pace=0.002)
    pen.frame([(EV_ABS, ABS_X, x + 10), (EV_KEY, BTN_TOUCH, 1), (EV_ABS, ABS_DISTANCE, 0),
               (EV_ABS, ABS_PRESSURE, 500), (EV_MSC, MSC_SERIAL, serial)], pace=0.002)

    def touching(i, extra=()):
        return [(EV_ABS, ABS_X, x + 20 + 10 * i), (EV_ABS, ABS_Y, y + (i % 50) * 4),
                (EV_ABS, ABS_PRESSURE, 600 + (i * 37) % 3000 + 1)] + list(extra) + [(EV_MSC, MSC_SERIAL, serial)]

    for i in range(30):
        pen.frame(touching(i), pace=0.002)
    burst_start = len(pen.frames)
    for i in range(30, 30 + burst):
        extra = [(EV_KEY, BTN_STYLUS, 1), (EV_ABS, ABS_TILT_X, 25)] if i == 30 + burst // 2 else []
        pen.frame(touching(i, extra), send=False)
    if reader_stopped:
        time.sleep(0.1)  # the paced frames read
        run.process.send_signal(signal.SIGSTOP)
    pen.device.send(*[events for _, events in pen.frames[burst_start:]])
    if reader_stopped:
        run.process.send_signal(signal.SIGCONT)
        # What follows is written once the drop has been dealt with: the
        # state is read again right after the message (its frame is traced
        # with the next one), within milliseconds even here.
        if not run.wait_for("the kernel dropped events", 10, stderr=True):
            raise Failed("no drop was said within 10 s of the burst; standard error:\n" + run.stderr())
        time.sleep(0.3)
    after_start = len(pen.frames)
    for i in range(30 + burst, 30 + burst + 40):
        pen.frame(touching(i), pace=0.002)
    pen.frame([(EV_KEY, BTN_TOUCH, 0), (EV_ABS, ABS_PRESSURE, 0), (EV_ABS, ABS_DISTANCE, 5),
               (EV_MSC, MSC_SERIAL, serial)], pace=0.002)
    pen.frame([(EV_KEY, BTN_STYLUS, 0), (EV_KEY, BTN_TOOL_PEN, 0), (EV_ABS, ABS_DISTANCE, 0), (EV_ABS, ABS_MISC, 0),
               (EV_MSC, MSC_SERIAL, serial)], pace=0.002)
    status = run.finish(20)
    checks.equal("exit status", status, 0)
    objects = json_lines(run.text())
    summaries = [o for o in objects if o["type"] == "summary"]
    checks.equal("summaries", len(summaries), 1)
    if summaries:
        lost = summaries[0]["lost"]
        checks.true("the drop is counted", lost["dropped_reports"] > 0, "lost: %r" % lost)
    checks.true("the drop is said on standard error", "the kernel dropped events" in run.stderr(), run.stderr())
    # A frame is known by its X and whether the tip touched (the lift keeps
    # the X of the frame before it).
    by_x = {}
    for index, (state, _) in enumerate(pen.frames):
        by_x.setdefault((pen.value(state, EV_ABS, ABS_X), bool(pen.value(state, EV_KEY, BTN_TOUCH))), index)
    x_info = description.absinfo[ABS_X]
    packets = [o for o in objects if o["type"] == "packet"]
    indexes = []
    kept = []
    for packet in packets:
        key = (packet["values"]["X"] * x_info[4] // 100 + x_info[0], packet["touching"])
        if key not in by_x:
            checks.true("packet at X %d, touching %s, is one of the frames sent" % key, False)
            continue
        indexes.append(by_x[key])
        kept.append(packet)
    repeated = [k for k in range(1, len(indexes)) if indexes[k] <= indexes[k - 1]]
    checks.true("no frame traced twice or out of order", not repeated,
                "; ".join("frame %d came after frame %d (the frames of packets %d to %d: %s)"
                          % (indexes[k], indexes[k - 1], max(k - 4, 0), k + 3,
                             ", ".join("%d at %.3f ms" % (indexes[j], kept[j]["time_ms"])
                                       for j in range(max(k - 4, 0), min(k + 4, len(kept)))))
                          for k in repeated[:5]))
    checks.true("frames were lost in the burst (the kernel dropped them)",
                len(set(i for i in indexes if burst_start <= i < after_start)) < burst)
    traced = set(indexes)
    # A reader still catching up when the paced frames begin may meet the
    # last drop among them: what the node queued while its state was read
    # again is in that state, not traced on its own. From the first paced
    # frame traced on, none may be missing; with the reader stopped, the
    # drop is over before the first is written.
    paced = [i for i in range(after_start, len(pen.frames) - 1) if i in traced]
    first = after_start if reader_stopped or not paced else paced[0]
    missing = [i for i in range(first, len(pen.frames) - 1) if i not in traced]
    checks.true("every paced frame after the drop is traced", not missing and first < len(pen.frames) - 1,
                "frames %s are missing (the first paced frame traced: %s)" % (missing, paced[:1]))
    for packet, index in zip(kept, indexes):
        if index < after_start:
            continue
        state = pen.frames[index][0]
        checks.equal("frame %d's tilt, status and pressure after the drop" % index,
                     (packet["values"].get("X_TILT_ORIENTATION"), packet["values"].get("PACKET_STATUS"),
                      packet["values"].get("NORMAL_PRESSURE")),
                     (pen.value(state, EV_ABS, ABS_TILT_X),
                      pen.value(state, EV_KEY, BTN_TOUCH) | (8 if pen.value(state, EV_KEY, BTN_STYLUS) else 0),
                      pen.value(state, EV_ABS, ABS_PRESSURE)))
    return checks, run


def scenario_syn_dropped(program):
    return syn_dropped(program, reader_stopped=True, burst=3000)


def scenario_syn_dropped_while_reading(program):
    return syn_dropped(program, reader_stopped=False, burst=6000)


def unplug_mid_stroke(program, args, rng):
    """Starts inkprobe in a terminal, draws half a stroke on a uinput
    Intuos5 pen and destroys the device with the tip down; returns the run,
    the pen's description and its frames."""
    pen, description = uinput_pen("wacom-intuos5-pen.evemu")
    run = Inkprobe(program, args, terminal=True)
    started(run, "TO QUIT")
    frames = pen_stroke_frames(pen, rng, 0x0BB80D21, 0x802, 60, 1400)
    for events in frames[:6 + 30]:
        pen.frame(events, pace=0.002)
    time.sleep(0.2)
    pen.device.close()
    return run, pen, description


def check_unplugged(checks, text):
    checks.true("the trace says the tablet went away", "MyPlugin::TabletRemoved" in text)
    summary = text[text.find("Summary of tablet"):] if "Summary of tablet" in text else ""
    checks.true("the run has a summary", bool(summary))
    # The kernel releases the keys of a destroyed device but leaves its
    # pressure axis where it was: that is no stuck nib.
    checks.true("no STUCK verdict for a tablet unplugged while touching", "STUCK" not in summary,
                "\n".join(l for l in summary.splitlines() if "STUCK" in l))
    checks.true("the summary says the tablet went away while touching",
                "the tablet went away while touching (1 time)" in summary,
                "\n".join(l for l in summary.splitlines() if "nib:" in l))


def scenario_unplug(program):
    """A uinput pen destroyed while its tip is down: TabletRemoved, and the
    summary does not call the nib stuck."""
    checks = Checks()
    run, _, _ = unplug_mid_stroke(program, ["--summary", "--seconds", "3"], random.Random(31))
    checks.equal("exit status", run.finish(20), 0)
    check_unplugged(checks, run.text())
    return checks, run


def check_stroke_traced(checks, text, after, pen, frames_from, x_info, y_info):
    """Every touching frame of pen.frames[frames_from:] has its packet line
    after `after` in the trace, in order: by the names X and Y, or as the
    first two values where the trace gives no names."""
    start = text.find(after)
    checks.true("%s in the trace" % after, start >= 0)
    if start < 0:
        return
    lines = text_packets(text[start:])
    got = []
    for touching, _, _, values in lines:
        if not touching:
            continue
        got.append((values.get("X"), values.get("Y")) if isinstance(values, dict) else tuple(values[:2]))
    want = [(hundredths_mm(pen.value(s, EV_ABS, ABS_X), x_info), hundredths_mm(pen.value(s, EV_ABS, ABS_Y), y_info))
            for s, _ in pen.frames[frames_from:] if pen.value(s, EV_KEY, BTN_TOUCH)]
    # The trace shows the contact's first frame as StylusDown only.
    checks.equal("the stroke's touching packets after %s" % after, got, want[1:])


def scenario_replug(program):
    """Single tablet: the pen unplugged mid-stroke and made again, the same
    device: TabletAdded, and the stroke drawn on it traced."""
    checks = Checks()
    rng = random.Random(37)
    run, pen, description = unplug_mid_stroke(program, ["--summary", "--seconds", "5"], rng)
    time.sleep(0.5)
    again = Pen(devices.Uinput(description), description.absinfo)
    time.sleep(0.5)
    for events in pen_stroke_frames(again, rng, 0x0BB80D21, 0x802, 40, 1200):
        again.frame(events, pace=0.002)
    checks.equal("exit status", run.finish(20), 0)
    text = run.text()
    check_unplugged(checks, text)
    check_stroke_traced(checks, text, "MyPlugin::TabletAdded", again, 0, description.absinfo[ABS_X],
                        description.absinfo[ABS_Y])
    again.device.close()
    return checks, run


def scenario_plug_all_tablets(program):
    """All tablets (-5): a Cintiq Pro pen plugged in after the session
    started, beside a Huion pen: TabletAdded, its stroke traced, its
    picture named for what it is, and its frames recorded into a file of
    its own."""
    checks = Checks()
    rng = random.Random(41)
    first, _ = uinput_pen("huion-pentablet.evemu")
    workdir = tempfile.mkdtemp(prefix="inkprobe-plug-")
    run = Inkprobe(program, ["--summary", "--seconds", "4", "--record", os.path.join(workdir, "session.evemu"),
                             "--picture", os.path.join(workdir, "session.svg"), "-5"], terminal=True)
    started(run, "TO QUIT")
    time.sleep(0.3)
    pen, description = uinput_pen("wacom-cintiq-pro-16-pen.evemu")
    time.sleep(0.5)
    for events in pen_stroke_frames(pen, rng, 0x2A0B1C3D, 0x822, 40, 5000):
        pen.frame(events, pace=0.002)
    checks.equal("exit status", run.finish(20), 0)
    # The tablet new in the session has no inventory index to be named by;
    # the recording, begun before it came, says it leaves it out.
    node = pen.device.node
    picture = os.path.join(workdir, "session-%s.svg" % os.path.basename(node))
    checks.true("its picture is said as that of a tablet plugged in during the session",
                "inkprobe: picture of a tablet plugged in during the session (%s) in %s" % (node, picture)
                in run.stderr(), run.stderr())
    checks.true("its picture is written", os.path.exists(picture), str(os.listdir(workdir)))
    recording = os.path.join(workdir, "session-%s.evemu" % os.path.basename(node))
    checks.true("it is recorded into a file of its own",
                "inkprobe: recording %s into %s" % (node, recording) in run.stderr(), run.stderr())
    # Its stroke in the file: the X of each frame that moved, in order.
    recorded = []
    if os.path.exists(recording):
        with open(recording, encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if line.startswith("#"):
                    recorded = []  # what comes before the frames: the device's state
                elif fields[:1] == ["E:"] and fields[2:4] == ["0003", "0000"]:
                    recorded.append(int(fields[4]))
    sent = [pen.value(state, EV_ABS, ABS_X) for state, _ in pen.frames]
    moved = [x for k, x in enumerate(sent) if k == 0 or x != sent[k - 1]]
    checks.equal("the X of its recorded frames", recorded, moved)
    check_stroke_traced(checks, run.text(), "MyPlugin::TabletAdded", pen, 0, description.absinfo[ABS_X],
                        description.absinfo[ABS_Y])
    pen.device.close()
    first.device.close()
    return checks, run


SCENARIOS = {
    "uinput-stroke": scenario_uinput_stroke,
    "uhid-pen": scenario_uhid_pen,
    "syn-dropped": scenario_syn_dropped,
    "syn-dropped-while-reading": scenario_syn_dropped_while_reading,
    "unplug-mid-stroke": scenario_unplug,
    "replug-single-tablet": scenario_replug,
    "plug-all-tablets": scenario_plug_all_tablets,
}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--inkprobe")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("scenario", nargs="?", choices=sorted(SCENARIOS))
    args = parser.parse_args(argv)
    if args.list:
        print(" ".join(SCENARIOS))
        return 0
    if not args.inkprobe or not args.scenario:
        parser.error("give --inkprobe PATH and a scenario")
    started_at = time.monotonic()
    try:
        checks, run = SCENARIOS[args.scenario](args.inkprobe)
    except Failed as failure:
        print("FAILED: %s" % failure)
        return 1
    except Exception:
        # The scenario itself broke: nothing was tested.
        traceback.print_exc()
        return CANNOT_TEST
    seconds = time.monotonic() - started_at
    if checks.failures:
        print("FAILED: %d of %d checks" % (len(checks.failures), checks.count))
        for failure in checks.failures[:40]:
            print("  " + failure)
        if len(checks.failures) > 40:
            print("  ... and %d more" % (len(checks.failures) - 40))
        print("inkprobe's output (its end):\n" + tail(run.text(), 60))
        print("its standard error:\n" + run.stderr())
        return 1
    print("%s: %d checks passed in %.1f s" % (args.scenario, checks.count, seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
