#!/usr/bin/env python3
"""--picture end to end, under umockdev in a pseudo-terminal.

Each scenario generates its recording (as health_test.py does), runs
inkprobe with --picture, and reads the picture back: the PNG's pixels
through ImageMagick, the SVG as XML. The panels are found by their frame, a
grey of their own one pixel outside each plot; the active area's plot is
the leftmost, the others are pressure, report intervals and tilt from the
top. Expected places come from the recording: a packet's X and Y (0.01 mm
from the axis' minimum) across the area's plot, its time since the first
packet across the time axis, its pressure against the dashed line of the
advertised maximum.

usage: picture_test.py --inkprobe BUILD/inkprobe SCENARIO
       picture_test.py --list
"""

import math
import os
import re
import stat
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import health_test  # noqa: E402
import run_case  # noqa: E402
from health_test import (ABS_PRESSURE, ABS_X, ABS_Y, BTN_TOOL_RUBBER, PEN_DEVICE, TOUCH_DEVICE, Expected,  # noqa: E402
                         Recording, even, pen_stroke, ramp)

FRAME = (96, 96, 96)
WHITE = (255, 255, 255)


# ---- reading the pictures ------------------------------------------------

class Png:
    """A PNG's pixels as RGB, decoded by ImageMagick's convert (which the
    window's screenshots use too)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            head = f.read(24)
        if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
            raise ValueError("%s is no PNG" % path)
        self.width, self.height = struct.unpack(">II", head[16:24])
        rgb = subprocess.run(["convert", "png:" + path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        if rgb.returncode != 0 or len(rgb.stdout) != self.width * self.height * 3:
            raise ValueError("convert could not read %s: %s" % (path, rgb.stderr.decode(errors="replace")))
        self.data = rgb.stdout

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return WHITE
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def near(self, x, y, radius, test):
        return any(test(self.pixel(int(round(x)) + dx, int(round(y)) + dy))
                   for dx in range(-radius, radius + 1) for dy in range(-radius, radius + 1))

    def plots(self):
        """The plots inside the frames: (left, top, width, height), the
        active area's first, the others from the top."""
        runs = []  # vertical runs of the frame's grey: (x, first row, last row)
        stride = self.width * 3
        for x in range(self.width):
            channels = [self.data[x * 3 + k::stride] for k in range(3)]
            for m in re.finditer(b"%c{40,}" % FRAME[0], channels[0]):
                if channels[1][m.start():m.end()] == channels[2][m.start():m.end()] == channels[0][m.start():m.end()]:
                    runs.append((x, m.start(), m.end() - 1))
        boxes = []
        for left, top, bottom in runs:
            # The right side: the next run of about the same rows joined by
            # the top side. Its last pixel may be left out.
            for right, other_top, other_bottom in runs:
                if right > left + 40 and abs(other_top - top) <= 1 and abs(other_bottom - bottom) <= 1 and \
                        all(self.pixel(x, top) == FRAME for x in range(left, right + 1)):
                    boxes.append((left + 1, top + 1, right - left - 2, bottom - top - 2))
                    break
        boxes.sort()
        return boxes[:1] + sorted(boxes[1:], key=lambda b: b[1])


def dark(p):
    return max(p) < 100


def green(p):
    return p[1] > p[0] + 40 and p[1] > p[2] + 40


def eraser(p):
    return p[0] > p[1] + 60 and p[2] > p[1] + 60


def bluish(p):
    return p[2] > p[0] + 60 and p[2] > p[1] + 40


def reddish(p):
    return p[0] > p[1] + 100 and p[0] > p[2] + 100


class Area:
    """The active area's plot: a packet's X and Y in 0.01 mm onto pixels."""

    def __init__(self, box, device):
        self.left, self.top, self.width, self.height = box
        self.x_span = device.ink(ABS_X, device.axes[ABS_X][1])
        self.y_span = device.ink(ABS_Y, device.axes[ABS_Y][1])

    def at(self, packet):
        return (self.left + packet.values["X"] * self.width / self.x_span,
                self.top + packet.values["Y"] * self.height / self.y_span)


SVG = "{http://www.w3.org/2000/svg}"
RGB = re.compile(r"stroke:rgb\(([\d.]+)%,([\d.]+)%,([\d.]+)%\)")
NUMBER = r"(-?[\d.]+)"


class Svg:
    """The stroked paths of an SVG outside its glyph definitions."""

    def __init__(self, path):
        root = ElementTree.parse(path).getroot()
        self.width = float(root.get("width").rstrip("px"))
        self.paths = []
        defs = {id(e) for d in root.iter(SVG + "defs") for e in d.iter()}
        for element in root.iter(SVG + "path"):
            style = element.get("style", "")
            match = RGB.search(style)
            if id(element) in defs or not match:
                continue
            colour = tuple(int(round(float(v) * 2.55)) for v in match.groups())
            opacity = re.search(r"stroke-opacity:([\d.]+)", style)
            self.paths.append((colour, float(opacity.group(1)) if opacity else 1.0, element.get("d")))

    def area(self):
        """The leftmost frame's plot."""
        boxes = []
        for colour, _, d in self.paths:
            if colour == FRAME:
                x0, y0, x1 = (float(v) for v in re.match(r"M %s %s L %s" % (NUMBER, NUMBER, NUMBER), d).groups())
                y1 = float(re.search(r"M [\d.]+ [\d.]+ L [\d.]+ %s" % NUMBER, d[d.index("M", 1):]).group(1))
                boxes.append((x0 + 0.5, y0 + 0.5, x1 - x0 - 2, y1 - y0 - 2))
        return min(boxes)

    def circles(self, colour):
        """Centres and radii of the circles stroked in `colour`: each a
        subpath from its rightmost point round through its leftmost."""
        found = []
        for c, _, d in self.paths:
            if c != colour:
                continue
            for m in re.finditer(r"M %s %s C %s %s %s %s %s %s" % ((NUMBER,) * 8), d):
                x0, y0, x1 = float(m.group(1)), float(m.group(2)), float(m.group(7))
                found.append(((x0 + x1) / 2, y0, (x0 - x1) / 2))
        return found

    def lines(self, colour, opacity):
        """Polylines (lists of points) stroked in `colour` at `opacity`."""
        found = []
        for c, o, d in self.paths:
            if c == colour and abs(o - opacity) < 0.01 and "C" not in d:
                for part in re.findall(r"M [^M]*", d):
                    found.append([(float(a), float(b)) for a, b in re.findall(r"%s %s" % (NUMBER, NUMBER), part)])
        return found


# ---- checks --------------------------------------------------------------

def check_strokes(png, device, expected, problems, eraser_tool=False):
    """Each packet where the window would draw it, in its colour; white
    where no packet came near."""
    boxes = png.plots()
    if len(boxes) < 3:
        problems.append("found %d plots, not the area and the time panels: %r" % (len(boxes), boxes))
        return None
    area = Area(boxes[0], device)
    touching_test = eraser if eraser_tool else dark
    missing = []
    places = []
    for p in expected.packets:
        x, y = area.at(p)
        places.append((x, y))
        if p.kind == "hovering" and not png.near(x, y, 3, green):
            missing.append("no green circle at (%.1f, %.1f) for %r" % (x, y, p.values))
        if p.kind == "touching" and not png.near(x, y, 4, touching_test):
            missing.append("no %s circle at (%.1f, %.1f) for %r" % ("eraser" if eraser_tool else "black", x, y,
                                                                     p.values))
        if p.kind == "touching" and eraser_tool and png.near(x, y, 4, lambda c: max(c) < 40):
            missing.append("the eraser drew black at (%.1f, %.1f)" % (x, y))
    problems.extend(missing[:6])
    problems.extend(unexplained(png, area, device, expected)[:6])
    # Far from every packet the area is bare.
    left, top, width, height = boxes[0]
    stray = []
    for gx in range(left + 3, left + width - 3, 17):
        for gy in range(top + 3, top + height - 3, 17):
            if all((gx - x) ** 2 + (gy - y) ** 2 > 100 for x, y in places) and png.pixel(gx, gy) != WHITE:
                stray.append((gx, gy, png.pixel(gx, gy)))
    if stray:
        problems.append("marks where no packet came: %r" % stray[:6])
    return boxes


def unexplained(png, area, device, expected):
    """Ink near the packets that no packet explains: each pixel of some ink
    lies on a circle the window would draw (a little wider, for the
    antialiasing and for packets merged into one circle) or on the hover
    path between two hover packets."""
    maximum = device.axes[ABS_PRESSURE][1] if device.has(ABS_PRESSURE) else 0
    circles, segments = [], []
    previous = None
    for p in expected.packets:
        x, y = area.at(p)
        if p.kind == "hovering":
            circles.append((x, y, 2.0))
            if previous is not None and previous[2] == p.visit:
                segments.append((previous[0], previous[1], x, y))
            previous = (x, y, p.visit)
            continue
        previous = None
        if p.kind == "touching":
            circles.append((x, y, 1 + 2 * p.pressure / maximum if maximum > 0 and p.pressure is not None else 1.0))
    if not circles:
        return []

    def near_segment(px, py, x0, y0, x1, y1):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy or 1.0)))
        return (px - x0 - t * dx) ** 2 + (py - y0 - t * dy) ** 2 <= 1.5 ** 2

    found = []
    left = int(min(c[0] for c in circles)) - 12
    right = int(max(c[0] for c in circles)) + 12
    top = int(min(c[1] for c in circles)) - 12
    bottom = int(max(c[1] for c in circles)) + 12
    for py in range(max(top, area.top), min(bottom, area.top + area.height)):
        for px in range(max(left, area.left), min(right, area.left + area.width)):
            if min(png.pixel(px, py)) >= 200:  # the faint edge of antialiasing aside
                continue
            if any((px - x) ** 2 + (py - y) ** 2 <= (r + 2.0) ** 2 for x, y, r in circles):
                continue
            if not any(near_segment(px, py, *seg) for seg in segments):
                found.append("ink at (%d, %d) that no packet explains: %r" % (px, py, png.pixel(px, py)))
    return found


def red_line(png, box):
    """The row of the dashed advertised maximum: the most red pixels."""
    left, top, width, height = box
    counts = [(sum(1 for x in range(left, left + width) if reddish(png.pixel(x, y))), y)
              for y in range(top, top + height)]
    best = max(counts)
    return best[1] if best[0] > width // 3 else None


def check_pressure_peak(png, boxes, device, expected, problems):
    """The curve's highest point lies at the time and height of the
    recording's highest pressure."""
    left, top, width, height = boxes[1]
    curve = [(y, x) for y in range(top, top + height) for x in range(left, left + width + 1)
             if bluish(png.pixel(x, y))]
    contact = [p for p in expected.packets if p.kind in ("down", "touching", "up")]
    if not curve or not contact:
        problems.append("no pressure curve (%d curve pixels, %d contact packets)" % (len(curve), len(contact)))
        return
    peak = max(contact, key=lambda p: p.pressure)
    first, last = expected.packets[0].time_us, expected.packets[-1].time_us
    want_x = left + (peak.time_us - first) * width / (last - first)
    line = red_line(png, boxes[1])
    if line is None:
        problems.append("no dashed line of the advertised maximum in the pressure panel")
        return
    bottom = top + height
    want_y = bottom - peak.pressure * (bottom - line - 0.5) / device.axes[ABS_PRESSURE][1]
    top_y = curve[0][0]
    xs = [x for y, x in curve if y == top_y]
    got_x = sum(xs) / len(xs)
    if abs(got_x - want_x) > 3 or abs(top_y - want_y) > 2.5:
        problems.append("the pressure curve peaks at (%.1f, %d); the recording's %d at %.3f s puts it at "
                        "(%.1f, %.1f)" % (got_x, top_y, peak.pressure, (peak.time_us - first) / 1e6, want_x, want_y))


def check_no_curve(png, box, problems):
    left, top, width, height = box
    if any(bluish(png.pixel(x, y)) for y in range(top, top + height) for x in range(left, left + width)):
        problems.append("a pressure curve without any contact")


def check_svg(path, device, expected, problems):
    svg = Svg(path)
    area = Area(svg.area(), device)
    black = svg.circles((0, 0, 0))
    greens = svg.circles((0, 128, 0))
    paths = svg.lines((0, 128, 0), 0.45)

    def close(points, x, y, reach=1.5):
        return any(abs(px - x) <= reach and abs(py - y) <= reach for px, py, *_ in points)

    for kind, circles in (("touching", black), ("hovering", greens)):
        wanted = [area.at(p) for p in expected.packets if p.kind == kind]
        lost = [w for w in wanted if not close(circles, *w)]
        if not wanted or lost:
            problems.append("%d %s packets, %d without their circle in the SVG: %r" % (len(wanted), kind, len(lost),
                                                                                     lost[:4]))
    # The hover path: a thin line through the hover packets of each visit.
    vertices = [v for line in paths for v in line]
    hover = [area.at(p) for p in expected.packets if p.kind == "hovering"]
    if not paths or any(not close(vertices, x, y) for x, y in hover):
        problems.append("the hover path does not pass through the hover packets (%d lines)" % len(paths))
    # Circles sized as the window's, 1 + 2 * pressure / maximum: the
    # largest of the packets that fell on the circle's pixel.
    maximum = device.axes[ABS_PRESSURE][1]
    touching = [(area.at(p), 1 + 2 * p.pressure / maximum) for p in expected.packets if p.kind == "touching"]
    for cx, cy, r in black:
        sizes = [size for (x, y), size in touching if abs(cx - x) <= 1.5 and abs(cy - y) <= 1.5]
        if sizes and not any(abs(r - size) < 0.01 for size in sizes):
            problems.append("a circle of radius %.3f at (%.1f, %.1f); the packets there give %r" % (r, cx, cy, sizes))
            break


# ---- running -------------------------------------------------------------

class Run:
    def __init__(self, inkprobe, workdir):
        self.inkprobe, self.workdir = inkprobe, workdir

    def __call__(self, tablets, args, wrap=None, xvfb=False, seconds=None):
        """inkprobe on the tablets [(device, recording or None)] with `args`;
        the session ends by itself after the last recording."""
        devices = []
        end = 0.0
        for number, (device, recording) in enumerate(tablets):
            description = os.path.join(self.workdir, "device%d.evemu" % number)
            with open(description, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(device.text)
            entry = {"description": description, "event": number}
            if recording is not None:
                events = os.path.join(self.workdir, "events%d.evemu" % number)
                with open(events, "w") as f:
                    f.write(recording.evemu())
                entry["events"] = events
                end = max(end, recording.frames[-1][0] / 1e6)
            devices.append(entry)
        if seconds is None:
            seconds = run_case.DEFAULT_LEAD + end + 2.5
        case = {"devices": devices, "args": ["--seconds", "%.1f" % seconds] + args, "stderr": "separate",
                "timeout": 40, "xvfb": xvfb}
        converter = os.path.join(run_case.ROOT, "tools", "evemu-to-umockdev")
        with tempfile.TemporaryDirectory(prefix="inkprobe-picture-") as scratch:
            options = run_case.convert_devices(case, converter, health_test.FIXTURES, scratch)
            command = ["umockdev-run"] + options + ["--", self.inkprobe] + case["args"]
            xserver = run_case.Xvfb() if xvfb else None
            try:
                return run_case.run_converted(case, (wrap or []) + command, scratch, xserver)
            finally:
                if xserver is not None:
                    xserver.stop()


def stroke():
    """Hovering, a stroke and hovering again, along a wave: a place off by
    a few pixels leaves the wave."""
    rec = Recording()
    pen_stroke(rec, even(5000), 0, hover=25, touch=90, after=20, pressure=ramp(1900, 90))
    for number, (time_us, events) in enumerate(rec.frames):
        rec.frames[number] = (time_us, [(t, c, 6000 + 60 * number if c == ABS_X and t == 3 else
                                         int(9000 + 2500 * math.sin(number / 12.0)) if c == ABS_Y and t == 3 else v)
                                        for t, c, v in events])
    return rec


def said(result, pattern, problems, status=0):
    lines = result.stderr.splitlines()
    if result.status != status or len(lines) != 1 or not re.fullmatch(pattern, lines[0]):
        problems.append("exit %r and standard error %r; expected exit %d and one line like %r"
                        % (result.status, result.stderr, status, pattern))


def png_stroke(run, path, problems):
    """A stroke into a PNG, with --json and --summary, without a window."""
    device, rec = PEN_DEVICE(), stroke()
    result = run([(device, rec)], ["--json", "--summary", "--picture", path])
    said(result, re.escape("inkprobe: picture of tablet 0 (/dev/input/event0) in %s" % path), problems)
    if '"type":"summary"' not in result.terminal.replace(" ", ""):
        problems.append("the JSON summary is missing beside the picture")
    png = Png(path)
    expected = Expected(device, rec)
    boxes = check_strokes(png, device, expected, problems)
    if boxes:
        check_pressure_peak(png, boxes, device, expected, problems)


def svg_stroke(run, path, problems):
    """The same stroke as SVG, with a window on an X display."""
    device, rec = PEN_DEVICE(), stroke()
    result = run([(device, rec)], ["--picture", path], xvfb=True)
    said(result, re.escape("inkprobe: picture of tablet 0 (/dev/input/event0) in %s" % path), problems)
    check_svg(path, device, Expected(device, rec), problems)


def hover_only(run, path, problems):
    device, rec = PEN_DEVICE(), Recording()
    pen_stroke(rec, even(5000), 0, hover=40, touch=0, after=0, pressure=ramp(0, 2))
    result = run([(device, rec)], ["--picture", path])
    said(result, r"inkprobe: picture of tablet 0 .*", problems)
    png = Png(path)
    boxes = check_strokes(png, device, Expected(device, rec), problems)
    if boxes:
        left, top, width, height = boxes[0]
        if any(dark(png.pixel(x, y)) for y in range(top, top + height) for x in range(left, left + width)):
            problems.append("black marks on the area of a session that never touched")
        check_no_curve(png, boxes[1], problems)


def eraser_stroke(run, path, problems):
    device, rec = PEN_DEVICE(), Recording()
    pen_stroke(rec, even(5000), 0, hover=10, touch=50, after=10, pressure=ramp(1500, 50), tool=BTN_TOOL_RUBBER)
    result = run([(device, rec)], ["--picture", path])
    said(result, r"inkprobe: picture of tablet 0 .*", problems)
    check_strokes(Png(path), device, Expected(device, rec), problems, eraser_tool=True)


def two_tablets(run, path, problems):
    """All tablets: one picture each, named after the node, none for a
    tablet that sent nothing."""
    pen, pen_rec = PEN_DEVICE(), stroke()
    touch, touch_rec = TOUCH_DEVICE(), Recording()
    for i in range(30):
        events = [(3, ABS_X, 700 + 40 * i), (3, ABS_Y, 500 + 25 * i)]
        if i == 0:
            events += [(3, health_test.ABS_MT_SLOT, 0), (3, health_test.ABS_MT_TRACKING_ID, 7),
                       (1, health_test.BTN_TOUCH, 1)]
        touch_rec.frame(1500000 + i * 8000, *events)
    touch_rec.frame(1500000 + 30 * 8000, (3, health_test.ABS_MT_TRACKING_ID, -1), (1, health_test.BTN_TOUCH, 0))
    result = run([(pen, pen_rec), (touch, touch_rec), (PEN_DEVICE(), None)], ["-5", "--picture", path])
    base = path[:-len(".png")]
    names = ["%s-event%d.png" % (base, n) for n in range(3)]
    lines = sorted(result.stderr.splitlines())
    want = ["inkprobe: picture of tablet %d (/dev/input/event%d) in %s" % (n, n, names[n]) for n in range(2)]
    if result.status != 0 or lines != want:
        problems.append("exit %r, standard error %r; expected %r" % (result.status, lines, want))
    if os.path.exists(names[2]) or os.path.exists(path):
        problems.append("a picture of a tablet without input, or under the plain name")
    for device, rec, name in ((pen, pen_rec, names[0]), (touch, touch_rec, names[1])):
        if os.path.exists(name):
            check_strokes(Png(name), device, Expected(device, rec), problems)


def no_input(run, path, problems):
    result = run([(PEN_DEVICE(), None)], ["--picture", path], seconds=3)
    said(result, re.escape("inkprobe: no picture: no tablet sent input"), problems)
    if os.path.exists(path):
        problems.append("a picture of a session without input")


def session_started(result):
    return "RealTimeStylusEnabled" in result.terminal


def refused(run, path, problems, args, pattern, wrap=None):
    """Exit 2 with one line, and no session."""
    result = run([(PEN_DEVICE(), stroke())], args + ["--picture", path], wrap)
    said(result, pattern, problems, status=2)
    if session_started(result):
        problems.append("the session ran:\n" + result.terminal[-2000:])


def bad_extension(run, path, problems):
    path = path[:-4] + ".txt"
    refused(run, path, problems, [], re.escape("inkprobe: bad value '%s' for --picture: a file name ending in .png "
                                               "or .svg" % path))


def missing_folder(run, path, problems):
    path = os.path.join(os.path.dirname(path), "missing", "s.png")
    refused(run, path, problems, [], re.escape("inkprobe: --picture: cannot create files in %s: No such file or "
                                               "directory" % os.path.dirname(path)))


def read_only_folder(run, path, problems):
    folder = os.path.join(os.path.dirname(path), "read-only")
    os.mkdir(folder)
    wrap = run_case.read_only(folder)
    refused(run, os.path.join(folder, "s.png"), problems, [],
            re.escape("inkprobe: --picture: cannot create files in %s: " % folder) +
            "(Read-only file system|Permission denied)", wrap)
    if os.listdir(folder):
        problems.append("files were made in the read-only folder: %r" % os.listdir(folder))


def full_disk(run, path, problems):
    """A folder with room for a few kilobytes: the picture cannot be
    written, the run says so and ends with 1, and no part of it is left
    (what is left in the folder, which only the run's own mount namespace
    sees, is listed on standard error after the run)."""
    folder = os.path.dirname(path)
    mount = 'mount -t tmpfs -o size=16k tmpfs "$0" && { "$@"; status=$?; ls -A "$0" >&2; exit $status; }'
    wrap = ["unshare", "--mount", "sh", "-c", mount, folder] if os.geteuid() == 0 else \
        ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", mount, folder]
    result = run([(PEN_DEVICE(), stroke())], ["--picture", path], wrap)
    said(result, re.escape("inkprobe: no picture of tablet 0 (/dev/input/event0): cannot write %s: No space left on "
                           "device" % path), problems, status=1)


def existing_file(run, path, problems):
    """Refused without --force, the file untouched; replaced whole with it,
    and a symbolic link replaced, not its target."""
    with open(path, "w") as f:
        f.write("an earlier picture\n")
    refused(run, path, problems, [], re.escape("inkprobe: --picture: %s exists (--force overwrites it)" % path))
    with open(path, "rb") as f:
        if f.read() != b"an earlier picture\n":
            problems.append("the existing file was changed")
    target = path + ".target"
    os.rename(path, target)
    os.symlink(target, path)
    result = run([(PEN_DEVICE(), stroke())], ["--force", "--picture", path])
    said(result, r"inkprobe: picture of tablet 0 .*", problems)
    with open(target, "rb") as f:
        if f.read() != b"an earlier picture\n":
            problems.append("--force wrote through the symbolic link into its target")
    if os.path.islink(path) or Png(path).width != 1280:
        problems.append("--force did not put the picture in the link's place")
    leftovers = [n for n in os.listdir(os.path.dirname(path)) if n.startswith(".")]
    if leftovers:
        problems.append("files left behind: %r" % leftovers)


def a_folder(run, path, problems):
    os.mkdir(path)
    refused(run, path, problems, ["--force"], re.escape("inkprobe: --picture: %s is a folder" % path))


def existing_tablet_file(run, path, problems):
    """With all tablets, a tablet's own file is refused after the inventory,
    before the session."""
    taken = path[:-len(".png")] + "-event0.png"
    with open(taken, "w") as f:
        f.write("taken\n")
    refused(run, path, problems, ["-5"], re.escape("inkprobe: --picture: %s exists (--force overwrites it)" % taken))


def same_file_as_recording(run, path, problems):
    """--record and --picture naming one file are refused before the
    inventory, with --force too, however the names reach it; what is
    there stays."""
    folder = os.path.dirname(path)
    alias = os.path.join(os.path.dirname(folder), "alias")
    os.symlink(folder, alias)
    kept, hard, soft = (os.path.join(folder, n) for n in ("kept.png", "hard.png", "soft.png"))
    with open(kept, "w") as f:
        f.write("an earlier recording\n")
    os.link(kept, hard)
    os.symlink(kept, soft)
    both = "inkprobe: --record and --picture both name %s: give them different files"
    other = "inkprobe: --record's %s and --picture's %s are the same file: give them different files"
    rows = [
        ("the same name", path, path, [], both % path),
        ("a linked folder", path, os.path.join(alias, os.path.basename(path)), [],
         other % (path, os.path.join(alias, os.path.basename(path)))),
        ("a hard link", kept, hard, [], other % (kept, hard)),
        ("a symbolic link", kept, soft, [], other % (kept, soft)),
        ("each tablet's name", path, path, ["-5"], both % (path[:-len(".png")] + "-event0.png")),
    ]
    for name, recording, picture, args, line in rows:
        before = len(problems)
        refused(run, picture, problems, args + ["--force", "--record", recording], re.escape(line))
        problems[before:] = ["%s: %s" % (name, p) for p in problems[before:]]
    with open(kept) as f:
        if f.read() != "an earlier recording\n":
            problems.append("the existing file was changed")
    left = sorted(os.listdir(folder))
    if left != ["hard.png", "kept.png", "soft.png"]:
        problems.append("files made or gone: %r" % left)


def long_name(run, path, problems):
    """A name as long as a folder takes (255 bytes) is written, whatever
    the temporary file beside it is called."""
    folder = os.path.dirname(path)
    name = os.path.join(folder, "s" * (255 - len(".png")) + ".png")
    result = run([(PEN_DEVICE(), stroke())], ["--picture", name])
    said(result, re.escape("inkprobe: picture of tablet 0 (/dev/input/event0) in %s" % name), problems)
    if os.path.exists(name) and Png(name).width != 1280:
        problems.append("no sheet in %s" % name)
    if [n for n in os.listdir(folder) if n != os.path.basename(name)]:
        problems.append("files left behind: %r" % os.listdir(folder))


def too_long_name(run, path, problems):
    """A name the folder cannot hold is refused before the session: the
    name given, and with all tablets the name a tablet's picture gets."""
    folder = os.path.dirname(path)
    name = os.path.join(folder, "s" * (256 - len(".png")) + ".png")
    refused(run, name, problems, [], re.escape("inkprobe: --picture: cannot create %s: File name too long" % name))
    name = os.path.join(folder, "s" * (255 - len(".png")) + ".png")
    refused(run, name, problems, ["-5"], re.escape("inkprobe: --picture: cannot create %s-event0.png: File name too "
                                                   "long" % name[:-len(".png")]))
    if os.listdir(folder):
        problems.append("files left behind: %r" % os.listdir(folder))


# The contacts' colours in the order they began, as percentages of each
# channel, and how near cairo's written percentages must come.
CONTACT_COLOURS = [(0, 45, 70), (90, 38, 0), (0, 62, 45), (80, 47, 65), (34, 71, 91), (84, 15, 16), (58, 40, 74),
                   (55, 34, 29), (74, 74, 13), (9, 75, 81)]


def contacts_svg(run, path, problems):
    """--multi-touch: each contact's circles and path in its own colour,
    one legend line per contact, at the positions of its packets."""
    import multi_touch_test
    device, rec = multi_touch_test.type_b()
    result = run([(device, rec)], ["--multi-touch", "--picture", path])
    lines = [line for line in result.stderr.splitlines() if line != multi_touch_test.SAID]
    if result.status != 0 or len(lines) != 1 or "picture of tablet 0" not in lines[0]:
        problems.append("exit %r, standard error %r" % (result.status, result.stderr))
        return
    # A touch screen alone is traced as all tablets: the file is named by its node.
    svg = Svg(lines[0].split(" in ", 1)[1])
    left, top, width, height = svg.area()
    x_span = device.ink(ABS_X, device.axes[ABS_X][1])
    y_span = device.ink(ABS_Y, device.axes[ABS_Y][1])
    every, _, _ = multi_touch_test.expected_contacts(device, rec)

    def near_colour(c, want):
        return all(abs(a - round(b * 2.55)) <= 2 for a, b in zip(c, want))

    for number, contact in enumerate(every):
        want = CONTACT_COLOURS[number % len(CONTACT_COLOURS)]
        circles = [circle for c, _, d in svg.paths if near_colour(c, want) for circle in svg.circles(c)]
        circles = list({(round(x, 2), round(y, 2)) for x, y, _ in circles})
        # Packets between the contact's down and its lift are drawn.
        drawn = contact.packets[1:-1] if contact.ended else contact.packets[1:]
        lost = [(x, y) for x, y in drawn
                if not any(abs(cx - (left + x * width / x_span)) <= 1.5 and abs(cy - (top + y * height / y_span)) <= 1.5
                           for cx, cy in circles)]
        if not drawn or lost:
            problems.append("contact %d: %d packets, %d without a circle in its colour %r" % (
                contact.tid, len(drawn), len(lost), want))
        if number < len(CONTACT_COLOURS):
            legend = [line for c, o, d in svg.paths if near_colour(c, want) and "C" not in d
                      for line in re.findall(r"M [^M]*", d)]
            if not legend:
                problems.append("no legend line in contact %d's colour" % contact.tid)


SCENARIOS = {
    "contacts-svg": contacts_svg,
    "png-stroke": png_stroke,
    "svg-stroke": svg_stroke,
    "hover-only": hover_only,
    "eraser": eraser_stroke,
    "two-tablets": two_tablets,
    "no-input": no_input,
    "bad-extension": bad_extension,
    "missing-folder": missing_folder,
    "read-only-folder": read_only_folder,
    "existing-file": existing_file,
    "full-disk": full_disk,
    "a-folder": a_folder,
    "existing-tablet-file": existing_tablet_file,
    "same-file-as-recording": same_file_as_recording,
    "long-name": long_name,
    "too-long-name": too_long_name,
}


def main(argv):
    args = run_case.scenario_arguments(__doc__, SCENARIOS, argv, ("--keep", "a folder to keep the pictures in"))
    problems = []
    with tempfile.TemporaryDirectory(prefix="inkprobe-pictures-") as workdir:
        folder = os.path.join(workdir, "out")
        os.mkdir(folder)
        path = os.path.join(folder, "session.svg" if args.scenario in ("svg-stroke", "contacts-svg") else "session.png")
        try:
            SCENARIOS[args.scenario](Run(os.path.abspath(args.inkprobe), workdir), path, problems)
        except (run_case.CaseError, OSError, ValueError) as e:
            problems.append("%s: %s" % (type(e).__name__, e))
        finally:
            for sub, _, _ in os.walk(workdir):
                os.chmod(sub, stat.S_IRWXU)
            if args.keep:
                for name in os.listdir(folder):
                    if os.path.isfile(os.path.join(folder, name)):
                        os.replace(os.path.join(folder, name), os.path.join(args.keep, name))
    for problem in problems:
        print(problem)
    if not problems:
        print("%s: as the recording says" % args.scenario)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
