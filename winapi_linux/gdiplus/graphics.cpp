// Graphics objects on a window: settings, resolution and ellipses, drawn
// with cairo on the window's surface.
#include <cmath>
#include <new>

#include "winapi_linux/gdiplus/ellipse_path.h"
#include "winapi_linux/gdiplus/ellipse_sprites.h"
#include "winapi_linux/gdiplus/objects.h"
#include "winapi_linux/gdiplus/startup_state.h"
#include "winapi_linux/window/window_handles.h"

namespace Gdiplus {

namespace {

// Creates graphics objects on windows, keeps their drawing settings, reports resolution and
// strokes ellipses. Each setter checks its value with the inclusive range test below before
// storing it, so a rejected value leaves the old setting in place. GdipDrawEllipse converts the
// pen's width to pixels, then applies the smoothing, compositing and pixel offset settings inside
// a callback run by the window's draw. Creating and drawing need a live start-up; setters,
// resolution queries and deletion do not.
template <class Mode>
bool in_range(Mode mode, Mode first, Mode last)
{
    return mode >= first && mode <= last;
}

// Pen width in device pixels: world and pixel units are one pixel here, the
// other units follow the window's resolution.
double pen_width_in_pixels(const GpPen& pen, double dpi)
{
    double width = pen.width;
    // At 96 dpi a 3-point pen becomes 3 * 96 / 72 = 4 pixels, and a 25.4 mm pen becomes 96.
    switch (pen.unit) {
    case UnitPoint:
        width *= dpi / 72.0;
        break;
    case UnitInch:
        width *= dpi;
        break;
    case UnitDocument:
        width *= dpi / 300.0;
        break;
    case UnitMillimeter:
        width *= dpi / 25.4;
        break;
    // World and pixel widths pass unchanged; GdipCreatePen1 refuses display units, so its pens
    // never bring one here.
    default:
        break;
    }
    // Width 0 is the thinnest line the device has.
    return width > 0.0 ? width : 1.0;
}

}  // namespace

namespace DllExports {

GpStatus GdipCreateFromHWND(HWND window, GpGraphics** graphics)
{
    if (graphics == nullptr)
        return InvalidParameter;
    *graphics = nullptr;
    // The output is already null here, so a caller that ignores the status does not keep a stale
    // pointer.
    if (!winapi_linux::gdiplus::started())
        return GdiplusNotInitialized;
    // The graphics object takes over this shared pointer, which keeps the window object alive
    // until GdipDeleteGraphics.
    std::shared_ptr<winapi_linux::window::window_object> target = winapi_linux::window::window_from_handle(window);
    if (!target)
        return InvalidParameter;
    *graphics = new (std::nothrow) GpGraphics{std::move(target)};
    return *graphics == nullptr ? OutOfMemory : Ok;
}

// Drops the object's share in its window. It asks for no live start-up, so cleanup may follow
// GdiplusShutdown; the pointer must not be used afterwards.
GpStatus GdipDeleteGraphics(GpGraphics* graphics)
{
    if (graphics == nullptr)
        return InvalidParameter;
    delete graphics;
    return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode)
{
    if (graphics == nullptr || !in_range(mode, CompositingModeSourceOver, CompositingModeSourceCopy))
        return InvalidParameter;
    graphics->compositing_mode = mode;
    return Ok;
}

// Quality and interpolation shape images and blending only; strokes look
// the same, but the settings are kept and checked like any other.
GpStatus GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality)
{
    if (graphics == nullptr || !in_range(quality, CompositingQualityDefault, CompositingQualityAssumeLinear))
        return InvalidParameter;
    graphics->compositing_quality = quality;
    return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode)
{
    if (graphics == nullptr || !in_range(mode, InterpolationModeDefault, InterpolationModeHighQualityBicubic))
        return InvalidParameter;
    graphics->interpolation_mode = mode;
    return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode)
{
    if (graphics == nullptr || !in_range(mode, SmoothingModeDefault, SmoothingModeAntiAlias8x8))
        return InvalidParameter;
    graphics->smoothing_mode = mode;
    return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode)
{
    if (graphics == nullptr || !in_range(mode, PixelOffsetModeDefault, PixelOffsetModeHalf))
        return InvalidParameter;
    graphics->pixel_offset_mode = mode;
    return Ok;
}

GpStatus GdipGetDpiX(GpGraphics* graphics, REAL* dpi)
{
    if (graphics == nullptr || dpi == nullptr)
        return InvalidParameter;
    *dpi = static_cast<REAL>(graphics->window->dpi_x());
    return Ok;
}

GpStatus GdipGetDpiY(GpGraphics* graphics, REAL* dpi)
{
    if (graphics == nullptr || dpi == nullptr)
        return InvalidParameter;
    *dpi = static_cast<REAL>(graphics->window->dpi_y());
    return Ok;
}

GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height)
{
    if (graphics == nullptr || pen == nullptr)
        return InvalidParameter;
    // NaN and infinities stop here, before they can reach cairo; zero and negative sizes go on to
    // the drawing code.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return InvalidParameter;
    if (!winapi_linux::gdiplus::started())
        return GdiplusNotInitialized;

    const GpGraphics& g = *graphics;
    // The horizontal resolution alone scales the pen, so one width serves the whole outline.
    const double line_width = pen_width_in_pixels(*pen, g.window->dpi_x());
    const bool drawn = g.window->draw([&](cairo_t* context) {
        // Only these three modes smooth; the default mode, like the remaining ones, draws hard
        // edges and skips the kept outlines.
        const bool smooth = g.smoothing_mode == SmoothingModeHighQuality || g.smoothing_mode == SmoothingModeAntiAlias ||
                            g.smoothing_mode == SmoothingModeAntiAlias8x8;
        cairo_set_antialias(context, smooth ? CAIRO_ANTIALIAS_GOOD : CAIRO_ANTIALIAS_NONE);
        // Source replaces what lies under the stroke, alpha included; over blends by the pen's
        // alpha.
        cairo_set_operator(context,
                           g.compositing_mode == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
        // Without a half-pixel offset, GDI+ puts pixel centres on whole
        // coordinates; cairo puts them half-way.
        const bool half = g.pixel_offset_mode == PixelOffsetModeHighQuality || g.pixel_offset_mode == PixelOffsetModeHalf;
        // An x of 10 becomes 10.5, the centre of cairo's pixel 10; in the half-offset modes it
        // stays 10.
        const double offset = half ? 0.0 : 0.5;
        const Color color(pen->color);
        // cairo takes components from 0 to 1 and not premultiplied, so alpha is passed separately:
        // 128 becomes about 0.502.
        cairo_set_source_rgba(context, color.GetR() / 255.0, color.GetG() / 255.0, color.GetB() / 255.0,
                              color.GetA() / 255.0);
        // Kept outlines, composited: in memory for a raster, on the display
        // with the window for a display's surface.
        if (smooth) {
            const bool in_memory = cairo_surface_get_type(cairo_get_target(context)) == CAIRO_SURFACE_TYPE_IMAGE;
            // May be null, which the test below treats as nothing drawn.
            winapi_linux::gdiplus::kept_ellipses* const on_display = in_memory ? nullptr : g.window->kept_ellipses_locked();
            // A true result means the ellipse is already on the surface, and the return leaves
            // only the callback. On false, control falls through to the plain stroke at the same
            // offset position.
            if (in_memory
                    ? winapi_linux::gdiplus::draw_kept_ellipse(context, x + offset, y + offset, width, height, line_width)
                    : on_display != nullptr &&
                          on_display->draw(context, x + offset, y + offset, width, height, line_width))
                return;
        }
        // Reached by every unsmoothed ellipse and by smoothed ones that the kept outlines did not
        // draw.
        cairo_set_line_width(context, line_width);
        winapi_linux::gdiplus::ellipse_path(context, x + offset, y + offset, width, height);
        cairo_stroke(context);
    });
    // Reports what the window's draw returned; neither route inside the callback passes a status
    // of its own.
    return drawn ? Ok : GenericError;
}

}  // namespace DllExports

}  // namespace Gdiplus
