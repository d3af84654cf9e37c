// Which input devices are tablets, of what kind, and what their hardware
// can do, from the evdev codes and properties they announce; and, for the
// others, what they are instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tabletpc/linux/contract.h"
#include "tabletpc/linux/event_nodes.h"

struct libevdev;

namespace tabletpc {

// The kind of tablet the device is, or nothing when it is none (touchpads,
// pads, keyboards and anything without ABS_X and ABS_Y). udev's word
// (ID_INPUT_TOUCHSCREEN, which a hwdb entry or rule may set) makes a touch
// device without INPUT_PROP_DIRECT a touch screen even with BTN_TOOL_FINGER.
std::optional<TabletDeviceKind> classify(const libevdev* evdev, const udev_facts& udev = {});

// For a device classify() finds no tablet: what it is and why it is none,
// for a person, e.g. "a pad (buttons, ring or strip; no pen or touch
// position)".
std::string what_it_is_instead(const libevdev* evdev, const udev_facts& udev = {});

// Whether udev set the input property `name` to 1.
bool udev_says(const udev_facts& udev, const char* name);

// TabletHardwareCapabilities bits for a device of `kind`.
std::uint32_t hardware_capabilities(const libevdev* evdev, TabletDeviceKind kind);

}  // namespace tabletpc
