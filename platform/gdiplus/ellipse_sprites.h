// Small antialiased ellipse outlines, stroked once with cairo into coverage
// masks and composited from then on. A tablet's trace draws thousands of
// circles of a few sizes a second; stroking each anew costs about ten times
// as much as compositing a kept mask. Position snaps to a quarter pixel and
// size and pen width to 1/16 pixel, which no eye tells apart.
#pragma once

#include <cairo.h>
#include <cstddef>

namespace platform::gdiplus {

// Strokes the ellipse inside (x, y, width, height), in the context's device
// pixels, with a line `line_width` pixels wide, in the context's source and
// operator. False, with nothing drawn, when the ellipse is too large to keep
// a mask of; the caller then strokes it itself. Safe from any thread.
bool draw_kept_ellipse(cairo_t* context, double x, double y, double width, double height, double line_width);

// How many masks are kept now (for tests).
std::size_t kept_ellipse_count();

}  // namespace platform::gdiplus
