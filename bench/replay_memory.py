#!/usr/bin/env python3
"""The replay's memory on a large recording: a pen recording of about SIZE
(1 GB by default) is generated as libinput-record YAML and as evemu, and
each is replayed by tools/replay with `head` reading the first READ
events from the node. The whole recording is read and converted before
umockdev starts; umockdev then plays it from the file as the reader
takes it. Printed for each form: the recording's size, the time, and the
peak resident set of the largest process of the replay (its Python, the
converter, umockdev-run and the reader).

The frames are generated without gaps so that umockdev plays them as fast
as it can; it plays a few thousand events a second, so READ stays small.

usage: bench/replay_memory.py [--size BYTES] [--read EVENTS] [--form yaml|evemu|both]
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

import recordings

REPLAY = os.path.join(recordings.ROOT, "tools", "replay")
EVENT_BYTES = 24  # struct input_event on a 64-bit machine
BYTES_PER_FRAME = {"yaml": 408, "evemu": 341}  # about, as the generators write them


def measure(path, read):
    """(seconds, peak resident set in bytes of the largest process)."""
    command = [sys.executable, REPLAY, "--lead", "0", path, "--", "sh", "-c",
               "head -c %d /dev/input/event0 > /dev/null" % (read * EVENT_BYTES)]
    start = time.monotonic()
    result = subprocess.run(command, stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    if result.returncode != 0:
        raise SystemExit("replay failed: %s" % result.stderr.decode(errors="replace"))
    # Of every process waited for, directly or below: the largest one's peak.
    return seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=10 ** 9, help="bytes of each recording (default 1 GB)")
    parser.add_argument("--read", type=int, default=20000, help="events the reader takes (default 20000)")
    parser.add_argument("--form", choices=("yaml", "evemu", "both"), default="both")
    args = parser.parse_args(argv)
    forms = ("yaml", "evemu") if args.form == "both" else (args.form,)
    for form in forms:
        # A fresh interpreter per form, so that the peak is this form's alone.
        if len(forms) > 1:
            subprocess.run([sys.executable, __file__, "--size", str(args.size), "--read", str(args.read), "--form",
                            form], check=True)
            continue
        with tempfile.TemporaryDirectory(prefix="inkprobe-memory-") as folder:
            path = os.path.join(folder, "pen." + ("yml" if form == "yaml" else "evemu"))
            write = recordings.write_yaml if form == "yaml" else recordings.write_evemu
            size = write(path, args.size // BYTES_PER_FRAME[form], gap_us=0)
            seconds, peak = measure(path, args.read)
        print("%-5s recording of %7.1f MB: replayed in %6.1f s, peak resident set %6.1f MB (largest process)"
              % (form, size / 1e6, seconds, peak / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
