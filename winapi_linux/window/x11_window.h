// A top-level X window behind a window handle, drawn on through a cairo
// xlib surface. Its client area has the size the program asks for, and it
// keeps that size: the window is not resizable, as an overlapped window
// without a sizing frame is not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "winapi_linux/window/window_object.h"
#include "winapi_linux/window/x_display.h"

namespace winapi_linux::window {

struct x11_window_settings {
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
    bool has_background = false;
    std::uint32_t background = 0;  // 0xRRGGBB
    int cursor_shape = -1;         // X cursor-font shape, -1 for none of its own
    std::string title;             // UTF-8; empty: no title at all
};

class x11_window : public window_object {
public:
    // Null when the window cannot be made.
    static std::shared_ptr<x11_window> create(std::shared_ptr<x_display> display, const x11_window_settings& settings);
    ~x11_window() override;

    x_id id() const { return m_window; }
    const std::shared_ptr<x_display>& display() const { return m_display; }

    void show();
    // Destroys the X window (unless it is gone already) and stops drawing.
    void destroy();
    // The X window was destroyed by someone else: nothing may refer to it.
    void forget();

    gdiplus::kept_ellipses* kept_ellipses_locked() override;

protected:
    client_size size_locked() const override;
    double dpi_x_locked() const override;
    double dpi_y_locked() const override;
    cairo_surface_t* surface_locked() override;
    void drawn_locked() override;

private:
    x11_window(std::shared_ptr<x_display> display, x_id window, cairo_surface_t* surface, client_size size,
               double dpi_x, double dpi_y);
    void release_locked(bool destroy_window);

    std::shared_ptr<x_display> m_display;
    x_id m_window;
    cairo_surface_t* m_surface;
    client_size m_size;
    double m_dpi_x;
    double m_dpi_y;
    bool m_gone = false;
    std::unique_ptr<gdiplus::kept_ellipses> m_ellipses;  // made at the first circle
};

}  // namespace winapi_linux::window
