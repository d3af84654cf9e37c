"""Checks of whole live runs, named by the "check" field of a case.

Each takes the case, the run's result (run_case.Result) and a context, and
returns a list of problems (empty when the run is right). What the trace
should show is worked out here from the recordings themselves, by the rules
of the real-time stylus (a model of its own, not inkprobe's code):

- A touch device (BTN_TOUCH) is a touch screen with INPUT_PROP_DIRECT,
  without BTN_TOOL_FINGER, or where udev calls it one.
- A frame ends at SYN_REPORT. A pen with tool keys is in range while one is
  held (the eraser, BTN_TOOL_RUBBER, inverted); a pen without them and a
  mouse are in range from their first frame; a touch screen while touched.
- Per frame: StylusInRange, StylusButtonDown, then StylusDown (tip went
  down) or StylusUp (tip went up) or a packet line ("D " touching, "- "
  hovering), then StylusButtonUp, then StylusOutOfRange.
- Packet values: X and Y in 0.01 mm (llround((v - min) * 100 / r), or v -
  min without resolution), PACKET_STATUS bits 1 touching, 2 inverted,
  8 barrel button, TIMER_TICK ms (only checked to never go back), the rest
  the device's own values.
"""

import math
import os
import re
import select
import subprocess
import tempfile
import time

import run_case

EV_SYN, EV_KEY, EV_ABS, EV_MSC = 0, 1, 3, 4
SYN_REPORT = 0
BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_0 = 0x110, 0x111, 0x112, 0x100
BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOOL_FINGER, BTN_TOOL_LENS = 0x140, 0x141, 0x145, 0x147
BTN_TOUCH, BTN_STYLUS, BTN_STYLUS2, BTN_STYLUS3 = 0x14A, 0x14B, 0x14C, 0x149
ABS_X, ABS_Y, ABS_Z, ABS_WHEEL, ABS_PRESSURE, ABS_DISTANCE = 0x00, 0x01, 0x02, 0x08, 0x18, 0x19
ABS_TILT_X, ABS_TILT_Y = 0x1A, 0x1B
ABS_MT_SLOT, ABS_MT_TOUCH_MAJOR, ABS_MT_TOUCH_MINOR, ABS_MT_TRACKING_ID = 0x2F, 0x30, 0x31, 0x39
MSC_SERIAL = 0
INPUT_PROP_DIRECT = 1
PEN, TOUCH, MOUSE = "pen", "touch", "mouse"

# The session's desired properties that a tablet here can support, in the
# desired order, with where their values come from; X and Y lead anyway.
DESIRED = [
    ("Z", (EV_ABS, ABS_DISTANCE), None),
    ("PACKET_STATUS", "status", None),
    ("TIMER_TICK", "tick", None),
    ("SERIAL_NUMBER", (EV_MSC, MSC_SERIAL), None),
    ("NORMAL_PRESSURE", (EV_ABS, ABS_PRESSURE), None),
    ("TANGENT_PRESSURE", (EV_ABS, ABS_WHEEL), PEN),
    ("X_TILT_ORIENTATION", (EV_ABS, ABS_TILT_X), None),
    ("Y_TILT_ORIENTATION", (EV_ABS, ABS_TILT_Y), None),
    ("TWIST_ORIENTATION", (EV_ABS, ABS_Z), PEN),
    ("WIDTH", (EV_ABS, ABS_MT_TOUCH_MAJOR), TOUCH),
    ("HEIGHT", (EV_ABS, ABS_MT_TOUCH_MINOR), TOUCH),
]


class Device:
    """What an evemu description says about a device."""

    def __init__(self, path, udev=None):
        """`udev`: the node's udev properties that differ from udev's own
        classification, as a case gives them."""
        udev = udev or {}
        self.axes = {}  # code: (minimum, maximum, resolution)
        bitmaps = {}  # type: bytes, which continue over several B: lines
        self.props = set()
        with open(path, "rb") as f:
            for line in f.read().decode("utf-8", "replace").splitlines():
                if line.startswith("A: "):
                    fields = line[3:].split()
                    # Older evemu versions wrote no resolution.
                    resolution = int(fields[5]) if len(fields) > 5 else 0
                    self.axes[int(fields[0], 16)] = (int(fields[1]), int(fields[2]), resolution)
                elif line.startswith("B: "):
                    values = [int(v, 16) for v in line[3:].split()]
                    bitmaps.setdefault(values[0], []).extend(values[1:])
                elif line.startswith("P: "):
                    for i, byte in enumerate(int(v, 16) for v in line[3:].split()):
                        self.props |= {i * 8 + bit for bit in range(8) if byte >> bit & 1}
        self.codes = {t: {i * 8 + bit for i, byte in enumerate(b) for bit in range(8) if byte >> bit & 1}
                      for t, b in bitmaps.items()}
        self.keys = self.codes.get(EV_KEY, set())
        if ABS_X not in self.axes or ABS_Y not in self.axes:
            raise ValueError("%s is no tablet" % path)
        if BTN_TOOL_PEN in self.keys or (BTN_STYLUS in self.keys and BTN_TOUCH in self.keys):
            self.kind = PEN
        elif BTN_TOUCH in self.keys and (INPUT_PROP_DIRECT in self.props or BTN_TOOL_FINGER not in self.keys
                                         or udev.get("ID_INPUT_TOUCHSCREEN") == "1"):
            self.kind = TOUCH  # older touch screen drivers set no INPUT_PROP_DIRECT
        elif BTN_LEFT in self.keys and BTN_STYLUS not in self.keys and BTN_0 not in self.keys:
            self.kind = MOUSE
        else:
            raise ValueError("%s is no tablet" % path)
        self.tool_keys = self.kind == PEN and any(BTN_TOOL_PEN <= k <= BTN_TOOL_LENS for k in self.keys)

    def layout(self):
        """The packet's values in order: (name, source)."""
        result = [("X", (EV_ABS, ABS_X)), ("Y", (EV_ABS, ABS_Y))]
        for name, source, only in DESIRED:
            if only is not None and only != self.kind:
                continue
            if isinstance(source, tuple):
                kind, code = source
                if kind == EV_ABS and code not in self.axes:
                    continue
                if kind == EV_MSC and code not in self.codes.get(EV_MSC, set()):
                    continue
            result.append((name, source))
        return result

    def ink(self, code, value):
        minimum, _, resolution = self.axes[code]
        if resolution <= 0:
            return value - minimum
        exact = (value - minimum) * 100.0 / resolution
        return int(math.floor(exact + 0.5)) if exact >= 0 else -int(math.floor(-exact + 0.5))


def recording_frames(path):
    """The events of an evemu recording, frame by frame."""
    frames, frame = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("E:"):
                continue
            _, ev_type, code, value = line[2:].split()
            event = (int(ev_type, 16), int(code, 16), int(value, 0))
            if event[:2] == (EV_SYN, SYN_REPORT):
                frames.append(frame)
                frame = []
            else:
                frame.append(event)
    return frames


def centimetres(x_ink, y_ink, named):
    if not named:
        return "   n/a    n/a cm  "
    return "%6.3f %6.3f cm  " % (x_ink / 1000.0, y_ink / 1000.0)


def expected_trace(device, frames, named):
    """The trace lines the frames should give, TIMER_TICK shown as {tick}."""
    values = {}
    keys = set()
    slots, slot = {}, 0
    primary = 0
    in_range = touching = False
    inverted = barrel = False
    lines = []
    layout = device.layout()

    def packet(touch, inv, held):
        shown = []
        for name, source in layout:
            if name == "X":
                v = device.ink(ABS_X, values.get((EV_ABS, ABS_X), 0))
            elif name == "Y":
                v = device.ink(ABS_Y, values.get((EV_ABS, ABS_Y), 0))
            elif source == "status":
                v = (1 if touch else 0) | (2 if inv else 0) | (8 if held else 0)
            elif source == "tick":
                v = None
            elif source[1] >= ABS_MT_TOUCH_MAJOR and source[0] == EV_ABS:
                v = slots.get(primary, {}).get(source[1], 0)
            else:
                v = values.get(source, 0)
            shown.append((name, v))
        x = shown[0][1]
        y = shown[1][1]
        text = centimetres(x, y, named)
        for name, v in shown:
            field = "{tick:5d}" if v is None else "%5d" % v
            text += (name + ":" if named else "") + field + " "
        return text

    for frame in frames:
        for ev_type, code, value in frame:
            if ev_type == EV_KEY:
                (keys.add if value else keys.discard)(code)
            elif ev_type == EV_ABS and code == ABS_MT_SLOT:
                slot = value
            elif ev_type == EV_ABS and code > ABS_MT_SLOT:
                slots.setdefault(slot, {})[code] = value
                values[(ev_type, code)] = value
            elif ev_type in (EV_ABS, EV_MSC):
                values[(ev_type, code)] = value
        active = sorted(s for s, v in slots.items() if v.get(ABS_MT_TRACKING_ID, -1) != -1)
        if active:
            primary = active[0]

        if device.kind == PEN and device.tool_keys:
            now_in = any(BTN_TOOL_PEN <= k <= BTN_TOOL_LENS for k in keys)
            now_inverted = BTN_TOOL_RUBBER in keys
        elif device.kind == TOUCH:
            now_in, now_inverted = BTN_TOUCH in keys, False
        else:
            now_in, now_inverted = True, False
        tip = BTN_LEFT if device.kind == MOUSE else BTN_TOUCH
        button = BTN_RIGHT if device.kind == MOUSE else BTN_STYLUS
        now_touching = now_in and tip in keys
        now_barrel = now_in and button in keys

        if in_range and not now_in:
            if touching:
                lines.append("MyPlugin::StylusUp")
            if barrel:
                lines.append("MyPlugin::StylusButtonUp")
            lines.append("MyPlugin::StylusOutOfRange")
        elif now_in:
            if not in_range:
                lines.append("MyPlugin::StylusInRange")
            if now_barrel and not (in_range and barrel):
                lines.append("MyPlugin::StylusButtonDown")
            was_touching = in_range and touching
            if now_touching and not was_touching:
                lines.append("MyPlugin::StylusDown")
            elif was_touching and not now_touching:
                lines.append("MyPlugin::StylusUp")
            else:
                status_barrel = now_barrel and device.kind != MOUSE
                lines.append(("D " if now_touching else "- ") + packet(now_touching, now_inverted, status_barrel))
            if in_range and barrel and not now_barrel:
                lines.append("MyPlugin::StylusButtonUp")
        in_range, touching, inverted, barrel = now_in, now_touching, now_inverted, now_barrel
    return lines


TRACE = re.compile(r"^(MyPlugin::Stylus\w+|MyPlugin::TabletRemoved|[-D] .*)$")


def split_output(text):
    """(trace lines, every other line) of a run's terminal output."""
    trace, rest = [], []
    for line in text.split("\n"):
        (trace if TRACE.match(line) else rest).append(line)
    return trace, "\n".join(rest)


def compare_trace(expected, actual, named, layout):
    """Problems with the actual trace lines against the expected ones."""
    problems = []
    tick_index = [name for name, _ in layout].index("TIMER_TICK")
    last_tick = 0
    for i in range(max(len(expected), len(actual))):
        want = expected[i] if i < len(expected) else "(nothing)"
        got = actual[i] if i < len(actual) else "(nothing)"
        if "{tick" in want and got[:2] == want[:2]:
            values = got[2 + len("   n/a    n/a cm  "):]
            fields = re.findall(r"(?:[A-Z_]+:)?\s*(-?\d+) ", values)
            if len(fields) == len(layout):
                tick = int(fields[tick_index])
                if tick < last_tick:
                    problems.append("line %d: TIMER_TICK went back from %d to %d" % (i + 1, last_tick, tick))
                last_tick = tick
                want = want.format(tick=tick)
        if want != got:
            problems.append("trace line %d:\n  expected %r\n  actual   %r" % (i + 1, want, got))
            if len(problems) > 8:
                problems.append("...")
                break
    return problems


def stroke_summary(lines):
    """The run of kinds: in, air, down, pkt, bdown, bup, up, out."""
    kinds = []
    for line in lines:
        kind = {"MyPlugin::StylusInRange": "in", "MyPlugin::StylusOutOfRange": "out",
                "MyPlugin::StylusDown": "down", "MyPlugin::StylusUp": "up",
                "MyPlugin::StylusButtonDown": "bdown", "MyPlugin::StylusButtonUp": "bup"}.get(line)
        if kind is None:
            kind = "pkt" if line.startswith("D ") else "air"
        if not kinds or kinds[-1] != kind:
            kinds.append(kind)
    return kinds


def trace_problems(case, result, context, frames):
    args = case["check_args"]
    device = Device(os.path.join(context.fixtures, args["description"]), args.get("udev"))
    named = args.get("named", True)
    expected = expected_trace(device, frames, named)
    trace, rest = split_output(result.terminal)
    problems = []
    if "summary" in args and stroke_summary(expected) != args["summary"]:
        problems.append("the recording gives %s, not %s" % (stroke_summary(expected), args["summary"]))
    problems += compare_trace(expected, trace, named, device.layout())
    if "expected" in args:
        with open(os.path.join(run_case.HERE, "expected", args["expected"]), encoding="utf-8") as f:
            if not run_case.compare("output without the trace", f.read(), rest):
                problems.append("the output around the trace differs (diff above)")
    return problems


def recorded_trace(case, result, context):
    """Every frame of the recording in the trace, in order, with its values."""
    args = case["check_args"]
    return trace_problems(case, result, context, recording_frames(os.path.join(context.fixtures, args["events"])))


def parse_evtest(text):
    """evtest's frames, from its output."""
    frames, frame = [], []
    pattern = re.compile(r"^Event: time [\d.]+, type (\d+) \(\w+\), code (\d+) \(\w+\), value (-?\d+)$")
    for line in text.splitlines():
        if "-------------- SYN_REPORT ------------" in line:
            frames.append(frame)
            frame = []
            continue
        match = pattern.match(line.strip())
        if match:
            frame.append(tuple(int(g) for g in match.groups()))
    return frames


def evtest_agrees(case, result, context):
    """evtest, reading the same recording under umockdev, sees frames that
    the trace accounts for one by one, with the same values."""
    args = case["check_args"]
    wanted = len(recording_frames(os.path.join(context.fixtures, args["events"])))
    node = "/dev/input/event%d" % case["devices"][0]["event"]
    with tempfile.TemporaryDirectory(prefix="inkprobe-evtest-") as workdir:
        options = context.convert_devices(case, workdir)
        master, slave = run_case.make_terminal()
        process = subprocess.Popen(["umockdev-run"] + options + ["--", "evtest", node], stdin=slave, stdout=slave,
                                   stderr=slave, env=dict(os.environ, LC_ALL="C.UTF-8"))
        os.close(slave)
        output = bytearray()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and output.count(b"SYN_REPORT") < wanted:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    output += os.read(master, 65536)
                except OSError:
                    break
        process.kill()
        process.wait()
        os.close(master)
    frames = parse_evtest(output.decode("utf-8", "replace"))
    if len(frames) != wanted:
        return ["evtest showed %d frames of the recording's %d" % (len(frames), wanted)]
    return trace_problems(case, result, context, frames)


def window_pixels(case, result, context):
    """The window on the X screen: gray, with the stroke's circles where its
    packets lie; hover circles green, touching ones black and wider where
    the pressure is higher."""
    args = case["check_args"]
    if result.screenshot is None:
        return ["no screenshot was taken"]
    width, height, pixels = result.screenshot
    origin_x, origin_y, dpi = 100, 100, args.get("dpi", 96)

    def pixel(x, y):
        if not (0 <= x < width and 0 <= y < height):
            return (0, 0, 0)
        i = (y * width + x) * 3
        return tuple(pixels[i:i + 3])

    def near(x, y, radius, test):
        span = range(-radius, radius + 1)
        return any(test(pixel(x + dx, y + dy)) for dx in span for dy in span)

    def green(p):
        return p[1] > p[0] + 30 and p[1] > p[2] + 30

    def dark(p):
        return max(p) < 100

    problems = []
    # Far from the stroke, inside the window: the background.
    for x, y in ((origin_x + 900, origin_y + 20), (origin_x + 20, origin_y + 450), (origin_x + 500, origin_y + 440)):
        if pixel(x, y) != (128, 128, 128):
            problems.append("background at (%d, %d) is %s, not gray" % (x, y, pixel(x, y)))

    device = Device(os.path.join(context.fixtures, args["description"]))
    trace, _ = split_output(result.terminal)
    hover, touching = [], []
    for line in trace:
        if line[:2] not in ("- ", "D "):
            continue
        fields = dict(re.findall(r"([A-Z_]+):\s*(-?\d+) ", line))
        x = int(int(fields["X"]) * dpi / 2540.0) + origin_x
        y = int(int(fields["Y"]) * dpi / 2540.0) + origin_y
        (hover if line.startswith("- ") else touching).append((x, y, int(fields.get("NORMAL_PRESSURE", 0))))
    if not hover or not touching:
        return problems + ["the trace has %d hover and %d touching packets" % (len(hover), len(touching))]
    for x, y, _ in hover:
        if not near(x, y, 3, green):
            problems.append("no green circle around (%d, %d)" % (x, y))
    for x, y, _ in touching:
        if not near(x, y, 4, dark):
            problems.append("no black circle around (%d, %d)" % (x, y))

    # The stroke is thicker where it is pressed harder: count the dark
    # pixels in the packet's column around it.
    def thickness(x, y):
        return sum(1 for dy in range(-7, 8) if dark(pixel(x, y + dy)))

    maximum = device.axes[ABS_PRESSURE][1]
    light = [thickness(x, y) for x, y, p in touching if p < maximum * 0.15]
    heavy = [thickness(x, y) for x, y, p in touching if p > maximum * 0.85]
    if not light or not heavy:
        problems.append("the stroke needs light and heavy packets")
    elif sum(heavy) / len(heavy) < sum(light) / len(light) + 1.5:
        problems.append("heavy packets draw %.1f dark pixels across, light ones %.1f"
                        % (sum(heavy) / len(heavy), sum(light) / len(light)))
    return problems[:12]


def device_text_escaped(case, result, context):
    """Device text that libevdev quotes in its complaints reaches the
    terminal escaped, in inkprobe's own lines, each kind of complaint once;
    so does each kind of fault the stylus thread finds in the events."""
    args = case["check_args"]
    output = result.terminal + (result.stderr or "")
    problems = ["the output holds %r raw" % raw for raw in ("\x1b", "\x07", "\u202e") if raw in output]
    lines = [line for line in output.split("\n") if "libevdev" in line]
    prefix = args["prefix"]
    problems += ["not inkprobe's own line: %r" % line for line in lines if not line.startswith(prefix)]
    for kind in args["kinds"]:
        count = sum(1 for line in lines if kind in line)
        if count != 1:
            problems.append("%d lines tell of %r, not 1" % (count, kind))
    # What the stylus thread finds wrong in the events, in its own lines.
    for kind in args.get("event_kinds", []):
        count = sum(1 for line in output.split("\n") if line.startswith(args["event_prefix"]) and kind in line)
        if count != 1:
            problems.append("%d lines tell of %r, not 1" % (count, kind))
    return problems


def quit_mid_stroke(case, result, context):
    """A quit key pressed while the pen draws: the trace so far is whole
    lines, each the recording's next one, and "closing..." stands on a line
    of its own (before, it could land inside a packet line)."""
    args = case["check_args"]
    device = Device(os.path.join(context.fixtures, args["description"]))
    expected = expected_trace(device, recording_frames(os.path.join(context.fixtures, args["events"])), True)
    banner = "TO QUIT\n"
    at = result.terminal.find(banner)
    if at < 0:
        return ["no banner in the output"]
    trace, rest = split_output(result.terminal[at + len(banner):])
    problems = []
    if not any(line.startswith("D ") for line in trace):
        problems.append("the quit came before the pen touched")
    if len(trace) >= len(expected):
        problems.append("the quit came after the stroke")
    problems += compare_trace(expected[:len(trace)], trace, True, device.layout())
    # Frames read but not traced by the quit are reported on standard error,
    # and so are reads that umockdev's replay cut inside an event when it
    # ran 4 KB ahead of a loaded machine (the trace above is still checked).
    others = [line for line in rest.split("\n")
              if line and not re.match(r"^inkprobe: .* (not traced|a read ended inside an event)", line)]
    if others != ["closing...", "MyPlugin::RealTimeStylusDisabled", "WM_DESTROY"]:
        problems.append("around the trace: %r" % others)
    return problems


def tablet_identities(case, result, context):
    """--list --json: the schema line, then one tablet object per device,
    each passing the JSON Schema, whose identity is what the case's
    description and its testbed's udev properties say."""
    import json
    import json_schema

    problems = []
    objects = []
    for line in result.terminal.splitlines():
        try:
            objects.append(json.loads(line))
        except ValueError as e:
            problems.append("no JSON (%s): %r" % (e, line))
    problems += json_schema.problems(json_schema.validator(), objects)
    types = [o.get("type") for o in objects]
    devices = case.get("devices", [])
    if types != ["schema"] + ["tablet"] * len(devices):
        return problems + ["objects %r; the schema and %d tablets expected" % (types, len(devices))]
    with tempfile.TemporaryDirectory(prefix="inkprobe-identity-") as workdir:
        context.convert_devices(case, workdir)
        for index, (device, tablet) in enumerate(zip(devices, objects[1:])):
            with open(os.path.join(context.fixtures, device["description"]), encoding="utf-8",
                      errors="surrogateescape") as f:
                ids = [int(v, 16) for v in re.search(r"^I: (\S+) (\S+) (\S+) (\S+)", f.read(), re.M).groups()]
            # udev's input properties, as the testbed gives the event node.
            with open(os.path.join(workdir, "device%d.umockdev" % index), encoding="utf-8") as f:
                node_part = f.read().split("\n\n")[1]
            udev = dict(re.findall(r"^E: (ID_INPUT[A-Z_]*)=(.*)$", node_part, re.M))
            expected = {"node": "/dev/input/event%d" % device["event"],
                        "id": dict(zip(("bus", "vendor", "product", "version"), ids)),
                        "phys": device.get("phys"), "uniq": device.get("uniq"), "driver": device.get("driver"),
                        "udev": udev}
            shown = {key: tablet.get(key) for key in expected}
            if shown != expected:
                problems.append("tablet %d: %r; the description and testbed say %r" % (index, shown, expected))
    return problems
