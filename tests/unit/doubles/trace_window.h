// A live GDI+ start-up and a trace window in g_hwnd, for tests that draw:
// headless on Linux, a borderless window of the test's own on Windows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#ifndef _WIN32
#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/window_handles.h"
#endif
#include "doubles/system_text.h"
#include "stylus/session_state.h"
#include "win32/holders.h"

struct pixel_box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool operator==(const pixel_box& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

class trace_window {
public:
    static constexpr std::uint32_t background = 0xFF808080u;

    explicit trace_window(int width = 400, int height = 300) : m_width(width), m_height(height)
    {
        Gdiplus::GdiplusStartupInput input;
        Halvorn::Win32::check_gdiplus(Gdiplus::GdiplusStartup(Halvorn::Win32::out_param(m_token), &input, nullptr));
#ifdef _WIN32
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = DefWindowProcW;
        description.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        description.lpszClassName = L"trace window double";
        RegisterClassExW(&description);  // fails harmlessly once it exists
        m_handle = CreateWindowExW(0, L"trace window double", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                   nullptr, nullptr, nullptr, nullptr);
        UpdateWindow(m_handle);
        RECT client{0, 0, width, height};
        FillRect(m_dc = GetDC(m_handle), &client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
#else
        m_window = std::make_shared<winapi_linux::window::headless_window>(width, height);
        m_handle = winapi_linux::window::attach_window(m_window);
#endif
        g_hwnd = m_handle;
    }
    ~trace_window()
    {
        g_hwnd = nullptr;
#ifdef _WIN32
        ReleaseDC(m_handle, m_dc);
        DestroyWindow(m_handle);
#else
        winapi_linux::window::detach_window(m_handle);
#endif
    }

    // The box an anti-aliased ring covers, as this system draws it: Wine's
    // GDI+ does not anti-alias, so the half-covered upper and left edge stay
    // background there.
    static pixel_box as_drawn(pixel_box anti_aliased)
    {
        if (running_under_wine()) {
            ++anti_aliased.left;
            ++anti_aliased.top;
        }
        return anti_aliased;
    }

    HWND handle() const { return m_handle; }
    std::uint32_t pixel(int x, int y) const
    {
#ifdef _WIN32
        const COLORREF c = GetPixel(m_dc, x, y);
        return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
#else
        return m_window->pixel(x, y);
#endif
    }

    // The smallest box holding every pixel that is no longer background.
    pixel_box changed() const
    {
        pixel_box box{m_width, m_height, -1, -1};
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (pixel(x, y) != background) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x);
                    box.bottom = std::max(box.bottom, y);
                }
            }
        }
        return box.right < box.left ? pixel_box{} : box;
    }

    // The changed pixel that differs most from the background.
    std::uint32_t strongest() const
    {
        std::uint32_t best = background;
        int best_distance = 0;
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const std::uint32_t p = pixel(x, y);
                const int distance = channel_distance(p, background);
                if (distance > best_distance) {
                    best_distance = distance;
                    best = p;
                }
            }
        }
        return best;
    }

private:
    static int channel_distance(std::uint32_t a, std::uint32_t b)
    {
        int sum = 0;
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        return sum;
    }

#ifdef _WIN32
    HDC m_dc = nullptr;
#else
    std::shared_ptr<winapi_linux::window::headless_window> m_window;
#endif
    int m_width;
    int m_height;
    Halvorn::Win32::gdiplus_token m_token;
    HWND m_handle = nullptr;
};
