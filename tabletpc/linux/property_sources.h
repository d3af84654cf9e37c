// Which packet properties a tablet supports, where each one's values come
// from, and their metrics.
#pragma once

#include <vector>

#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

// The supported properties of a device of `kind`, in catalogue order.
std::vector<supported_property> supported_properties(const libevdev* evdev, TabletDeviceKind kind);

}  // namespace tabletpc
