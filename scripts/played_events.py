"""The events umockdev-run plays on one node: checked one by one, and
written as they come in the evemu form umockdev reads, so that a recording
of any length takes the same little memory.

umockdev waits between two events for the difference of their times, from
the file's first line on; a difference of 2^32 microseconds or more (71
minutes) wraps around and is played that much sooner. It reads the
microseconds after the point as a C integer, so "1.007519" would be octal
(or cut at the 9): times are written as "1.7519", 1 s and 7519 us.
"""

EV_SYN, SYN_REPORT = 0, 0
# The event types the kernel has: SYN, KEY, REL, ABS, MSC, SW, LED, SND,
# REP, FF, PWR, FF_STATUS.
EVENT_TYPES = frozenset({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x11, 0x12, 0x14, 0x15, 0x16, 0x17})
SECONDS_LIMIT = 2 ** 32  # times of a recording lie below this
LINE_LIMIT = 1 << 20  # bytes of one line of a recording


class RecordingError(Exception):
    """A recording that cannot be replayed: its message names the file
    (escaped) and the line."""


class EventError(Exception):
    """What is wrong with an event; the reader adds the file and line."""


def printable(text):
    """A file name or a piece of the user's file, safe for the terminal:
    controls, invisible characters and bytes that were not UTF-8 (held as
    surrogates) become escapes."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch.isprintable() and ch != "\\":
            out.append(ch)
        elif ch == "\\":
            out.append("\\\\")
        elif 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02x" % (code - 0xDC00))
        elif code < 0x100:
            out.append("\\x%02x" % code)
        elif code < 0x10000:
            out.append("\\u%04x" % code)
        else:
            out.append("\\U%08x" % code)
    return "".join(out)


def check(ev_type, code, value, shown_type, shown_code, shown_value):
    """Raises EventError unless the kernel could send the event; `shown_*`
    are the fields as the file has them."""
    if ev_type not in EVENT_TYPES:
        raise EventError("%s is not an event type" % shown_type)
    if not 0 <= code <= 0xFFFF:
        raise EventError("the code %s does not fit 16 bits" % shown_code)
    if not -2 ** 31 <= value < 2 ** 31:
        raise EventError("the value %s does not fit 32 bits" % shown_value)


def bounded_lines(f, source):
    """(number, line) of a binary file, split at line feeds only (a device
    name may hold any other line-breaking character), without the line end.
    A line past LINE_LIMIT is refused rather than held."""
    number = 0
    read = f.readline
    while True:
        line = read(LINE_LIMIT + 1)
        if not line:
            return
        number += 1
        if len(line) > LINE_LIMIT:
            raise RecordingError("%s:%d: the line is longer than %d bytes" % (printable(source), number, LINE_LIMIT))
        if line.endswith(b"\n"):
            line = line[:-1]
        if line.endswith(b"\r"):
            line = line[:-1]
        yield number, line


class Player:
    """One node's events file for umockdev-run's -e.

    With a lead, empty frames before the first event are left out and the
    first event is played `lead` seconds after umockdev's start, behind an
    empty frame at the start. Without one, the events play at their own
    times. Times never go back: an event before the one ahead of it plays
    right after it.

    A node's events are on a clock of their own, the first event's time
    taken as the start; or, with `shared_bias_us`, on the clock of a file
    with several nodes, whose start is told to finish() once all have been
    read (the empty frame's time is filled in then). Their times are then
    written shifted by the bias, so that times down to minus it play too."""

    HEADER = "E: %-24s 0000 0000 0\n"

    def __init__(self, out, lead, shared_bias_us=None):
        self.out = out  # a text file that can seek back to its start
        self.lead_us = int(round(lead * 1000000))
        self.shared_bias_us = shared_bias_us
        self.offset_us = None
        self.count = 0
        self.first_us = None  # the first event's time, lone frames before it left out
        self.last_us = -2 ** 64
        if self.lead_us > 0:
            self.out.write(self.HEADER % "0.0")

    def add(self, us, ev_type, code, value):
        if self.first_us is None:
            if self.lead_us > 0 and ev_type == EV_SYN and code == SYN_REPORT:
                return
            self.first_us = us
            if self.shared_bias_us is not None:
                self.offset_us = self.shared_bias_us + self.lead_us
            else:
                self.offset_us = self.lead_us - us if self.lead_us > 0 else 0
        if us < self.last_us:
            us = self.last_us
        self.last_us = us
        self.count += 1
        whole, micro = divmod(us + self.offset_us, 1000000)
        self.out.write("E: %d.%d %04x %04x %d\n" % (whole, micro, ev_type, code, value))

    def finish(self, start_us=None):
        """`start_us`: the shared clock's start, the first event of any node."""
        if self.lead_us > 0 and self.shared_bias_us is not None:
            end = self.out.tell()
            self.out.seek(0)
            self.out.write(self.HEADER % ("%d.%d" % divmod(start_us + self.shared_bias_us, 1000000)))
            self.out.seek(end)
