"""The command's side of a replay: tools/replay has umockdev-run start
this in the replay's folder, and this starts the command and tells the
replay its exit status over the Unix socket "control" there.

umockdev-run closes every descriptor but 0, 1 and 2 before it starts its
command, does not end while a node's script has lines left to play (nor
at all while it is blocked writing into a node nobody reads), and takes
its command line as text of its locale, refusing other bytes. So the
replay hands over the socket the descriptors its caller opened (with
SCM_RIGHTS), each to go to its own number, then the command and its
arguments, whatever their bytes, the caller's TMPDIR (umockdev-run's is
the replay's folder) and the caller's working folder; and it learns from
here when the command has ended, whatever umockdev-run does.

Messages are JSON, one a packet: this side sends {"pid", "umockdev_dir"},
gets {"fds": [numbers], "more": bool} with the descriptors, then
{"command": [each argument's bytes in hex], "tmpdir": hex or null} with
the working folder's descriptor, in packets that start with "+" (more
follows) or "." (the last); then it sends {"command": pid} (or {"error":
text, "status": exit status} when the command cannot be started) and
{"status": wait status}.

usage: replay_command.py (in the replay's folder)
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


def send(control, message):
    control.send(json.dumps(message).encode())


def receive_fds(control):
    """(received descriptor, its number for the command) pairs."""
    pairs = []
    while True:
        data, fds, _, _ = socket.recv_fds(control, PACKET, 253, socket.MSG_CMSG_CLOEXEC)
        if not data:
            raise ConnectionError("the replay went away")
        message = json.loads(data)
        pairs += zip(fds, message["fds"])
        if not message["more"]:
            return pairs


def receive_long(control):
    """A message sent in packets, and the descriptors of its first."""
    data, received = b"", []
    while True:
        packet, fds, _, _ = socket.recv_fds(control, PACKET, 1, socket.MSG_CMSG_CLOEXEC)
        if not packet:
            raise ConnectionError("the replay went away")
        data += packet[1:]
        received += fds
        if packet[:1] == b".":
            return json.loads(data), received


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
    if argv:
        sys.stderr.write(__doc__)
        return 2
    for sig in ENDING:
        if signal.getsignal(sig) != signal.SIG_IGN:
            signal.signal(sig, lambda *_: None)
    control = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET | socket.SOCK_CLOEXEC)
    control.connect("control")
    send(control, {"pid": os.getpid(), "umockdev_dir": os.environ.get("UMOCKDEV_DIR")})
    pairs = receive_fds(control)
    start, folders = receive_long(control)
    # Before the descriptors take their numbers, which the folder's may hold.
    for fd in folders:
        os.fchdir(fd)
        os.close(fd)
    control = put_in_place(control, pairs)
    command = [bytes.fromhex(argument) for argument in start["command"]]
    env = dict(os.environb)
    if start["tmpdir"] is None:
        env.pop(b"TMPDIR", None)
    else:
        env[b"TMPDIR"] = bytes.fromhex(start["tmpdir"])
    try:
        child = subprocess.Popen(command, pass_fds=[number for _, number in pairs], env=env)
    except OSError as e:
        # As a shell says it: 127 for a command not found, 126 for one that
        # cannot run.
        status = 127 if e.errno == errno.ENOENT else 126
        send(control, {"error": "cannot run %s: %s" % (os.fsdecode(command[0]), e.strerror), "status": status})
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
