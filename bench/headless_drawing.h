// GDI+ started and the trace window's headless stand-in attached, for as
// long as a benchmark runs.
#pragma once

#include <memory>

#include "winapi_linux/gdiplus/gdiplus.h"
#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/window_handles.h"
#include "winapi_linux/window/x11_window.h"

class headless_drawing {
public:
    // With `x11`, an X window on $DISPLAY (none when it cannot be opened).
    explicit headless_drawing(bool x11 = false)
    {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&m_token, &input, nullptr) != Gdiplus::Ok)
            return;
        if (!x11) {
            m_window = winapi_linux::window::attach_window(std::make_shared<winapi_linux::window::headless_window>(1000, 500));
            return;
        }
        winapi_linux::window::x11_window_settings settings;
        settings.width = 1000;
        settings.height = 500;
        m_x11 = winapi_linux::window::x11_window::create(winapi_linux::window::shared_display(), settings);
        if (m_x11) {
            m_x11->show();
            m_window = winapi_linux::window::attach_window(m_x11);
        }
    }
    ~headless_drawing()
    {
        if (m_window != nullptr)
            winapi_linux::window::detach_window(m_window);
        if (m_x11)
            m_x11->destroy();
        if (m_token != 0)
            Gdiplus::GdiplusShutdown(m_token);
    }
    headless_drawing(const headless_drawing&) = delete;
    headless_drawing& operator=(const headless_drawing&) = delete;

    // Null when GDI+ did not start.
    HWND window() const { return m_window; }

private:
    ULONG_PTR m_token = 0;
    HWND m_window = nullptr;
    std::shared_ptr<winapi_linux::window::x11_window> m_x11;
};
