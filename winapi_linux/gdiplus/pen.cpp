// Solid pens.
#include <cmath>
#include <new>

#include "winapi_linux/gdiplus/objects.h"
#include "winapi_linux/gdiplus/startup_state.h"

namespace Gdiplus::DllExports {

// Makes and frees the pens that GdipDrawEllipse strokes with. Creation clears the output before
// its remaining checks, so later failures leave null. Width 0 is accepted and drawn one pixel
// wide; conversion waits for drawing, when the window's resolution is known.
GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen)
{
    if (pen == nullptr)
        return InvalidParameter;
    *pen = nullptr;
    if (!winapi_linux::gdiplus::started())
        return GdiplusNotInitialized;
    // A display unit has no fixed size for a pen.
    if (!std::isfinite(width) || width < 0.0f || unit < UnitWorld || unit > UnitMillimeter || unit == UnitDisplay)
        return InvalidParameter;
    *pen = new (std::nothrow) GpPen{color, width, unit};
    return *pen == nullptr ? OutOfMemory : Ok;
}

GpStatus GdipDeletePen(GpPen* pen)
{
    if (pen == nullptr)
        return InvalidParameter;
    delete pen;
    return Ok;
}

}  // namespace Gdiplus::DllExports
