#!/usr/bin/env python3
"""Runs a command as an interactive shell runs a job: in a process group of
its own that is the foreground of this process's controlling terminal.
This process stays in the session, so the job's group is not orphaned and
SIGTSTP stops it (the kernel ignores it in an orphaned group). It waits for
the command and exits with its status (128 + N when signal N ended it, as
shells report it).

usage: foreground_job.py COMMAND [ARGUMENT...]
"""

import os
import signal
import sys


def main(argv):
    if not argv:
        sys.stderr.write(__doc__)
        return 2
    terminal = os.open("/dev/tty", os.O_RDWR)
    # Giving the terminal away from the background would stop this process.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(terminal, os.getpgrp())
        os.close(terminal)
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    try:
        os.setpgid(child, child)
        os.tcsetpgrp(terminal, child)
    except OSError:
        pass  # the child did it first
    while True:
        _, status = os.waitpid(child, 0)
        if os.WIFEXITED(status):
            return os.WEXITSTATUS(status)
        if os.WIFSIGNALED(status):
            return 128 + os.WTERMSIG(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
