// Stock brushes and system cursors: the handles GetStockObject and
// LoadCursorW hand out, and what a window class makes of them.
#pragma once

#include <cstdint>

#include "winapi_linux/win_types.h"

namespace winapi_linux::window {

// The colour (0xRRGGBB) that `brush` paints; false for a handle that names
// no brush of this platform.
bool brush_colour(HBRUSH brush, std::uint32_t* rgb);

// The X cursor-font shape behind `cursor`, or -1 for a handle that names
// no cursor of this platform.
int cursor_shape(HCURSOR cursor);

}  // namespace winapi_linux::window
