#!/usr/bin/env python3
"""End-to-end tests of the health summary, JSON Lines and the timed end.

Each scenario generates its recording here, replays it under umockdev with
`inkprobe --json --summary --seconds N` in a pseudo-terminal, and checks:
every line is JSON; there is a packet object for every frame that carries
the tool; the summary's figures equal those worked out below from the
recording itself (report rate within 1 %, interval extremes, pressure
extremes, stuck nib, tools and buttons exact). Some scenarios run the text
trace too and compare its values with the JSON packets'.

usage: health_test.py --inkprobe BUILD/inkprobe SCENARIO
"""

import argparse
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
ABS_X, ABS_Y, ABS_PRESSURE, ABS_DISTANCE, ABS_TILT_X, ABS_TILT_Y = 0x00, 0x01, 0x18, 0x19, 0x1A, 0x1B
ABS_MT_SLOT, ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_TRACKING_ID = 0x2F, 0x35, 0x36, 0x39
MSC_SERIAL = 0
SERIAL = 578837976
BARREL_1 = "{3B5A2F60-7C1E-4D2A-9E41-5F0C6B11A001}"

PRESSURE_MAX = 2047


class Device:
    def __init__(self, path, kind, pressure_max, serial):
        self.path, self.kind, self.pressure_max, self.serial = path, kind, pressure_max, serial


PEN_DEVICE = Device("devices/wacom-intuos5-pen.evemu", "pen", PRESSURE_MAX, True)  # tilt, distance too
TOUCH_DEVICE = Device("devices/wacom-cintiq-13hdt-finger.evemu", "touch", None, False)
# A name with controls and invalid UTF-8; X, Y and the keys only.
HOSTILE_DEVICE = Device("crafted/control-name.evemu", "pen", None, False)


class Recording:
    """Frames of events at microsecond times, written in evemu's format."""

    def __init__(self):
        self.frames = []  # (time_us, [(type, code, value)])

    def frame(self, time_us, *events):
        self.frames.append((int(round(time_us)), list(events)))

    def evemu(self):
        lines = ["# EVEMU 1.3"]
        for time_us, events in self.frames:
            stamp = "%d.%06d" % divmod(time_us, 1000000)
            for ev_type, code, value in events + [(EV_SYN, SYN_REPORT, 0)]:
                lines.append("E: %s %04x %04x %d" % (stamp, ev_type, code, value))
        return "\n".join(lines) + "\n"


def pen_stroke(rec, period_us, start_us, hover, touch, after, pressure, tool=BTN_TOOL_PEN, gaps=None,
               stuck=0, button_frames=()):
    """One tool coming into range, hovering, touching with `pressure(i)`,
    lifting (with `stuck` pressure left), hovering and leaving. `gaps` adds
    microseconds before given frame numbers; buttons are held during
    `button_frames`. Returns the time after the last frame."""
    gaps = gaps or {}
    t = start_us
    total = hover + touch + after
    held = False
    for i in range(total + 1):
        t += gaps.get(i, 0)
        events = [(EV_ABS, ABS_X, 9000 + 37 * i), (EV_ABS, ABS_Y, 8000 + 23 * i)]
        if i == 0:
            events += [(EV_MSC, MSC_SERIAL, SERIAL), (EV_KEY, tool, 1)]
        touching = hover <= i < hover + touch
        if i < total:
            events.append((EV_ABS, ABS_TILT_X, 40 + (i * 7) % 50))
            events.append((EV_ABS, ABS_TILT_Y, 90 - (i * 3) % 30))
            events.append((EV_ABS, ABS_DISTANCE, 0 if touching else 10 + (i * 5) % 40))
            events.append((EV_ABS, ABS_PRESSURE, pressure(i - hover) if touching else
                           (stuck if i >= hover + touch else 0)))
        if i == hover:
            events.append((EV_KEY, BTN_TOUCH, 1))
        if i == hover + touch:
            events.append((EV_KEY, BTN_TOUCH, 0))
        want = i in button_frames
        if want != held:
            events.append((EV_KEY, BTN_STYLUS, 1 if want else 0))
            held = want
        if i == total:
            events.append((EV_KEY, tool, 0))
        rec.frame(t, *events)
        t += period_us
    return t


def ramp(top, frames):
    """Pressure rising from 25 to `top` and falling back to 40."""
    def pressure(i):
        half = frames // 2
        if i <= half:
            return 25 + (top - 25) * i // half
        return max(40, top - (top - 40) * (i - half) // (frames - 1 - half))
    return pressure


# ---- the scenarios: (device, recording, extra checks) ----------------------

def pen_133():
    rec = Recording()
    pen_stroke(rec, 1e6 / 133, 0, hover=40, touch=80, after=20, pressure=ramp(PRESSURE_MAX, 80))
    return PEN_DEVICE, rec


def pen_200_gaps():
    rec = Recording()
    pen_stroke(rec, 5000, 0, hover=30, touch=120, after=10, pressure=ramp(1500, 120),
               gaps={12: 30000, 60: 40000, 90: 25000, 100: 60000})
    return PEN_DEVICE, rec


def stuck_nib():
    rec = Recording()
    pen_stroke(rec, 5000, 0, hover=10, touch=40, after=12, pressure=ramp(900, 40), stuck=37)
    return PEN_DEVICE, rec


def eraser_and_button():
    rec = Recording()
    t = pen_stroke(rec, 5000, 0, hover=10, touch=30, after=10, pressure=ramp(1200, 30), tool=BTN_TOOL_RUBBER)
    pen_stroke(rec, 5000, t + 200000, hover=40, touch=0, after=0, pressure=ramp(0, 2),
               button_frames=set(range(5, 12)) | set(range(20, 30)))
    return PEN_DEVICE, rec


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
    return TOUCH_DEVICE, rec


def hostile_name():
    rec = Recording()
    pen_stroke(rec, 5000, 0, hover=5, touch=10, after=5, pressure=ramp(300, 10))
    return HOSTILE_DEVICE, rec


SCENARIOS = {
    "pen-133": pen_133,
    "pen-200-gaps": pen_200_gaps,
    "stuck-nib": stuck_nib,
    "eraser-and-button": eraser_and_button,
    "touch-two-contacts": touch_two_contacts,
    "hostile-name": hostile_name,
}


# ---- what the recording says ---------------------------------------------

class Expected:
    """The figures a summary must give, worked out from the frames by the
    stylus' rules: a pen is in range while a tool key is held, a touch
    screen while touched; each frame in range gives one packet (touching
    or hovering: the tip's state after the frame); a tool that leaves while
    touching gives an up packet first. Intervals count between packets of
    a tool in the same state."""

    def __init__(self, device, recording):
        device_kind = device.kind
        state = {}
        self.packets = []  # (time_us, touching, kind, pressure, values)
        told_range = told_touch = False
        self.buttons = 0
        self.tools = {}
        held = False
        for time_us, events in recording.frames:
            for ev_type, code, value in events:
                state[(ev_type, code)] = value
            if device_kind == "touch":
                in_range = state.get((EV_KEY, BTN_TOUCH), 0) == 1
                tool = "touch"
            else:
                tool_key = BTN_TOOL_RUBBER if state.get((EV_KEY, BTN_TOOL_RUBBER)) else \
                    BTN_TOOL_PEN if state.get((EV_KEY, BTN_TOOL_PEN)) else None
                in_range = tool_key is not None
                tool = "eraser" if tool_key == BTN_TOOL_RUBBER else "tip"
            touching = in_range and state.get((EV_KEY, BTN_TOUCH), 0) == 1
            pressure = state.get((EV_ABS, ABS_PRESSURE), 0) if device.pressure_max else 0
            if told_range and not in_range and told_touch:
                self.packets.append((time_us, False, "up", pressure))
            if in_range:
                if not told_range:
                    serial = state.get((EV_MSC, MSC_SERIAL), 0) if device.serial else 0
                    self.tools[(tool, serial)] = self.tools.get((tool, serial), 0) + 1
                kind = "down" if touching and not told_touch else "up" if told_touch and not touching else \
                    "touching" if touching else "hovering"
                self.packets.append((time_us, touching, kind, pressure))
                now_held = state.get((EV_KEY, BTN_STYLUS), 0) == 1
                if now_held and not held:
                    self.buttons += 1
                held = now_held
            else:
                held = False
            told_range, told_touch = in_range, touching
        self.intervals = {True: [], False: []}
        for before, after in zip(self.packets, self.packets[1:]):
            if before[1] == after[1] and after[0] > before[0] and not self.left_between(recording, before, after):
                self.intervals[after[1]].append(after[0] - before[0])
        pressures = [p[3] for p in self.packets if p[3] > 0]
        self.pressure_min = min(pressures) if pressures else None
        self.pressure_max = max(pressures) if pressures else None
        self.stuck_at_lift = sum(1 for p in self.packets if p[2] == "up" and p[3] > 0)

    @staticmethod
    def left_between(recording, before, after):
        # A tool that left range and came back starts its intervals afresh.
        return any(before[0] < t <= after[0] and any(e[1] in (BTN_TOOL_PEN, BTN_TOOL_RUBBER) and e[2] == 1
                                                      for e in events)
                   for t, events in recording.frames)


def nearest_rank(values, q):
    ordered = sorted(values)
    return ordered[max(1, math.ceil(q * len(ordered))) - 1]


# ---- running -------------------------------------------------------------

def run_inkprobe(inkprobe, device, recording, args, workdir, stdout="terminal"):
    path = os.path.join(workdir, "recording.evemu")
    with open(path, "w") as f:
        f.write(recording.evemu())
    case = {"devices": [{"description": device.path, "event": 0, "events": path}], "args": args,
            "stderr": "separate", "stdout": stdout, "timeout": 40}
    return run_case.run(case, inkprobe, os.path.join(ROOT, "scripts", "evemu-to-umockdev"), FIXTURES)


def json_objects(text, problems):
    objects = []
    for number, line in enumerate(text.splitlines(), 1):
        try:
            line.encode("utf-8")  # bytes that are no UTF-8 came in as lone surrogates
            objects.append(json.loads(line))
        except ValueError as e:
            problems.append("line %d is no JSON (%s): %r" % (number, e, line))
    return objects


def check_json_run(objects, expected, device, problems):
    def fail(text):
        problems.append(text)

    if not objects or objects[0].get("type") != "schema" or objects[0].get("version") != 1:
        fail("the first line is not the schema version: %r" % (objects[:1],))
    for o in objects:
        if "type" not in o:
            fail("an object without a type: %r" % o)
    tablets = [o for o in objects if o.get("type") == "tablet"]
    if len(tablets) != 1 or not isinstance(tablets[0].get("name"), str):
        fail("one tablet object with a name expected, got %r" % tablets)
    packets = [o for o in objects if o.get("type") == "packet"]
    if len(packets) != len(expected.packets):
        fail("%d packet objects, the recording has %d frames with the tool" % (len(packets), len(expected.packets)))
    for o in packets:
        if not isinstance(o.get("values"), dict) or "X" not in o["values"] or not isinstance(o.get("time_ms"), float):
            fail("a packet without values or time: %r" % o)
            break
    # Times on the device's clock: the recording's own gaps.
    recorded = [p[0] for p in expected.packets]
    shown = [o["time_ms"] for o in packets]
    if len(shown) == len(recorded) and any(abs((s - shown[0]) - (r - recorded[0]) / 1000.0) > 0.0015
                                           for s, r in zip(shown, recorded)):
        fail("packet times are not the recording's: %r... against %r..." % (shown[:5], recorded[:5]))

    summaries = [o for o in objects if o.get("type") == "summary"]
    if len(summaries) != 1:
        fail("one summary expected, got %d" % len(summaries))
        return
    s = summaries[0]
    if s.get("tablet") != 0 or s.get("frames") != len(expected.packets):
        fail("summary tablet %r, frames %r; expected 0 and %d" % (s.get("tablet"), s.get("frames"),
                                                               len(expected.packets)))
    hovering = sum(1 for p in expected.packets if not p[1])
    touching = len(expected.packets) - hovering
    if s["packets"] != {"hovering": hovering, "touching": touching}:
        fail("packets %r, expected %d hovering and %d touching" % (s["packets"], hovering, touching))
    if s["lost"] != {"dropped_reports": 0, "frames_not_delivered": 0}:
        fail("input lost: %r" % s["lost"])
    for state, key in ((False, "hovering"), (True, "touching")):
        intervals = expected.intervals[state]
        rate = s["report_rate_hz"][key]
        stats = s["intervals_ms"][key]
        if not intervals:
            if rate is not None or stats is not None:
                fail("%s: no intervals in the recording, but rate %r and %r" % (key, rate, stats))
            continue
        median = nearest_rank(intervals, 0.5)
        if rate is None or abs(rate - 1e6 / median) > 0.01 * 1e6 / median:
            fail("%s rate %r Hz, the recording's is %.3f Hz" % (key, rate, 1e6 / median))
            continue
        if stats["max"] != round(max(intervals) / 1000.0, 3) or stats["count"] != len(intervals):
            fail("%s intervals %r; the recording's maximum is %.3f ms over %d" % (key, stats, max(intervals) / 1000.0,
                                                                                 len(intervals)))
        if abs(stats["p99"] - nearest_rank(intervals, 0.99) / 1000.0) > 0.002 * nearest_rank(intervals, 0.99) / 1000:
            fail("%s 99th percentile %r, the recording's %.3f" % (key, stats["p99"],
                                                                   nearest_rank(intervals, 0.99) / 1000.0))
        gaps = sum(1 for i in intervals if i > 2 * median)
        if stats["gaps"] != gaps:
            fail("%s gaps %r, the recording has %d" % (key, stats["gaps"], gaps))

    pressure = s["pressure"]
    if device.pressure_max is None:
        if pressure["max"] is not None or pressure["advertised_max"] is not None:
            fail("a tablet without pressure has pressure figures: %r" % pressure)
    else:
        if (pressure["min_nonzero"], pressure["max"], pressure["advertised_max"]) != (
                expected.pressure_min, expected.pressure_max, PRESSURE_MAX):
            fail("pressure %r; the recording's %r..%r of %d" % (pressure, expected.pressure_min,
                                                                expected.pressure_max, PRESSURE_MAX))
        if pressure["stuck_at_lift"] != expected.stuck_at_lift:
            fail("stuck at lift %r, the recording's %d" % (pressure["stuck_at_lift"], expected.stuck_at_lift))
    tools = {(t["kind"], t["serial"]): t["times_in_range"] for t in s["tools"]}
    if tools != expected.tools:
        fail("tools %r, the recording's %r" % (tools, expected.tools))
    presses = sum(b["presses"] for b in s["buttons"])
    if presses != expected.buttons or (expected.buttons and s["buttons"][0]["button"] != BARREL_1):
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
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inkprobe", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args(argv)
    inkprobe = os.path.abspath(args.inkprobe)
    device, recording = SCENARIOS[args.scenario]()
    expected = Expected(device, recording)
    seconds = "%.1f" % (run_case.DEFAULT_LEAD + recording.frames[-1][0] / 1e6 + 2.5)
    problems = []
    with tempfile.TemporaryDirectory(prefix="inkprobe-health-") as workdir:
        # JSON goes to standard output, so it follows a redirection.
        stdout = "file" if args.scenario == "pen-200-gaps" else "terminal"
        result = run_inkprobe(inkprobe, device, recording, ["--json", "--summary", "--seconds", seconds], workdir,
                              stdout)
        text = result.stdout if stdout == "file" else result.terminal
        if result.status != 0:
            problems.append("exit status %d" % result.status)
        if result.stderr:
            problems.append("standard error: %r" % result.stderr)
        objects = json_objects(text, problems)
        check_json_run(objects, expected, device, problems)
        if args.scenario == "hostile-name":
            names = [o["name"] for o in objects if o.get("type") in ("tablet", "summary")]
            if len(names) != 2 or any("\x1b" in n or "\x07" in n for n in names) or not names[0].startswith("Crafted"):
                problems.append("hostile names: %r" % names)
        if args.scenario in ("pen-133", "stuck-nib", "touch-two-contacts"):
            text_run = run_inkprobe(inkprobe, device, recording, ["--summary", "--seconds", seconds], workdir)
            compare_with_text(objects, text_run.terminal, problems)
            summary = text_run.terminal[text_run.terminal.find("Summary of tablet 0"):]
            for needle in {"pen-133": ["full pressure reached", "nib: pressure back to zero"],
                           "stuck-nib": ["full pressure NOT reached", "nib: STUCK - pressure still above zero (up to 37,"],
                           "touch-two-contacts": ["pressure: not reported", "tools: touch (1 time in range)"],
                           }[args.scenario]:
                if needle not in summary:
                    problems.append("the text summary lacks %r:\n%s" % (needle, summary))
    for problem in problems:
        print(problem)
    if not problems:
        print("%s: %d packets, summary as the recording says" % (args.scenario, len(expected.packets)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
