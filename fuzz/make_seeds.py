#!/usr/bin/env python3
"""Writes fuzz/corpus/recordings, the seeds of fuzz_stylus_frames and
fuzz_evemu_recording: the project's recorded devices and events in the
fuzzers' binary layout (fuzz/fuzzed_device.h). Run it again when the
fixtures change:

  python3 fuzz/make_seeds.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "tests", "fixtures")
# A recording's frames that press or release something are all kept, the
# others every KEEP_EVERY-th: the whole story of a stroke (hover, down,
# buttons, up, out) in a short seed, which the fuzzer runs faster.
KEEP_EVERY = 8
CONTACT_CODES = (0x2F, 0x39)  # ABS_MT_SLOT, ABS_MT_TRACKING_ID


def two_fingers():
    """Two contacts that overlap in time, in slots 0 and 1, then lift in
    turn: (microseconds, type, code, value) events."""
    events, t = [], 0

    def frame(*changes):
        nonlocal t
        t += 8000
        events.extend((t, ev_type, code, value) for ev_type, code, value in changes + ((0, 0, 0),))

    frame((3, 0x2F, 0), (3, 0x39, 40), (3, 0x35, 1000), (3, 0x36, 700), (1, 0x14A, 1), (3, 0, 1000), (3, 1, 700))
    frame((3, 0x2F, 1), (3, 0x39, 41), (3, 0x35, 2000), (3, 0x36, 900))
    for step in range(1, 4):
        frame((3, 0x2F, 0), (3, 0x35, 1000 + 20 * step), (3, 0x2F, 1), (3, 0x36, 900 - 20 * step),
              (3, 0, 1000 + 20 * step))
    frame((3, 0x2F, 0), (3, 0x39, -1))
    frame((3, 0x2F, 1), (3, 0x39, -1), (1, 0x14A, 0))
    return events


def read_evemu(path):
    name, ids, props, bits, axes, events = b"", (0, 0, 0, 0), [], {}, [], []
    with open(os.path.join(FIXTURES, path + ".evemu"), "rb") as f:
        for line in f.read().split(b"\n"):
            if line.startswith(b"N: "):
                name = line[3:]
            elif line.startswith(b"I: "):
                ids = tuple(int(v, 16) for v in line[3:].split())
            elif line.startswith(b"P: "):
                props += [int(v, 16) for v in line[3:].split()]
            elif line.startswith(b"B: "):
                values = [int(v, 16) for v in line[3:].split()]
                bits.setdefault(values[0], []).extend(values[1:])
            elif line.startswith(b"A: "):
                fields = line[3:].split()
                axes.append((int(fields[0], 16), [int(v) for v in fields[1:]] + [0] * (6 - len(fields))))
            elif line.startswith(b"E: "):
                seconds, ev_type, code, value = line[3:].split()[:4]
                events.append((round(float(seconds) * 1000000), int(ev_type, 16), int(code, 16), int(value)))
    return name, ids, props, bits, axes, events


def thinned(events):
    frames, frame = [], []
    for event in events:
        frame.append(event)
        if event[1:3] == (0, 0):
            frames.append(frame)
            frame = []
    frames.append(frame)
    kept = [f for i, f in enumerate(frames)
            if i % KEEP_EVERY == 0 or any(e[1] == 1 or e[2] in CONTACT_CODES for e in f)]
    return [event for f in kept for event in f]


def codes(bitmap):
    return [i for i in range(len(bitmap) * 8) if bitmap[i // 8] >> (i % 8) & 1]


def pen_in_range():
    """The pen stroke without its lone first frame: the pen is in range
    when the node is opened."""
    events = read_evemu("events/pen-stroke")[5]
    return thinned(events[1:] if events[0][1:3] == (0, 0) else events)


def seed(device, events, flags, desired):
    name, ids, props, bits, axes, _ = read_evemu(device)
    recorded = events() if callable(events) else thinned(read_evemu(events)[5])
    keys = codes(bits.get(1, []))
    out = struct.pack("<BBB", flags, sum(1 << p for p in codes(props) if p < 8),
                      sum(1 << c for c in codes(bits.get(4, [])) if c < 8))
    out += struct.pack("<4H", *ids)
    out += struct.pack("<B", len(keys)) + b"".join(struct.pack("<H", k) for k in keys)
    out += struct.pack("<B", len(axes))
    for code, (minimum, maximum, fuzz, flat, resolution) in axes:
        out += struct.pack("<B6i", code, 0, minimum, maximum, fuzz, flat, resolution)
    out += struct.pack("<B", len(desired)) + bytes(desired)
    out += struct.pack("<B", len(name[:255])) + name[:255]
    previous = recorded[0][0] if recorded else 0
    for microseconds, ev_type, code, value in recorded:
        out += struct.pack("<IHHi", microseconds - previous, ev_type, code, value)
        previous = microseconds
    return out


# (seed name, device, events, flags, desired catalogue indices); flags as
# in fuzzed_device.h: 1 multi-touch, 2 the first frame is the state at open.
DEFAULT = (0, 1, 6)
EVERY = tuple(range(21))
SEEDS = [
    ("intuos5-pen-stroke", "devices/wacom-intuos5-pen", "events/pen-stroke", 0, EVERY),
    ("intuos5-pen-in-range-at-open", "devices/wacom-intuos5-pen", pen_in_range, 2, EVERY),
    ("cintiq-pro-pen-stroke", "devices/wacom-cintiq-pro-16-pen", "events/pen-stroke", 0, DEFAULT),
    ("huion-pen-stroke", "devices/huion-pentablet", "events/pen-stroke", 0, DEFAULT),
    ("cintiq-touch-tap", "devices/wacom-cintiq-13hdt-finger", "events/touch-tap", 1, EVERY),
    ("cintiq-touch-tap-single", "devices/wacom-cintiq-13hdt-finger", "events/touch-tap", 0, DEFAULT),
    ("cintiq-two-fingers", "devices/wacom-cintiq-13hdt-finger", two_fingers, 1, EVERY),
    ("cintiq-two-fingers-single", "devices/wacom-cintiq-13hdt-finger", two_fingers, 0, EVERY),
    ("hostile-touch", "crafted/hostile-touch", "events/hostile-touch", 1, EVERY),
    ("absurd-slots", "crafted/absurd-slots", "events/touch-tap", 1, DEFAULT),
    ("qemu-tablet", "devices/qemu-usb-tablet", "events/pen-stroke", 0, DEFAULT),
    ("negative-minimum", "crafted/negative-minimum", "events/pen-stroke", 0, EVERY),
]


def main():
    folder = os.path.join(HERE, "corpus", "recordings")
    os.makedirs(folder, exist_ok=True)
    for name, device, events, flags, desired in SEEDS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed(device, events, flags, desired))


if __name__ == "__main__":
    main()
