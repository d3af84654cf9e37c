#!/usr/bin/env python3
"""End-to-end tests of the findings: a table of cases, each a generated
recording with one fault (on a pen, or on a touch screen where the fault
is one of theirs) and the same recording without it. Each is replayed
under umockdev with `inkprobe --json --summary`; every line must pass the
JSON Schema; the faulty recording must give its finding with the severity,
count and first times this test works out from the recording itself, and
the recording without the fault must not give that finding at all. The
recordings look like real ones: times stamped at the 1 ms USB poll with
the kernel's jitter, values past the advertised range, pen and eraser.

usage: findings_test.py --inkprobe BUILD/inkprobe CASE
       findings_test.py --list
"""

import math
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import health_test as ht  # noqa: E402
import json_schema  # noqa: E402
import multi_touch_test as mt  # noqa: E402
import run_case  # noqa: E402

from health_test import (EV_KEY, EV_ABS, BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS,  # noqa: E402
                         ABS_X, ABS_Y, ABS_PRESSURE, ABS_MT_SLOT, ABS_MT_TRACKING_ID, ABS_MT_POSITION_X,
                         ABS_MT_POSITION_Y)

ABS_MT_TOUCH_MAJOR = 0x30
TOOL_KEYS = range(BTN_TOOL_PEN, BTN_TOOL_PEN + 8)
# The limits, as the README's table gives them.
TIP_SHARE = 5.0
SWITCH_US = 50000
JITTER_MM = 0.6
STILL_EXTENT_MM = 2.0
RUN = 32
SHOWN = 5
STUCK_RADIUS_MM = 1.0
RESTING_US = 2000000
PALM_RATIO = 3.0
# A touch screen traced with --multi-touch: each contact a cursor.
MULTI = "multi-touch"


def usb(period_us, seed=1):
    """Reports every `period_us`, stamped at the 1 ms poll that took them,
    with the kernel's few microseconds of jitter."""
    return lambda i: (i * period_us) // 1000 * 1000 + (i * 7919 + seed * 104729) % 61


def pen():
    return ht.PEN_DEVICE()


def touch():
    return ht.TOUCH_DEVICE()


def without_resolution(device):
    """The device with X and Y's resolution 0."""
    lines = device.text.split("\n")
    for i, line in enumerate(lines):
        fields = line.split()
        if line.startswith("A: ") and int(fields[1], 16) in (ABS_X, ABS_Y):
            fields[6] = "0"
            lines[i] = " ".join(fields)
    device.text = "\n".join(lines)
    for code in (ABS_X, ABS_Y):
        low, high, _ = device.axes[code]
        device.axes[code] = (low, high, 0)
    return device


def past_range(rec, device, frame=3):
    """One hovering frame at the sensor's edge, past the advertised X."""
    t, events = rec.frames[frame]
    rec.frames[frame] = (t, [(ty, c, device.axes[ABS_X][1] + 6 if (ty, c) == (EV_ABS, ABS_X) else v)
                             for ty, c, v in events])


# ---- reading the recording back ------------------------------------------

class Frame:
    def __init__(self, t, events, keys_before, keys, abs_before, abs_after):
        self.t = t
        self.events = events
        self.keys_before = keys_before
        self.keys = keys
        self.abs_before = abs_before
        self.abs = abs_after

    def changed(self, code):
        return any(ty == EV_ABS and c == code and self.abs_before.get(code) != v for ty, c, v in self.events)

    def tool(self, before=False):
        keys = self.keys_before if before else self.keys
        return next((k for k in TOOL_KEYS if keys.get(k)), None)


def frames_of(rec):
    keys, axes = {}, {}
    out = []
    for t, events in rec.frames:
        kb, ab = dict(keys), dict(axes)
        for ty, c, v in events:
            if ty == EV_KEY:
                keys[c] = v
            elif ty == EV_ABS:
                axes[c] = v
        out.append(Frame(t, events, kb, dict(keys), ab, dict(axes)))
    return out


def in_range(frame, kind, before=False):
    keys = frame.keys_before if before else frame.keys
    if kind in ("touch", MULTI):
        return bool(keys.get(BTN_TOUCH))
    return any(keys.get(k) for k in TOOL_KEYS)


def origin(frames, kind):
    return next(f.t for f in frames if in_range(f, kind))


def pressure_share(device, value):
    low, high, _ = device.axes[ABS_PRESSURE]
    return (value - low) * 100.0 / (high - low)


def packets(frames, kind):
    """The frames with a tool in range, as (frame, state): 'down', 'touching', 'up', 'hovering'."""
    out = []
    for f in frames:
        if not in_range(f, kind) and not in_range(f, kind, True):
            continue
        was, now = bool(f.keys_before.get(BTN_TOUCH)), bool(f.keys.get(BTN_TOUCH))
        if not in_range(f, kind):
            # A leave has a packet only where it lifts the tip.
            if was:
                out.append((f, "up"))
            continue
        if kind == "touch":
            state = "down" if not was else "touching"
        else:
            state = "down" if now and not was else "up" if was and not now else "touching" if now else "hovering"
        out.append((f, state))
    return out


def typical(intervals):
    """The mean of the middle half, as the summary's typical interval."""
    ordered = sorted(intervals)
    n = len(ordered)
    middle = ordered[n // 4: n - n // 4] or ordered
    return sum(middle) / len(middle)


def state_intervals(frames, kind):
    """Report intervals hovering and touching, as the summary counts them."""
    result = {"hovering": [], "touching": []}
    last = None
    for f, state in packets(frames, kind):
        touching = state in ("down", "touching") or kind == "touch"
        if in_range(f, kind, True) and last is not None and last[1] == touching and f.t >= last[0]:
            result["touching" if touching else "hovering"].append(f.t - last[0])
        last = (f.t, touching)
    return result


# ---- the cases -------------------------------------------------------------
# Each returns (device, faulty recording, clean recording, kind, finding,
# expect) where expect(device, frames, origin) gives (severity, count,
# first times in seconds).

def stroke_pair(period, tools=((BTN_TOOL_PEN, 30, 60, 20), (BTN_TOOL_RUBBER, 20, 40, 15)), gap_us=400000, **kw):
    """A session of pen and eraser strokes, each tool leaving before the next."""
    rec = ht.Recording()
    t = 5000
    for n, (tool, hover, touch_frames, after) in enumerate(tools):
        t = ht.pen_stroke(rec, usb(period, n + 1), t, hover, touch_frames, after, kw.get("pressure", ht.ramp(1900, touch_frames, low=240)),
                          tool=tool, button_frames=kw.get("buttons", ()), hover_pressure=kw.get("hover_pressure", 0))
        t += gap_us
    return rec


def case_ghost_pen():
    device = pen()

    def make(fault):
        rec = stroke_pair(7500)
        past_range(rec, device)
        if fault:
            # After the eraser left: the position moves with no tool in range.
            t = rec.frames[-1][0] + 120000
            for i in range(9):
                rec.frame(t + i * 7000 + (i * 13) % 40, (EV_ABS, ABS_X, 20000 + 5 * i), (EV_ABS, ABS_Y, 15000 - 3 * i))
        return rec

    def expect(device, frames, t0):
        ghosts = [f for f in frames if not in_range(f, "pen") and not in_range(f, "pen", True)
                  and (f.changed(ABS_X) or f.changed(ABS_Y))]
        return "fault", len(ghosts), [(f.t - t0) / 1e6 for f in ghosts[:SHOWN]]
    return device, make(True), make(False), "pen", "ghost-input", expect


def case_ghost_touch():
    device = touch()

    def make(fault):
        rec = ht.Recording()
        at = usb(8000, 3)
        # A real tap that moves and lifts, then a contact that stays.
        for i in range(20):
            ev = [(EV_ABS, ABS_X, 700 + 3 * i), (EV_ABS, ABS_Y, 500 + 2 * i),
                  (EV_ABS, ABS_MT_POSITION_X, 700 + 3 * i), (EV_ABS, ABS_MT_POSITION_Y, 500 + 2 * i)]
            if i == 0:
                ev = [(EV_ABS, ABS_MT_SLOT, 0), (EV_ABS, ABS_MT_TRACKING_ID, 11), (EV_KEY, BTN_TOUCH, 1)] + ev
            rec.frame(at(i), *ev)
        rec.frame(at(20), (EV_ABS, ABS_MT_TRACKING_ID, -1), (EV_KEY, BTN_TOUCH, 0))
        start = 40
        for i in range(start, start + 400):
            # The contact's size flickers; it never moves and never ends.
            ev = [(EV_ABS, ABS_MT_TOUCH_MAJOR, 40 + (i * 3) % 5)]
            if i == start:
                ev = [(EV_ABS, ABS_MT_TRACKING_ID, 12), (EV_KEY, BTN_TOUCH, 1), (EV_ABS, ABS_X, 2950),
                      (EV_ABS, ABS_Y, 1200), (EV_ABS, ABS_MT_POSITION_X, 2950), (EV_ABS, ABS_MT_POSITION_Y, 1200)] + ev
            elif not fault:
                ev += [(EV_ABS, ABS_X, 2950 - i % 7), (EV_ABS, ABS_MT_POSITION_X, 2950 - i % 7)]
            rec.frame(at(i), *ev)
        if not fault:
            rec.frame(at(start + 400), (EV_ABS, ABS_MT_TRACKING_ID, -1), (EV_KEY, BTN_TOUCH, 0))
        return rec

    def expect(device, frames, t0):
        # Contacts still down at the end whose position never changed for 2 s or more.
        downs = [f for f in frames if f.keys.get(BTN_TOUCH) and not f.keys_before.get(BTN_TOUCH)]
        last = downs[-1]
        later = frames[frames.index(last) + 1:]
        still = frames[-1].keys.get(BTN_TOUCH) and not any(f.changed(ABS_X) or f.changed(ABS_Y) for f in later)
        resting = 1 if still and frames[-1].t - last.t >= 2000000 else 0
        return "fault", resting, [(last.t - t0) / 1e6] if resting else []
    return device, make(True), make(False), "touch", "ghost-input", expect


def case_no_leave():
    device = pen()

    def make(fault):
        rec = ht.Recording()
        t = ht.pen_stroke(rec, usb(5000, 1), 3000, 25, 50, 15, ht.ramp(1700, 50, low=200), leaves=not fault)
        if fault:
            # The eraser comes while the pen's key is still down; both go together at the end.
            t = t + 30000
        else:
            t = t + 300000
        end = ht.pen_stroke(rec, usb(5000, 2), t, 20, 40, 10, ht.ramp(1500, 40, low=220), tool=BTN_TOOL_RUBBER)
        if fault:
            rec.frame(end + 5000, (EV_KEY, BTN_TOOL_PEN, 0))
        past_range(rec, device)
        return rec

    def expect(device, frames, t0):
        hits = [f for f in frames if any(f.keys.get(k) and not f.keys_before.get(k) for k in TOOL_KEYS)
                and any(f.keys_before.get(k) and f.keys.get(k) for k in TOOL_KEYS)]
        return "warning", len(hits), [(f.t - t0) / 1e6 for f in hits[:SHOWN]]
    return device, make(True), make(False), "pen", "no-leave", expect


def case_button_held():
    device = pen()

    def make(fault):
        rec = ht.Recording()
        # The barrel button held from hovering through the leave.
        t = ht.pen_stroke(rec, usb(7500, 1), 2000, 30, 40, 20, ht.ramp(1600, 40, low=250),
                          button_frames=range(70, 95 if fault else 90))
        if fault:
            # Its release comes a frame after the tool left.
            rec.frame(rec.frames[-1][0] + 7000, (EV_KEY, BTN_STYLUS, 0))
        ht.pen_stroke(rec, usb(7500, 2), t + 500000, 20, 30, 10, ht.ramp(1400, 30, low=260), tool=BTN_TOOL_RUBBER)
        past_range(rec, device)
        return rec

    def expect(device, frames, t0):
        hits = [f for f in frames if f.tool(True) and not f.tool() and f.keys.get(BTN_STYLUS)]
        return "warning", len(hits), [(f.t - t0) / 1e6 for f in hits[:SHOWN]]
    return device, make(True), make(False), "pen", "button-held-across-leave", expect


def case_pressure_without_tip():
    device = pen()

    def make(fault):
        # The kernel's threshold is above what libinput takes for a tip: hovering pressure of 7 % against 1 %.
        rec = stroke_pair(5000, hover_pressure=150 if fault else 20)
        past_range(rec, device)
        return rec

    def expect(device, frames, t0):
        hits = [f for f, state in packets(frames, "pen")
                if state == "hovering" and pressure_share(device, f.abs.get(ABS_PRESSURE, 0)) > TIP_SHARE]
        return "warning", len(hits), [(f.t - t0) / 1e6 for f in hits[:SHOWN]]
    return device, make(True), make(False), "pen", "pressure-without-tip", expect


def case_tip_without_pressure():
    device = pen()

    def make(fault):
        rec = ht.Recording()
        t = ht.pen_stroke(rec, usb(5000, 1), 1000, 20, 40, 10, ht.ramp(1800, 40, low=300))
        t = ht.pen_stroke(rec, usb(5000, 2), t + 250000, 20, 30, 10,
                          (lambda i: 0) if fault else ht.ramp(900, 30, low=310))
        ht.pen_stroke(rec, usb(5000, 3), t + 250000, 20, 30, 10, ht.ramp(1200, 30, low=280), tool=BTN_TOOL_RUBBER)
        past_range(rec, device)
        return rec

    def expect(device, frames, t0):
        hits, contact = [], None
        for f, state in packets(frames, "pen"):
            if state == "down":
                contact = [f.t, f.abs.get(ABS_PRESSURE, 0)]
            elif state == "touching" and contact:
                contact[1] = max(contact[1], f.abs.get(ABS_PRESSURE, 0))
            elif state == "up" and contact:
                if contact[1] <= device.axes[ABS_PRESSURE][0]:
                    hits.append(contact[0])
                contact = None
        return "warning", len(hits), [(t - t0) / 1e6 for t in hits[:SHOWN]]
    return device, make(True), make(False), "pen", "tip-without-pressure", expect


def case_split_axes():
    device = pen()

    def make(fault):
        rec = ht.Recording()
        at = usb(7500, 1)
        n = 160
        for i in range(n + 1):
            t = at(i)
            x, y = 9000 + 41 * i, 8000 + 29 * i
            touching = 40 <= i < 120
            p = 300 + 10 * (i - 40) if touching else 0
            head = [(ht.EV_MSC, ht.MSC_SERIAL, ht.SERIAL), (EV_ABS, ht.ABS_MISC, ht.GRIP_PEN),
                    (EV_KEY, BTN_TOOL_PEN, 1)] if i == 0 else []
            tip = [(EV_KEY, BTN_TOUCH, 1)] if i == 40 else [(EV_KEY, BTN_TOUCH, 0)] if i == 120 else []
            if i == n:
                rec.frame(t, (EV_ABS, ht.ABS_MISC, 0), (EV_KEY, BTN_TOOL_PEN, 0))
            elif fault and i % 10 == 5 and not touching:
                # X in one frame, Y in the next a millisecond later.
                rec.frame(t, *(head + [(EV_ABS, ABS_X, x)]))
                rec.frame(t + 1000 + i % 50, (EV_ABS, ABS_Y, y))
            elif fault and i % 10 == 5 and touching and i not in (40, 119):
                # Position in one frame, its pressure in the next.
                rec.frame(t, (EV_ABS, ABS_X, x), (EV_ABS, ABS_Y, y))
                rec.frame(t + 1000 + i % 50, (EV_ABS, ABS_PRESSURE, p))
            else:
                rec.frame(t, *(head + [(EV_ABS, ABS_X, x), (EV_ABS, ABS_Y, y), (EV_ABS, ABS_PRESSURE, p)] + tip))
        past_range(rec, device)
        return rec

    def expect(device, frames, t0):
        intervals = state_intervals(frames, "pen")
        limit = {s: typical(v) / 2 for s, v in intervals.items()}
        hits, last = [], None
        for f, state in packets(frames, "pen"):
            touching = state in ("down", "touching")
            axes = {c for ty, c, v in f.events if ty == EV_ABS and f.abs_before.get(c) != v}
            if last and last[1] == touching and in_range(f, "pen", True):
                before = last[2]
                xy = (len(before & {ABS_X, ABS_Y}) == 1 and len(axes & {ABS_X, ABS_Y}) == 1
                      and before & {ABS_X, ABS_Y} != axes & {ABS_X, ABS_Y})
                pos = {ABS_X, ABS_Y}
                pp = touching and ((before & pos and ABS_PRESSURE not in before and ABS_PRESSURE in axes
                                    and not axes & pos) or (ABS_PRESSURE in before and not before & pos
                                                            and axes & pos and ABS_PRESSURE not in axes))
                if (xy or pp) and f.t - last[0] < limit["touching" if touching else "hovering"]:
                    hits.append(f.t)
            last = (f.t, touching, axes)
        return "warning", len(hits), [(t - t0) / 1e6 for t in hits[:SHOWN]]
    return device, make(True), make(False), "pen", "split-axes", expect


def case_fast_tool_switch():
    device = pen()

    def make(fault):
        rec = ht.Recording()
        t = ht.pen_stroke(rec, usb(5000, 1), 1000, 20, 40, 10, ht.ramp(1800, 40, low=300))
        # The eraser 20 ms after the tip left, against 300 ms.
        t = ht.pen_stroke(rec, usb(5000, 2), t + (15000 if fault else 300000), 20, 40, 10,
                          ht.ramp(1500, 40, low=280), tool=BTN_TOOL_RUBBER)
        past_range(rec, device)
        return rec

    def expect(device, frames, t0):
        hits, left = [], None
        for f in frames:
            if f.tool(True) and not f.tool():
                left = (f.t, f.tool(True))
            elif f.tool() and not f.tool(True) and left and f.tool() != left[1] and \
                    BTN_TOOL_RUBBER in (f.tool(), left[1]) and f.t - left[0] < SWITCH_US:
                hits.append(f.t)
        return "warning", len(hits), [(t - t0) / 1e6 for t in hits[:SHOWN]]
    return device, make(True), make(False), "pen", "fast-tool-switch", expect


def case_low_activation():
    device = pen()

    def make(fault):
        # Contacts whose first pressure is 2 % of the range, against 12 %;
        # the eraser's light touch never reaches 5 %.
        rec = stroke_pair(5000, pressure=ht.ramp(1900, 60, low=40 if fault else 250))
        if fault:
            ht.pen_stroke(rec, usb(5000, 3), rec.frames[-1][0] + 300000, 15, 20, 10, ht.ramp(90, 20, low=30, end=30),
                          tool=BTN_TOOL_RUBBER)
        past_range(rec, device)
        return rec

    def expect(device, frames, t0):
        hits, contact = [], None
        for f, state in packets(frames, "pen"):
            share = pressure_share(device, f.abs.get(ABS_PRESSURE, 0))
            if state == "down":
                contact = [f.t, share < TIP_SHARE]
            elif state == "touching" and contact and contact[1] and share >= TIP_SHARE:
                hits.append(contact[0])
                contact[1] = False
            elif state == "up" and contact and contact[1]:
                hits.append(contact[0])  # it never reached the threshold
                contact = None
        return "note", len(hits), [(t - t0) / 1e6 for t in hits[:SHOWN]]
    return device, make(True), make(False), "pen", "low-activation", expect


def noise(i, amplitude):
    return int(round(amplitude * math.sin(i * 2.1) * math.cos(i * 0.7)))


def case_stationary_jitter():
    device = pen()

    def make(fault):
        rec = ht.Recording()
        at = usb(5000, 4)
        amplitude = 150 if fault else 20  # device units of 5 µm: 0.75 mm against 0.1 mm
        for i in range(200):
            # Held nearly still hovering: drifting slowly, as a hand does, in
            # a small zigzag of 1.5 mm (a letter), which is no jitter.
            zigzag = 15 * (i % 40 if i % 40 < 20 else 40 - i % 40)
            ev = [(EV_ABS, ABS_X, 20000 + i // 4 + noise(i, amplitude)),
                  (EV_ABS, ABS_Y, 12000 + zigzag + noise(i + 50, amplitude)),
                  (EV_ABS, ht.ABS_DISTANCE, 20)]
            if i == 0:
                ev += [(ht.EV_MSC, ht.MSC_SERIAL, ht.SERIAL), (EV_KEY, BTN_TOOL_PEN, 1)]
            rec.frame(at(i), *ev)
        rec.frame(at(200), (EV_KEY, BTN_TOOL_PEN, 0))
        ht.pen_stroke(rec, usb(5000, 5), at(200) + 400000, 20, 30, 10, ht.ramp(1500, 30, low=260), tool=BTN_TOOL_RUBBER)
        past_range(rec, device, frame=250)
        return rec

    return device, make(True), make(False), "pen", "stationary-jitter", jitter_expect("pen")


def jitter_expect(kind):
    def spread(ts, vs):
        # About the average of the 5 packets around each.
        r = [vs[i] - sum(vs[i - 2:i + 3]) / 5.0 for i in range(2, len(vs) - 2)]
        return max(r) - min(r)

    def expect(device, frames, t0):
        hits, run, last_state = [], [], None
        for f, state in packets(frames, kind):
            if not in_range(f, kind, True):
                run = []
            touching = state in ("down", "touching") or kind == "touch"
            if last_state is not None and touching != last_state:
                run = []
            last_state = touching
            run.append((f.t, device.ink(ABS_X, f.abs[ABS_X]), device.ink(ABS_Y, f.abs[ABS_Y])))
            if len(run) == RUN:
                ts = [r[0] for r in run]
                xs, ys = [r[1] for r in run], [r[2] for r in run]
                if max(xs) - min(xs) <= STILL_EXTENT_MM * 100 and max(ys) - min(ys) <= STILL_EXTENT_MM * 100:
                    if max(spread(ts, xs), spread(ts, ys)) / 100 > JITTER_MM:
                        hits.append(run[0][0])
                run = []
        return "warning", len(hits), [(t - t0) / 1e6 for t in hits[:SHOWN]]
    return expect


def case_stationary_jitter_touch():
    device = touch()

    def make(fault):
        rec = ht.Recording()
        at = usb(8000, 7)
        amplitude = 6 if fault else 1  # units of 0.1 mm: 0.6 mm against 0.1 mm
        for i in range(150):
            # A finger resting on the screen, rolling a little.
            x, y = 1500 + i // 10 + noise(i, amplitude), 800 + noise(i + 30, amplitude)
            ev = [(EV_ABS, ABS_X, x), (EV_ABS, ABS_Y, y), (EV_ABS, ABS_MT_POSITION_X, x), (EV_ABS, ABS_MT_POSITION_Y, y)]
            if i == 0:
                ev = [(EV_ABS, ABS_MT_SLOT, 0), (EV_ABS, ABS_MT_TRACKING_ID, 40), (EV_KEY, BTN_TOUCH, 1)] + ev
            rec.frame(at(i), *ev)
        rec.frame(at(150), (EV_ABS, ABS_MT_TRACKING_ID, -1), (EV_KEY, BTN_TOUCH, 0))
        return rec
    return device, make(True), make(False), "touch", "stationary-jitter", jitter_expect("touch")


def rate_expect(kind, need, older=None):
    def expect(device, frames, t0):
        touching = state_intervals(frames, kind)["touching"]
        hz = 1e6 / typical(touching)
        gaps = sum(1 for i in touching if i > 2 * typical(touching))
        level = "warning" if older is None or hz < older else "note"
        return (level if hz < need else None), len(touching) - gaps, []
    return expect


def case_low_rate_pen():
    device = pen()

    def make(fault):
        rec = stroke_pair(11100 if fault else 5000, tools=((BTN_TOOL_PEN, 30, 140, 20), (BTN_TOOL_RUBBER, 20, 120, 10)))
        past_range(rec, device)
        return rec
    return device, make(True), make(False), "pen", "low-report-rate", rate_expect("pen", 133, 100)


def case_low_rate_touch():
    device = touch()

    def make(fault):
        rec = ht.Recording()
        at = usb(12500 if fault else 7000, 6)
        i = 0
        for contact in range(3):
            for k in range(60):
                ev = [(EV_ABS, ABS_X, 300 + 9 * k + contact * 40), (EV_ABS, ABS_Y, 400 + 5 * k),
                      (EV_ABS, ABS_MT_POSITION_X, 300 + 9 * k + contact * 40), (EV_ABS, ABS_MT_POSITION_Y, 400 + 5 * k)]
                if k == 0:
                    ev = [(EV_ABS, ABS_MT_SLOT, 0), (EV_ABS, ABS_MT_TRACKING_ID, 30 + contact),
                          (EV_KEY, BTN_TOUCH, 1)] + ev
                rec.frame(at(i), *ev)
                i += 1
            rec.frame(at(i), (EV_ABS, ABS_MT_TRACKING_ID, -1), (EV_KEY, BTN_TOUCH, 0))
            i += 40
        return rec
    return device, make(True), make(False), "touch", "low-report-rate", rate_expect("touch", 100)


def case_rate_differs():
    device = pen()

    def make(fault):
        rec = ht.Recording()
        hover_at, touch_at = usb(5000, 1), usb(7500 if fault else 5000, 2)
        t = 0
        events = []
        for i in range(330):
            touching = 110 <= i < 250
            t += (touch_at(i + 1) - touch_at(i)) if touching else (hover_at(i + 1) - hover_at(i))
            ev = [(EV_ABS, ABS_X, 9000 + 30 * i), (EV_ABS, ABS_Y, 8000 + 20 * i),
                  (EV_ABS, ABS_PRESSURE, 400 + 5 * (i - 110) if touching else 0)]
            if i == 0:
                ev += [(ht.EV_MSC, ht.MSC_SERIAL, ht.SERIAL), (EV_KEY, BTN_TOOL_PEN, 1)]
            if i == 110:
                ev.append((EV_KEY, BTN_TOUCH, 1))
            if i == 250:
                ev.append((EV_KEY, BTN_TOUCH, 0))
            events.append((t, ev))
        for t, ev in events:
            rec.frame(t, *ev)
        rec.frame(t + 5000, (EV_KEY, BTN_TOOL_PEN, 0))
        past_range(rec, device)
        return rec

    def expect(device, frames, t0):
        intervals = state_intervals(frames, "pen")
        hover, touching = 1e6 / typical(intervals["hovering"]), 1e6 / typical(intervals["touching"])
        apart = abs(hover - touching) * 100 / max(hover, touching)
        count = sum(len([i for i in v if i <= 2 * typical(v)]) for v in intervals.values())
        return ("warning" if apart > 10 else None), count, []
    return device, make(True), make(False), "pen", "rate-differs-by-state", expect


def case_outside_range():
    device = pen()

    def make(fault):
        rec = stroke_pair(5000, pressure=ht.ramp(2047 + (9 if fault else 0), 60, low=260))
        return rec

    def expect(device, frames, t0):
        low, high, _ = device.axes[ABS_PRESSURE]
        hits = [f for f, state in packets(frames, "pen") if not low <= f.abs.get(ABS_PRESSURE, 0) <= high]
        return "note", len(hits), []
    return device, make(True), make(False), "pen", "outside-range", expect


def case_no_resolution():
    clean = pen()
    rec = stroke_pair(5000)
    past_range(rec, clean)

    def expect(device, frames, t0):
        return "warning", sum(1 for code in (ABS_X, ABS_Y) if device.axes[code][2] <= 0), []
    # The faulty run is the same recording on the same pen without resolution.
    return (without_resolution(pen()), clean), rec, rec, "pen", "no-resolution", expect


# ---- touch contacts, with --multi-touch --------------------------------------

def contact_frames(times, contacts):
    """Type B frames, as a touch screen's kernel driver sends them (a value
    only when it changed, no frame with nothing in it): each contact is
    (slot, tracking id, first frame, last frame or None for the end, at,
    lift) with at(i) its (x, y, touch major) in frame i; a contact without
    `lift` leaves no -1 (its slot is taken by the next, or it stays)."""
    rec = ht.Recording()
    told = {}  # (slot, code): value
    current = None
    for i, t in enumerate(times):
        events = []

        def down(c, at):
            return c[2] <= at and (c[3] is None or at <= c[3])
        for slot, tid, first, last, at, lift in sorted(contacts, key=lambda c: (c[0], c[2])):
            values = []
            if down((slot, tid, first, last), i):
                if i == first:
                    values.append((ABS_MT_TRACKING_ID, tid))
                x, y, major = at(i)
                values += [(ABS_MT_POSITION_X, x), (ABS_MT_POSITION_Y, y), (ABS_MT_TOUCH_MAJOR, major)]
            elif last is not None and i == last + 1 and lift:
                values.append((ABS_MT_TRACKING_ID, -1))
            values = [(code, v) for code, v in values if code == ABS_MT_TRACKING_ID or told.get((slot, code)) != v]
            if not values:
                continue
            if current != slot:
                events.append((EV_ABS, ABS_MT_SLOT, slot))
                current = slot
            for code, v in values:
                told[(slot, code)] = v
                events.append((EV_ABS, code, v))
        now = any(down(c, i) for c in contacts)
        before = i > 0 and any(down(c, i - 1) for c in contacts)
        if now != before:
            events.append((EV_KEY, BTN_TOUCH, 1 if now else 0))
        if events:
            rec.frame(t, *events)
    return rec


def contacts_of(device, frames):
    """Each contact as the recording says: its tracking id, slot, frames
    (time, x, y, major), how it ended ('lift', 'replaced' or None: down at
    the end)."""
    contacts, by_slot, slot = [], {}, 0
    for f in frames:
        touched = set()
        for ty, code, v in f.events:
            if ty != EV_ABS:
                continue
            if code == ABS_MT_SLOT:
                slot = v
            elif code == ABS_MT_TRACKING_ID:
                old = by_slot.pop(slot, None)
                if old is not None:
                    old["end"], old["end_t"] = ("lift" if v == -1 else "replaced"), f.t
                if v != -1:
                    c = {"tid": v, "slot": slot, "begin": f.t, "frames": [], "end": None, "values": {}}
                    by_slot[slot] = c
                    contacts.append(c)
            elif slot in by_slot:
                by_slot[slot]["values"][code] = v
                touched.add(slot)
        for s in touched:
            c = by_slot[s]
            c["frames"].append((f.t, c["values"].get(ABS_MT_POSITION_X), c["values"].get(ABS_MT_POSITION_Y),
                                c["values"].get(ABS_MT_TOUCH_MAJOR)))
    return contacts


def moving(slot, base=0):
    return lambda i: (300 + 230 * slot + 11 * i + i % 3, 200 + 90 * slot + 6 * i, 7 + (i + slot) % 3 + base)


def case_lost_contact():
    device = mt.cintiq()

    def make(fault):
        # Slot 0's contact is followed by another: with the fault, its
        # tracking id is overwritten with no -1 between (the lift lost).
        times = mt.usb_times(8000, 70)
        return contact_frames(times, [(0, 501, 0, 24, moving(0), not fault), (0, 502, 25 if fault else 27, 50, moving(0), True),
                                      (1, 503, 5, 60, moving(1), True), (2, 504, 30, 44, moving(2), not fault),
                                      (2, 505, 45 if fault else 47, 66, moving(2), True)])

    def expect(device, frames, t0):
        lost = [c for c in contacts_of(device, frames) if c["end"] == "replaced"]
        times = sorted((c["end_t"] - t0) / 1e6 for c in lost)[:SHOWN]
        return "warning", len(lost), times, {"replaced": len(lost), "gone_with_device": 0,
                                             "contacts": len(contacts_of(device, frames))}
    return device, make(True), make(False), MULTI, "lost-contact", expect


def stuck_expect(device, frames, t0):
    """Contacts down at the end, never beyond the radius of their first
    position, down the resting time or more up to the last frame."""
    per_mm = device.axes[ABS_MT_POSITION_X][2]
    last = frames[-1].t
    stuck = []
    for c in contacts_of(device, frames):
        positions = [(x, y) for _, x, y, _ in c["frames"]]
        x0, y0 = positions[0]
        farthest = max(math.hypot(x - x0, y - y0) for x, y in positions) / per_mm
        if c["end"] is None and last - c["begin"] >= RESTING_US and farthest <= STUCK_RADIUS_MM:
            stuck.append((c, farthest, all(p == positions[0] for p in positions)))
    never = sum(1 for _, _, still in stuck if still)
    figures = {"never_moved": never}
    if stuck:
        figures["farthest_mm"] = round(max(f for _, f, _ in stuck), 2)
    return ("fault" if never else "warning"), len(stuck), sorted((c["begin"] - t0) / 1e6 for c, _, _ in stuck)[:SHOWN], \
        figures


def stuck_case(drift, clean_lifts):
    """A tap, then a contact resting to the end, `drift(k, fault)` its
    offset in device units (0.1 mm) k frames after it began; without the
    fault it lifts before the end where `clean_lifts`."""
    device = mt.cintiq()

    def make(fault):
        times = mt.usb_times(8000, 420)

        def resting(i):
            # Its size flickers, as a contact held on the screen does.
            return 1500 + drift(i - 60, fault), 800, 7 + i % 3
        return contact_frames(times, [(0, 21, 0, 40, moving(0), True),
                                      (1, 22, 60, 400 if clean_lifts and not fault else None, resting, True),
                                      (2, 23, 100, 130, moving(2), True)])
    return device, make(True), make(False), MULTI, "stuck-contact", stuck_expect


def case_stuck_contact():
    # It never moves a unit; without the fault it lifts before the end.
    return stuck_case(lambda k, fault: 0, True)


def case_stuck_contact_drifting():
    # Pressed still it drifts 0.6 mm; without the fault it rolls 3 mm away.
    return stuck_case(lambda k, fault: (k // 7) % 7 if fault else min(30, k // 4), False)


def case_palm():
    device = mt.cintiq()

    def make(fault):
        times = mt.usb_times(7000, 90)
        # Three fingers and the side of a hand (touch major 40 against 7 to 9).
        return contact_frames(times, [(0, 61, 0, 60, moving(0), True), (1, 62, 10, 70, moving(1), True),
                                      (2, 63, 15, 80, moving(2, 1), True),
                                      (3, 64, 20, 85, moving(3, 33 if fault else 1), True)])

    def expect(device, frames, t0):
        contacts = contacts_of(device, frames)
        most = [max(m for _, _, _, m in c["frames"] if m is not None) for c in contacts]
        palms = []
        for i, c in enumerate(contacts):
            others = sorted(most[:i] + most[i + 1:])
            n = len(others)
            median = others[n // 2] if n % 2 else (others[n // 2 - 1] + others[n // 2]) / 2.0
            if median > 0 and most[i] >= PALM_RATIO * median:
                palms.append(c)
        return "note", len(palms), sorted((c["begin"] - t0) / 1e6 for c in palms)[:SHOWN], \
            {"contacts_with_major": len(contacts)}
    return device, make(True), make(False), MULTI, "palm", expect


CASES = {
    "ghost-input-pen": case_ghost_pen,
    "ghost-input-touch": case_ghost_touch,
    "no-leave": case_no_leave,
    "button-held-across-leave": case_button_held,
    "pressure-without-tip": case_pressure_without_tip,
    "tip-without-pressure": case_tip_without_pressure,
    "split-axes": case_split_axes,
    "fast-tool-switch": case_fast_tool_switch,
    "low-activation": case_low_activation,
    "stationary-jitter-pen": case_stationary_jitter,
    "stationary-jitter-touch": case_stationary_jitter_touch,
    "low-report-rate-pen": case_low_rate_pen,
    "low-report-rate-touch": case_low_rate_touch,
    "rate-differs-by-state": case_rate_differs,
    "outside-range": case_outside_range,
    "no-resolution": case_no_resolution,
    "lost-contact": case_lost_contact,
    "stuck-contact": case_stuck_contact,
    "stuck-contact-drifting": case_stuck_contact_drifting,
    "palm": case_palm,
}
# What standard error may say besides, by case: the tracking id the
# kernel filter says once.
STDERR = {"lost-contact": ("inkprobe: /dev/input/event0: double tracking ID ",)}


# The recordings play this many times as fast: the findings read the
# events' own times, which a replay keeps.
SPEED = 4


def findings_of(inkprobe, device, rec, workdir, problems, what, kind, allowed=()):
    seconds = "%.1f" % (run_case.DEFAULT_LEAD + rec.frames[-1][0] / 1e6 * 1.5 / SPEED + 4.0)
    args = ["--json", "--summary", "--seconds", seconds]
    if kind == MULTI:
        # Contacts' packets are not the single cursor's: --seconds ends it.
        args, end = ["--multi-touch"] + args, None
    else:
        # Escape once the last packet is in and the recording's last frame has
        # had its time; --seconds only where that never comes.
        packets = ht.Expected(device, rec).packets
        tail = (rec.frames[-1][0] - (packets[-1].time_us if packets else 0)) / 1e6 / SPEED + 1.0
        end = ('"type":"packet"', len(packets), tail) if packets else None
    result = ht.run_inkprobe(inkprobe, device, rec, args, workdir, end=end, speed=SPEED)
    if result.status != 0:
        problems.append("%s: exit status %d" % (what, result.status))
    said = [line for line in result.stderr.splitlines()
            if not (kind == MULTI and line == mt.SAID) and not any(line.startswith(a) for a in allowed)]
    if said:
        problems.append("%s: standard error: %r" % (what, result.stderr))
    objects = ht.json_objects(result.terminal, problems)
    problems.extend("%s: %s" % (what, p) for p in json_schema.problems(json_schema.validator(), objects))
    return [o for o in objects if o.get("type") == "finding"]


def main(argv):
    args = run_case.scenario_arguments(__doc__, CASES, argv)
    inkprobe = os.path.abspath(args.inkprobe)
    device, faulty, clean, kind, name, expect = CASES[args.scenario]()
    faulty_device, clean_device = device if isinstance(device, tuple) else (device, device)
    problems = []
    frames = frames_of(faulty)
    t0 = origin(frames, kind)
    level, count, first, *figures = expect(faulty_device, frames, t0)
    figures = figures[0] if figures else {}
    if level is None or count == 0:
        problems.append("the case's faulty recording has no %s by the test's own reading" % name)
    clean_level, clean_count = expect(clean_device, frames_of(clean), origin(frames_of(clean), kind))[:2]
    if clean_level is not None and clean_count > 0 and clean is not faulty:
        problems.append("the case's clean recording has %s by the test's own reading" % name)
    with tempfile.TemporaryDirectory(prefix="inkprobe-findings-") as workdir:
        allowed = STDERR.get(args.scenario, ())
        found = [f for f in findings_of(inkprobe, faulty_device, faulty, workdir, problems, "with the fault", kind,
                                        allowed) if f["name"] == name]
        if len(found) != 1:
            problems.append("with the fault: %d %s findings: %r" % (len(found), name, found))
        else:
            f = found[0]
            if f["severity"] != level or f["count"] != count:
                problems.append("with the fault: %s %s %d, the recording says %s %d: %r" % (
                    name, f["severity"], f["count"], level, count, f))
            if len(f["first_s"]) != len(first) or any(abs(a - b) > 2e-6 for a, b in zip(f["first_s"], first)):
                problems.append("with the fault: first at %r, the recording says %r" % (f["first_s"], first))
            for key, value in figures.items():
                if key not in f["figures"] or abs(f["figures"][key] - value) > 1e-6:
                    problems.append("with the fault: %s %r, the recording says %r" % (key, f["figures"].get(key), value))
        again = [f for f in findings_of(inkprobe, clean_device, clean, workdir, problems, "without the fault", kind)
                 if f["name"] == name]
        if again:
            problems.append("without the fault: %r" % again)
    for problem in problems:
        print(problem)
    if not problems:
        print("%s: %s %s %d, at %s; none without the fault" % (args.scenario, level, name, count, first))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
