#!/usr/bin/env python3
"""inkprobe on real recordings of real hardware made by other people.

tests/fixtures/corpus/evemu-devices holds evemu recordings of pens, pads,
touchpads and touch screens (MIT licence, LICENSE beside them). Each
recording with a description is replayed under tools/replay with
`inkprobe --summary --json --seconds N` in a pseudo-terminal; each
description without events is listed with `--list`. Every figure checked
is worked out here from the recording itself:

- exit status 0, no traceback on standard error; 1 when a device that is
  no tablet by its description leaves the session without a default
  tablet (the failure road, its error object in the JSON Lines);
- a device the recording shows to be a tablet (by its description) gets
  a summary once it sent frames: its frames are the recording's
  SYN_REPORTs (less the empty ones the replay's lead replaces, plus the
  replay's own first frame), every tool the recording brings into range
  is there by its kernel name, the pressure maximum is the recording's,
  and a pen's report rate is within 2 % of frames over time by the
  summary's own rule (health_test.rate_of);
- every other device is accounted for in one line on standard error;
- a touch screen recorded with two fingers or more runs once more with
  --multi-touch: its contacts seen and the most at once are the
  recording's tracking ids.

Recordings without any description here (some pads' events) cannot be
replayed and are left out; the scenario list names what it holds.

The recordings play at four times their speed (--speed 4, up to 81 s
each otherwise): the replay shortens the waits between frames, but every
event keeps the time the recording gives it, and inkprobe's figures (the
report rate, the intervals) come from those times, not from when the
events were read. Only the session is shorter.

usage: corpus_test.py --inkprobe BUILD/inkprobe SCENARIO
       corpus_test.py --list
"""

import json
import os
import pty
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_case  # noqa: E402
from health_test import rate_of  # noqa: E402

ROOT = run_case.ROOT
CORPUS = os.path.join(ROOT, "tests", "fixtures", "corpus", "evemu-devices")
REPLAY = os.path.join(ROOT, "tools", "replay")
LEAD = 1.5
SPEED = 4

EV_SYN, EV_KEY, EV_ABS, EV_MSC = 0, 1, 3, 4
SYN_REPORT = 0
BTN_LEFT, BTN_STYLUS, BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOOL_FINGER, BTN_TOOL_LENS = \
    0x110, 0x14B, 0x140, 0x141, 0x145, 0x147
BTN_TOUCH, BTN_0 = 0x14A, 0x100
ABS_X, ABS_Y, ABS_PRESSURE = 0x00, 0x01, 0x18
MSC_SERIAL = 0
INPUT_PROP_DIRECT = 1
TOOL_NAMES = {0x140: "BTN_TOOL_PEN", 0x141: "BTN_TOOL_RUBBER", 0x142: "BTN_TOOL_BRUSH", 0x143: "BTN_TOOL_PENCIL",
              0x144: "BTN_TOOL_AIRBRUSH", 0x145: "BTN_TOOL_FINGER", 0x146: "BTN_TOOL_MOUSE",
              0x147: "BTN_TOOL_LENS"}


class Description:
    """An evemu description as its own lines say, old forms too: bitmasks
    over several B: lines of one type, A: lines without resolution."""

    def __init__(self, path):
        self.path = path
        self.name = None
        props = []
        bits = {}
        self.axes = {}
        with open(path, "rb") as f:
            for raw in f:
                line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
                fields = line.split("#", 1)[0].split()
                if line.startswith("N: ") and self.name is None:
                    self.name = line[3:]
                elif line.startswith("P:"):
                    props.extend(int(b, 16) for b in fields[1:])
                elif line.startswith("B:"):
                    bits.setdefault(int(fields[1], 16), []).extend(int(b, 16) for b in fields[2:])
                elif line.startswith("A:"):
                    self.axes[int(fields[1], 16)] = tuple(int(v, 10) for v in fields[2:])
        self.props = sum(b << (8 * i) for i, b in enumerate(props))
        self.bits = {t: sum(b << (8 * i) for i, b in enumerate(v)) for t, v in bits.items()}

    def key(self, code):
        return (self.bits.get(EV_KEY, 0) >> code) & 1 == 1

    def axis(self, code):
        return code in self.axes and (self.bits.get(EV_ABS, 0) >> code) & 1 == 1

    def kind(self):
        """The tablet kind by the documented rules, or None for a device
        that is not a tablet."""
        if not (self.axis(ABS_X) and self.axis(ABS_Y)):
            return None
        if self.key(BTN_TOOL_PEN) or (self.key(BTN_STYLUS) and self.key(BTN_TOUCH)):
            return "pen"
        direct = self.props & (1 << INPUT_PROP_DIRECT) != 0
        if self.key(BTN_TOUCH) and (direct or not self.key(BTN_TOOL_FINGER)):
            return "touch"
        if self.key(BTN_TOOL_FINGER):
            return None
        if self.key(BTN_LEFT) and not self.key(BTN_STYLUS) and not self.key(BTN_0):
            return "pointer"
        return None

    def tool_keys(self):
        return [code for code in TOOL_NAMES if self.key(code)]


def events_of(path):
    """(microseconds, type, code, value) of the E: lines; values may have
    leading zeros (decimal), times microseconds after the point."""
    events = []
    with open(path, "rb") as f:
        for raw in f:
            if not raw.startswith(b"E:"):
                continue
            fields = raw[2:].split(b"#", 1)[0].split()
            seconds, micro = fields[0].split(b".") if b"." in fields[0] else (fields[0], b"0")
            events.append((int(seconds) * 1000000 + int(micro.ljust(6, b"0")[:6]), int(fields[1], 16),
                           int(fields[2], 16), int(fields[3], 10)))
    return events


def frames_of(description, events):
    """The frames (time, [(type, code, value)]) as inkprobe reads them:
    events of codes the device does not declare left out, as the kernel
    leaves them out."""
    frames, current = [], []
    for time_us, ev_type, code, value in events:
        if ev_type == EV_SYN:
            if code == SYN_REPORT:
                frames.append((time_us, current))
                current = []
            continue
        if (description.bits.get(ev_type, 0) >> code) & 1:
            current.append((ev_type, code, value))
    return frames


class Expected:
    """What the stylus makes of the frames: a pen with tool keys is in range
    while one is held (a new serial under the same key is another tool), a
    pen without them and a pointer from their first frame, a touch screen
    while touched; a packet per frame in range, and a lift packet when a
    touching tool leaves."""

    def __init__(self, description, events):
        kind = description.kind()
        tool_keys = kind == "pen" and bool(description.tool_keys())
        tip = BTN_LEFT if kind == "pointer" else BTN_TOUCH
        played = events
        # The replay's lead replaces the lone frames before the first event.
        while played and played[0][1] == EV_SYN and played[0][2] == SYN_REPORT:
            played = played[1:]
        self.frames = sum(1 for e in played if e[1] == EV_SYN and e[2] == SYN_REPORT) + 1
        keys, absolute, serial = {}, {}, 0
        tool = None
        told = None  # (tool, serial) in range
        told_touch = False
        packets = []  # (time, visit, counted touching, pressure)
        visit = 0
        self.tools = set()
        # The replay's own first frame, empty, comes the lead before them.
        lead = [(played[0][0] - int(LEAD * 1e6), EV_SYN, SYN_REPORT, 0)] if played else []
        for time_us, frame in frames_of(description, lead + played):
            for ev_type, code, value in frame:
                if ev_type == EV_KEY:
                    keys[code] = value != 0
                    if code in TOOL_NAMES and value:
                        tool = code
                elif ev_type == EV_ABS:
                    absolute[code] = value
                elif ev_type == EV_MSC and code == MSC_SERIAL:
                    serial = value
            if tool_keys:
                held = tool if tool is not None and keys.get(tool) else \
                    next((c for c in sorted(TOOL_NAMES) if keys.get(c) and description.key(c)), None)
                now = (held, serial) if held is not None else None
            elif kind == "touch":
                now = ("touch", 0) if keys.get(BTN_TOUCH) else None
            else:
                now = ("tip", 0)
            touching = now is not None and bool(keys.get(tip))
            pressure = absolute.get(ABS_PRESSURE, 0) if description.axis(ABS_PRESSURE) else None
            another = told is not None and now is not None and (
                now[0] != told[0] or (told[1] and now[1] and now[1] != told[1]))
            if told is not None and (now is None or another):
                if told_touch:
                    packets.append((time_us, visit, kind == "touch", pressure))
                told, told_touch = None, False
            if now is not None:
                if told is None:
                    visit += 1
                    if tool_keys:
                        self.tools.add(TOOL_NAMES[now[0]])
                packets.append((time_us, visit, touching, pressure))
            told, told_touch = now, touching
        self.packets = len(packets)
        pressures = [p[3] for p in packets if p[3] is not None]
        self.pressure_max = max(pressures) if pressures else None
        self.intervals = {True: [], False: []}
        for before, after in zip(packets, packets[1:]):
            if before[1] == after[1] and before[2] == after[2] and after[0] >= before[0]:
                self.intervals[after[2]].append(after[0] - before[0])


def pair_descriptions():
    """Scenario name: (description, events or None)."""
    names = sorted(os.listdir(CORPUS))
    descriptions = [n for n in names if n.endswith((".desc", ".device"))]
    scenarios = {}

    def slug(name):
        return re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")

    for name in names:
        path = os.path.join(CORPUS, name)
        if name.endswith((".events", ".evemu")):
            with open(path, "rb") as f:
                own = any(line.startswith(b"N:") for line in f)
            if own:
                scenarios[slug(name)] = (path, None)
                continue
            owners = [d for d in descriptions if name.startswith(d.rsplit(".", 1)[0])]
            if owners:
                scenarios[slug(name)] = (os.path.join(CORPUS, max(owners, key=len)), path)
        elif name.endswith((".desc", ".device")):
            scenarios[slug(name) + "-described"] = (path, "")
    return scenarios


SCENARIOS = pair_descriptions()

ABS_MT_SLOT, ABS_MT_TRACKING_ID = 0x2F, 0x39


def contacts_of(description, events):
    """(tracking ids seen, most at once at a frame's end) of a type-B
    recording, on the events the device declares."""
    slots = description.axes[ABS_MT_SLOT][1] + 1 if description.axis(ABS_MT_SLOT) else 0
    ids, seen, most, slot = {}, set(), 0, 0
    for _, frame in frames_of(description, events):
        for ev_type, code, value in frame:
            if ev_type == EV_ABS and code == ABS_MT_SLOT:
                slot = value
            elif ev_type == EV_ABS and code == ABS_MT_TRACKING_ID and 0 <= slot < slots:
                if value == -1:
                    ids.pop(slot, None)
                else:
                    ids[slot] = value
                    seen.add((slot, value))
        most = max(most, len(ids))
    return len(seen), most


# Touch screens recorded with two fingers or more, once more with
# --multi-touch: each contact a cursor of its own.
MULTI_TOUCH = {}
for _name, (_description, _events) in list(SCENARIOS.items()):
    if _events and Description(_description).kind() == "touch" and \
            contacts_of(Description(_description), events_of(_events))[1] >= 2:
        MULTI_TOUCH[_name + "-multi-touch"] = _name
        SCENARIOS[_name + "-multi-touch"] = SCENARIOS[_name]


def run(inkprobe, description, events, args, seconds):
    """inkprobe under the replay in a pseudo-terminal: (status, stdout, stderr)."""
    master, slave = pty.openpty()
    device = description if events is None else "%s=%s" % (description, events) if events else description
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        command = [sys.executable, REPLAY, "--lead", str(LEAD), "--speed", str(SPEED), device, "--", inkprobe] + args
        process = subprocess.Popen(command, stdin=slave, stdout=out, stderr=err, start_new_session=True)
        os.close(slave)
        deadline = time.monotonic() + seconds + 60
        while process.poll() is None and time.monotonic() < deadline:
            try:
                os.read(master, 65536)  # the trace, which nobody checks here
            except OSError:
                time.sleep(0.05)
        if process.poll() is None:
            process.kill()
            process.wait()
            raise SystemExit("the replay did not end within %d s" % (seconds + 60))
        os.close(master)
        out.seek(0)
        err.seek(0)
        return process.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def main(argv):
    args = run_case.scenario_arguments(__doc__, SCENARIOS, argv)
    inkprobe = os.path.abspath(args.inkprobe)
    description_path, events_path = SCENARIOS[args.scenario]
    description = Description(description_path)
    kind = description.kind()
    problems = []
    node = "/dev/input/event0"
    expected_status = 0
    if events_path == "":
        status, stdout, stderr = run(inkprobe, description_path, "", ["--list"], 10)
        listed = [line for line in stdout.splitlines() if line.startswith("0 ")]
        if kind is not None and len(listed) != 1:
            problems.append("a %s tablet by its description; --list gave %r" % (kind, stdout))
        if kind is None and listed:
            problems.append("not a tablet by its description; --list gave %r" % listed)
    else:
        events = events_of(events_path or description_path)
        duration = (events[-1][0] - events[0][0]) / 1e6 if events else 0.0
        seconds = LEAD + duration / SPEED + 3.0
        multi_touch = args.scenario in MULTI_TOUCH
        status, stdout, stderr = run(inkprobe, description_path, events_path,
                                     (["--multi-touch"] if multi_touch else []) +
                                     ["--summary", "--json", "--seconds", "%.1f" % seconds], seconds)
        objects = []
        for line in stdout.splitlines():
            try:
                objects.append(json.loads(line))
            except ValueError:
                problems.append("not a JSON line: %r" % line)
        summaries = [o for o in objects if o.get("type") == "summary"]
        # Recordings of healthy use: whatever they show, no fault.
        for o in objects:
            if o.get("type") == "finding" and o.get("severity") == "fault":
                problems.append("a fault on a recording of healthy use: %r" % o)
        if kind is None or not events:
            if summaries:
                problems.append("a summary of a device that is not a tablet or sent nothing: %r" % summaries)
        elif multi_touch:
            seen, most = contacts_of(description, events)
            contacts = summaries[0].get("contacts") if len(summaries) == 1 else None
            if contacts is None:
                problems.append("one summary with contacts expected: %r" % summaries)
            elif (contacts["seen"], contacts["most_at_once"]) != (seen, most):
                problems.append("contacts seen %d, at most %d at once; the recording's tracking ids make %d and %d"
                                % (contacts["seen"], contacts["most_at_once"], seen, most))
        else:
            expected = Expected(description, events)
            check_summary(summaries, expected, description, problems)
        # The failure road (a run that finds no tablet fails as the default
        # tablet is asked for) ends with status 1, and only for a device
        # that is no tablet.
        errors = [o for o in objects if o.get("type") == "error"]
        if errors and kind is not None:
            problems.append("a %s tablet by its description, and the run failed: %r" % (kind, errors))
        expected_status = 1 if errors else 0
    if status != expected_status:
        problems.append("exit status %d" % status)
    if "Traceback" in stderr:
        problems.append("a traceback:\n" + stderr)
    if kind is None and not re.search(r"^inkprobe: %s \(.*\): .*not a tablet" % re.escape(node), stderr, re.M):
        problems.append("no line accounts for %s (%s) on standard error:\n%s" % (node, description.name, stderr))
    for problem in problems:
        print(problem)
    if not problems:
        print("%s: %s, as the recording says" % (args.scenario, kind or "not a tablet"))
    return 1 if problems else 0


def check_summary(summaries, expected, description, problems):
    if len(summaries) != 1:
        problems.append("one summary expected, got %d" % len(summaries))
        return
    s = summaries[0]
    if s["frames"] != expected.frames:
        problems.append("frames %d; the recording's SYN_REPORTs and the replay's first frame make %d"
                        % (s["frames"], expected.frames))
    packets = s["packets"]["hovering"] + s["packets"]["touching"]
    if packets != expected.packets:
        problems.append("%d packets; the recording's frames in range make %d" % (packets, expected.packets))
    if (s["no_packet"] is None) != (expected.packets > 0):
        problems.append("no_packet %r with %d packets expected" % (s["no_packet"], expected.packets))
    if description.kind() == "pen" and description.tool_keys():
        tools = {t["tool_name"] for t in s["tools"]}
        if tools != expected.tools:
            problems.append("tools %r; the recording brings %r into range" % (sorted(tools), sorted(expected.tools)))
    if s["pressure"]["max"] != expected.pressure_max and not (expected.pressure_max is None and
                                                               s["pressure"]["max"] in (None, 0)):
        problems.append("pressure maximum %r; the recording's %r" % (s["pressure"]["max"], expected.pressure_max))
    if description.kind() == "pen":
        for state, touching in (("hovering", False), ("touching", True)):
            want = rate_of(expected.intervals[touching])[0] if expected.intervals[touching] else None
            got = s["report_rate_hz"][state]
            if want is None or got is None:
                if (want is None) != (got is None) and expected.intervals[touching]:
                    problems.append("report rate %s %r; the recording's %r" % (state, got, want))
                continue
            if abs(got - want) > 0.02 * want:
                problems.append("report rate %s %.2f Hz; frames over time make %.2f Hz" % (state, got, want))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
