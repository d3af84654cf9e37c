"""--json, --summary and --seconds end to end on Windows, with figures that
equal the Linux build's for the same stroke. The Linux inkprobe replays a
pen stroke under umockdev (the recording made by tests/e2e/health_test.py's
generator) with `--json --summary --seconds N` and `--summary --seconds N`;
its JSON gives the stand-in Tablet PC service the tablet and the stroke,
with each frame's device time, which the stand-in tells the plugins through
IStylusFrameInfo as the Linux platform does. inkprobe.exe then runs with
the same options against the stand-in, its standard output in a file: both
outputs must equal the Linux build's line for line, the summary's figures
included, but for who the tablet is on Linux (its node, ids and udev's
properties), which the Windows build's tablets do not tell. The expected
figures are what the Linux build prints now, so the test follows changes
to the reports.

    stand_in_reports_test.py SOURCE_DIR BUILD_DIR INKPROBE_EXE STAND_IN_DLL LINUX_INKPROBE
"""
import json
import os
import re
import sys
import tempfile

import stand_in_e2e_test as stand_in
import wine_session

UNITS = {name: number for number, name in enumerate(stand_in.UNIT_NAMES)}
KINDS = {"Mouse": 0, "Pen": 1, "Touch": 2}
STEPS = {"StylusInRange": "inrange", "StylusOutOfRange": "outofrange", "StylusButtonDown": "buttondown",
         "StylusButtonUp": "buttonup", "InAirPackets": "inair", "Packets": "packets", "StylusDown": "down",
         "StylusUp": "up"}


def linux_runs(source_dir, linux_inkprobe):
    """A pen stroke with hover, a contact and a barrel button, replayed by
    the Linux build: (options, standard output) for the JSON and the text."""
    sys.path.insert(0, os.path.join(source_dir, "tests", "e2e"))
    import health_test
    import run_case
    device = health_test.PEN_DEVICE()
    recording = health_test.Recording()
    health_test.pen_stroke(recording, health_test.even(5000), 0, hover=6, touch=10, after=3, pressure=health_test.ramp(1500, 10),
                           button_frames=range(9, 12))
    seconds = "%.1f" % (run_case.DEFAULT_LEAD + recording.frames[-1][0] / 1e6 + 2.5)
    runs = []
    with tempfile.TemporaryDirectory(prefix="inkprobe-reports-") as workdir:
        for options in (["--json", "--summary", "--seconds", seconds], ["--summary", "--seconds", seconds]):
            result = health_test.run_inkprobe(linux_inkprobe, device, recording, options, workdir,
                                              "file")
            if result.status != 0:
                sys.exit(f"the Linux build {options}: exit {result.status}, {result.stderr!r}")
            runs.append((options, result.stdout))
    return runs


def description(objects):
    """The stand-in's description of the Linux run's tablets and stroke."""
    lines = []
    tablets = [o for o in objects if o["type"] == "tablet"]
    for t in tablets:
        r = t["maximum_input_rectangle"]
        lines += ["tablet", "name " + t["name"], "pnp " + t["plug_and_play_id"],
                  f"capabilities {t['hardware_capabilities_value']}",
                  f"rectangle {r['left']} {r['top']} {r['right']} {r['bottom']}", f"kind {KINDS[t['device_kind']]}",
                  f"multitouch {int(t['is_multi_touch'])}", f"cursors {t['maximum_cursors']}"]
        lines += [f"property {p['guid']} {p['min']} {p['max']} {UNITS[p['units']]} {p['resolution']}"
                  for p in t["properties"]]
    pens = [t["index"] for t in tablets if t["device_kind"] == "Pen"]
    lines.append(f"default {pens[0] if pens else 0}")
    # What the Linux stylus tells of the stroke besides its frames: the
    # frames read, the kernel's names of the tool and the buttons, and the
    # tool-type id (one tablet, one tool here).
    summary = next(o for o in objects if o["type"] == "summary")
    styli = {o["stylus"] for o in objects if o["type"] == "notification"}
    lines.append(f"framesread {summary['frames']}")
    for tool in summary["tools"]:
        if tool.get("tool_name") and len(styli) == 1:
            lines.append(f"toolname {next(iter(styli))} {tool['tool_name']}")
        if tool.get("tool_type") is not None:
            lines.append(f"tooltype {tool['tool_type']}")
    lines += [f"buttonname {b['button']} {b['button_name']}" for b in summary["buttons"] if b.get("button_name")]
    times = []
    stylus = None
    pending = None  # StylusDown and StylusUp carry the packet that follows them
    for o in objects:
        if o["type"] not in ("notification", "packet"):
            continue
        if o["time_ms"] not in times:
            times.append(o["time_ms"])
            lines.append("frame %d %d" % (len(times), round(o["time_ms"] * 1000)))
        if o["stylus"] != stylus:
            stylus = o["stylus"]
            lines.append(f"stylus {stylus}")
        if o["type"] == "notification":
            if o["event"] in ("StylusDown", "StylusUp"):
                pending = o["event"]
                continue
            if "button" in o:
                lines.append("button " + o["button"])
            lines.append(STEPS[o["event"]])
        else:
            if pending is not None and o["notification"] != pending:
                sys.exit(f"{pending} without its packet in the Linux run")
            pending = None
            lines.append(STEPS[o["notification"]] + " " + " ".join(str(v) for v in o["values"].values()))
    return "\n".join(lines) + "\n"


# Who a tablet is on Linux (its node, ids, udev's properties): the Windows
# build's tablets have none of it, so it is left out of what is compared.
LINUX_IDENTITY = ("node", "id", "phys", "uniq", "driver", "udev")


def comparable(lines):
    out = []
    for line in lines:
        if line.startswith('{"type":"tablet"'):
            tablet = json.loads(line)
            line = json.dumps({k: v for k, v in tablet.items() if k not in LINUX_IDENTITY})
        # Why no delivery latency was measured differs by platform: a replay
        # on Linux, a platform that does not tell on Windows.
        if line.startswith("  delivery latency not measured: "):
            continue
        out.append(re.sub(r"^((Summary|Findings) for tablet \d+|Summary of tablet \d+) \(/dev/input/event\d+\)", r"\1",
                          line))
    return out


def main(source_dir, build_dir, exe, dll, linux_inkprobe):
    build_dir = os.path.abspath(build_dir)
    if not os.path.exists(linux_inkprobe):
        return stand_in.verdict([f"no Linux build at {linux_inkprobe}: build it first (scripts/build.sh build)"])
    runs = linux_runs(os.path.abspath(source_dir), os.path.abspath(linux_inkprobe))
    objects = [json.loads(line) for line in runs[0][1].splitlines()]
    path = os.path.join(build_dir, "stand-in-reports.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(description(objects))
    stand_in.register(build_dir, dll, True)
    failures = []
    try:
        for options, linux_output in runs:
            # The stroke plays at once; the run ends by the clock.
            code, out, err = wine_session.run(build_dir, [exe] + options, timeout=120,
                                              env={"INKPROBE_STAND_IN": stand_in.windows_path(path)})
            if code != 0:
                failures.append(f"{options}: exit code {code}; stderr {err!r}")
            windows = comparable(out.decode("utf-8", "replace").replace("\r\n", "\n").split("\n"))
            linux = comparable(linux_output.split("\n"))
            if windows != linux:
                failures.append(f"{options}: the output differs from the Linux build's:\n" +
                                stand_in.side_by_side(linux, windows, 100))
            if not any(line.startswith('{"type":"summary"') or line.startswith("  frames: ") for line in linux):
                failures.append(f"{options}: the Linux build wrote no summary")
    finally:
        stand_in.register(build_dir, dll, False)
    return stand_in.verdict(failures)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
