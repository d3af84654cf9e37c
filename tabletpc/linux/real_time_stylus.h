// The real-time stylus: the class RealTimeStylus.
#pragma once

#include <iosfwd>
#include <vector>

#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

// Configuration calls (mode, packet description, plugins, window, input
// rectangle, flicks, multi-touch) are refused with this while the stylus
// is enabled, and from inside a notification.
inline constexpr HRESULT k_refused_while_enabled = E_UNEXPECTED;

// Where all-tablets mode finds the tablets when it is enabled.
using tablet_source = std::vector<tablet_device> (*)(std::ostream& diagnostics);

// A new stylus; one reference to `riid` in `*object`. CoCreateInstance
// makes it with the tablets udev knows.
HRESULT create_real_time_stylus(tablet_source discover, REFIID riid, void** object);

}  // namespace tabletpc
