// An ellipse as a cairo path.
#pragma once

#include <cairo.h>

namespace winapi_linux::gdiplus {

// Four cubic curves, without scaling the context, so that a flat rectangle
// gives a line instead of a singular matrix.
inline void ellipse_path(cairo_t* context, double x, double y, double width, double height)
{
    constexpr double kappa = 0.5522847498307936;  // 4/3 (sqrt(2) - 1)
    const double rx = width / 2.0;
    const double ry = height / 2.0;
    const double cx = x + rx;
    const double cy = y + ry;
    const double ox = rx * kappa;
    const double oy = ry * kappa;
    cairo_new_path(context);
    cairo_move_to(context, cx + rx, cy);
    cairo_curve_to(context, cx + rx, cy + oy, cx + ox, cy + ry, cx, cy + ry);
    cairo_curve_to(context, cx - ox, cy + ry, cx - rx, cy + oy, cx - rx, cy);
    cairo_curve_to(context, cx - rx, cy - oy, cx - ox, cy - ry, cx, cy - ry);
    cairo_curve_to(context, cx + ox, cy - ry, cx + rx, cy - oy, cx + rx, cy);
    cairo_close_path(context);
}

}  // namespace winapi_linux::gdiplus
