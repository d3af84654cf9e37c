// Which values a tablet's packets carry, in which order, for a desired
// packet description.
#pragma once

#include <vector>

#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

// X and Y first, then each desired property the tablet supports, in the
// desired order; a property asked for twice, and X or Y asked for again,
// takes its first place only. GUIDs that name no published property are
// supported by no tablet.
std::vector<supported_property> packet_layout(const tablet_device& device, const std::vector<GUID>& desired);

// What the stylus asks for until it is told otherwise: position and
// pressure, the least a pen trace is useful with.
std::vector<GUID> default_desired_properties();

}  // namespace tabletpc
