#include "winapi_linux/gdiplus/ellipse_sprites.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <pixman.h>

#include "winapi_linux/gdiplus/ellipse_path.h"

namespace winapi_linux::gdiplus {

namespace {

constexpr double k_position_steps = 4.0;  // per pixel
constexpr double k_size_steps = 16.0;     // per pixel
constexpr double k_largest_kept = 64.0;   // pixels, width or height
constexpr double k_widest_kept_line = 16.0;
// A trace needs a few hundred; past this the kept masks start again.
constexpr std::size_t k_most_kept = 4096;

struct sprite_key {
    std::uint8_t fraction_x;  // quarter pixels
    std::uint8_t fraction_y;
    std::uint16_t width;  // 1/16 pixels
    std::uint16_t height;
    std::uint16_t line;

    bool operator==(const sprite_key& other) const
    {
        return fraction_x == other.fraction_x && fraction_y == other.fraction_y && width == other.width &&
               height == other.height && line == other.line;
    }
};

struct sprite_key_hash {
    std::size_t operator()(const sprite_key& k) const
    {
        const std::uint64_t packed = (std::uint64_t{k.fraction_x} << 56) | (std::uint64_t{k.fraction_y} << 48) |
                                     (std::uint64_t{k.width} << 32) | (std::uint64_t{k.height} << 16) | k.line;
        return std::hash<std::uint64_t>{}(packed);
    }
};

struct surface_release {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using mask_surface = std::unique_ptr<cairo_surface_t, surface_release>;

using sprite_map = std::unordered_map<sprite_key, mask_surface, sprite_key_hash>;

std::mutex g_lock;
sprite_map& kept()
{
    // Image surfaces only: nothing in them needs tearing down in order at exit.
    static auto* sprites = new sprite_map;
    return *sprites;
}

// Pixels between a mask's corner and its rectangle's whole-pixel corner:
// room for half the line and the antialiasing around it.
int margin_of(const sprite_key& key)
{
    return static_cast<int>(std::ceil(key.line / k_size_steps / 2.0)) + 1;
}

// The outline of `key` with its rectangle the margin plus the key's fraction
// from the mask's corner. Null when cairo cannot make it.
mask_surface stroke_mask(const sprite_key& key, cairo_surface_t* like)
{
    const int margin = margin_of(key);
    const double fx = key.fraction_x / k_position_steps;
    const double fy = key.fraction_y / k_position_steps;
    const double width = key.width / k_size_steps;
    const double height = key.height / k_size_steps;
    const int columns = static_cast<int>(std::ceil(fx + width)) + 2 * margin;
    const int rows = static_cast<int>(std::ceil(fy + height)) + 2 * margin;
    mask_surface mask(like == nullptr ? cairo_image_surface_create(CAIRO_FORMAT_A8, columns, rows)
                                      : cairo_surface_create_similar(like, CAIRO_CONTENT_ALPHA, columns, rows));
    if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    cairo_t* context = cairo_create(mask.get());
    cairo_set_antialias(context, CAIRO_ANTIALIAS_GOOD);
    cairo_set_line_width(context, key.line / k_size_steps);
    ellipse_path(context, margin + fx, margin + fy, width, height);
    cairo_stroke(context);
    const bool stroked = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(context);
    if (!stroked)
        return nullptr;
    cairo_surface_flush(mask.get());
    return mask;
}

// Where a mask goes: its key, and its rectangle's whole-pixel corner. False
// for an ellipse too large to keep a mask of.
bool place(double x, double y, double width, double height, double line_width, sprite_key& key, long long& whole_x,
           long long& whole_y)
{
    // A negative size mirrors the rectangle; the outline is the same.
    if (width < 0.0) {
        x += width;
        width = -width;
    }
    if (height < 0.0) {
        y += height;
        height = -height;
    }
    if (width > k_largest_kept || height > k_largest_kept || line_width > k_widest_kept_line)
        return false;

    const double qx = std::floor(x * k_position_steps);
    const double qy = std::floor(y * k_position_steps);
    // Coordinates beyond what a mask offset can hold are no small matter.
    if (std::fabs(qx) > 1e9 || std::fabs(qy) > 1e9)
        return false;
    whole_x = static_cast<long long>(std::floor(qx / k_position_steps));
    whole_y = static_cast<long long>(std::floor(qy / k_position_steps));
    key = sprite_key{static_cast<std::uint8_t>(qx - static_cast<double>(whole_x) * k_position_steps),
                     static_cast<std::uint8_t>(qy - static_cast<double>(whole_y) * k_position_steps),
                     static_cast<std::uint16_t>(std::lround(width * k_size_steps)),
                     static_cast<std::uint16_t>(std::lround(height * k_size_steps)),
                     static_cast<std::uint16_t>(std::lround(line_width * k_size_steps))};
    return true;
}

// The kept mask of `key` in `sprites`, stroked now if there is none.
cairo_surface_t* find_or_make(sprite_map& sprites, const sprite_key& key, cairo_surface_t* like)
{
    auto found = sprites.find(key);
    if (found == sprites.end()) {
        if (sprites.size() >= k_most_kept)
            sprites.clear();
        mask_surface made = stroke_mask(key, like);
        if (!made)
            return nullptr;
        found = sprites.emplace(key, std::move(made)).first;
    }
    return found->second.get();
}

pixman_format_code_t pixman_format_of(cairo_format_t format)
{
    switch (format) {
    case CAIRO_FORMAT_RGB24:
        return PIXMAN_x8r8g8b8;
    case CAIRO_FORMAT_ARGB32:
        return PIXMAN_a8r8g8b8;
    default:
        return PIXMAN_a8;  // none that is composited here
    }
}

// cairo's own 16-bit channel of a colour, premultiplied.
std::uint16_t channel(double value) { return static_cast<std::uint16_t>(value * 65535.0 + 0.5); }

// cairo_mask_surface's work done by pixman itself, for the case the trace
// draws: a fresh context on a raster (no transformation, no clip, no group),
// a solid source over it. cairo's state, patterns and compositor around
// the same pixman call were most of a kept circle's cost. False, with
// nothing drawn, for anything else.
bool composite_on_raster(cairo_t* context, cairo_surface_t* mask, int x, int y)
{
    cairo_surface_t* const target = cairo_get_target(context);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || cairo_get_group_target(context) != target ||
        cairo_get_operator(context) != CAIRO_OPERATOR_OVER || cairo_image_surface_get_format(mask) != CAIRO_FORMAT_A8)
        return false;
    const pixman_format_code_t format = pixman_format_of(cairo_image_surface_get_format(target));
    if (format == PIXMAN_a8)
        return false;
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    double offset_x = 0.0;
    double offset_y = 0.0;
    cairo_surface_get_device_offset(target, &offset_x, &offset_y);
    if (matrix.xx != 1.0 || matrix.yx != 0.0 || matrix.xy != 0.0 || matrix.yy != 1.0 || matrix.x0 != 0.0 ||
        matrix.y0 != 0.0 || offset_x != 0.0 || offset_y != 0.0)
        return false;
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    cairo_clip_extents(context, &x1, &y1, &x2, &y2);
    if (x1 != 0.0 || y1 != 0.0 || x2 != width || y2 != height)
        return false;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
    if (cairo_pattern_get_rgba(cairo_get_source(context), &red, &green, &blue, &alpha) != CAIRO_STATUS_SUCCESS)
        return false;

    cairo_surface_flush(target);
    pixman_image_t* const destination = pixman_image_create_bits_no_clear(
        format, width, height, reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target)),
        cairo_image_surface_get_stride(target));
    const int mask_width = cairo_image_surface_get_width(mask);
    const int mask_height = cairo_image_surface_get_height(mask);
    pixman_image_t* const coverage = pixman_image_create_bits_no_clear(
        PIXMAN_a8, mask_width, mask_height, reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(mask)),
        cairo_image_surface_get_stride(mask));
    const pixman_color_t colour{channel(red * alpha), channel(green * alpha), channel(blue * alpha), channel(alpha)};
    pixman_image_t* const source = pixman_image_create_solid_fill(&colour);
    const bool made = destination != nullptr && coverage != nullptr && source != nullptr;
    if (made) {
        // pixman keeps to the raster's bounds.
        pixman_image_composite32(PIXMAN_OP_OVER, source, coverage, destination, 0, 0, 0, 0, x, y, mask_width,
                                 mask_height);
        cairo_surface_mark_dirty_rectangle(target, x, y, mask_width, mask_height);
    }
    for (pixman_image_t* image : {source, coverage, destination}) {
        if (image != nullptr)
            pixman_image_unref(image);
    }
    return made;
}

void composite(cairo_t* context, cairo_surface_t* mask, const sprite_key& key, long long whole_x, long long whole_y)
{
    const int margin = margin_of(key);
    const long long x = whole_x - margin;
    const long long y = whole_y - margin;
    const bool in_int = x > -(1LL << 30) && x < (1LL << 30) && y > -(1LL << 30) && y < (1LL << 30);
    if (in_int && composite_on_raster(context, mask, static_cast<int>(x), static_cast<int>(y)))
        return;
    cairo_mask_surface(context, mask, static_cast<double>(x), static_cast<double>(y));
}

}  // namespace

bool draw_kept_ellipse(cairo_t* context, double x, double y, double width, double height, double line_width)
{
    sprite_key key{};
    long long whole_x = 0;
    long long whole_y = 0;
    if (!place(x, y, width, height, line_width, key, whole_x, whole_y))
        return false;
    cairo_surface_t* mask = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        mask = find_or_make(kept(), key, nullptr);
        if (mask == nullptr)
            return false;
        // The mask outlives this draw even if another thread starts the
        // kept masks over meanwhile.
        cairo_surface_reference(mask);
    }
    composite(context, mask, key, whole_x, whole_y);
    cairo_surface_destroy(mask);
    return true;
}

struct kept_ellipses::masks {
    sprite_map sprites;
};

kept_ellipses::kept_ellipses() : m_masks(std::make_unique<masks>()) {}

kept_ellipses::~kept_ellipses() = default;

bool kept_ellipses::draw(cairo_t* context, double x, double y, double width, double height, double line_width)
{
    sprite_key key{};
    long long whole_x = 0;
    long long whole_y = 0;
    if (!m_masks || !place(x, y, width, height, line_width, key, whole_x, whole_y))
        return false;
    cairo_surface_t* const mask = find_or_make(m_masks->sprites, key, cairo_get_target(context));
    if (mask == nullptr)
        return false;
    composite(context, mask, key, whole_x, whole_y);
    return true;
}

void kept_ellipses::abandon()
{
    if (!m_masks)
        return;
    for (auto& kept_mask : m_masks->sprites)
        static_cast<void>(kept_mask.second.release());
    m_masks.reset();
}

std::size_t kept_ellipse_count()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return kept().size();
}

}  // namespace winapi_linux::gdiplus
