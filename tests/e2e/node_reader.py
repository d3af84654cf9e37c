#!/usr/bin/env python3
"""A reader of event nodes for the replay's tests: reads each NODE until
it has given BYTES bytes (or SECONDS have passed) and writes what it read
into FILE, as a stream, whatever the reads' sizes.

usage: node_reader.py SECONDS NODE=FILE:BYTES...
"""

import os
import select
import sys
import time


def main(argv):
    deadline = time.monotonic() + float(argv[0])
    nodes = {}
    for argument in argv[1:]:
        node, _, rest = argument.partition("=")
        path, _, wanted = rest.rpartition(":")
        nodes[os.open(node, os.O_RDONLY)] = [open(path, "wb"), int(wanted)]
    while nodes and time.monotonic() < deadline:
        ready, _, _ = select.select(list(nodes), [], [], 0.1)
        for fd in ready:
            data = os.read(fd, 65536)
            out, left = nodes[fd]
            out.write(data)
            nodes[fd][1] = left - len(data)
            if not data or nodes[fd][1] <= 0:
                out.close()
                del nodes[fd]
    for out, _ in nodes.values():
        out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
