// Small antialiased ellipse outlines, stroked once with cairo into coverage
// masks and composited from then on. A tablet's trace draws thousands of
// circles of a few sizes a second; stroking each anew costs about ten times
// as much as compositing a kept mask. Position snaps to a quarter pixel and
// size and pen width to 1/16 pixel, which no eye tells apart.
#pragma once

#include <cairo.h>
#include <cstddef>
#include <memory>

namespace winapi_linux::gdiplus {

// Outlines kept on a display, with the surface of the window they are
// composited on: each is stroked there once, and every circle after is a
// composite the display makes (stroking on the client cost tens of
// thousands of instructions a circle). Used under the window's lock only.
class kept_ellipses {
public:
    kept_ellipses();
    ~kept_ellipses();
    kept_ellipses(const kept_ellipses&) = delete;
    kept_ellipses& operator=(const kept_ellipses&) = delete;

    // As draw_kept_ellipse, on the surface the masks were made like.
    bool draw(cairo_t* context, double x, double y, double width, double height, double line_width);

    // The display is gone: the masks are let go without a word to it.
    void abandon();

private:
    struct masks;
    std::unique_ptr<masks> m_masks;
};

// Strokes the ellipse inside (x, y, width, height), in the context's device
// pixels, with a line `line_width` pixels wide, in the context's source and
// operator. False, with nothing drawn, when the ellipse is too large to keep
// a mask of; the caller then strokes it itself. Safe from any thread.
bool draw_kept_ellipse(cairo_t* context, double x, double y, double width, double height, double line_width);

// How many masks are kept now (for tests).
std::size_t kept_ellipse_count();

}  // namespace winapi_linux::gdiplus
