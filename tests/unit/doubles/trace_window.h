// A live GDI+ start-up and a headless trace window in g_hwnd, for tests
// that draw.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/window/headless_window.h"
#include "platform/window/window_handles.h"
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

    explicit trace_window(int width = 400, int height = 300)
        : m_window(std::make_shared<platform::window::headless_window>(width, height)), m_width(width),
          m_height(height)
    {
        Gdiplus::GdiplusStartupInput input;
        Halvorn::Win32::check_gdiplus(Gdiplus::GdiplusStartup(Halvorn::Win32::out_param(m_token), &input, nullptr));
        m_handle = platform::window::attach_window(m_window);
        g_hwnd = m_handle;
    }
    ~trace_window()
    {
        g_hwnd = nullptr;
        platform::window::detach_window(m_handle);
    }

    HWND handle() const { return m_handle; }
    std::uint32_t pixel(int x, int y) const { return m_window->pixel(x, y); }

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

    std::shared_ptr<platform::window::headless_window> m_window;
    int m_width;
    int m_height;
    Halvorn::Win32::gdiplus_token m_token;
    HWND m_handle = nullptr;
};
