"""libinput-record YAML (version 1), as `libinput record` writes it and Linux
input bug trackers ask for, read for a replay: each device's description
and udev properties, and its events as one stream, whatever the frames.

The file goes through python3-yaml's C parser event by event, never whole,
so memory stays small whatever the recording's length. Keys the format
does not define are skipped; so are hid entries, which the caller is told
of. Every problem is one RecordingError naming the file and its line.

libyaml's time grows with the square of how deeply flow lists and
mappings nest, so the nesting is counted from the parser's own events and
refused past NESTING_LIMIT; and whatever else a file may hold, a reading
that has cost more CPU than CPU_SECONDS plus CPU_SECONDS_A_MB for each MB
read so far is refused (a recording costs a small fraction of that).

A parser event costs microseconds in Python, and an event line
`    - [  0,   7519,   3,   0,    9680] # comment` is seven of them. So the
first reading hands the parser each run of such lines (as libinput and
inkprobe write them) as one alias, `*inkprobe-events`, and takes their
numbers from the text that alias stands for. Where that may not be what
the parser would have read (a run inside a quoted text, an alias of that
name in the file, any problem found), the file is read again the plain
way, which also gives the problem's exact line.
"""

import codecs
import collections
import re
import time

try:
    import yaml
    from yaml import (AliasEvent, MappingEndEvent, MappingStartEvent, ScalarEvent, SequenceEndEvent,
                      SequenceStartEvent, StreamEndEvent)
except ImportError:  # evemu replays without it; read() says what is missing
    yaml = None

from played_events import LINE_LIMIT, SECONDS_LIMIT, EventError, RecordingError, check, printable

CHUNK = 1 << 16
RUN_ANCHOR = "inkprobe-events"
RUN_ALIAS = b"*" + RUN_ANCHOR.encode()
# No number of a recording has more than 20 digits; Python refuses to read
# one of more than 4300, so a longer run of digits is no number here.
_NUMBER = rb"-?[0-9]{1,32}"
_EVENT_LINE = rb" {4}- \[ *" + _NUMBER + rb" *(?:, *" + _NUMBER + rb" *){4}\](?: +#[^\n]*)? *\n"
EVENT_RUN = re.compile(rb"(?m)^(?:" + _EVENT_LINE + rb")+")
EVENT_NUMBERS = re.compile(rb"(?m)^ {4}- \[ *(-?[0-9]+) *, *(-?[0-9]+) *, *(-?[0-9]+) *, *(-?[0-9]+) *, *(-?[0-9]+) *\]")
INTEGER = re.compile(_NUMBER.decode())
PROPERTY = re.compile(r"([A-Za-z0-9_]+)=(.*)", re.S)
NULLS = ("", "~", "null", "Null", "NULL")
DESCRIPTION_LIMIT = 100000  # values in one device's description
# A recording nests seven deep (devices, a device, events, an item, evdev:,
# an event).
NESTING_LIMIT = 256
# About 40 times what the densest recording costs here (0.1 s a MB as
# libinput writes it, 0.6 s read the plain way).
CPU_SECONDS = 10
CPU_SECONDS_A_MB = 4
BUDGET_EVENTS = 1024  # parser events between looks at the CPU spent

EV_MAX, KEY_MAX, ABS_MAX, INPUT_PROP_MAX = 0x1F, 0x2FF, 0x3F, 0x1F
EV_ABS = 0x03


def is_libinput_record(path):
    """Whether the file reads as YAML rather than evemu: its first line that
    is neither empty nor a comment starts a document, or a key of more than
    one letter (evemu's lines start with one letter and a colon). It reads
    the file's start: a pipe must have been copied first."""
    with open(path, "rb") as f:
        for _ in range(1000):
            line = f.readline(LINE_LIMIT)
            if not line:
                return False
            line = line.strip()
            if line and not line.startswith(b"#"):
                return re.match(rb"(---|%YAML|[A-Za-z_][A-Za-z0-9_-]+ *:)", line) is not None
    return False


class Device:
    """A device as the file describes it."""

    def __init__(self, name, ids, types, codes, absinfo, properties, udev):
        self.name = name            # bytes
        self.ids = ids              # bus, vendor, product, version
        self.types = types          # the event types listed
        self.codes = codes          # type -> codes
        self.absinfo = absinfo      # code -> (min, max, fuzz, flat, resolution)
        self.properties = properties  # INPUT_PROP_* numbers
        self.udev = udev            # [(name, value bytes)], or None when the file has none


class Text(str):
    mark = None  # where the parser found it


class Items(list):
    mark = None


class Keys(dict):
    mark = None


class Source:
    """The file as the parser reads it, a chunk at a time, with no line
    longer than LINE_LIMIT; with `runs`, each run of event lines handed on
    as one alias and kept in `runs`. `name` is the file's name in messages,
    `progress` is told the bytes read so far."""

    def __init__(self, f, name, runs, progress=None):
        self.f = f
        self.name = name
        self.compact = runs
        self.runs = collections.deque()
        self.rest = b""
        self.line = 1
        self.consumed = 0
        self.progress = progress
        self.cpu_start = time.process_time()

    def read(self, size):
        self.within_budget(lambda: self.line)
        while True:
            data = self.f.read(CHUNK)
            self.consumed += len(data)
            if self.progress is not None:
                self.progress(self.consumed)
            if not data:
                data, self.rest = self.rest, b""
                return self.hand_on(data)
            data = self.rest + data
            cut = data.rfind(b"\n") + 1
            self.rest = data[cut:]
            if len(self.rest) > LINE_LIMIT:
                raise RecordingError("%s:%d: a line is longer than %d bytes"
                                     % (printable(self.name), self.line + data.count(b"\n", 0, cut), LINE_LIMIT))
            if cut:
                return self.hand_on(data[:cut])

    def within_budget(self, line):
        """Raises CostError past the CPU a reading may cost; `line` gives the
        line it had reached."""
        spent = time.process_time() - self.cpu_start
        if spent > CPU_SECONDS + CPU_SECONDS_A_MB * self.consumed / 1e6:
            raise CostError("%s:%d: reading it costs more CPU than a recording does (%.0f s by its first %.1f MB; "
                            "at most %g s and %g s a MB): not a recording as libinput writes it"
                            % (printable(self.name), line(), spent, self.consumed / 1e6, CPU_SECONDS,
                               CPU_SECONDS_A_MB))

    def hand_on(self, data):
        lines = data.count(b"\n")
        if self.compact:
            if RUN_ALIAS in data:
                raise RecordingError("the file holds %s itself" % RUN_ALIAS.decode())
            # Each run with the file's line of its first event.
            line, at, found = self.line, 0, len(self.runs)
            for run in EVENT_RUN.finditer(data):
                line += data.count(b"\n", at, run.start())
                at = run.start()
                self.runs.append((run.group(), line))
            if len(self.runs) > found:
                data = EVENT_RUN.sub(b"    - " + RUN_ALIAS + b"\n", data)
        self.line += lines
        return data


class CostError(RecordingError):
    """A reading that cost more CPU than it may."""


class Reader:
    def __init__(self, source, path, handler):
        self.source = source
        self.name = source.name
        self.path = path
        self.handler = handler
        self.get_event = yaml.CSafeLoader(source).get_event
        self.depth = 0  # lists and mappings open
        self.counted = 0  # parser events

    # ---- events of the parser

    def next(self):
        try:
            event = self.get_event()
        except yaml.reader.ReaderError as e:
            raise RecordingError("%s:%d: not UTF-8 text: %s" % (printable(self.name), line_at(self.path, e.position),
                                                                printable(e.reason)))
        except yaml.MarkedYAMLError as e:
            line = self.line_of(e.problem_mark) if e.problem_mark is not None else 1
            raise RecordingError("%s:%d: not YAML: %s" % (printable(self.name), line, printable(str(e.problem))))
        except yaml.YAMLError as e:
            raise RecordingError("%s: not YAML: %s" % (printable(self.name), printable(str(e))))
        if event is None or type(event) is StreamEndEvent:
            raise RecordingError("%s: the file ends inside the recording" % printable(self.name))
        kind = type(event)
        if kind is SequenceStartEvent or kind is MappingStartEvent:
            self.depth += 1
            if self.depth > NESTING_LIMIT:
                raise self.fail(event, "more than %d lists or mappings open at once" % NESTING_LIMIT)
        elif kind is SequenceEndEvent or kind is MappingEndEvent:
            self.depth -= 1
        self.counted += 1
        if self.counted % BUDGET_EVENTS == 0:
            self.source.within_budget(lambda: self.line_of(event.start_mark))
        return event

    def fail(self, where, problem):
        """The problem at `where`: a line, a node or a parser event."""
        if isinstance(where, int):
            line = where
        else:
            mark = getattr(where, "mark", None) or getattr(where, "start_mark", None)
            line = self.line_of(mark) if mark is not None else 1
        return RecordingError("%s:%d: %s" % (printable(self.name), line, problem))

    def line_of(self, mark):
        """The file's line of a parser's mark. libyaml ends lines at CR, NEL,
        LS and PS too, which a device's name in a comment may hold; the
        file's lines end at line feeds."""
        return line_at_character(self.path, mark.index)

    def run(self, event):
        """The event lines an alias of the first reading stands for, and the
        file's line of the first."""
        if not self.source.runs:
            raise self.fail(event, "an alias (*%s) where no event lines were" % RUN_ANCHOR)
        return self.source.runs.popleft()

    def is_run(self, event):
        return self.source.compact and type(event) is AliasEvent and event.anchor == RUN_ANCHOR

    def skip(self, event=None):
        """Passes over a node whose first event is `event` (else the next)."""
        depth = 0
        while True:
            event = event or self.next()
            kind = type(event)
            if kind is SequenceStartEvent or kind is MappingStartEvent:
                depth += 1
            elif kind is SequenceEndEvent or kind is MappingEndEvent:
                depth -= 1
            elif self.is_run(event):
                self.run(event)
            if depth == 0:
                return
            event = None

    def keys(self):
        """The keys of the mapping just begun, each before its value is read;
        keys that are not plain text are skipped with their values."""
        while True:
            event = self.next()
            if type(event) is MappingEndEvent:
                return
            if type(event) is ScalarEvent:
                yield event
            else:
                self.skip(event)
                self.skip()

    def value(self):
        """The next node as Text, Items and Keys, for the small parts."""
        count = 0
        stack = []
        result = None
        pending_key = []
        while True:
            event = self.next()
            kind = type(event)
            mark = event.start_mark
            if kind is ScalarEvent:
                node = Text(event.value)
                if event.implicit[0] and event.value in NULLS:
                    node = Text("")
                    node.null = True
                node.mark = mark
                count += 1
                if count > DESCRIPTION_LIMIT:
                    raise self.fail(event, "more than %d values in one device's description" % DESCRIPTION_LIMIT)
            elif kind is SequenceStartEvent or kind is MappingStartEvent:
                count += 1
                if count > DESCRIPTION_LIMIT:
                    raise self.fail(event, "more than %d values in one device's description" % DESCRIPTION_LIMIT)
                node = Items() if kind is SequenceStartEvent else Keys()
                node.mark = mark
                stack.append(node)
                pending_key.append(None)
                continue
            elif kind is SequenceEndEvent or kind is MappingEndEvent:
                node = stack.pop()
                pending_key.pop()
            else:
                raise self.fail(event, "an alias, which a recording does not use")
            if not stack:
                return node
            parent = stack[-1]
            if type(parent) is Items:
                parent.append(node)
            elif pending_key[-1] is None:
                if not isinstance(node, Text):
                    mark, node = node.mark, Text("")
                    node.mark = mark
                pending_key[-1] = node
            else:
                parent[pending_key[-1]] = node
                pending_key[-1] = None

    # ---- the recording

    def read(self):
        self.next()  # the stream's start
        start = self.next()  # the document's
        top = self.next()
        if type(top) is not MappingStartEvent:
            raise self.fail(top, "not a libinput record file: it does not begin with version:")
        version = devices = False
        for key in self.keys():
            if key.value == "version":
                value = self.next()
                if type(value) is not ScalarEvent or value.value != "1":
                    shown = value.value if type(value) is ScalarEvent else "that is not a number"
                    raise self.fail(value, "libinput record version %s is not read (only version 1)" % printable(shown))
                version = True
            elif key.value == "devices":
                if not version:
                    raise self.fail(key, "devices: before version:")
                if devices:
                    raise self.fail(key, "a second devices:")
                self.devices()
                devices = True
            else:
                self.skip()
        if not version:
            raise self.fail(start, "no version: (not a libinput record file)")
        if not devices:
            raise self.fail(start, "no devices:")

    def mappings(self, not_a_list, not_a_mapping):
        """The start of each mapping in the list that comes next (none
        where the value is empty)."""
        event = self.next()
        if is_null(event):
            return
        if type(event) is not SequenceStartEvent:
            raise self.fail(event, not_a_list)
        while True:
            event = self.next()
            if type(event) is SequenceEndEvent:
                return
            if type(event) is not MappingStartEvent:
                raise self.fail(event, not_a_mapping)
            yield event

    def devices(self):
        for index, start in enumerate(self.mappings("devices: a list of devices expected",
                                                    "a device (node:, evdev:, events:) expected")):
            self.device(index, start)

    def device(self, index, start):
        player = self.handler.device_started(index)
        evdev = udev = None
        for key in self.keys():
            if key.value == "evdev":
                evdev = self.value()
            elif key.value == "udev":
                udev = self.value()
            elif key.value == "events":
                self.events(player)
            elif key.value == "hid":
                self.handler.hid = True
                self.skip()
            else:
                self.skip()
        if evdev is None:
            raise self.fail(start, "the device has no evdev: description")
        device = self.description(evdev, None if udev is None else read_udev(self, udev))
        self.handler.device_ended(index, device, self.line_of(start.start_mark))

    def events(self, player):
        for _ in self.mappings("events: a list expected", "an item of events: (evdev: or hid:) expected"):
            for key in self.keys():
                if key.value == "evdev":
                    self.evdev_events(player)
                else:
                    if key.value == "hid":
                        self.handler.hid = True
                    self.skip()

    def evdev_events(self, player):
        event = self.next()
        if is_null(event):
            return
        if type(event) is not SequenceStartEvent:
            raise self.fail(event, "evdev: a list of events expected")
        add = player.add
        while True:
            event = self.next()
            kind = type(event)
            if kind is AliasEvent and self.is_run(event):
                run, line = self.run(event)
                for i, numbers in enumerate(EVENT_NUMBERS.findall(run)):
                    if add(*self.checked(event, numbers)):
                        self.handler.went_back(line + i, player)
            elif kind is SequenceStartEvent:
                if add(*self.checked(event, self.numbers(event))):
                    self.handler.went_back(lambda start=event: self.line_of(start.start_mark), player)
            elif kind is SequenceEndEvent:
                return
            else:
                raise self.fail(event, "an event [sec, usec, type, code, value] expected")

    def numbers(self, start):
        """The five whole numbers of an event's list."""
        numbers = []
        while True:
            event = self.next()
            if type(event) is SequenceEndEvent:
                break
            if type(event) is not ScalarEvent or not INTEGER.fullmatch(event.value):
                raise self.fail(start, "an event is [sec, usec, type, code, value], five whole numbers")
            numbers.append(event.value)
        if len(numbers) != 5:
            raise self.fail(start, "an event is [sec, usec, type, code, value], five whole numbers, not %d"
                            % len(numbers))
        return numbers

    def checked(self, event, numbers):
        sec, usec, ev_type, code, value = map(int, numbers)
        us = sec * 1000000 + usec
        if us >= 2 ** 63:
            us -= 2 ** 64  # before the file's origin: libinput writes such times unsigned
        try:
            if not 0 <= usec < 1000000:
                raise EventError("the microseconds %d are not from 0 to 999999" % usec)
            if not -SECONDS_LIMIT * 1000000 < us < SECONDS_LIMIT * 1000000:
                raise EventError("the time %d s is not within %d s of the file's origin" % (sec, SECONDS_LIMIT - 1))
            check(ev_type, code, value, ev_type, code, value)
        except EventError as e:
            raise self.fail(event, "%s: [%s]" % (e, ", ".join(n if isinstance(n, str) else n.decode()
                                                             for n in numbers)))
        return us, ev_type, code, value

    # ---- the description

    def description(self, evdev, udev):
        if type(evdev) is not Keys:
            raise self.fail(evdev, "evdev: the device's name:, id:, codes: and absinfo: expected")
        for key in ("name", "id", "codes"):
            if key not in evdev:
                raise self.fail(evdev, "evdev: has no %s:" % key)
        name = evdev["name"]
        if type(name) is not Text:
            raise self.fail(name, "name: a text expected")
        ids = self.whole_numbers(evdev["id"], "id:", 0, 0xFFFF)
        if len(ids) != 4:
            raise self.fail(evdev["id"], "id: [bustype, vendor, product, version] expected")
        codes = self.mapping(evdev["codes"], "codes:")
        types, by_type = [], {}
        for ev_type, listed in codes.items():
            ev_type = self.whole_number(ev_type, "an event type", 0, EV_MAX)
            types.append(ev_type)
            by_type[ev_type] = [] if getattr(listed, "null", False) else \
                self.whole_numbers(listed, "the codes of type %d" % ev_type, 0, KEY_MAX)
        absinfo = {}
        given = evdev.get("absinfo")
        if given is not None and not getattr(given, "null", False):
            for code, numbers in self.mapping(given, "absinfo:").items():
                code = self.whole_number(code, "an axis", 0, ABS_MAX)
                values = self.whole_numbers(numbers, "absinfo of axis %d" % code, -2 ** 31, 2 ** 31 - 1)
                if len(values) == 6 and values[0] == code:
                    values = values[1:]
                elif len(values) == 6:
                    raise self.fail(numbers, "absinfo of axis %d: 6 numbers start with the axis itself, not %d"
                                    % (code, values[0]))
                if len(values) != 5:
                    raise self.fail(numbers, "absinfo of axis %d: [min, max, fuzz, flat, resolution] expected, "
                                             "not %d numbers" % (code, len(values)))
                absinfo[code] = tuple(values)
        axes = set(by_type.get(EV_ABS, ()))
        for code in sorted(axes - set(absinfo)):
            raise self.fail(evdev, "axis %d is listed in codes: but has no absinfo:" % code)
        for code in sorted(set(absinfo) - axes):
            raise self.fail(evdev, "absinfo: for axis %d, which codes: does not list" % code)
        properties = []
        if "properties" in evdev and not getattr(evdev["properties"], "null", False):
            properties = self.whole_numbers(evdev["properties"], "properties:", 0, INPUT_PROP_MAX)
        return Device(name.encode("utf-8", "surrogatepass"), tuple(ids), types, by_type, absinfo, properties, udev)

    def whole_number(self, text, what, low, high):
        if type(text) is not Text or not INTEGER.fullmatch(text):
            raise self.fail(text, "%s: a whole number expected" % what)
        number = int(text)
        if not low <= number <= high:
            raise self.fail(text, "%s: %d is not from %d to %d" % (what, number, low, high))
        return number

    def whole_numbers(self, items, what, low, high):
        if type(items) is not Items:
            raise self.fail(items, "%s: a list [...] expected" % what)
        return [self.whole_number(item, what, low, high) for item in items]

    def mapping(self, keys, what):
        if type(keys) is not Keys:
            raise self.fail(keys, "%s: entries such as 0: [...] expected" % what)
        return keys


def read_udev(reader, udev):
    """The udev properties of a udev: entry: [(name, value)]."""
    if type(udev) is not Keys or "properties" not in udev or getattr(udev["properties"], "null", False):
        return None
    items = udev["properties"]
    if type(items) is not Items:
        raise reader.fail(items, "udev: properties: a list of NAME=VALUE expected")
    properties = []
    for item in items:
        match = PROPERTY.fullmatch(item) if type(item) is Text else None
        if match is None:
            raise reader.fail(item, "udev: properties: NAME=VALUE expected, the name of letters, digits and _")
        properties.append((match.group(1), match.group(2).encode("utf-8", "surrogatepass")))
    return properties


def is_null(event):
    return type(event) is ScalarEvent and event.implicit[0] and event.value in NULLS


def line_at(path, position):
    """The line of a byte position in the file."""
    line, done = 1, 0
    with open(path, "rb") as f:
        while done < position:
            data = f.read(min(CHUNK, position - done))
            if not data:
                break
            line += data.count(b"\n")
            done += len(data)
    return line


def line_at_character(path, index):
    """The line of the character at `index` in the file (UTF-8, as libyaml
    counts characters, a byte order mark left out)."""
    decoder = codecs.getincrementaldecoder("utf-8-sig")("replace")
    line, left = 1, index
    with open(path, "rb") as f:
        while left > 0:
            data = f.read(CHUNK)
            text = decoder.decode(data, final=not data)[:left]
            line += text.count("\n")
            left -= len(text)
            if not data:
                break
    return line


def read(path, handler, name=None, progress=None):
    """Reads the recording into `handler`: device_started(index) gives the
    player of a device's events, device_ended(index, device, line) takes
    its description, went_back(line, player) is told where the player's
    add() said the time went back (`line` may be a function giving it);
    `hid` is set when the file has hid entries. reset() is called before
    each reading. `name`: the file's name in messages (the path's by
    default); `progress(bytes, reading)` is told how far each reading is."""
    name = path if name is None else name
    if yaml is None or not getattr(yaml, "__with_libyaml__", False):
        raise RecordingError("%s is a libinput record file: reading it takes python3-yaml with its C parser "
                             "(Debian's package python3-yaml; bash scripts/setup.sh)" % printable(name))
    for reading, runs in enumerate((True, False)):
        handler.reset()
        told = None if progress is None else (lambda done, reading=reading: progress(done, reading))
        try:
            with open(path, "rb") as f:
                source = Source(f, name, runs, told)
                Reader(source, path, handler).read()
        except OSError as e:
            raise RecordingError("cannot read %s: %s" % (printable(name), e.strerror))
        except RecordingError:
            if runs:
                continue
            raise
        if not source.runs:
            return
