"""The command's side of a replay: scripts/replay has umockdev-run start
this, which starts the command and tells the replay its exit status over
the Unix socket "control" in FOLDER.

umockdev-run closes every descriptor but 0, 1 and 2 before it starts its
command, and does not end while a node's script has lines left to play
(nor at all while it is blocked writing into a node nobody reads). So the
replay hands the descriptors its caller opened over the socket (with
SCM_RIGHTS), each to go to its own number, and learns from here when the
command has ended, whatever umockdev-run does.

Messages are JSON, one a packet: this side sends {"pid", "umockdev_dir"},
gets {"fds": [numbers], "closed": [numbers of 0, 1, 2 that were closed],
"more": bool} with the descriptors, then sends {"command": pid} (or
{"error": text, "status": exit status} when the command cannot be
started) and {"status": wait status}.

usage: replay_command.py FOLDER -- COMMAND [ARG...]
"""

import errno
import fcntl
import json
import os
import signal
import socket
import subprocess
import sys

PACKET = 1 << 16
# The replay's signals for the command: this side must live to tell how
# the command ended. The command gets them back at their default (exec
# resets a caught signal), or ignored if they were.
ENDING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def connect(folder):
    """The socket connected to FOLDER/control; through the folder as the
    working folder, as a socket's path may hold 107 bytes at most."""
    here = os.open(".", os.O_RDONLY | os.O_CLOEXEC)
    control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET | socket.SOCK_CLOEXEC)
    try:
        os.chdir(folder)
        control.connect("control")
    finally:
        os.fchdir(here)
        os.close(here)
    return control


def send(control, message):
    control.send(json.dumps(message).encode())


def receive_fds(control):
    """(received descriptor, its number for the command) pairs, and the
    standard descriptors the command gets closed."""
    pairs, closed = [], []
    while True:
        data, fds, _, _ = socket.recv_fds(control, PACKET, 253, socket.MSG_CMSG_CLOEXEC)
        if not data:
            raise ConnectionError("the replay went away")
        message = json.loads(data)
        pairs += zip(fds, message["fds"])
        closed += message["closed"]
        if not message["more"]:
            return pairs, closed


def put_in_place(control, pairs):
    """Gives each descriptor its number; the socket moves out of the way.
    Returns the socket."""
    above = max([control.fileno()] + [n for pair in pairs for n in pair]) + 1
    moved = socket.socket(fileno=fcntl.fcntl(control.fileno(), fcntl.F_DUPFD_CLOEXEC, above))
    control.close()
    high = [(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, above), number) for fd, number in pairs]
    for fd, _ in pairs:
        os.close(fd)
    for fd, number in high:
        os.dup2(fd, number, inheritable=True)
        os.close(fd)
    return moved


def main(argv):
    if len(argv) < 3 or argv[1] != "--":
        sys.stderr.write(__doc__)
        return 2
    for sig in ENDING:
        if signal.getsignal(sig) != signal.SIG_IGN:
            signal.signal(sig, lambda *_: None)
    control = connect(argv[0])
    send(control, {"pid": os.getpid(), "umockdev_dir": os.environ.get("UMOCKDEV_DIR")})
    pairs, closed = receive_fds(control)
    control = put_in_place(control, pairs)
    command = argv[2:]

    def close_as_the_caller_had():
        for number in closed:
            try:
                os.close(number)
            except OSError:
                pass  # umockdev-run had it closed too

    try:
        child = subprocess.Popen(command, pass_fds=[number for _, number in pairs],
                                 preexec_fn=close_as_the_caller_had if closed else None)
    except OSError as e:
        # As a shell says it: 127 for a command not found, 126 for one that
        # cannot run.
        status = 127 if e.errno == errno.ENOENT else 126
        send(control, {"error": "cannot run %s: %s" % (command[0], e.strerror), "status": status})
        return status
    for _, number in pairs:
        os.close(number)
    send(control, {"command": child.pid})
    _, status = os.waitpid(child.pid, 0)
    child.returncode = 0  # reaped here; Popen must not wait for it again
    send(control, {"status": status})
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ValueError, KeyError) as e:
        # The replay went away, or did not say what this side expects.
        sys.stderr.write("replay: the command side lost the replay: %s\n" % e)
        sys.exit(1)
