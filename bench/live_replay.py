#!/usr/bin/env python3
"""How fast the live trace keeps up: a long pen recording replayed through
the whole pipeline (umockdev, the stylus thread, the plugin, the packet
trace into a pseudo-terminal and the drawing into the headless window),
next to evtest on the same replay.

The recording (generated here) is a pen that comes into range, touches
down, and draws FRAMES frames with no gap between them, then lifts and
leaves. Printed for each reader: the touching frames it read, frames per
second from its first frame to its last, and CPU seconds per 1000 frames.
umockdev writes the frames as fast as it can, so both numbers include
waiting for it; evtest shows what umockdev itself allows. A reader that
falls more than the node's buffer behind loses frames: umockdev drops what
does not fit. The last line compares the two: frames read, and the ratio
of their CPU time per frame.

Under umockdev every read of the node is a round trip to umockdev-run, and
every write and ioctl goes through its preload library (signal masking
each): what costs a reader is how often it reads and writes, which
strace -c counts.

usage: bench/live_replay.py [--frames N] [--inkprobe PATH]
"""

import argparse
import os
import re
import select
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import run_case  # noqa: E402

DESCRIPTION = os.path.join(ROOT, "tests", "fixtures", "devices", "wacom-intuos5-pen.evemu")
NODE = "/dev/input/event3"
LEAD = 2.0


def write_recording(path, frames):
    with open(path, "w") as f:
        f.write("# EVEMU 1.3\nE: 0.000000 0000 0000 0\n")
        start = "E: %.6f " % LEAD
        f.write(start + "0003 0000 1000\n" + start + "0003 0001 1000\n" + start + "0001 0140 1\n" + start +
                "0000 0000 0\n")
        f.write(start + "0003 0018 100\n" + start + "0001 014a 1\n" + start + "0000 0000 0\n")
        for i in range(frames):
            f.write("%s0003 0000 %d\n%s0003 0001 %d\n%s0003 0018 %d\n%s0000 0000 0\n"
                    % (start, 1000 + i % 30000, start, 1000 + (i * 7) % 20000, start, 100 + i % 1900, start))
        f.write(start + "0001 014a 0\n" + start + "0000 0000 0\n")
        f.write(start + "0001 0140 0\n" + start + "0000 0000 0\n")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(command, workdir, recording, name, ready, frame_marker, frames_expected):
    """Runs `command` under umockdev in a pseudo-terminal; returns
    (frames seen, seconds, CPU seconds) over the replayed frames."""
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "evemu-to-umockdev"), "-n", "3", "-o",
                    os.path.join(workdir, "pen"), DESCRIPTION], check=True)
    master, slave = run_case.make_terminal()
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["LC_ALL"] = "C.UTF-8"
    process = subprocess.Popen(["umockdev-run", "-d", os.path.join(workdir, "pen.umockdev"), "-i",
                                "%s=%s" % (NODE, os.path.join(workdir, "pen.ioctl")), "-e",
                                "%s=%s" % (NODE, recording), "--"] + command,
                               stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    output = bytearray()
    pid = None
    cpu_before = None
    first = last = None
    seen = 0
    deadline = time.monotonic() + 600
    try:
        while time.monotonic() < deadline:
            ready_fds, _, _ = select.select([master], [], [], 0.5)
            if not ready_fds:
                if first is not None and time.monotonic() - last > 5:
                    break  # nothing more is coming
                continue
            try:
                data = os.read(master, 1 << 20)
            except OSError:
                break
            if not data:
                break
            now = time.monotonic()
            marker = frame_marker.encode()
            # Markers that start in what was read before were counted then.
            counted_up_to = max(0, len(output) - len(marker) + 1)
            output += data
            if pid is None and ready.encode() in output:
                pid = run_case.descendants_named(process.pid, name)[0]
                cpu_before = cpu_seconds(pid)
            count = output.count(marker, counted_up_to)
            if count and first is None:
                first = now
            if count:
                last = now
                seen += count
            if seen >= frames_expected:
                break
        cpu = cpu_seconds(pid) - cpu_before if pid is not None else float("nan")
    finally:
        os.killpg(process.pid, 9)
        process.wait()
        os.close(master)
    lost = re.search(rb"events were lost", output) is not None
    return seen, (last - first) if first is not None else float("nan"), cpu, lost


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--frames", type=int, default=100000)
    parser.add_argument("--inkprobe", default=os.path.join(ROOT, "build", "inkprobe"))
    args = parser.parse_args(argv)

    with tempfile.TemporaryDirectory(prefix="inkprobe-bench-") as workdir:
        recording = os.path.join(workdir, "long.evemu")
        write_recording(recording, args.frames)
        print("%d frames, no gaps, replayed by umockdev into a pseudo-terminal" % args.frames)
        print("%-10s %10s %12s %18s" % ("reader", "frames", "frames/s", "CPU s/1000 frames"))
        runs = [
            # inkprobe: a packet line per touching frame, "D " at its start.
            ("inkprobe", [args.inkprobe], "inkprobe", "TO QUIT", "\nD ", args.frames, 0),
            # evtest: every frame, the stroke's and the five around it (in
            # range, down, up, out of range, and the lone first one).
            ("evtest", ["evtest", NODE], "evtest", "Testing ...", "SYN_REPORT", args.frames + 5, 5),
        ]
        figures = {}
        for label, command, name, ready, marker, expected, around in runs:
            seen, seconds, cpu, lost = measure(command, workdir, recording, name, ready, marker, expected)
            frames = max(min(seen, expected) - around, 0)
            figures[label] = (frames, cpu * 1000.0 / max(seen, 1))
            note = "  (events were lost: the reader fell behind umockdev)" if lost else ""
            print("%-10s %10d %12.0f %18.3f%s" % (label, frames, seen / seconds if seconds else float("nan"),
                                                  figures[label][1], note))
        (ink_frames, ink_cpu), (ev_frames, ev_cpu) = figures["inkprobe"], figures["evtest"]
        print("inkprobe/evtest: frames read %d/%d = %.3f, CPU per frame %.3f/%.3f ms = %.2f"
              % (ink_frames, ev_frames, ink_frames / max(ev_frames, 1), ink_cpu, ev_cpu,
                 ink_cpu / ev_cpu if ev_cpu else float("nan")))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
