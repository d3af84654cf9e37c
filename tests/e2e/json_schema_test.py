#!/usr/bin/env python3
"""The JSON Schema rejects what inkprobe must never write.

A good object of every type (as inkprobe writes them) must pass; each row of
the table breaks one of them in one way and must be rejected: a schema that
accepts everything is a check that cannot fail. The objects inkprobe really
writes are checked against the schema by the health tests.
"""

import copy
import sys

import json_schema

GUID = "{3B5A2F60-7C1E-4D2A-9E41-5F0C6B11A001}"

GOOD = {
    "schema": {"type": "schema", "version": 2, "program": "inkprobe", "program_version": "0.1.0"},
    "tablet": {
        "type": "tablet", "index": 0, "name": "Pen \ufffd", "hardware_capabilities": ["HardProximity"],
        "hardware_capabilities_value": 4, "plug_and_play_id": "input:b0003v056Ap0027e0000",
        "maximum_input_rectangle": {"left": 0, "top": 0, "right": 22352, "bottom": 13970},
        "properties": [{"name": "STR_GUID_X", "guid": "{598A6A8F-52C0-4BA0-93AF-AF357411A561}", "min": 0,
                        "max": 44704, "units": "Centimeters", "resolution": 2000.0}],
        "device_kind": "Pen", "is_multi_touch": False, "maximum_cursors": 1, "node": "/dev/input/event3",
        "id": {"bus": 3, "vendor": 1386, "product": 39, "version": 0}, "phys": None, "uniq": None, "driver": "wacom",
        "udev": {"ID_INPUT": "1", "ID_INPUT_TABLET": "1"},
    },
    "session": {"type": "session", "event": "RealTimeStylusEnabled", "tablets": [0]},
    "notification": {"type": "notification", "event": "StylusButtonDown", "tablet": 0, "stylus": 1025,
                     "time_ms": 12.5, "button": GUID},
    "removed": {"type": "notification", "event": "TabletRemoved", "stylus_tablet_index": 0},
    "added": {"type": "notification", "event": "TabletAdded", "tablet": -1, "name": "HUION PenTablet Pen",
              "node": "/dev/input/event5"},
    "packet": {"type": "packet", "tablet": 0, "stylus": 1025, "time_ms": 0.0, "notification": "InAirPackets",
               "touching": False, "inverted": False, "x_cm": 4.5, "y_cm": None,
               "values": {"X": 4500, "Y": 4000, "NORMAL_PRESSURE": 0}},
    "summary": {
        "type": "summary", "tablet": 0, "name": "Pen", "frames": 12, "packets": {"hovering": 4, "touching": 7},
        "no_packet": None, "times": {"odd": 0, "back": 0},
        "plugging": {"new_in_session": False, "removed": 1, "came_back": 1},
        "lost": {"dropped_reports": 0, "frames_not_delivered": 0, "events_lost": 0},
        "report_rate_hz": {"hovering": 133.0, "touching": None},
        "intervals_ms": {
            "hovering": {"count": 3, "min": 7.0, "mean": 7.5, "sd": 0.5, "median": 8.0, "p99": 8.0, "max": 8.0,
                         "typical": 7.5, "gaps": 0},
            "touching": None},
        "pressure": {"min_nonzero": 25, "max": 2047, "advertised_min": 0, "advertised_max": 2047,
                     "min_nonzero_percent": 1.22, "max_percent": 100.0, "at_contact": {"min": 25, "max": 25},
                     "contacts": 1, "lifts": 1, "leaves": 1, "stuck_at_lift": 0, "stuck_at_leave": 0,
                     "stuck_max": 0, "went_away_touching": 1},
        "ranges": {"X": {"units": "0.01 mm", "min": 10, "max": 20, "advertised_min": 0, "advertised_max": 22352,
                         "outside": 0, "below": 0, "above": 0},
                   "Z": None},
        "tools": [{"kind": "tip", "tool_name": "BTN_TOOL_PEN", "tool_type": 2050, "serial": None,
                   "serial_hex": None, "times_in_range": 1}],
        "buttons": [{"button": GUID, "button_name": "BTN_STYLUS", "presses": 2}],
    },
    "error": {"type": "error", "message": "CoCreateInstance: Class not registered"},
}

# A pen whose every proximity was another tool: the first 16 listed.
GOOD["many-tools summary"] = dict(
    GOOD["summary"], tools=[dict(GOOD["summary"]["tools"][0], serial=n, serial_hex="0x%X" % n) for n in range(1, 17)],
    tools_not_listed={"tools": 4, "times_in_range": 4})


def without(path):
    def change(o):
        *parents, last = path
        for key in parents:
            o = o[key]
        del o[last]
    return change


def setting(path, value):
    def change(o):
        *parents, last = path
        for key in parents:
            o = o[key]
        o[last] = value
    return change


BROKEN = [
    ("an object without a type", "packet", without(["type"])),
    ("a type nobody writes", "error", setting(["type"], "warning")),
    ("a packet without time_ms", "packet", without(["time_ms"])),
    ("a packet value that is no integer", "packet", setting(["values", "X"], 45.5)),
    ("a packet with no values", "packet", setting(["values"], {})),
    ("a summary whose rate is text", "summary", setting(["report_rate_hz", "hovering"], "133 Hz")),
    ("a rate of 0 Hz instead of unknown", "summary", setting(["report_rate_hz", "hovering"], 0.0)),
    ("a range without its unit", "summary", without(["ranges", "X", "units"])),
    ("an outside count that is no integer", "summary", setting(["ranges", "X", "outside"], "none")),
    ("a serial written as text", "summary", setting(["tools", 0, "serial"], "578837976")),
    ("more tools listed than the summary lists", "many-tools summary",
     lambda o: o["tools"].append(dict(o["tools"][0], serial=17, serial_hex="0x11"))),
    ("no tool counted as not listed", "many-tools summary", setting(["tools_not_listed", "tools"], 0)),
    ("tools not listed without their times", "many-tools summary", without(["tools_not_listed", "times_in_range"])),
    ("intervals without a count", "summary", without(["intervals_ms", "hovering", "count"])),
    ("a summary without its lifts", "summary", without(["pressure", "lifts"])),
    ("a summary that does not say whether packets came", "summary", without(["no_packet"])),
    ("times counted as text", "summary", setting(["times", "back"], "none")),
    ("no packet without a reason", "summary", setting(["no_packet"], {"reasons": [], "other_axes": []})),
    ("no packet for a reason nobody gives", "summary", setting(["no_packet"], {"reasons": ["tired"], "other_axes": []})),
    ("the schema line of version 1", "schema", setting(["version"], 1)),
    ("the schema line without the program's version", "schema", without(["program_version"])),
    ("a button notification without its button", "notification", without(["button"])),
    ("an in-range notification with a button", "notification", setting(["event"], "StylusInRange")),
    ("a tablet named by a number", "tablet", setting(["name"], 7)),
    ("a tablet with a capability nobody has", "tablet", setting(["hardware_capabilities"], ["Flying"])),
    ("a tablet without its node", "tablet", without(["node"])),
    ("a vendor id past 16 bits", "tablet", setting(["id", "vendor"], 70000)),
    ("a udev property that is no input property", "tablet", setting(["udev", "DEVNAME"], "/dev/input/event3")),
    ("a session enabled without its tablets", "session", without(["tablets"])),
    ("a key this version does not have", "error", setting(["code"], 5)),
    ("a tablet removed without its index", "removed", without(["stylus_tablet_index"])),
    ("a tablet added without its node", "added", without(["node"])),
    ("a tablet added with a stylus", "added", setting(["stylus"], 1025)),
    ("a tablet added at no index", "added", setting(["tablet"], -2)),
    ("a summary that does not say whether the tablet was plugged", "summary", without(["plugging"])),
    ("a removal count that is no integer", "summary", setting(["plugging", "removed"], "once")),
    ("a summary that does not say whether the tablet went away while touching", "summary",
     without(["pressure", "went_away_touching"])),
]


def main():
    checker = json_schema.validator()
    failures = []
    for name, good in GOOD.items():
        for problem in json_schema.problems(checker, [good]):
            failures.append("the good %s is rejected: %s" % (name, problem))
    for what, base, change in BROKEN:
        broken = copy.deepcopy(GOOD[base])
        change(broken)
        if not json_schema.problems(checker, [broken]):
            failures.append("accepted: %s" % what)
    for failure in failures:
        print(failure)
    if not failures:
        print("%d good objects pass, %d broken ones are rejected" % (len(GOOD), len(BROKEN)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
