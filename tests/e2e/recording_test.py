#!/usr/bin/env python3
"""--record end to end, under umockdev in a pseudo-terminal.

Round trips: inkprobe traces a recorded session with --record; the
recording it made is replayed; both traces must be the same, notification
for notification and packet for packet (TIMER_TICK aside, which counts the
wall clock). The recording's events must be the session's, with the same
gaps between them.

Robustness: a file that cannot be made (an existing file without --force,
a read-only folder, a folder, a symbolic link under --force, a link to a
pipe, a pipe nobody reads) gives one line and exit 2 before any session,
and leaves what is there as it was; a pipe with a reader is recorded into;
a full disk, or a pipe whose reader goes away, gives one line, the session
goes on and the run ends with 1; a run killed in the middle of a stroke
leaves a file that replays up to a frame before the kill.

usage: recording_test.py --inkprobe BUILD/inkprobe CASE
"""

import os
import re
import select
import stat
import subprocess
import sys
import tempfile
import threading
import time

import yaml

import checks
import run_case

PEN = {"description": "devices/wacom-intuos5-pen.evemu", "event": 3, "events": "events/pen-stroke.evemu"}
TOUCH = {"description": "devices/wacom-cintiq-13hdt-finger.evemu", "event": 4, "events": "events/touch-tap.evemu"}
# The touch comes a second before the pen, so the two never interleave.
TOUCH_FIRST = dict(TOUCH, lead=2)
PEN_LATER = dict(PEN, lead=3)


def quit_after(outs):
    """Escape once the tools have left range `outs` times."""
    keys = [{"after": "MyPlugin::StylusOutOfRange"} for _ in range(outs - 1)]
    keys.append({"after": "MyPlugin::StylusOutOfRange", "send": "\x1b", "repeat": 0.5})
    return keys


class Context:
    def __init__(self, inkprobe, workdir):
        self.inkprobe = inkprobe
        self.workdir = workdir
        self.converter = os.path.join(run_case.ROOT, "tools", "evemu-to-umockdev")
        self.fixtures = os.path.join(run_case.ROOT, "tests", "fixtures")

    def run(self, case, wrap=None):
        """Runs the case; `wrap` may put a command in front of umockdev-run."""
        with tempfile.TemporaryDirectory(prefix="inkprobe-rec-") as scratch:
            options = run_case.convert_devices(case, self.converter, self.fixtures, scratch)
            command = ["umockdev-run"] + options + ["--", self.inkprobe] + case.get("args", [])
            return run_case.run_converted(case, (wrap or []) + command, scratch, None)


def path_of(ctx, name):
    return os.path.join(ctx.workdir, name)


def events(path):
    """(microseconds, type, code, value) of a recording's E: lines."""
    found = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("E: "):
                seconds, ev_type, code, value = line[3:].split()
                whole, _, micro = seconds.partition(".")
                found.append((int(whole) * 1000000 + int(micro.ljust(6, "0")), int(ev_type, 16), int(code, 16),
                              int(value)))
    return found


def without_lone_frames(evs):
    """The events from the first that is not a lone SYN_REPORT on."""
    first = 0
    while first < len(evs) and evs[first][1:] == (0, 0, 0):
        first += 1
    return evs[first:]


def trace_lines(result):
    """The trace lines of a run, leaving out a last line cut by a kill."""
    text = result.terminal
    return checks.split_output(text[:text.rfind("\n") + 1])[0]


def trace(result, devices):
    """The trace lines, each packet's TIMER_TICK masked: by name, or without
    names (all tablets) at its place in the layout of the device whose
    packets have that many values."""
    layouts = {}
    for d in devices:
        layout = [name for name, _ in checks.Device(d).layout()]
        layouts[len(layout)] = layout.index("TIMER_TICK")
    lines = trace_lines(result)
    masked = []
    for line in lines:
        if "TIMER_TICK:" in line:
            line = re.sub(r"TIMER_TICK:\s*\d+", "TIMER_TICK:*", line)
        elif line[:2] in ("D ", "- "):
            head, _, values = line.partition(" cm ")
            fields = values.split()
            if len(fields) in layouts:
                fields[layouts[len(fields)]] = "*"
            line = head + " cm " + " ".join(fields)
        masked.append(line)
    return masked


def same_events(made, fixtures, d, recording):
    """Problems of a recording's events, (microseconds, type, code, value)
    each, against the events the session was given: the same, with the
    same gaps; events of codes the device does not have never reach a
    reader."""
    made = without_lone_frames(made)
    codes = checks.Device(os.path.join(fixtures, d["description"])).codes
    given = [e for e in without_lone_frames(events(os.path.join(fixtures, d["events"])))
             if e[1] == 0 or e[2] in codes.get(e[1], ())]
    if [e[1:] for e in made] != [e[1:] for e in given]:
        return ["%s: the recorded events are not the session's" % recording]
    if any(abs((m[0] - made[0][0]) - (g[0] - given[0][0])) > 2 for m, g in zip(made, given)):
        return ["%s: the gaps between the events are not the session's" % recording]
    return []


def compare_traces(first, second, devices, outs, fixtures):
    descriptions = [os.path.join(fixtures, d["description"]) for d in devices]
    recorded, played = trace(first, descriptions), trace(second, descriptions)
    problems = []
    if sum(line.startswith("MyPlugin::StylusOutOfRange") for line in recorded) != outs or len(recorded) < 10:
        problems.append("the recorded run traced too little:\n" + first.terminal)
    if recorded != played:
        problems.append("the replay's trace differs from the recorded run's:\n" +
                        differences(recorded, played, "recorded", "replayed"))
    return problems


def differences(first, second, first_name, second_name):
    """The lines where two traces differ, each with both versions, the
    first few kilobytes of them."""
    return "\n".join("%s\n  %s %r\n  %s %r" % (i, first_name, a, second_name, b)
                     for i, (a, b) in enumerate(zip(first + ["(end)"], second + ["(end)"])) if a != b)[:3000]


def round_trip(ctx, devices, args, outs):
    """Problems of a run with --record against the replay of its recording."""
    target = path_of(ctx, "session.evemu")
    first = ctx.run({"devices": devices, "args": args + ["--record", target], "keys": quit_after(outs)})
    all_tablets = len(devices) > 1
    replayed, problems = [], []
    for d in devices:
        recording = path_of(ctx, "session-event%d.evemu" % d["event"]) if all_tablets else target
        if not os.path.exists(recording):
            return ["no recording %s; terminal:\n%s" % (recording, first.terminal)]
        replayed.append(dict(d, description=recording, events=recording))
        problems += same_events(events(recording), ctx.fixtures, d, recording)
    second = ctx.run({"devices": replayed, "args": args, "keys": quit_after(outs)})
    return problems + compare_traces(first, second, devices, outs, ctx.fixtures)


def libinput_record_structure(data, devices):
    """Problems of a parsed libinput-record file against the format: the
    header, each device's entry, and one list per frame ending in its
    SYN_REPORT (the last list may end unfinished)."""
    problems = []
    if data.get("version") != 1 or data.get("ndevices") != len(devices) or len(data.get("devices", [])) != len(devices):
        return ["header: version %r, ndevices %r, %d devices" % (data.get("version"), data.get("ndevices"),
                                                                 len(data.get("devices", [])))]
    if not isinstance(data.get("system", {}).get("kernel"), str):
        problems.append("no system: kernel:")
    for entry in data["devices"]:
        evdev = entry.get("evdev", {})
        if not (isinstance(evdev.get("name"), str) and len(evdev.get("id", [])) == 4 and 3 in evdev.get("codes", {})
                and all(len(v) == 5 for v in evdev.get("absinfo", {}).values())
                and isinstance(evdev.get("properties"), list)):
            problems.append("%s: evdev: is not name, id, codes, absinfo, properties: %r" % (entry.get("node"), evdev))
        if "ID_INPUT=1" not in entry.get("udev", {}).get("properties", []):
            problems.append("%s: no udev property ID_INPUT=1" % entry.get("node"))
        frames = [frame.get("evdev") if isinstance(frame, dict) else None for frame in entry.get("events") or []]
        if not frames or not all(isinstance(f, list) and f and all(isinstance(e, list) and len(e) == 5 for e in f)
                                 for f in frames) or any(f[-1][2:4] != [0, 0] for f in frames[:-1]):
            problems.append("%s: not one list per frame ending in SYN_REPORT" % entry.get("node"))
    return problems


def yaml_round_trip(ctx, devices, args, outs):
    """Problems of a run with --record FILE.yml against the replay of its
    recording by tools/replay; the file parses with python3-yaml and has
    the format's structure, every device in it."""
    target = path_of(ctx, "session.yml")
    first = ctx.run({"devices": devices, "args": args + ["--record", target], "keys": quit_after(outs)})
    if not os.path.exists(target):
        return ["no recording %s; terminal:\n%s" % (target, first.terminal)]
    with open(target) as f:
        data = yaml.load(f, Loader=yaml.CSafeLoader)
    problems = libinput_record_structure(data, devices)
    if problems:
        return problems
    nodes = [int(entry["node"].rsplit("event", 1)[1]) for entry in data["devices"]]
    by_node = {d["event"]: d for d in devices}
    if sorted(nodes) != sorted(by_node) or nodes != list(range(nodes[0], nodes[0] + len(nodes))):
        return ["the file's nodes %r are not the session's %r, in a row" % (nodes, sorted(by_node))]
    for entry, node in zip(data["devices"], nodes):
        made = [(sec * 1000000 + usec, ev_type, code, value) for frame in entry["events"]
                for sec, usec, ev_type, code, value in frame["evdev"]]
        problems += same_events(made, ctx.fixtures, by_node[node], "%s (%s)" % (target, entry["node"]))
    replay = [sys.executable, os.path.join(run_case.ROOT, "tools", "replay"), "--lead",
              str(min(d.get("lead", run_case.DEFAULT_LEAD) for d in devices)), "--first-event", str(nodes[0]), target,
              "--", ctx.inkprobe] + args
    second = run_case.run_converted({"keys": quit_after(outs)}, replay, ctx.workdir, None)
    return problems + compare_traces(first, second, [by_node[n] for n in nodes], outs, ctx.fixtures)


def session_went_on(result):
    return "MyPlugin::RealTimeStylusEnabled" in result.terminal and "closing..." in result.terminal


def left_out(ctx, target, args, expected_lines, wrap=None):
    """A run whose recording stops: its lines (patterns), the session goes
    on, and the run ends with 1, as a recording lost."""
    result = ctx.run({"devices": [PEN], "args": args + ["--record", target], "keys": quit_after(1)}, wrap)
    problems = []
    said = [line for line in result.terminal.split("\n") if line.startswith("inkprobe:")]
    if len(said) != len(expected_lines) or not all(re.fullmatch(e, line) for e, line in zip(expected_lines, said)):
        problems.append("expected lines like %r, got %r" % (expected_lines, said))
    if not session_went_on(result) or "MyPlugin::StylusDown" not in result.terminal:
        problems.append("the session did not go on:\n" + result.terminal)
    if result.status != 1:
        problems.append("exit status %r for a lost recording (1 expected)" % result.status)
    return problems


def refused(ctx, target, args, expected_line, wrap=None):
    """A run whose recording cannot be made: one line and exit 2, before
    the inventory."""
    result = ctx.run({"devices": [PEN], "args": args + ["--record", target], "timeout": 15}, wrap)
    problems = []
    said = [line for line in result.terminal.split("\n") if line.startswith("inkprobe:")]
    if len(said) != 1 or not re.fullmatch(expected_line, said[0]):
        problems.append("expected one line like %r, got %r" % (expected_line, said))
    if result.status != 2 or "CLSID_InkTablets" in result.terminal:
        problems.append("exit status %d (2 expected), and the run went on:\n%s" % (result.status, result.terminal))
    return problems


def existing_file(ctx, name="kept.evemu"):
    target = path_of(ctx, name)
    with open(target, "w") as f:
        f.write("an earlier recording\n")
    problems = refused(ctx, target, [], re.escape("inkprobe: --record: %s: exists (--force overwrites it)" % target))
    with open(target) as f:
        if f.read() != "an earlier recording\n":
            problems.append("the existing file was changed")
    # --force replaces it.
    result = ctx.run({"devices": [PEN], "args": ["--record", target, "--force"], "keys": quit_after(1)})
    if len(without_lone_frames(recorded_events(target))) != len(without_lone_frames(events(os.path.join(
            ctx.fixtures, PEN["events"])))):
        problems.append("--force did not record the session into the file:\n" + result.terminal)
    return problems


def recorded_events(path):
    """The events of a recording of one tablet, evemu or libinput record."""
    if not path.endswith(".yml"):
        return events(path)
    with open(path) as f:
        entry = yaml.load(f, Loader=yaml.CSafeLoader)["devices"][0]
    return [(sec * 1000000 + usec, ev_type, code, value) for frame in entry["events"] or []
            for sec, usec, ev_type, code, value in frame["evdev"]]


def read_only_folder(ctx, name="session.evemu"):
    folder = path_of(ctx, "read-only")
    os.mkdir(folder)
    wrap = run_case.read_only(folder)
    target = os.path.join(folder, name)
    problems = refused(ctx, target, [], re.escape("inkprobe: --record: %s: cannot create it: " % target) +
                       "(Read-only file system|Permission denied)", wrap)
    if os.path.exists(target):
        problems.append("a file was made in the read-only folder")
    return problems


def folder(ctx):
    return refused(ctx, ctx.workdir, ["--force"],
                   re.escape("inkprobe: --record: %s: cannot create it: Is a directory" % ctx.workdir))


def link_under_force(ctx):
    # --force must not truncate what a link points to: it may be anything.
    target = path_of(ctx, "precious")
    with open(target, "w") as f:
        f.write("not a recording\n")
    link = path_of(ctx, "session.evemu")
    os.symlink(target, link)
    problems = refused(ctx, link, ["--force"], re.escape(
        "inkprobe: --record: %s: is a symbolic link, which --force does not follow: name the file itself" % link))
    with open(target) as f:
        if f.read() != "not a recording\n":
            problems.append("the link's target was changed")
    if not os.path.islink(link):
        problems.append("the link is gone")
    return problems


def link_to_pipe(ctx):
    """A link to a pipe somebody reads is refused, with --force or without:
    the pipe may be anybody's, and its reader gets nothing."""
    fifo, link = path_of(ctx, "fifo"), path_of(ctx, "session.evemu")
    os.mkfifo(fifo)
    os.symlink(fifo, link)
    line = re.escape("inkprobe: --record: %s: is a symbolic link to a pipe, which --record does not follow: name the "
                     "pipe itself" % link)
    reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
    try:
        problems = refused(ctx, link, [], line) + refused(ctx, link, ["--force"], line)
    finally:
        # Opened once here, so that cat ends (unless it has).
        try:
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        got = reader.communicate(timeout=10)[0]
    if got:
        problems.append("%d bytes went into the linked pipe" % len(got))
    return problems


def pipe_without_reader(ctx):
    fifo = path_of(ctx, "fifo")
    os.mkfifo(fifo)
    return refused(ctx, fifo, [], re.escape("inkprobe: --record: %s: nothing reads from this pipe" % fifo))


class FifoReader:
    """Reads a named pipe from before the run starts (a reader started as a
    process of its own may open it only after inkprobe looked for one),
    everything until the writer has gone, or only its first `keep` bytes,
    then goes away."""

    def __init__(self, fifo, keep=None):
        os.mkfifo(fifo)
        self.fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.keep = keep
        self.data = b""
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._read)
        self.thread.start()

    def _read(self):
        deadline = time.monotonic() + 60
        try:
            while (time.monotonic() < deadline and not self.stop.is_set()
                   and (self.keep is None or len(self.data) < self.keep)):
                ready, _, _ = select.select([self.fd], [], [], 0.1)
                if not ready:
                    continue
                chunk = os.read(self.fd, 65536 if self.keep is None else self.keep - len(self.data))
                if not chunk:
                    break  # the writer has gone (no hang-up before one came)
                self.data += chunk
        finally:
            os.close(self.fd)

    def join(self):
        """What was read; the run is over, so a pipe no run opened is left."""
        self.stop.set()
        self.thread.join(timeout=70)
        return self.data


def pipe_with_reader(ctx):
    # As `--record >(xz > s.evemu.xz)` does, through a named pipe.
    fifo, out = path_of(ctx, "fifo"), path_of(ctx, "through-the-pipe.evemu")
    reader = FifoReader(fifo)
    try:
        result = ctx.run({"devices": [PEN], "args": ["--record", fifo], "keys": quit_after(1)})
    finally:
        with open(out, "wb") as sink:
            sink.write(reader.join())
    problems = []
    if result.status != 0 or not session_went_on(result):
        problems.append("the session did not run (exit status %d):\n%s" % (result.status, result.terminal))
    stroke = without_lone_frames(events(os.path.join(ctx.fixtures, PEN["events"])))
    recorded = without_lone_frames(events(out))
    if [e[1:] for e in recorded] != [e[1:] for e in stroke]:
        problems.append("%d events came through the pipe, the stroke has %d" % (len(recorded), len(stroke)))
    return problems


def pipe_reader_gone(ctx):
    """A reader that goes away after the description: the recording stops
    with its line, and the run ends with 1 (a reader gone from standard
    output is no failure, one gone from the recording is)."""
    fifo = path_of(ctx, "fifo")
    reader = FifoReader(fifo, keep=1)
    try:
        return left_out(ctx, fifo, [], [re.escape("inkprobe: recording /dev/input/event3 into %s" % fifo),
                                        re.escape("inkprobe: recording stopped: cannot write %s: Broken pipe; it keeps "
                                                  "what came before" % fifo)])
    finally:
        reader.join()


def full_disk(ctx):
    return left_out(ctx, "/dev/full", ["--force"], [re.escape(
        "inkprobe: recording stopped: cannot write /dev/full: No space left on device; it keeps what came before")])


def killed_mid_stroke(ctx, name="killed.evemu"):
    target = path_of(ctx, name)
    keys = [{"after": "MyPlugin::StylusDown", "wait": 0.1, "signal": "KILL"}]
    killed = ctx.run({"devices": [PEN], "args": ["--record", target], "keys": keys})
    made = recorded_events(target)
    given = events(os.path.join(ctx.fixtures, PEN["events"]))
    problems = []
    if not made or made[-1][1:] != (0, 0, 0):
        problems.append("the recording does not end with a whole frame")
    stroke = without_lone_frames(given)
    kept = without_lone_frames(made)
    if not 0 < len(kept) < len(stroke):
        problems.append("the kill did not come in the middle of the stroke (%d of %d events kept)"
                        % (len(kept), len(stroke)))
    elif [e[1:] for e in kept] != [e[1:] for e in stroke[:len(kept)]]:
        problems.append("the kept events are not the stroke's first ones")
    if problems or name.endswith(".yml"):
        return problems
    # The replay traces everything the killed run traced, and then at most
    # the frames it had read and not yet traced.
    replay = ctx.run({"devices": [dict(PEN, description=target, events=target)],
                      "keys": [{"after": "TO QUIT", "wait": 3.0, "send": "\x1b", "repeat": 0.5}]})
    description = [os.path.join(ctx.fixtures, PEN["description"])]
    before, after = trace(killed, description), trace(replay, description)
    if "MyPlugin::StylusDown" not in before or after[:len(before)] != before:
        problems.append("the replay does not trace what the killed run traced:\nkilled:\n%s\nreplayed:\n%s"
                        % ("\n".join(before), "\n".join(after)))
    # ... and exactly the frames in the file.
    device = checks.Device(description[0])
    expected = checks.expected_trace(device, checks.recording_frames(target), True)
    return problems + checks.compare_trace(expected, trace_lines(replay), True, device.layout())


CASES = {
    "pen-stroke": lambda ctx: round_trip(ctx, [PEN], [], 1),
    "touch-tap": lambda ctx: round_trip(ctx, [TOUCH], ["0"], 1),
    "all-tablets": lambda ctx: round_trip(ctx, [TOUCH_FIRST, PEN_LATER], ["-5"], 2),
    "yaml-pen-stroke": lambda ctx: yaml_round_trip(ctx, [PEN], [], 1),
    "yaml-all-tablets": lambda ctx: yaml_round_trip(ctx, [TOUCH_FIRST, PEN_LATER], ["-5"], 2),
    "yaml-existing-file": lambda ctx: existing_file(ctx, "kept.yml"),
    "yaml-read-only-folder": lambda ctx: read_only_folder(ctx, "session.yml"),
    "yaml-killed-mid-stroke": lambda ctx: killed_mid_stroke(ctx, "killed.yml"),
    "existing-file": existing_file,
    "read-only-folder": read_only_folder,
    "folder": folder,
    "link-under-force": link_under_force,
    "pipe-without-reader": pipe_without_reader,
    "link-to-pipe": link_to_pipe,
    "pipe-with-reader": pipe_with_reader,
    "pipe-reader-gone": pipe_reader_gone,
    "full-disk": full_disk,
    "killed-mid-stroke": killed_mid_stroke,
}


def main(argv):
    args = run_case.scenario_arguments(__doc__, CASES, argv)
    with tempfile.TemporaryDirectory(prefix="inkprobe-recording-") as workdir:
        try:
            problems = CASES[args.scenario](Context(os.path.abspath(args.inkprobe), workdir))
        except run_case.CaseError as e:
            problems = [str(e)]
        finally:
            # A read-only folder must be writable again to be removed.
            for folder, _, _ in os.walk(workdir):
                os.chmod(folder, stat.S_IRWXU)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
