"""Long pen recordings for the replay's benchmarks, the same frames in
both forms: evemu as evemu-record writes it (description, then padded
event lines with comments) and libinput-record YAML as libinput record
writes it (the description of a file it made, then one list per frame)."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EVEMU_DESCRIPTION = os.path.join(ROOT, "tests", "fixtures", "devices", "wacom-intuos5-pen.evemu")
YAML_DESCRIPTION = os.path.join(ROOT, "tests", "fixtures", "libinput-record", "pen-stroke.yml")
SERIAL = 578837976
NAMES = {(3, 0): "EV_ABS / ABS_X", (3, 1): "EV_ABS / ABS_Y", (3, 24): "EV_ABS / ABS_PRESSURE",
         (4, 0): "EV_MSC / MSC_SERIAL", (1, 320): "EV_KEY / BTN_TOOL_PEN", (1, 330): "EV_KEY / BTN_TOUCH"}


def frames(count, gap_us):
    """(microseconds, [(type, code, value)...]) of a pen that comes in range,
    touches and draws `count` frames `gap_us` apart (no SYN_REPORT listed)."""
    yield 0, [(3, 0, 1000), (3, 1, 1000), (4, 0, SERIAL), (1, 320, 1)]
    yield gap_us, [(3, 24, 100), (4, 0, SERIAL), (1, 330, 1)]
    for i in range(count):
        yield gap_us * (2 + i), [(3, 0, 1000 + i % 30000), (3, 1, 1000 + (i * 7) % 20000), (3, 24, 100 + i % 1900),
                                 (4, 0, SERIAL)]


def write_evemu(path, count, gap_us=5000):
    with open(EVEMU_DESCRIPTION) as f:
        description = f.read()
    with open(path, "w") as out:
        out.write(description)
        for us, events in frames(count, gap_us):
            sec, usec = divmod(us, 1000000)
            for ev_type, code, value in events:
                out.write("E: %d.%06d %04x %04x %04d\t# %-29s %d\n" % (sec, usec, ev_type, code, value,
                                                                     NAMES[ev_type, code], value))
            out.write("E: %d.%06d 0000 0000 0000\t# ------------ SYN_REPORT (0) ---------- +5ms\n" % (sec, usec))
    return os.path.getsize(path)


def write_yaml(path, count, gap_us=5000):
    with open(YAML_DESCRIPTION) as f:
        text = f.read()
    with open(path, "w") as out:
        out.write(text[:text.index("\n  events:\n") + len("\n  events:\n")])
        for us, events in frames(count, gap_us):
            sec, usec = divmod(us, 1000000)
            out.write("  - evdev:\n")
            for ev_type, code, value in events:
                out.write("    - [%3d, %6d, %3d, %3d, %7d] # %-29s %d\n" % (sec, usec, ev_type, code, value,
                                                                          NAMES[ev_type, code], value))
            out.write("    - [%3d, %6d,   0,   0,       0] # ------------ SYN_REPORT (0) ---------- +5ms\n"
                      % (sec, usec))
    return os.path.getsize(path)
