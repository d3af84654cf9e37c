// The object behind a window handle, as drawing sees it: a cairo surface
// for the client area, its size and resolution. The stylus thread draws
// while the main thread handles messages, so every use goes through the
// window's lock. Kinds of window differ only in where the surface lives.
#pragma once

#include <cairo.h>
#include <mutex>

namespace winapi_linux::gdiplus {
class kept_ellipses;
}

namespace winapi_linux::window {

struct client_size {
    int width;
    int height;
};

class window_object {
public:
    window_object() = default;
    window_object(const window_object&) = delete;
    window_object& operator=(const window_object&) = delete;
    virtual ~window_object() = default;

    client_size size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return size_locked();
    }

    // Dots per inch of the screen the window is on.
    double dpi_x() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return dpi_x_locked();
    }
    double dpi_y() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return dpi_y_locked();
    }

    // Runs `paint(cairo_t*)` on the client area under the window's lock.
    // False when the window has no usable surface or cairo failed.
    template <class Paint>
    bool draw(Paint&& paint)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cairo_surface_t* surface = surface_locked();
        if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            return false;
        cairo_t* context = cairo_create(surface);
        paint(context);
        const bool drawn = cairo_status(context) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(context);
        cairo_surface_flush(surface);
        drawn_locked();
        return drawn;
    }

    // Outlines kept with the surface (a display's), for use inside draw's
    // `paint` only; null where the surface is in memory or has none.
    virtual gdiplus::kept_ellipses* kept_ellipses_locked() { return nullptr; }

protected:
    std::mutex& mutex() const { return m_mutex; }

    virtual client_size size_locked() const = 0;
    virtual double dpi_x_locked() const = 0;
    virtual double dpi_y_locked() const = 0;
    // Null once the surface is gone (a destroyed window).
    virtual cairo_surface_t* surface_locked() = 0;
    // After each drawing, e.g. to push it to a display.
    virtual void drawn_locked() {}

private:
    mutable std::mutex m_mutex;
};

}  // namespace winapi_linux::window
