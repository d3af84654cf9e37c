// A window without a display: an in-memory raster of the client size,
// filled with the window background, at 96 dots per inch. It stands in for
// the trace window when no display can be opened, and lets tests read back
// what was drawn.
#pragma once

#include <cstdint>

#include "winapi_linux/window/window_object.h"

namespace winapi_linux::window {

class headless_window : public window_object {
public:
    // The background is gray, RGB 128, 128, 128. Sizes below 1 are taken as 1.
    headless_window(int width, int height);
    // The background is `background_rgb` (0xRRGGBB).
    headless_window(int width, int height, std::uint32_t background_rgb);
    ~headless_window() override;

    // The pixel at (x, y) as opaque ARGB; 0 outside the raster.
    std::uint32_t pixel(int x, int y) const;

protected:
    client_size size_locked() const override;
    double dpi_x_locked() const override;
    double dpi_y_locked() const override;
    cairo_surface_t* surface_locked() override;

private:
    cairo_surface_t* m_surface;
    client_size m_size;
};

}  // namespace winapi_linux::window
