#!/usr/bin/env python3
"""End-to-end tests of --multi-touch on generated touch recordings.

Each scenario generates a recording of a touch screen (type B with slots,
type A with SYN_MT_REPORT, a tracking id replaced without a lift, ten
contacts at once, contacts in more slots than the device has), stamped
like a USB device's (whole milliseconds, with jitter) and with positions
past the advertised range, replays it under umockdev with
`inkprobe --multi-touch --json --summary --seconds N`, and checks against
what is worked out here from the recording: every contact's packets (one
per frame it is down, and its lift), their contact, slot and position,
and the summary's contacts: seen, most at once and when, per slot, ended
without a lift, and each contact's duration, path and packets; with a
pen of the same tablet traced beside it, the contacts while it was in
range.

usage: multi_touch_test.py --inkprobe BUILD/inkprobe SCENARIO
       multi_touch_test.py --list
"""

import math
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_case  # noqa: E402
from health_test import (EV_ABS, EV_KEY, EV_SYN, BTN_TOUCH, ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_POSITION_X,  # noqa: E402
                         ABS_MT_POSITION_Y, ABS_MT_TRACKING_ID, Device, Recording, json_objects, run_inkprobe)
import json_schema  # noqa: E402

SYN_MT_REPORT = 2
ABS_MT_TOUCH_MAJOR = 0x30
SAID = "inkprobe: --multi-touch: multi-touch is on: each contact of a touch screen is a cursor of its own"


def usb_times(period_us, count, start_us=20000):
    """Frame times as a USB touch screen gives them: the host's
    millisecond, with a scheduling jitter of up to 2 ms."""
    times = []
    for i in range(count):
        jitter = ((i * 7919) % 5 - 2) * 400
        times.append((start_us + i * period_us + jitter) // 1000 * 1000)
    return sorted(times)


def cintiq(slots=None, type_a=False):
    """The Cintiq 13HD touch finger (10 slots); `slots` changes how many it
    says it has, `type_a` takes its slots and tracking ids away."""
    device = Device("devices/wacom-cintiq-13hdt-finger.evemu", "touch",
                    {ABS_MT_SLOT: (0, slots - 1)} if slots else None)
    if type_a:
        lines = [line for line in device.text.split("\n")
                 if not (line.startswith("A: 2f ") or line.startswith("A: 39 "))]
        lines = [line.replace("B: 03 03 00 00 00 00 81 7d 02", "B: 03 03 00 00 00 00 01 7d 00") for line in lines]
        device.text = "\n".join(lines)
        del device.axes[ABS_MT_SLOT]
        del device.axes[ABS_MT_TRACKING_ID]
    device.type_a = type_a
    return device


def path_of(i, slot):
    """A finger's position in frame i: moving, some past the maximum."""
    return 200 + 260 * slot + 9 * i + (i % 3), 150 + 120 * slot + 5 * i


def strokes(device, rec, times, contacts, replaced=()):
    """Type B frames of `contacts`: (slot, tracking id, first frame, last
    frame); a contact whose slot a later one takes in `replaced` gets no
    lift."""
    for i, t in enumerate(times):
        events = []
        down_before = any(first < i <= last + 1 for _, _, first, last in contacts)
        for slot, tid, first, last in contacts:
            if not first <= i <= last + 1:
                continue
            if i == last + 1 and tid in replaced:
                continue
            events.append((EV_ABS, ABS_MT_SLOT, slot))
            if i == first:
                events.append((EV_ABS, ABS_MT_TRACKING_ID, tid))
            if i == last + 1:
                events.append((EV_ABS, ABS_MT_TRACKING_ID, -1))
                continue
            x, y = path_of(i, slot)
            events += [(EV_ABS, ABS_MT_POSITION_X, x), (EV_ABS, ABS_MT_POSITION_Y, y), (EV_ABS, ABS_MT_TOUCH_MAJOR, 3 + slot)]
        down_now = any(first <= i <= last for _, _, first, last in contacts)
        if down_now and not down_before:
            events.append((EV_KEY, BTN_TOUCH, 1))
        if down_before and not down_now:
            events.append((EV_KEY, BTN_TOUCH, 0))
        rec.frame(t, *events)


def type_b():
    rec = Recording()
    times = usb_times(7000, 80)
    strokes(None, rec, times, [(0, 301, 0, 50), (1, 302, 10, 70), (2, 303, 30, 40), (2, 304, 45, 78)])
    return cintiq(), rec


def tracking_reused():
    rec = Recording()
    times = usb_times(8000, 60)
    # Slot 0's contact 501 is taken over by 502 with no lift between.
    strokes(None, rec, times, [(0, 501, 0, 24), (0, 502, 25, 50), (1, 503, 5, 55)], replaced=(501,))
    return cintiq(), rec


def ten_at_once():
    rec = Recording()
    times = usb_times(5000, 120)
    strokes(None, rec, times, [(s, 1000 + s, 2 * s, 100 - s) for s in range(10)])
    return cintiq(), rec


def beyond_slots():
    """Three fingers on a device that says it has two slots: the third
    slot's events are not the device's and are left out, once said."""
    rec = Recording()
    times = usb_times(8000, 50)
    strokes(None, rec, times, [(0, 11, 0, 40), (1, 12, 5, 45), (2, 13, 10, 30)])
    return cintiq(slots=2), rec


def type_a():
    rec = Recording()
    times = usb_times(10000, 60)
    spans = [(0, 55), (10, 40)]  # contacts by their place in the frame
    for i, t in enumerate(times):
        events = []
        present = [place for place, (first, last) in enumerate(spans) if first <= i <= last]
        for place in present:
            x, y = path_of(i, place)
            events += [(EV_ABS, ABS_MT_POSITION_X, x), (EV_ABS, ABS_MT_POSITION_Y, y),
                       (EV_ABS, ABS_MT_TOUCH_MAJOR, 4), (EV_SYN, SYN_MT_REPORT, 0)]
        if not present:
            events.append((EV_SYN, SYN_MT_REPORT, 0))
        was = any(first <= i - 1 <= last for first, last in spans) if i else False
        if present and not was:
            events.append((EV_KEY, BTN_TOUCH, 1))
        if was and not present:
            events.append((EV_KEY, BTN_TOUCH, 0))
        if present:
            events += [(EV_ABS, ABS_X, path_of(i, 0)[0]), (EV_ABS, ABS_Y, path_of(i, 0)[1])]
        rec.frame(t, *events)
    return cintiq(type_a=True), rec


PHYS = "usb-0000:00:14.0-3/input%d"


def pen_and_touch():
    """A pen and the touch screen of one tablet (one USB device: the same
    ids, interfaces 0 and 1), traced together: touch while the pen is in
    range counts, touch before and after it does not."""
    from health_test import even, pen_stroke, ramp
    pen = Device("devices/wacom-cintiq-pro-16-pen.evemu", "pen")
    pen.text = pen.text.replace("I: 0003 056a 0350 000b", "I: 0003 056a 0335 0110")
    # Both recordings start with a frame at 0 that brings nothing into
    # range, so the replay's lead puts them on one clock.
    pen_rec = Recording()
    pen_rec.frame(0, (EV_ABS, ABS_X, 100))
    pen_in = 600000
    pen_out = pen_stroke(pen_rec, even(5000), pen_in, hover=40, touch=120, after=40, pressure=ramp(2000, 120)) - 5000
    rec = Recording()
    rec.frame(0, (EV_ABS, ABS_X, 100))
    times = usb_times(8000, 200)
    # Before the pen; through its coming; inside its visit (the palm); after it.
    spans = [(10, 40), (60, 100), (110, 150), (185, 195)]
    strokes(None, rec, times, [(s, 700 + s, first, last) for s, (first, last) in enumerate(spans)])
    return cintiq(), rec, pen, pen_rec, (pen_in, pen_out)


SCENARIOS = {
    "pen-and-touch": None,
    "type-b": type_b,
    "tracking-id-reused": tracking_reused,
    "ten-at-once": ten_at_once,
    "more-contacts-than-slots": beyond_slots,
    "type-a": type_a,
}


class Contact:
    def __init__(self, tid, slot, t):
        self.tid, self.slot, self.begin, self.end = tid, slot, t, t
        self.packets = []  # (x, y) ink
        self.ended = False
        self.replaced = False


def expected_contacts(device, rec):
    """What the stylus makes of the frames: each slot with a tracking id
    (each place of a type-A frame) is a contact; a packet per frame it is
    down and one where it leaves, at its last position."""
    slots = device.axes[ABS_MT_SLOT][1] + 1 if ABS_MT_SLOT in device.axes else 0
    state = {}  # slot: [tid, x, y]
    told = {}   # slot: Contact
    every = []
    most, most_t = 0, None
    begun = 0
    current = 0
    for t, events in rec.frames:
        if device.type_a:
            places, pending = [], None
            for ev_type, code, value in events + [(EV_SYN, SYN_MT_REPORT, 0)]:
                if ev_type == EV_ABS and code in (ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_TOUCH_MAJOR):
                    pending = pending or {}
                    pending[code] = value
                elif ev_type == EV_SYN and code == SYN_MT_REPORT and pending is not None:
                    places.append(pending)
                    pending = None
            now = {}
            for place, values in enumerate(places):
                tid = told[place].tid if place in told else None
                if tid is None:
                    tid, begun = begun, begun + 1
                now[place] = [tid, values.get(ABS_MT_POSITION_X, 0), values.get(ABS_MT_POSITION_Y, 0)]
        else:
            for ev_type, code, value in events:
                if ev_type != EV_ABS:
                    continue
                if code == ABS_MT_SLOT:
                    current = value
                elif 0 <= current < slots:
                    entry = state.setdefault(current, [-1, 0, 0])
                    if code == ABS_MT_TRACKING_ID:
                        entry[0] = value
                    elif code == ABS_MT_POSITION_X:
                        entry[1] = value
                    elif code == ABS_MT_POSITION_Y:
                        entry[2] = value
            now = {s: list(v) for s, v in state.items() if v[0] != -1}
        for slot in sorted(set(told) | set(now)):
            c = told.get(slot)
            if c is not None and (slot not in now or now[slot][0] != c.tid):
                c.packets.append(c.packets[-1])
                c.end, c.ended, c.replaced = t, True, slot in now
                del told[slot]
            if slot in now:
                tid, x, y = now[slot]
                if slot not in told:
                    told[slot] = Contact(tid, slot, t)
                    every.append(told[slot])
                c = told[slot]
                c.packets.append((device.ink(ABS_MT_POSITION_X, x), device.ink(ABS_MT_POSITION_Y, y)))
                c.end = t
        if len(told) > most:
            most, most_t = len(told), t
    return every, most, most_t


def check(objects, stderr, device, rec, problems):
    every, most, most_t = expected_contacts(device, rec)
    if SAID not in stderr.splitlines():
        problems.append("standard error does not say multi-touch is on: %r" % stderr)
    packets = {}
    for o in objects:
        if o.get("type") == "packet":
            if "contact" not in o or "slot" not in o:
                problems.append("a touch packet without contact and slot: %r" % o)
                continue
            packets.setdefault((o["contact"], o["slot"]), []).append((o["values"]["X"], o["values"]["Y"]))
    for c in every:
        got = packets.pop((c.tid, c.slot), [])
        if got != c.packets:
            problems.append("contact %d in slot %d: packets %r; the recording makes %r" % (c.tid, c.slot, got, c.packets))
    if packets:
        problems.append("packets of contacts the recording does not have: %r" % sorted(packets))
    summaries = [o for o in objects if o.get("type") == "summary"]
    if len(summaries) != 1 or "contacts" not in summaries[0]:
        problems.append("one summary with contacts expected: %r" % summaries)
        return
    s = summaries[0]["contacts"]
    first = every[0].begin if every else 0
    want = {"seen": len(every), "most_at_once": most, "slots_used": len({c.slot for c in every}),
            "per_slot": {str(k): sum(1 for c in every if c.slot == k) for k in sorted({c.slot for c in every})},
            "ended_without_lift": sum(1 for c in every if c.replaced),
            "advertised_slots": (device.axes[ABS_MT_SLOT][1] + 1) if ABS_MT_SLOT in device.axes else 1}
    for key, value in want.items():
        if s[key] != value:
            problems.append("contacts %s %r; the recording makes %r" % (key, s[key], value))
    if most and abs(s["most_at_once_s"] - (most_t - first) / 1e6) > 1e-6:
        problems.append("most at once at %r s; the recording %r" % (s["most_at_once_s"], (most_t - first) / 1e6))
    listed = {(c["contact"], c["slot"]): c for c in s["list"]}
    for c in every:
        got = listed.get((c.tid, c.slot))
        if got is None:
            problems.append("contact %d not in the summary" % c.tid)
            continue
        path = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(c.packets, c.packets[1:])) / 100
        duration = (c.end - c.begin) / 1e6
        rate = (len(c.packets) - 1) / duration if duration > 0 else None
        for key, value, tolerance in (("packets", len(c.packets), 0), ("duration_s", duration, 1e-6),
                                      ("path_mm", path, 0.006), ("ended", c.ended, 0),
                                      ("without_lift", c.replaced, 0)):
            if got[key] is None or abs(got[key] - value) > tolerance:
                problems.append("contact %d %s %r; the recording makes %r" % (c.tid, key, got[key], value))
        if rate is not None and abs(got["rate_hz"] - rate) > 0.006:
            problems.append("contact %d rate %r Hz; the recording makes %r" % (c.tid, got["rate_hz"], rate))


CONTACT_FINDINGS = ("contacts-beyond-slots", "lost-contact", "stuck-contact", "palm")


def check_contact_findings(scenario, objects, device, rec, problems):
    """The contacts' findings: a lost contact for each one whose tracking id
    was taken without a lift, and none of them on healthy use. (The slot
    beyond the device's never reaches the contacts: its events are left out.)"""
    if scenario == "more-contacts-than-slots":
        return
    every = expected_contacts(device, rec)[0]
    lost = sorted((c.end - rec.frames[0][0]) / 1e6 for c in every if c.replaced)
    want = {"lost-contact": len(lost)} if lost else {}
    got = {o["name"]: o for o in objects if o.get("type") == "finding" and o["name"] in CONTACT_FINDINGS}
    if sorted(got) != sorted(want) or any(got[name]["count"] != count for name, count in want.items()):
        problems.append("contact findings %r; the recording makes %r" % (
            {name: o["count"] for name, o in got.items()}, want))
    elif lost and any(abs(a - b) > 2e-6 for a, b in zip(got["lost-contact"]["first_s"], lost[:5])):
        problems.append("lost contacts at %r; the recording makes %r" % (got["lost-contact"]["first_s"], lost[:5]))


def run_pen_and_touch(inkprobe):
    touch, rec, pen, pen_rec, (pen_in, pen_out) = pen_and_touch()
    problems = []
    with tempfile.TemporaryDirectory(prefix="inkprobe-multi-touch-") as workdir:
        devices = []
        for number, (device, recording) in enumerate(((pen, pen_rec), (touch, rec))):
            description = os.path.join(workdir, "device%d.evemu" % number)
            with open(description, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write(device.text)
            events = os.path.join(workdir, "events%d.evemu" % number)
            with open(events, "w") as f:
                f.write(recording.evemu())
            devices.append({"description": description, "event": number, "events": events, "phys": PHYS % number})
        seconds = run_case.DEFAULT_LEAD + max(rec.frames[-1][0], pen_rec.frames[-1][0]) / 1e6 * 1.5 + 4.0
        case = {"devices": devices, "args": ["--multi-touch", "--json", "--summary", "--seconds", "%.1f" % seconds,
                                             "-2"], "stderr": "separate", "stdout": "file", "timeout": 40}
        result = run_case.run(case, inkprobe, os.path.join(run_case.ROOT, "tools", "evemu-to-umockdev"),
                              os.path.join(run_case.ROOT, "tests", "fixtures"))
    if result.status != 0:
        problems.append("exit status %d" % result.status)
    objects = json_objects(result.stdout, problems)
    problems.extend(json_schema.problems(json_schema.validator(), objects))
    every, _, _ = expected_contacts(touch, rec)
    # A contact counts when it is down at any time the pen is in range.
    with_pen = [c.tid for c in every if c.begin <= pen_out and c.end >= pen_in]
    summaries = [o for o in objects if o.get("type") == "summary" and "contacts" in o]
    if len(summaries) != 1:
        problems.append("one touch summary with contacts expected: %r" % summaries)
    else:
        s = summaries[0]["contacts"]
        if s["with_pen_in_range"] != len(with_pen) or s["pen"] != "Wacom Cintiq Pro 16 Pen":
            problems.append("with the pen in range: %r contacts of pen %r; the recordings make %d (%r) of "
                            "'Wacom Cintiq Pro 16 Pen'" % (s["with_pen_in_range"], s["pen"], len(with_pen), with_pen))
        flagged = sorted(c["contact"] for c in s["list"] if c["with_pen"])
        if flagged != sorted(with_pen):
            problems.append("contacts named with the pen %r; the recordings make %r" % (flagged, sorted(with_pen)))
    return problems


def main(argv):
    args = run_case.scenario_arguments(__doc__, SCENARIOS, argv)
    inkprobe = os.path.abspath(args.inkprobe)
    if args.scenario == "pen-and-touch":
        problems = run_pen_and_touch(inkprobe)
        for problem in problems:
            print(problem)
        if not problems:
            print("pen-and-touch: touch with the pen in range as the recordings say")
        return 1 if problems else 0
    device, rec = SCENARIOS[args.scenario]()
    seconds = "%.1f" % (run_case.DEFAULT_LEAD + rec.frames[-1][0] / 1e6 * 1.5 + 4.0)
    problems = []
    with tempfile.TemporaryDirectory(prefix="inkprobe-multi-touch-") as workdir:
        result = run_inkprobe(inkprobe, device, rec, ["--multi-touch", "--json", "--summary", "--seconds", seconds],
                              workdir, "file")
        if result.status != 0:
            problems.append("exit status %d" % result.status)
        objects = json_objects(result.stdout, problems)
        problems.extend(json_schema.problems(json_schema.validator(), objects))
        check(objects, result.stderr, device, rec, problems)
        check_contact_findings(args.scenario, objects, device, rec, problems)
        others = [line for line in result.stderr.splitlines() if line != SAID]
        if args.scenario == "more-contacts-than-slots":
            if not any("invalid slot index 2 (the device has 2 slots)" in line for line in others):
                problems.append("the slot beyond the device's is not said: %r" % others)
        elif args.scenario == "tracking-id-reused":
            if others != ["inkprobe: /dev/input/event0: double tracking ID 502 in slot 0, whose contact 501 had not ended"]:
                problems.append("the tracking id taken without a lift is not said once: %r" % others)
        elif others:
            problems.append("standard error: %r" % others)
    for problem in problems:
        print(problem)
    if not problems:
        print("%s: every contact as the recording says" % args.scenario)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
