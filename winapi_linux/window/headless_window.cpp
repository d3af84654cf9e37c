/*
 * Backs a window with a cairo image surface in memory, so it can be drawn on and read back without
 * a display. The constructor creates and fills the surface, surface_locked hands it out, pixel
 * reads it and the destructor releases it.
 */
#include "winapi_linux/window/headless_window.h"

#include <algorithm>
#include <cstring>

namespace winapi_linux::window {

namespace {

constexpr double k_headless_dpi = 96.0;
constexpr std::uint32_t k_gray = 0x808080;

// Shift 16 selects red, 8 green and 0 blue; 0x80 becomes 128 / 255, about 0.502.
double channel(std::uint32_t rgb, int shift) { return ((rgb >> shift) & 0xFF) / 255.0; }

}  // namespace

headless_window::headless_window(int width, int height) : headless_window(width, height, k_gray) {}

headless_window::headless_window(int width, int height, std::uint32_t background_rgb)
    : m_size{std::max(width, 1), std::max(height, 1)}
{
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_size.width, m_size.height);
    cairo_t* context = cairo_create(m_surface);
    cairo_set_source_rgb(context, channel(background_rgb, 16), channel(background_rgb, 8), channel(background_rgb, 0));
    cairo_paint(context);
    cairo_destroy(context);
    cairo_surface_flush(m_surface);
}

headless_window::~headless_window() { cairo_surface_destroy(m_surface); }

std::uint32_t headless_window::pixel(int x, int y) const
{
    std::lock_guard<std::mutex> lock(mutex());
    // The 0 returned here cannot be mistaken for a pixel, since real ones carry 0xFF in the top
    // byte.
    if (x < 0 || y < 0 || x >= m_size.width || y >= m_size.height ||
        cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS)
        return 0;
    // Rows are stride bytes apart, a distance cairo chooses.
    const unsigned char* row = cairo_image_surface_get_data(m_surface) +
                               static_cast<std::size_t>(y) * cairo_image_surface_get_stride(m_surface);
    std::uint32_t value;
    std::memcpy(&value, row + static_cast<std::size_t>(x) * sizeof value, sizeof value);
    // RGB24 leaves the top byte undefined, so it is replaced with opaque alpha.
    return 0xFF000000u | (value & 0x00FFFFFFu);
}

client_size headless_window::size_locked() const { return m_size; }

double headless_window::dpi_x_locked() const { return k_headless_dpi; }

double headless_window::dpi_y_locked() const { return k_headless_dpi; }

cairo_surface_t* headless_window::surface_locked() { return m_surface; }

}  // namespace winapi_linux::window
