"""The events umockdev-run plays on one node: checked one by one, and
written as they come as a umockdev script, so that a recording of any
length takes the same little memory.

A script (umockdev-run -s NODE=FILE) has a line for each write to the
node, "r DELAY DATA": DELAY milliseconds after the line before it (the
first line's after umockdev's start), DATA the bytes, those below 0x20 as
"^" and the byte + 64, "^" itself as "^`". umockdev writes a line's data
with one write(), so a line here is a frame, the events up to and with
SYN_REPORT, as the kernel hands a reader whole frames.

Not evemu events (-e): umockdev 0.17 plays each of those as a script line
of its own, and its reader of a line skips the white space before the
data, a leading byte 0x20 too. An event's first byte is the low byte of
its seconds, so every event in a second s with s % 256 == 32 lost its
first byte there, and the node's stream was out of step from then on. A
line here whose data would start with 0x20 gives that byte to the end of
the line before it; the reader finishes the cut event with its next read,
as any reader of a stream must.
"""

import os
import struct
import sys
import time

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


# struct input_event: the time (struct timeval, two C longs), type, code
# and value.
EVENT = struct.Struct("@llHHi")
TIME_MASK = (1 << (8 * struct.calcsize("@l"))) - 1
QUOTED = {byte: "^" + chr(byte + 64) for byte in range(0x20)}
QUOTED[ord("^")] = "^`"
SPACE = 0x20
# A read of a pseudo-terminal, which umockdev's node is, hands out at most
# 4095 bytes: a line of 170 events is read whole.
LINE_EVENTS = 170
DELAY_LIMIT = 2 ** 32 - 1  # milliseconds: umockdev reads a delay as 32 bits


def script_line(delay_ms, data):
    return b"r %d %s\n" % (delay_ms, data.decode("latin-1").translate(QUOTED).encode("latin-1"))


def empty_frame(us):
    """A lone SYN_REPORT stamped `us`."""
    seconds, micro = divmod(us, 1000000)
    return bytearray(EVENT.pack(seconds & TIME_MASK, micro, EV_SYN, SYN_REPORT, 0))


def milliseconds(us):
    return (us + 500) // 1000


class Player:
    """One node's events as a umockdev script, written into the binary
    file `out`.

    With a lead, empty frames before the first event are left out and the
    first event is played `lead` seconds after umockdev's start, behind an
    empty frame at the start. Without one, the first event plays at the
    start and the others at their own times from it. Times never go back:
    an event before the one ahead of it plays right after it, and add()
    tells that its time went back. Each event is stamped with its time as
    played: with a lead, the lead and its time from the first event; without,
    its own time.

    A node's events are on a clock of their own, the first event's time
    taken as the start; or, with `shared_bias_us`, on the clock of a file
    with several nodes, whose start is told to finish() once all have been
    read: finish() then gives the script's first lines, which go before
    what was written into `out`. The stamps are shifted by the bias, so
    that times down to minus it play too.

    Each line's delay comes from its time from the node's first line, so
    that rounding to milliseconds never adds up; a pause longer than
    umockdev can wait (49 days) is cut to that. With a `speed`, the waits
    of the recording (not the lead) are divided by it; the stamps stay the
    recording's."""

    def __init__(self, out, lead, shared_bias_us=None, speed=1):
        self.out = out
        self.lead_us = int(round(lead * 1000000))
        self.shared_bias_us = shared_bias_us
        self.speed = speed
        self.offset_us = None  # from an event's time to its stamp
        self.origin_us = None  # the stamp of umockdev's start
        self.count = 0
        self.first_us = None  # the first event's time, lone frames before it left out
        self.last_us = None  # the time the last event was played at, before the offset
        self.previous_us = None  # the last event's time as the recording has it
        self.back = None  # (from, to) of the last time that went back
        self.frame = bytearray()
        self.frame_events = 0
        self.head = None  # [stamp, data] of the first line, written once the start is known
        self.held = None  # [stamp, data] of the last line, until the next one's first byte is known
        self.written = False  # whether the head is in `out`
        self.scheduled_ms = 0  # when the last line written plays, after the head's
        self.skipped_ms = 0  # of pauses too long to wait

    def add(self, us, ev_type, code, value):
        """Adds an event; True when its time is before the one's ahead of it
        (`back` has both)."""
        if self.first_us is None:
            if self.lead_us > 0 and ev_type == EV_SYN and code == SYN_REPORT:
                return False
            self.first_us = us
            if self.shared_bias_us is not None:
                self.offset_us = self.shared_bias_us + self.lead_us
            elif self.lead_us > 0:
                self.offset_us = self.lead_us - us
                self.origin_us = 0
            else:
                self.offset_us = 0
                self.origin_us = us
        went_back = self.previous_us is not None and us < self.previous_us
        if went_back:
            self.back = (self.previous_us, us)
        self.previous_us = us
        if self.last_us is not None and us < self.last_us:
            us = self.last_us
        self.last_us = us
        stamp = us + self.offset_us
        seconds, micro = divmod(stamp, 1000000)
        self.frame += EVENT.pack(seconds & TIME_MASK, micro, ev_type, code, value)
        self.count += 1
        self.frame_events += 1
        if (ev_type == EV_SYN and code == SYN_REPORT) or self.frame_events == LINE_EVENTS:
            self.end_line(stamp)
        return went_back

    def end_line(self, stamp):
        data = self.frame
        self.frame = bytearray()
        self.frame_events = 0
        if self.head is None:
            self.head = [stamp, data]
            return
        if data[0] == SPACE:
            (self.held or self.head)[1].append(SPACE)
            del data[0]
        if self.held is not None:
            self.write(self.held)
        self.held = [stamp, data]

    def write(self, line):
        if not self.written and self.shared_bias_us is None:
            self.out.write(self.head_lines(self.origin_us))
        self.written = True
        target = milliseconds(self.waited(line[0] - self.head[0])) - self.skipped_ms
        delay = target - self.scheduled_ms
        if delay > DELAY_LIMIT:
            self.skipped_ms += delay - DELAY_LIMIT
            delay = DELAY_LIMIT
        self.scheduled_ms += delay
        self.out.write(script_line(delay, line[1]))

    def head_lines(self, origin):
        """The script's first lines: the empty frame of a lead, and the first
        line of events."""
        lines = [[origin, empty_frame(origin)]] if self.lead_us > 0 else []
        if self.head is not None:
            lines.append(self.head)
        for i, (stamp, data) in enumerate(lines):
            if data[0] == SPACE:
                if i:
                    lines[i - 1][1].append(SPACE)
                    del data[0]
                else:
                    # No line before the first to give the byte to: an
                    # empty frame a second before its first event goes
                    # ahead of it in the same line (the kernel sends empty
                    # frames too), and that frame's first byte is not 0x20.
                    seconds, micro = struct.unpack_from("@ll", data)
                    data[:0] = empty_frame((seconds - 1) * 1000000 + micro)
        out = b""
        for i, (stamp, data) in enumerate(lines):
            if i == 0 and self.lead_us > 0:
                delay = 0
            else:
                delay = min(DELAY_LIMIT, max(0, milliseconds(self.lead_us + self.waited(stamp - origin - self.lead_us))))
            out += script_line(delay, data)
        return out

    def waited(self, us):
        """How long `us` of the recording's time is played in."""
        return us if self.speed == 1 else int(round(us / self.speed))

    def finish(self, start_us=None):
        """Writes what is left; `start_us`: the shared clock's start, the first
        event of any node, for which the script's first lines are returned."""
        if self.frame:
            self.end_line(self.last_us + self.offset_us)
        if self.held is not None:
            self.write(self.held)
            self.held = None
        if self.shared_bias_us is not None:
            return self.head_lines(start_us + self.shared_bias_us)
        if not self.written:
            self.out.write(self.head_lines(0 if self.origin_us is None else self.origin_us))
            self.written = True
        return b""


class Progress:
    """How far a long read has come, as one line on standard error that
    updates itself, when standard error is a terminal (nothing otherwise):
    from a second into the read, five times a second at most; done()
    clears it."""

    DELAY = 1.0
    INTERVAL = 0.2

    def __init__(self, name, total=None, stream=None):
        self.name = name
        self.total = total  # bytes, when known
        try:
            self.stream = stream if stream is not None else sys.stderr if sys.stderr and sys.stderr.isatty() else None
        except (OSError, ValueError):
            self.stream = None
        self.next = time.monotonic() + self.DELAY
        self.shown = False
        self.what = "reading"

    def update(self, done):
        if self.stream is None:
            return
        now = time.monotonic()
        if now < self.next:
            return
        self.next = now + self.INTERVAL
        if self.total:
            figures = "%d %% (%.0f of %.0f MB)" % (min(100, done * 100 // self.total), done / 1e6, self.total / 1e6)
        else:
            figures = "%.0f MB" % (done / 1e6)
        head = "replay: %s " % self.what
        tail = ": " + figures
        try:
            columns = os.get_terminal_size(self.stream.fileno()).columns
        except OSError:
            columns = 0
        width = (columns or 80) - 1  # a terminal of no size says 0
        name = printable(self.name)
        room = max(8, width - len(head) - len(tail))
        if len(name) > room:
            name = "..." + name[len(name) - room + 3:]
        self.write("\r" + (head + name + tail)[:max(width, 1)] + "\x1b[K")
        self.shown = True

    def done(self):
        if self.shown:
            self.write("\r\x1b[K")
            self.shown = False

    def write(self, text):
        try:
            self.stream.write(text)
            self.stream.flush()
        except (OSError, ValueError):
            self.stream = None


class ClockNotes:
    """Where a recording's clock goes back, for its one line: the first
    place and how often."""

    def __init__(self, source):
        self.source = source
        self.times = 0
        self.first = None  # (line, from us, to us)

    def went_back(self, where, back_from_us, back_to_us):
        """`where`: the line, or what gives it (it may take reading the file)."""
        self.times += 1
        if self.first is None:
            self.first = (where() if callable(where) else where, back_from_us, back_to_us)

    def message(self):
        if not self.times:
            return None
        line, back_from, back_to = self.first
        return ("%s:%d: the time goes back here, from %s s to %s s (%s in the recording); such events are "
                "played right after the ones before them"
                % (printable(self.source), line, seconds_text(back_from), seconds_text(back_to),
                   "once" if self.times == 1 else "%d times" % self.times))


def seconds_text(us):
    sign = "-" if us < 0 else ""
    return "%s%d.%06d" % ((sign,) + divmod(abs(us), 1000000))
