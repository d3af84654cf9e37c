#!/usr/bin/env python3
"""How long the replay takes to convert a long recording before umockdev
plays it: the same pen recording of FRAMES frames (200 000 by default) as
evemu and as libinput-record YAML, each converted by tools/replay's own
preparation (the description through the converter, the events checked
and written as umockdev plays them). Prints the wall and CPU time of each,
the best of a few runs, and how much longer YAML takes.

usage: bench/recording_conversion.py [--frames N] [--runs N]
"""

import argparse
import os
import resource
import sys
import tempfile
import time

import recordings

sys.path.insert(0, os.path.join(recordings.ROOT, "tests", "e2e"))
from tree_files import load_program  # noqa: E402

REPLAY = os.path.join(recordings.ROOT, "tools", "replay")


def replay_script():
    return load_program(REPLAY, "replay_script")


def cpu_seconds():
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def best_time(replay, path, runs):
    """(wall, CPU) seconds of the fastest of `runs` conversions."""
    best = None
    for _ in range(runs):
        with tempfile.TemporaryDirectory(prefix="inkprobe-conversion-") as workdir:
            wall, cpu = time.monotonic(), cpu_seconds()
            replay.prepare([path], 0, replay.DEFAULT_LEAD, workdir)
            measured = (time.monotonic() - wall, cpu_seconds() - cpu)
        if best is None or measured[1] < best[1]:
            best = measured
    return best


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--frames", type=int, default=200000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args(argv)
    replay = replay_script()
    with tempfile.TemporaryDirectory(prefix="inkprobe-recordings-") as folder:
        evemu, yaml = os.path.join(folder, "pen.evemu"), os.path.join(folder, "pen.yml")
        sizes = recordings.write_evemu(evemu, args.frames), recordings.write_yaml(yaml, args.frames)
        times = best_time(replay, evemu, args.runs), best_time(replay, yaml, args.runs)
    for name, size, (wall, cpu) in zip(("evemu", "YAML"), sizes, times):
        print("%-6s %d frames, %5.1f MB: %6.2f s wall, %6.2f s CPU" % (name, args.frames, size / 1e6, wall, cpu))
    print("YAML takes %.2f times as long as evemu (CPU), %.2f (wall)" % (times[1][1] / times[0][1],
                                                                        times[1][0] / times[0][0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
