// Which input devices are tablets, of what kind, and what their hardware
// can do, from the evdev codes and properties they announce.
#pragma once

#include <cstdint>
#include <optional>

#include "tabletpc/linux/contract.h"

struct libevdev;

namespace tabletpc {

// The kind of tablet the device is, or nothing when it is none (touchpads,
// pads, keyboards and anything without ABS_X and ABS_Y).
std::optional<TabletDeviceKind> classify(const libevdev* evdev);

// TabletHardwareCapabilities bits for a device of `kind`.
std::uint32_t hardware_capabilities(const libevdev* evdev, TabletDeviceKind kind);

}  // namespace tabletpc
