#!/usr/bin/env python3
"""End-to-end tests of the health summary, JSON Lines and the timed end.

Each scenario generates its recording here (and, where it needs one, a
device description changed from a fixture), replays it under umockdev with
`inkprobe --json --summary --seconds N` in a pseudo-terminal, and checks:
every line is JSON and passes the project's JSON Schema; there is a packet
object for every frame that carries a tool; the summary's figures equal
those worked out below from the description and the recording themselves:
the report rate within 1 % of frames over time (and of the pen's true rate
where the scenario knows it), interval extremes, counts of values outside
the advertised range, pressure, nib, tools and buttons exact. Some
scenarios run the text trace too, compare its values with the JSON
packets', and look for the verdicts in the text summary.

usage: health_test.py --inkprobe BUILD/inkprobe SCENARIO
       health_test.py --list
"""

import json
import math
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_case  # noqa: E402

ROOT = run_case.ROOT
FIXTURES = os.path.join(ROOT, "tests", "fixtures")

EV_SYN, EV_KEY, EV_ABS, EV_MSC = 0, 1, 3, 4
SYN_REPORT = 0
BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS = 0x140, 0x141, 0x14A, 0x14B
ABS_X, ABS_Y, ABS_PRESSURE, ABS_DISTANCE, ABS_TILT_X, ABS_TILT_Y, ABS_MISC = 0x00, 0x01, 0x18, 0x19, 0x1A, 0x1B, 0x28
ABS_MT_SLOT, ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_TRACKING_ID = 0x2F, 0x35, 0x36, 0x39
MSC_SERIAL = 0
SERIAL = 578837976
GRIP_PEN = 0x802
BARREL_1 = "{3B5A2F60-7C1E-4D2A-9E41-5F0C6B11A001}"
TOOL_NAMES = {BTN_TOOL_PEN: "BTN_TOOL_PEN", BTN_TOOL_RUBBER: "BTN_TOOL_RUBBER"}
# The summary lists so many tools, the first in its order, and counts the rest.
LISTED_TOOLS = 16

AXIS_NAMES = {ABS_X: "ABS_X", ABS_Y: "ABS_Y", ABS_PRESSURE: "ABS_PRESSURE", ABS_DISTANCE: "ABS_DISTANCE",
              ABS_TILT_X: "ABS_TILT_X", ABS_TILT_Y: "ABS_TILT_Y", ABS_MISC: "ABS_MISC"}

# The packet values the summary ranges over, by the evdev axis they carry.
RANGE_SOURCES = {"NORMAL_PRESSURE": ABS_PRESSURE, "X_TILT_ORIENTATION": ABS_TILT_X, "Y_TILT_ORIENTATION": ABS_TILT_Y,
                 "Z": ABS_DISTANCE}


class Device:
    """An evemu description, with what the summary needs of it read from
    its own lines: the axes (A:), whether it reports serials (B: 04)."""

    def __init__(self, path, kind, changes=None):
        with open(os.path.join(FIXTURES, path), encoding="utf-8", errors="surrogateescape") as f:
            lines = f.read().split("\n")
        # A change replaces the A: line of one axis: {code: (min, max)}.
        for code, (low, high) in (changes or {}).items():
            for i, line in enumerate(lines):
                fields = line.split()
                if line.startswith("A: ") and int(fields[1], 16) == code:
                    fields[2], fields[3] = str(low), str(high)
                    lines[i] = " ".join(fields)
        self.text = "\n".join(lines)
        self.kind = kind
        self.axes = {}
        self.serials = False
        for line in lines:
            fields = line.split()
            if line.startswith("A: "):
                self.axes[int(fields[1], 16)] = (int(fields[2]), int(fields[3]), int(fields[6]))
            if line.startswith("B: 04 "):
                self.serials = int(fields[2], 16) & (1 << MSC_SERIAL) != 0

    def has(self, code):
        return code in self.axes

    def tool_types(self):
        return self.kind == "pen" and self.has(ABS_MISC)

    def ink(self, code, value):
        """X or Y as packets carry it: 0.01 mm from the axis' minimum."""
        low, _, res = self.axes[code]
        if res <= 0:
            return value - low
        ink = (value - low) * 100 / res
        return int(math.copysign(math.floor(abs(ink) + 0.5), ink))  # halves away from zero, as C's llround


PEN_DEVICE = lambda: Device("devices/wacom-intuos5-pen.evemu", "pen")  # noqa: E731; tilt, distance, ABS_MISC
TOUCH_DEVICE = lambda: Device("devices/wacom-cintiq-13hdt-finger.evemu", "touch")  # noqa: E731
# A name with controls and invalid UTF-8; X, Y and the keys only.
HOSTILE_DEVICE = lambda: Device("crafted/control-name.evemu", "pen")  # noqa: E731


class Recording:
    """Frames of events at microsecond times, written in evemu's format."""

    def __init__(self):
        self.frames = []  # (time_us, [(type, code, value)])
        self.true_hz = None  # the pen's own rate, where the scenario knows it

    def frame(self, time_us, *events):
        self.frames.append((int(round(time_us)), list(events)))

    def evemu(self):
        lines = ["# EVEMU 1.3"]
        for time_us, events in self.frames:
            stamp = "%d.%06d" % divmod(time_us, 1000000)
            for ev_type, code, value in events + [(EV_SYN, SYN_REPORT, 0)]:
                lines.append("E: %s %04x %04x %d" % (stamp, ev_type, code, value))
        return "\n".join(lines) + "\n"


def even(period_us):
    return lambda i: i * period_us


def pen_stroke(rec, at, start_us, hover, touch, after, pressure, tool=BTN_TOOL_PEN, gaps=None, stuck=0,
               button_frames=(), tilt=lambda i: (40 + (i * 7) % 50, 90 - (i * 3) % 30), leaves=True,
               hover_pressure=0, serial=SERIAL, tool_type=GRIP_PEN):
    """One tool coming into range, hovering, touching with `pressure(i)`,
    lifting (with `stuck` pressure left), hovering and leaving (unless not
    `leaves`). Frame i is at start_us + at(i); `gaps` adds microseconds
    before given frame numbers; buttons are held during `button_frames`.
    Returns the time after the last frame."""
    gaps = gaps or {}
    total = hover + touch + after
    held = False
    extra = 0
    t = start_us
    for i in range(total + 1 if leaves else total):
        extra += gaps.get(i, 0)
        t = start_us + at(i) + extra
        events = [(EV_ABS, ABS_X, 9000 + 37 * i), (EV_ABS, ABS_Y, 8000 + 23 * i)]
        if i == 0:
            events += [(EV_MSC, MSC_SERIAL, serial), (EV_ABS, ABS_MISC, tool_type), (EV_KEY, tool, 1)]
        touching = hover <= i < hover + touch
        if i < total:
            tilt_x, tilt_y = tilt(i)
            events.append((EV_ABS, ABS_TILT_X, tilt_x))
            events.append((EV_ABS, ABS_TILT_Y, tilt_y))
            events.append((EV_ABS, ABS_DISTANCE, 0 if touching else 10 + (i * 5) % 40))
            events.append((EV_ABS, ABS_PRESSURE, pressure(i - hover) if touching else
                           (stuck if i >= hover + touch else hover_pressure)))
        if i == hover and touch:
            events.append((EV_KEY, BTN_TOUCH, 1))
        if i == hover + touch and touch:
            events.append((EV_KEY, BTN_TOUCH, 0))
        want = i in button_frames
        if want != held:
            events.append((EV_KEY, BTN_STYLUS, 1 if want else 0))
            held = want
        if i == total:
            events += [(EV_ABS, ABS_MISC, 0), (EV_KEY, tool, 0)]
        rec.frame(t, *events)
    return t + (at(1) - at(0))


def ramp(top, frames, low=25, end=40):
    """Pressure rising from `low` to `top` and falling back to `end`."""
    def pressure(i):
        half = frames // 2
        if i <= half:
            return low + (top - low) * i // half
        return max(end, top - (top - end) * (i - half) // (frames - 1 - half))
    return pressure


# ---- the scenarios: (device, recording, text verdicts) --------------------

def pen_133():
    rec = Recording()
    pen_stroke(rec, even(1e6 / 133), 0, hover=40, touch=80, after=20, pressure=ramp(2047, 80))
    rec.true_hz = 133.0
    return PEN_DEVICE(), rec, ["full pressure reached", "nib: pressure back to zero every time the tip lifted "
                                                        "(1 time) and the tool left range (1 time)"]


def pen_133_usb():
    # A 133 Hz pen whose reports carry the time of the 1 ms USB poll that
    # took them: 7 and 8 ms apart, never 7.5.
    rec = Recording()
    pen_stroke(rec, lambda i: (i * 1000000 // 133) // 1000 * 1000, 0, hover=60, touch=120, after=30,
               pressure=ramp(2000, 120))
    rec.true_hz = 133.0
    return PEN_DEVICE(), rec, ["report rate hovering: 133.", "report rate touching: 133."]


def pen_200_jitter():
    rec = Recording()
    pen_stroke(rec, lambda i: i * 5000 + (300 if i % 2 else -300), 1000, hover=40, touch=160, after=20,
               pressure=ramp(1800, 160))
    rec.true_hz = 200.0
    # Timestamps 0.3 ms early and late by turns: intervals of 4.4 and 5.6 ms.
    return PEN_DEVICE(), rec, ["jitter 0.600 ms standard deviation"]


def pen_200_gaps():
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=30, touch=120, after=10, pressure=ramp(1500, 120),
               gaps={12: 30000, 60: 40000, 90: 25000, 100: 60000})
    rec.true_hz = 200.0
    return PEN_DEVICE(), rec, ["full pressure NOT reached", "3 gaps over twice the typical 5.000 ms"]


def pen_60():
    rec = Recording()
    pen_stroke(rec, even(1e6 / 60), 0, hover=30, touch=60, after=10, pressure=ramp(1200, 60))
    rec.true_hz = 60.0
    return PEN_DEVICE(), rec, ["report rate touching: 60.0 Hz"]


def pen_1000():
    # 1 ms apart, one USB frame late now and then and the next on time.
    rec = Recording()
    pen_stroke(rec, lambda i: i * 1000 + (1000 if i % 37 == 5 else 0), 0, hover=150, touch=400, after=50,
               pressure=ramp(1600, 400))
    rec.true_hz = 1000.0
    return PEN_DEVICE(), rec, ["report rate touching: 1000.0 Hz"]


def identical_times():
    rec = Recording()
    pen_stroke(rec, lambda i: 0, 0, hover=8, touch=12, after=4, pressure=ramp(900, 12))
    return PEN_DEVICE(), rec, ["report rate hovering: unknown (the device's timestamps did not advance",
                               "report rate touching: unknown"]


def beyond_range():
    # Pressure advertised 0..1023 reaching 2046, tilt -64..63 at 70 to 78.
    device = PEN_DEVICE_WITH({ABS_PRESSURE: (0, 1023), ABS_TILT_X: (-64, 63), ABS_TILT_Y: (-64, 63)})
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=10, touch=40, after=10, pressure=ramp(2046, 40),
               tilt=lambda i: (70 + i % 9, -10 + i % 5))
    return device, rec, ["outside the advertised range: NORMAL_PRESSURE in ",
                         "outside the advertised range: X_TILT_ORIENTATION in 60 packets (0 below -64, 60 above 63",
                         "(above the advertised maximum) of 0..1023"]


def pressure_minimum():
    # A pressure axis from 100; the pen hovers at 50, under it.
    device = PEN_DEVICE_WITH({ABS_PRESSURE: (100, 2047)})
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=10, touch=30, after=10, pressure=ramp(1500, 30, low=130, end=140),
               hover_pressure=50)
    return device, rec, ["pressure: lowest above the minimum 130", "below 100",
                         "nib: pressure back to the minimum every time the tip lifted"]


def ends_in_contact():
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=10, touch=30, after=0, pressure=ramp(1000, 60), leaves=False)
    return PEN_DEVICE(), rec, ["nib: the tip never lifted (the session ended in contact)"]


def hover_only():
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=30, touch=0, after=0, pressure=ramp(0, 2))
    return PEN_DEVICE(), rec, ["nib: the tip never touched; pressure at zero when the tool left range (1 time)",
                               "report rate touching: none"]


def no_serials():
    # A pen without MSC_SERIAL: no serial anywhere, null in JSON.
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=10, touch=20, after=5, pressure=ramp(1000, 20))
    return Device("devices/huion-pentablet.evemu", "pen"), rec, ["tools: tip BTN_TOOL_PEN (1 time in range)"]


def stuck_nib():
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=10, touch=40, after=12, pressure=ramp(900, 40), stuck=37)
    return PEN_DEVICE(), rec, ["full pressure NOT reached", "nib: STUCK - pressure still above zero (up to 37,"]


def eraser_and_button():
    rec = Recording()
    t = pen_stroke(rec, even(5000), 0, hover=10, touch=30, after=10, pressure=ramp(1200, 30), tool=BTN_TOOL_RUBBER)
    pen_stroke(rec, even(5000), t + 200000, hover=40, touch=0, after=0, pressure=ramp(0, 2),
               button_frames=set(range(5, 12)) | set(range(20, 30)))
    return PEN_DEVICE(), rec, ["eraser BTN_TOOL_RUBBER serial 578837976 (0x22805DD8) tool type 0x802",
                               "BTN_STYLUS " + BARREL_1 + " pressed 2 times"]


def many_tools():
    # A pen that reports a new serial and tool id on every proximity: the
    # summary lists the first 16 tools and counts the others.
    rec = Recording()
    t = 0
    proximities = 20
    for k in range(proximities):
        t = pen_stroke(rec, even(5000), t + 20000, hover=3, touch=2, after=1, pressure=ramp(900, 2),
                       serial=SERIAL - 7919 * k, tool_type=GRIP_PEN + k)
    rest = proximities - LISTED_TOOLS
    return PEN_DEVICE(), rec, ["tools: %d, the first %d listed: tip BTN_TOOL_PEN serial" % (proximities, LISTED_TOOLS),
                               "; %d more not listed, %d times in range\n" % (rest, rest)]


def touch_tap():
    rec = Recording()
    for i in range(12):
        events = [(EV_ABS, ABS_X, 700 + 3 * i), (EV_ABS, ABS_Y, 500 + 2 * i)]
        if i == 0:
            events += [(EV_ABS, ABS_MT_SLOT, 0), (EV_ABS, ABS_MT_TRACKING_ID, 7), (EV_KEY, BTN_TOUCH, 1)]
        rec.frame(i * 8000, *events)
    rec.frame(12 * 8000, (EV_ABS, ABS_MT_TRACKING_ID, -1), (EV_KEY, BTN_TOUCH, 0))
    rec.true_hz = 125.0
    return TOUCH_DEVICE(), rec, ["packets hovering: 0, touching: 13", "report rate touching: 125.0 Hz",
                                 "tools: touch (1 time in range)"]


def touch_two_contacts():
    rec = Recording()
    period = 8000
    t = 0
    for i in range(60):
        events = []
        # Contact 0 from frame 0 to 39, contact 1 from frame 20 to 59.
        for slot, first, last in ((0, 0, 39), (1, 20, 59)):
            if first <= i <= last + 1:
                events.append((EV_ABS, ABS_MT_SLOT, slot))
                if i == first:
                    events.append((EV_ABS, ABS_MT_TRACKING_ID, 100 + slot))
                if i == last + 1:
                    events.append((EV_ABS, ABS_MT_TRACKING_ID, -1))
                else:
                    events.append((EV_ABS, ABS_MT_POSITION_X, 500 + 300 * slot + 11 * i))
                    events.append((EV_ABS, ABS_MT_POSITION_Y, 400 + 7 * i))
        primary = 0 if i <= 39 else 1
        events.append((EV_ABS, ABS_X, 500 + 300 * primary + 11 * i))
        events.append((EV_ABS, ABS_Y, 400 + 7 * i))
        if i == 0:
            events.append((EV_KEY, BTN_TOUCH, 1))
        rec.frame(t, *events)
        t += period
    rec.frame(t, (EV_ABS, ABS_MT_SLOT, 1), (EV_ABS, ABS_MT_TRACKING_ID, -1), (EV_KEY, BTN_TOUCH, 0))
    return TOUCH_DEVICE(), rec, ["pressure: not reported", "tools: touch (1 time in range)"]


def hostile_name():
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=5, touch=10, after=5, pressure=ramp(300, 10))
    return HOSTILE_DEVICE(), rec, []


def frames_without_a_tool(events):
    """Frames of a pen whose tool key never comes: `events(i)` each."""
    rec = Recording()
    for i in range(30):
        rec.frame(i * 7500 + (i % 3) * 1000, *events(i))
    return rec


def no_tool_key():
    rec = frames_without_a_tool(lambda i: [(EV_ABS, ABS_X, 9000 + 37 * i), (EV_ABS, ABS_Y, 8000 + 23 * i),
                                           (EV_ABS, ABS_PRESSURE, 10 * i)])
    return PEN_DEVICE(), rec, ["packets hovering: 0, touching: 0",
                               "no packet: its tools come into range with a tool key"]


def other_axes():
    # Like a controller that reports its position on axes other than X and Y.
    rec = frames_without_a_tool(lambda i: [(EV_ABS, ABS_TILT_X, 20 + i), (EV_ABS, ABS_DISTANCE, 40 - i)])
    return PEN_DEVICE(), rec, ["X and Y never changed; values came on ABS_DISTANCE, ABS_TILT_X"]


def PEN_DEVICE_WITH(changes):  # noqa: N802
    return Device("devices/wacom-intuos5-pen.evemu", "pen", changes)


# Scenario: (make, also run the text trace and compare).
SCENARIOS = {
    "pen-133": (pen_133, True),
    "pen-133-usb": (pen_133_usb, True),
    "pen-200-jitter": (pen_200_jitter, True),
    "pen-200-gaps": (pen_200_gaps, True),
    "pen-60": (pen_60, False),
    "pen-1000": (pen_1000, True),
    "identical-times": (identical_times, True),
    "beyond-range": (beyond_range, True),
    "pressure-minimum": (pressure_minimum, True),
    "ends-in-contact": (ends_in_contact, True),
    "hover-only": (hover_only, True),
    "no-serials": (no_serials, True),
    "stuck-nib": (stuck_nib, True),
    "eraser-and-button": (eraser_and_button, True),
    "many-tools": (many_tools, True),
    "touch-tap": (touch_tap, True),
    "touch-two-contacts": (touch_two_contacts, True),
    "hostile-name": (hostile_name, False),
    "no-tool-key": (no_tool_key, True),
    "other-axes": (other_axes, True),
}


# ---- what the recording says ---------------------------------------------

class Packet:
    def __init__(self, time_us, visit, touching, kind, state, device):
        self.time_us, self.visit, self.touching, self.kind = time_us, visit, touching, kind
        self.pressure = state.get((EV_ABS, ABS_PRESSURE), 0) if device.has(ABS_PRESSURE) else None
        # The summary's state: a touch screen has no hovering, so its lift
        # is the contact's last report.
        self.counted_touching = touching or (kind == "up" and device.kind == "touch")
        self.values = {name: state.get((EV_ABS, code), 0) for name, code in RANGE_SOURCES.items()
                       if device.has(code)}
        self.values["X"] = device.ink(ABS_X, state.get((EV_ABS, ABS_X), 0))
        self.values["Y"] = device.ink(ABS_Y, state.get((EV_ABS, ABS_Y), 0))


class Expected:
    """The figures a summary must give, worked out from the frames by the
    stylus' rules: a pen is in range while a tool key is held, a touch
    screen while touched; each frame in range gives one packet (touching
    or hovering: the tip's state after the frame); a tool that leaves while
    touching gives an up packet first. Intervals count between packets of
    one visit of a tool in range in one state."""

    def __init__(self, device, recording):
        state = {}
        self.packets = []
        self.tools = {}
        self.buttons = 0
        self.leaves = 0
        told_range = told_touch = False
        held = False
        visit = 0
        for time_us, events in recording.frames:
            for ev_type, code, value in events:
                state[(ev_type, code)] = value
            if device.kind == "touch":
                in_range = state.get((EV_KEY, BTN_TOUCH), 0) == 1
                tool, tool_key = "touch", None
            else:
                tool_key = BTN_TOOL_RUBBER if state.get((EV_KEY, BTN_TOOL_RUBBER)) else \
                    BTN_TOOL_PEN if state.get((EV_KEY, BTN_TOOL_PEN)) else None
                in_range = tool_key is not None
                tool = "eraser" if tool_key == BTN_TOOL_RUBBER else "tip"
            touching = in_range and state.get((EV_KEY, BTN_TOUCH), 0) == 1
            if told_range and not in_range:
                if told_touch:
                    self.packets.append(Packet(time_us, visit, False, "up", state, device))
                self.leaves += 1
            if in_range:
                if not told_range:
                    visit += 1
                    serial = state.get((EV_MSC, MSC_SERIAL), 0) if device.serials else 0
                    tool_type = state.get((EV_ABS, ABS_MISC), 0) if device.tool_types() else 0
                    key = (tool, TOOL_NAMES.get(tool_key), serial or None, tool_type or None)
                    self.tools[key] = self.tools.get(key, 0) + 1
                kind = "down" if touching and not told_touch else "up" if told_touch and not touching else \
                    "touching" if touching else "hovering"
                self.packets.append(Packet(time_us, visit, touching, kind, state, device))
                now_held = state.get((EV_KEY, BTN_STYLUS), 0) == 1
                if now_held and not held:
                    self.buttons += 1
                held = now_held
            else:
                held = False
            told_range, told_touch = in_range, touching
        # The replay's own lone frame at its start is a frame the tablet sent.
        self.frames = len(recording.frames) + 1
        self.no_packet = None if self.packets else self.why_no_packet(device, recording)
        self.intervals = {True: [], False: []}
        for before, after in zip(self.packets, self.packets[1:]):
            if before.visit == after.visit and before.counted_touching == after.counted_touching and \
                    after.time_us >= before.time_us:
                self.intervals[after.counted_touching].append(after.time_us - before.time_us)
        self.lifts = sum(1 for p in self.packets if p.kind == "up")
        self.contacts = sum(1 for p in self.packets if p.kind == "down")
        pressures = [p.pressure for p in self.packets if p.pressure is not None]
        low = device.axes[ABS_PRESSURE][0] if device.has(ABS_PRESSURE) else 0
        above = [p for p in pressures if p > low]
        self.pressure_min_nonzero = min(above) if above else None
        self.pressure_max = max(pressures) if pressures else None
        self.stuck_at_lift = sum(1 for p in self.packets if p.kind == "up" and p.pressure and p.pressure > low)

    @staticmethod
    def why_no_packet(device, recording):
        """The reasons a summary gives for frames without a packet, from
        what the frames hold: the axes that changed from their value at
        open (0 here), whether a tool key came."""
        values, changed = {}, set()
        tool_key = False
        for _, events in recording.frames:
            for ev_type, code, value in events:
                if ev_type == EV_ABS:
                    if value != values.get(code, 0):
                        changed.add(code)
                    values[code] = value
                tool_key = tool_key or (ev_type == EV_KEY and 0x140 <= code <= 0x147 and value == 1)
        reasons = []
        if not any(events for _, events in recording.frames):
            return {"reasons": ["every-frame-empty"], "other_axes": []}
        if device.kind == "pen" and not tool_key:
            reasons.append("tool-key-never-came")
        other = []
        if not changed & {ABS_X, ABS_Y}:
            reasons.append("position-never-changed")
            other = [AXIS_NAMES[code] for code in sorted(changed)]
        return {"reasons": reasons or ["no-tool-in-range"], "other_axes": other}

    def ranges(self, device):
        """Per value name: (min, max, below, above, advertised min, max, units)."""
        found = {}
        for name in list(RANGE_SOURCES) + ["X", "Y"]:
            values = [p.values[name] for p in self.packets if name in p.values]
            if not values:
                continue
            code = {"X": ABS_X, "Y": ABS_Y}.get(name, RANGE_SOURCES.get(name))
            low, high, res = device.axes[code]
            units = "device units"
            if name in ("X", "Y"):
                low, high = 0, device.ink(code, high)
                units = "0.01 mm" if res > 0 else units
            found[name] = {"units": units, "min": min(values), "max": max(values), "advertised_min": low,
                           "advertised_max": high, "outside": sum(1 for v in values if v < low or v > high),
                           "below": sum(1 for v in values if v < low), "above": sum(1 for v in values if v > high)}
        return found


def rate_of(intervals):
    """Frames over time within runs: intervals not over twice the mean of
    the middle half, over their total duration."""
    ordered = sorted(intervals)
    low, high = len(ordered) // 4, len(ordered) - len(ordered) // 4
    typical = sum(ordered[low:high]) / (high - low)
    counted = [i for i in intervals if i <= 2 * typical]
    total = sum(counted)
    mean = total / len(counted)
    sd = math.sqrt(max(0.0, sum(i * i for i in counted) / len(counted) - mean * mean))
    return (len(counted) * 1e6 / total if total > 0 else None), len(intervals) - len(counted), typical, mean, sd


def nearest_rank(values, q):
    ordered = sorted(values)
    return ordered[max(1, math.ceil(q * len(ordered))) - 1]


# ---- running -------------------------------------------------------------

def run_inkprobe(inkprobe, device, recording, args, workdir, stdout="terminal", end=None, speed=1):
    """`end`: (text, times, seconds): Escape is typed `seconds` after the
    `times`th `text`, instead of waiting for --seconds. `speed`: the
    recording plays that many times as fast (its events keep their times)."""
    description = os.path.join(workdir, "device.evemu")
    with open(description, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(device.text)
    path = os.path.join(workdir, "recording.evemu")
    with open(path, "w") as f:
        f.write(recording.evemu())
    case = {"devices": [{"description": description, "event": 0, "events": path, "speed": speed}], "args": args,
            "stderr": "separate", "stdout": stdout, "timeout": 40}
    if end is not None:
        text, times, seconds = end
        case["keys"] = [{"after": text, "times": times, "wait": seconds, "send": "\x1b", "repeat": 0.5}]
    return run_case.run(case, inkprobe, os.path.join(ROOT, "tools", "evemu-to-umockdev"), FIXTURES)


def json_objects(text, problems):
    objects = []
    for number, line in enumerate(text.splitlines(), 1):
        try:
            line.encode("utf-8")  # bytes that are no UTF-8 came in as lone surrogates
            objects.append(json.loads(line))
        except ValueError as e:
            problems.append("line %d is no JSON (%s): %r" % (number, e, line))
    return objects


def near(actual, expected, share, floor=0.0):
    return actual is not None and abs(actual - expected) <= abs(expected) * share + floor


def check_rates(s, expected, recording, fail):
    for state, key in ((False, "hovering"), (True, "touching")):
        intervals = expected.intervals[state]
        rate = s["report_rate_hz"][key]
        stats = s["intervals_ms"][key]
        if not intervals:
            if rate is not None or stats is not None:
                fail("%s: no intervals in the recording, but rate %r and %r" % (key, rate, stats))
            continue
        hz, gaps, typical, mean, sd = rate_of(intervals)
        if hz is None:
            if rate is not None:
                fail("%s rate %r Hz, but the recording's timestamps do not advance" % (key, rate))
        elif not near(rate, hz, 0.01) or (recording.true_hz and not near(rate, recording.true_hz, 0.01)):
            fail("%s rate %r Hz; frames over time in the recording give %.3f Hz (the pen's own %s Hz)"
                 % (key, rate, hz, recording.true_hz))
        if stats is None:
            fail("%s: no interval figures" % key)
            continue
        exact = {"count": len(intervals), "min": round(min(intervals) / 1000.0, 3),
                 "max": round(max(intervals) / 1000.0, 3), "gaps": gaps}
        if {k: stats[k] for k in exact} != exact:
            fail("%s intervals %r; the recording's %r" % (key, stats, exact))
        for name, value, share in (("median", nearest_rank(intervals, 0.5), 0.002),
                                   ("p99", nearest_rank(intervals, 0.99), 0.002),
                                   ("typical", typical, 0.002), ("mean", mean, 0.001), ("sd", sd, 0.01)):
            if not near(stats[name], value / 1000.0, share, 0.0015):
                fail("%s %s %r ms, the recording's %.4f ms" % (key, name, stats[name], value / 1000.0))


def check_json_run(objects, expected, device, recording, problems):
    def fail(text):
        problems.append(text)

    import json_schema
    problems.extend(json_schema.problems(json_schema.validator(), objects))
    if not objects or objects[0].get("type") != "schema" or objects[0].get("version") != 2:
        fail("the first line is not the schema version: %r" % (objects[:1],))
    tablets = [o for o in objects if o.get("type") == "tablet"]
    if len(tablets) != 1 or not isinstance(tablets[0].get("name"), str):
        fail("one tablet object with a name expected, got %r" % tablets)
    packets = [o for o in objects if o.get("type") == "packet"]
    if len(packets) != len(expected.packets):
        fail("%d packet objects, the recording has %d frames with the tool" % (len(packets), len(expected.packets)))
    # Times on the device's clock: the recording's own gaps.
    recorded = [p.time_us for p in expected.packets]
    shown = [o["time_ms"] for o in packets]
    if len(shown) == len(recorded) and any(abs((s - shown[0]) - (r - recorded[0]) / 1000.0) > 0.0015
                                           for s, r in zip(shown, recorded)):
        fail("packet times are not the recording's: %r... against %r..." % (shown[:5], recorded[:5]))

    summaries = [o for o in objects if o.get("type") == "summary"]
    if len(summaries) != 1:
        fail("one summary expected, got %d" % len(summaries))
        return None
    s = summaries[0]
    if s.get("tablet") != 0 or s.get("frames") != expected.frames:
        fail("summary tablet %r, frames %r; expected 0 and %d (every frame, the replay's lone first one too)"
             % (s.get("tablet"), s.get("frames"), expected.frames))
    touching = sum(1 for p in expected.packets if p.counted_touching)
    counts = {"hovering": len(expected.packets) - touching, "touching": touching}
    if s["packets"] != counts:
        fail("packets %r, expected %r" % (s["packets"], counts))
    if s["no_packet"] != expected.no_packet:
        fail("no_packet %r; the recording's frames say %r" % (s["no_packet"], expected.no_packet))
    if s["lost"] != {"dropped_reports": 0, "frames_not_delivered": 0, "events_lost": 0}:
        fail("input lost: %r" % s["lost"])
    check_rates(s, expected, recording, fail)

    ranges = expected.ranges(device)
    for name, want in ranges.items():
        if s["ranges"].get(name) != want:
            fail("range of %s %r; the recording's %r" % (name, s["ranges"].get(name), want))

    pressure = s["pressure"]
    if not device.has(ABS_PRESSURE):
        if pressure["max"] is not None or pressure["advertised_max"] is not None:
            fail("a tablet without pressure has pressure figures: %r" % pressure)
    else:
        low, high, _ = device.axes[ABS_PRESSURE]
        want = {"min_nonzero": expected.pressure_min_nonzero, "max": expected.pressure_max, "advertised_min": low,
                "advertised_max": high, "lifts": expected.lifts, "leaves": expected.leaves,
                "contacts": expected.contacts, "stuck_at_lift": expected.stuck_at_lift}
        got = {k: pressure[k] for k in want}
        if got != want:
            fail("pressure %r; the recording's %r" % (got, want))
        if pressure["max_percent"] is not None and pressure["max_percent"] >= 100 and expected.pressure_max < high:
            fail("max_percent %r for a pressure short of the maximum" % pressure["max_percent"])
    tools = [((t["kind"], t["tool_name"], t["serial"], t["tool_type"]), t["times_in_range"]) for t in s["tools"]]
    # The summary's order: kind, serial (none first), tool key, tool type.
    order = sorted(expected.tools.items(), key=lambda item: (
        item[0][0], item[0][2] is not None, item[0][2] or 0, item[0][1] or "", item[0][3] is not None, item[0][3] or 0))
    if tools != order[:LISTED_TOOLS]:
        fail("tools %r, the recording's first %d %r" % (tools, LISTED_TOOLS, order[:LISTED_TOOLS]))
    rest = order[LISTED_TOOLS:]
    want_rest = {"tools": len(rest), "times_in_range": sum(n for _, n in rest)} if rest else None
    if s.get("tools_not_listed") != want_rest:
        fail("tools not listed %r, the recording's %r" % (s.get("tools_not_listed"), want_rest))
    for t in s["tools"]:
        if (t["serial_hex"] is None) != (t["serial"] is None) or \
                (t["serial"] is not None and int(t["serial_hex"], 16) != t["serial"]):
            fail("serial %r shown as %r" % (t["serial"], t["serial_hex"]))
    presses = sum(b["presses"] for b in s["buttons"])
    if presses != expected.buttons or (expected.buttons and (s["buttons"][0]["button"], s["buttons"][0]["button_name"])
                                       != (BARREL_1, "BTN_STYLUS")):
        fail("buttons %r, the recording presses the barrel button %d times" % (s["buttons"], expected.buttons))
    return s


PACKET_LINE = re.compile(r"^[-D] +(?:n/a|-?\d+\.\d+) +(?:n/a|-?\d+\.\d+) cm  (.*)$")


def text_packets(terminal):
    """The values of the text trace's packet lines, in order (with no
    tablet chosen they carry no names)."""
    found = []
    for line in terminal.splitlines():
        match = PACKET_LINE.match(line)
        if match:
            found.append([int(v) for v in re.findall(r"(-?\d+) ", match.group(1) + " ")])
    return found


def compare_with_text(objects, terminal, problems):
    shown = [o["values"] for o in objects
             if o.get("type") == "packet" and o.get("notification") in ("Packets", "InAirPackets")]
    traced = text_packets(terminal)
    # TIMER_TICK is the time of reading, which differs from run to run.
    names = list(shown[0]) if shown else []
    tick = names.index("TIMER_TICK") if "TIMER_TICK" in names else -1
    json_values = [[v for i, v in enumerate(values.values()) if i != tick] for values in shown]
    text_values = [[v for i, v in enumerate(values) if i != tick] for values in traced]
    if not json_values or json_values != text_values:
        problems.append("JSON packet values differ from the text trace's: %d against %d packets; first JSON %r, "
                        "first text %r" % (len(json_values), len(text_values), json_values[:1], text_values[:1]))


def main(argv):
    args = run_case.scenario_arguments(__doc__, SCENARIOS, argv)
    inkprobe = os.path.abspath(args.inkprobe)
    make, with_text = SCENARIOS[args.scenario]
    device, recording, verdicts = make()
    expected = Expected(device, recording)
    # Time for the replay to finish even on a loaded machine, where umockdev
    # falls behind the recording's own times.
    seconds = "%.1f" % (run_case.DEFAULT_LEAD + recording.frames[-1][0] / 1e6 * 1.5 + 4.0)
    problems = []
    with tempfile.TemporaryDirectory(prefix="inkprobe-health-") as workdir:
        # JSON goes to standard output, so it follows a redirection.
        stdout = "file" if args.scenario == "pen-200-gaps" else "terminal"
        # The runs also traced as text end with Escape once the last
        # packet is in and the recording's last frame has had its time;
        # the others end with --seconds.
        last_packet = (expected.packets[-1].time_us if expected.packets else 0)
        tail = (recording.frames[-1][0] - last_packet) / 1e6 + 1.0
        end = ('"type":"packet"', len(expected.packets), tail) if with_text and expected.packets else None
        result = run_inkprobe(inkprobe, device, recording, ["--json", "--summary", "--seconds", seconds], workdir,
                              stdout, end)
        text = result.stdout if stdout == "file" else result.terminal
        if result.status != 0:
            problems.append("exit status %d" % result.status)
        if result.stderr:
            problems.append("standard error: %r" % result.stderr)
        objects = json_objects(text, problems)
        check_json_run(objects, expected, device, recording, problems)
        if args.scenario == "hostile-name":
            # JSON carries the device's own name: controls escaped by JSON,
            # invalid UTF-8 as U+FFFD, no terminal escaping.
            names = [o["name"] for o in objects if o.get("type") in ("tablet", "summary")]
            if len(names) != 2 or any(n != "Crafted\x1b[31m Pen\x07\x7f\t\u00e9\u009b\ufffd\\end" for n in names):
                problems.append("hostile names: %r" % names)
        if with_text:
            traced = sum(1 for o in objects if o.get("type") == "packet"
                         and o.get("notification") in ("Packets", "InAirPackets"))
            text_run = run_inkprobe(inkprobe, device, recording, ["--summary", "--seconds", seconds], workdir,
                                    end=(" cm  ", traced, tail) if traced else None)
            if traced or expected.packets:
                compare_with_text(objects, text_run.terminal, problems)
            elif text_packets(text_run.terminal):
                problems.append("packet lines in the text trace of a recording without a tool in range")
            summary = text_run.terminal[text_run.terminal.find("Summary of tablet 0"):]
            for needle in verdicts:
                if needle not in summary:
                    problems.append("the text summary lacks %r:\n%s" % (needle, summary))
            if "100.0 %" in summary and "NOT reached" in summary:
                problems.append("100.0 %% beside a pressure not reached:\n%s" % summary)
    for problem in problems:
        print(problem)
    if not problems:
        print("%s: %d frames, %d packets, summary as the recording says" % (args.scenario, expected.frames,
                                                                            len(expected.packets)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
