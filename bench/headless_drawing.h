// GDI+ started and the trace window's headless stand-in attached, for as
// long as a benchmark runs.
#pragma once

#include <memory>

#include "platform/gdiplus/gdiplus.h"
#include "platform/window/headless_window.h"
#include "platform/window/window_handles.h"

class headless_drawing {
public:
    headless_drawing()
    {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&m_token, &input, nullptr) != Gdiplus::Ok)
            return;
        m_window = platform::window::attach_window(std::make_shared<platform::window::headless_window>(1000, 500));
    }
    ~headless_drawing()
    {
        if (m_window != nullptr)
            platform::window::detach_window(m_window);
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
};
