// What the flat API's opaque handles hold.
#pragma once

#include <memory>

#include "winapi_linux/gdiplus/gdiplus.h"
#include "winapi_linux/window/window_object.h"

namespace Gdiplus {

// Holds the state behind the handles: a graphics object shares ownership of its window and starts
// with default settings, while a pen keeps its width in its own unit until drawing converts it.
struct GpGraphics {
    std::shared_ptr<winapi_linux::window::window_object> window;
    CompositingMode compositing_mode = CompositingModeSourceOver;
    CompositingQuality compositing_quality = CompositingQualityDefault;
    InterpolationMode interpolation_mode = InterpolationModeDefault;
    SmoothingMode smoothing_mode = SmoothingModeDefault;
    PixelOffsetMode pixel_offset_mode = PixelOffsetModeDefault;
};

struct GpPen {
    ARGB color;
    REAL width;
    Unit unit;
};

}  // namespace Gdiplus
