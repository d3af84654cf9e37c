#!/usr/bin/env python3
"""inkprobe under memory limits: every run ends with its output or one line
that says why, the terminal as it was, and never by a signal.

The test finds the least limit (ulimit -v) under which the whole run goes
through on this machine's libraries, then runs just under it, where memory
runs out at one point or another: loading the libraries, starting the
threads, the inventory, the session. Each run traces a stroke with
--summary in a pseudo-terminal. What each may end with:

- the whole run (exit status 0);
- the specified failure line of the Tablet PC layer (exit status 1: the
  failure road);
- "inkprobe: out of memory: ..." (exit status 1), from any thread, also for
  a fault under the limit (a stack that could not grow, a library's
  allocation that failed unchecked);
- "inkprobe: cannot start the --seconds timer: ..." (exit status 1);
- the dynamic loader's own refusal before inkprobe runs (exit status 127).

At least one run must end out of memory, or the limits missed what the
test is about.

usage: memory_limit_test.py --inkprobe BUILD/inkprobe
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_case  # noqa: E402

OUT_OF_MEMORY = "inkprobe: out of memory: the run ends here (is a memory limit set, ulimit -v?)"
ENDINGS = [
    (0, "Summary of tablet 0"),
    (1, "Not enough memory resources are available to complete this operation."),
    (1, OUT_OF_MEMORY),
    (1, "inkprobe: cannot start the --seconds timer: "),
    (127, "error while loading shared libraries"),
]


def run(inkprobe, limit):
    """The ending of one run under `limit` KiB, or None, and its problems."""
    case = {"devices": [{"description": "devices/wacom-intuos5-pen.evemu", "event": 3,
                         "events": "events/pen-stroke.evemu"}],
            "args": ["--summary", "--seconds", "3"], "memory_kb": limit, "timeout": 30, "terminal_restored": True}
    result = run_case.run(case, inkprobe, os.path.join(run_case.ROOT, "tools", "evemu-to-umockdev"),
                          os.path.join(run_case.ROOT, "tests", "fixtures"))
    text = result.terminal
    problems = []
    ending = next((line for status, line in ENDINGS if status == result.status and line in text), None)
    if ending is None:
        problems.append("ulimit -v %d: exit status %r, and none of the endings:\n%s" % (limit, result.status,
                                                                                     text[-600:]))
    elif "Traceback" in text or "terminate called" in text:
        problems.append("ulimit -v %d: %s" % (limit, text[-600:]))
    if not result.terminal_restored:
        problems.append("ulimit -v %d: the terminal's modes were not restored" % limit)
    return ending, problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inkprobe", required=True)
    args = parser.parse_args(argv)
    inkprobe = os.path.abspath(args.inkprobe)
    problems = []
    endings = {}

    def ending_at(limit):
        ending, found = run(inkprobe, limit)
        endings[limit] = ending
        problems.extend(found)
        return ending

    # The least limit under which the whole run goes through...
    low, high = 8000, 200000
    while high - low > 500:
        middle = (low + high) // 2
        if ending_at(middle) == ENDINGS[0][1]:
            high = middle
        else:
            low = middle
    # ...and the limits just under it, where memory runs out on the way.
    for limit in range(high - 2000, high, 400):
        ending_at(limit)
    if OUT_OF_MEMORY not in endings.values():
        problems.append("no run ran out of memory: %r" % sorted(endings.items()))
    for problem in problems:
        print(problem)
    if not problems:
        print("; ".join("%d KiB: %s" % (limit, (ending or "")[:40]) for limit, ending in sorted(endings.items())))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
