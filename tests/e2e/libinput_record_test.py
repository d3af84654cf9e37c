#!/usr/bin/env python3
"""tools/replay on libinput-record YAML, end to end.

Traces: files made by `libinput record` from the project's evemu fixtures
(tests/fixtures/libinput-record/make.py) replay to exactly the trace of
the same devices and events from the evemu files (TIMER_TICK, the wall
clock, aside); so does a file whose event lists end inside frames.

Hostile files: each recording of the table gets its expected line (the
file's name escaped, and its line), or replays when it should.

usage: libinput_record_test.py --inkprobe BUILD/inkprobe CASE
"""

import os
import re
import subprocess
import sys
import tempfile

import recording_test
import run_case

ROOT = run_case.ROOT
REPLAY = os.environ.get("INKPROBE_REPLAY") or os.path.join(ROOT, "tools", "replay")
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
YAML = os.path.join(FIXTURES, "libinput-record")
LEAD = 2
PEN = {"description": "devices/wacom-intuos5-pen.evemu", "event": 0, "events": "events/pen-stroke.evemu", "lead": LEAD}
FINGERS = {"description": "devices/wacom-cintiq-13hdt-finger.evemu", "event": 0,
           "events": "events/two-finger-touch.evemu", "lead": LEAD}


def quit_later(seconds):
    return [{"after": "TO QUIT", "wait": seconds, "send": "\x1b", "repeat": 0.5}]


def split_frames(source, target):
    """The file with every event list of two or more events cut before its
    last event: the SYN_REPORT opens the next list, as in files written
    while events come in bursts."""
    with open(source) as f:
        lines = f.read().split("\n")
    out = []
    for i, line in enumerate(lines):
        if line.startswith("    - [") and i + 1 < len(lines) and lines[i + 1].startswith("    - [") and \
                (i + 2 >= len(lines) or not lines[i + 2].startswith("    - [")) and lines[i - 1].startswith("    - ["):
            out += [line, "  - evdev:"]
        else:
            out.append(line)
    with open(target, "w") as f:
        f.write("\n".join(out))


def same_trace(inkprobe, workdir, yaml_file, devices, args):
    """Problems of the YAML file's replay against the evemu files'."""
    seconds = max(d["lead"] for d in devices) + 3
    keys = quit_later(seconds)
    with tempfile.TemporaryDirectory(prefix="inkprobe-evemu-") as scratch:
        options = run_case.convert_devices({"devices": devices}, os.path.join(ROOT, "tools", "evemu-to-umockdev"),
                                           FIXTURES, scratch)
        evemu = run_case.run_converted({"keys": keys}, ["umockdev-run"] + options + ["--", inkprobe] + args, scratch,
                                       None)
    command = [sys.executable, REPLAY, "--lead", str(LEAD), yaml_file, "--", inkprobe] + args
    yaml = run_case.run_converted({"keys": keys}, command, workdir, None)
    descriptions = [os.path.join(FIXTURES, d["description"]) for d in devices]
    expected, actual = recording_test.trace(evemu, descriptions), recording_test.trace(yaml, descriptions)
    problems = []
    if sum(line.startswith("MyPlugin::StylusDown") for line in expected) < len(devices) or len(expected) < 10:
        problems.append("the evemu replay traced too little:\n" + evemu.terminal)
    if expected != actual:
        problems.append("the YAML replay's trace differs from the evemu replay's:\n" +
                        recording_test.differences(expected, actual, "evemu", "YAML "))
    return problems


# ---- hostile recordings --------------------------------------------------------

PEN_YAML = """version: 1
ndevices: 1
devices:
- node: /dev/input/event0
  evdev:
    name: "Pen"
    id: [3, 1386, 39, 0]
    codes:
      0: [0]
      1: [320, 330]
      3: [0, 1]
    absinfo:
      0: [0, 44704, 4, 0, 200]
      1: [0, 27940, 4, 0, 200]
    properties: []
  udev:
    properties:
    - ID_INPUT=1
    - ID_INPUT_TABLET=1
  events:
  - evdev:
    - [  0,      0,   3,   0,    9600] # EV_ABS / ABS_X
    - [  0,      0,   0,   0,       0] # SYN_REPORT
"""
PEN_EVEMU = open(os.path.join(FIXTURES, "devices", "wacom-intuos5-pen.evemu")).read()
HOSTILE_NAME = "\x1b]52;c;aGk=\x07\x1b[2J.yml"
SHOW_NAME = ["cat", "/sys/class/input/input0/name"]


def line_of(text, piece):
    return text[:text.index(piece)].count("\n") + 1


def yaml_with(old, new):
    assert old in PEN_YAML, old
    return PEN_YAML.replace(old, new)


def hostile_rows():
    """(name, file name, contents, expected stderr line (FILE: the escaped
    path), command, expected stdout or None)."""
    rows = []

    def refused(name, contents, line, file_name="rec.yml"):
        rows.append((name, file_name, contents, line, ["true"], None))

    def replayed(name, contents, stdout=b"Pen\n", note=None):
        rows.append((name, "rec.yml", contents, note, SHOW_NAME, stdout))

    evemu = PEN_EVEMU + "E: 0.000000 0003 0000 10\nE: 1e308 0000 0000 0\n"
    refused("evemu time 1e308", evemu, "FILE:%d: the time 1e308 is not a number of seconds from 0 to 4294967295: "
            "E: 1e308 0000 0000 0" % line_of(evemu, "E: 1e308"), "rec.evemu")
    huge = yaml_with("[  0,      0,   0,", "[4294967296,      0,   0,")
    refused("YAML time past 2^32 s", huge, "FILE:%d: the time 4294967296 s is not within 4294967295 s of the "
            "file's origin: [4294967296, 0, 0, 0, 0]" % line_of(huge, "[4294967296"))
    refused("YAML time 1e308", yaml_with("[  0,      0,   0,", "[1e308, 0,   0,"),
            "FILE:%d: an event is [sec, usec, type, code, value], five whole numbers" % line_of(PEN_YAML, "SYN_REP"))
    for tag in ("A", "L"):
        text = PEN_EVEMU.replace("\nA: 00 ", "\n%s: -1 0 1 0 0 0\nA: 00 " % tag if tag == "A" else
                                 "\nL: -1 1\nA: 00 ", 1)
        code = "axis code -0x1 out of range" if tag == "A" else "L code -0x1 out of range (0 to 0xf)"
        refused("evemu negative code in %s:" % tag, text, "evemu-to-umockdev: FILE: line %d: %s"
                % (line_of(text, "\n%s: -1" % tag) + 1, code), "rec.evemu")
    negative = yaml_with("   3,   0,    9600]", "   3,  -1,    9600]")
    refused("YAML negative code", negative, "FILE:%d: the code -1 does not fit 16 bits: [0, 0, 3, -1, 9600]"
            % line_of(negative, "-1,"))
    refused("YAML negative axis", yaml_with("      1: [0, 27940", "      -1: [0, 27940"),
            "FILE:%d: an axis: -1 is not from 0 to 63" % line_of(PEN_YAML, "      1: [0, 27940"))
    refused("hostile file name", yaml_with("version: 1", "version: 2"),
            "FILE:1: libinput record version 2 is not read (only version 1)", HOSTILE_NAME)
    refused("malformed YAML", yaml_with("      1: [320, 330]", "      1: [320, 330"),
            "FILE:11: not YAML: did not find expected ',' or ']'")
    refused("lists nested 100 000 deep", yaml_with('name: "Pen"', "name: " + "[" * 100000 + "]" * 100000),
            "FILE:6: more than 256 lists or mappings open at once")
    # A list a line, its closer in a comment. name: is inside 4 mappings and
    # lists (the file, devices:, the device, evdev:): the 253rd list is the
    # 257th open.
    refused("lists nested 20 000 deep over lines, closers in comments",
            yaml_with('name: "Pen"', "name:\n" + "      [ # ]\n" * 20000 + "      " + "]" * 20000),
            "FILE:%d: more than 256 lists or mappings open at once" % (line_of(PEN_YAML, 'name: "Pen"') + 257 - 4))
    refused("wrong version", yaml_with("version: 1", "version: 1.1"),
            "FILE:1: libinput record version 1.1 is not read (only version 1)")
    refused("no version", yaml_with("version: 1\n", ""), "FILE:2: devices: before version:")
    refused("no evdev", yaml_with("  evdev:\n    name", "  evdevs:\n    name"),
            "FILE:4: the device has no evdev: description")
    refused("no id", yaml_with("    id: [3, 1386, 39, 0]\n", ""), "FILE:6: evdev: has no id:")
    refused("axis without absinfo", yaml_with("      1: [0, 27940, 4, 0, 200]\n", ""),
            "FILE:6: axis 1 is listed in codes: but has no absinfo:")
    replayed("absinfo of 5", PEN_YAML)
    replayed("absinfo of 6, the axis first", yaml_with("0: [0, 44704, 4, 0, 200]", "0: [0, 0, 44704, 4, 0, 200]"))
    refused("absinfo of 6, another axis first", yaml_with("0: [0, 44704, 4, 0, 200]", "0: [7, 0, 44704, 4, 0, 200]"),
            "FILE:%d: absinfo of axis 0: 6 numbers start with the axis itself, not 7" % line_of(PEN_YAML, "0: [0, 44"))
    refused("absinfo of 4", yaml_with("0: [0, 44704, 4, 0, 200]", "0: [0, 44704, 4, 0]"),
            "FILE:%d: absinfo of axis 0: [min, max, fuzz, flat, resolution] expected, not 4 numbers"
            % line_of(PEN_YAML, "0: [0, 44"))
    replayed("hid entries noted once", yaml_with("  udev:", "  hid: [5, 13]\n  udev:").replace(
        "  - evdev:", "  - hid:\n      time: [0, 1]\n      hidraw0: [1, 2]\n  - evdev:"),
        note="FILE: its hid entries (hidraw) are not replayed")
    # Event lines inside a quoted name: the first reading takes them for
    # events; the name must come out as YAML reads it.
    replayed("event lines inside a name", yaml_with('name: "Pen"', 'name: "Pen\n    - [  0,      0,   3,   0,    1]\n'
                                                                    '      end"'),
             stdout=b"Pen - [  0,      0,   3,   0,    1] end\n")
    replayed("the alias of the first reading in a name", yaml_with('name: "Pen"', 'name: "*inkprobe-events"'),
             stdout=b"*inkprobe-events\n")
    return rows


def hostile(inkprobe, workdir):
    problems = []
    for name, file_name, contents, line, command, stdout in hostile_rows():
        path = os.path.join(workdir, file_name)
        with open(path, "w") as f:
            f.write(contents)
        result = subprocess.run([sys.executable, REPLAY, "--lead", "0", path, "--"] + command, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        shown = path.replace("\x1b", "\\x1b").replace("\x07", "\\x07")
        said = result.stderr.decode(errors="replace")
        want = "" if line is None else "replay: " + line.replace("FILE", shown) + "\n"
        if said != want or (result.returncode != 0) != (stdout is None):
            problems.append("%s: exit %d, stderr %r, expected %r" % (name, result.returncode, said, want))
        if stdout is not None and result.stdout != stdout:
            problems.append("%s: %r, expected %r" % (name, result.stdout, stdout))
        os.unlink(path)
    return problems


CASES = {
    "pen-stroke": lambda ink, wd: same_trace(ink, wd, os.path.join(YAML, "pen-stroke.yml"), [PEN], []),
    "two-finger-touch": lambda ink, wd: same_trace(ink, wd, os.path.join(YAML, "two-finger-touch.yml"), [FINGERS],
                                                   ["0"]),
    "pen-and-touch": lambda ink, wd: same_trace(ink, wd, os.path.join(YAML, "pen-and-touch.yml"),
                                                [FINGERS, dict(PEN, event=1, lead=LEAD + 1)], ["-5"]),
    "frames-across-lists": lambda ink, wd: (split_frames(os.path.join(YAML, "pen-stroke.yml"),
                                                         os.path.join(wd, "split.yml"))
                                            or same_trace(ink, wd, os.path.join(wd, "split.yml"), [PEN], [])),
    "hostile": hostile,
}


def main(argv):
    args = run_case.scenario_arguments(__doc__, CASES, argv)
    with tempfile.TemporaryDirectory(prefix="inkprobe-libinput-record-") as workdir:
        try:
            problems = CASES[args.scenario](os.path.abspath(args.inkprobe), workdir)
        except run_case.CaseError as e:
            problems = [str(e)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
