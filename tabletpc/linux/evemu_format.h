// evemu's text format for input devices and their events, as
// evemu-describe and evemu-record write it, so that a recording made here
// replays with tools/replay, umockdev or evemu-play. No I/O: values in,
// text out.
#pragma once

#include <linux/input.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tabletpc {

// A device as evemu describes it, and its state when a recording starts.
struct evemu_device {
    std::string name;  // the kernel's bytes
    input_id id{};
    std::vector<unsigned int> properties;                      // INPUT_PROP_*
    std::map<unsigned int, std::vector<unsigned int>> codes;   // event type -> its codes, EV_SYN included
    std::map<unsigned int, input_absinfo> axes;                // every EV_ABS code, with its current value
    std::map<unsigned int, int> leds, switches;                // states of EV_LED and EV_SW codes
    std::vector<unsigned int> keys_down;
    // Multi-touch: per slot, each per-slot axis' value; and the slot the
    // device is at.
    std::vector<std::map<unsigned int, int>> slots;
    int current_slot = 0;
};

// The description: a comment block a person can read (name, ids, every
// event code by name with the axes' ranges, the properties; `source`
// becomes a comment line of its own when not empty), then the N:, I:, P:,
// B:, A:, L: and S: lines. A line break in the name, which no line could
// hold, becomes a space.
std::string evemu_description(const evemu_device& device, const std::string& source);

// One event as an E: line: seconds since the recording's first event,
// type and code in hexadecimal, the value in decimal.
std::string evemu_event_line(std::int64_t microseconds, const input_event& event);

// The events that bring a replayed device, which starts with no key down,
// every axis at 0 held within its range and every slot empty, to the
// state `device` is in: one frame ending in SYN_REPORT, or nothing when
// there is no difference.
std::vector<input_event> evemu_start_state(const evemu_device& device);

}  // namespace tabletpc
