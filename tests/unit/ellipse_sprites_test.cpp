// Kept ellipse outlines: where a kept mask lands, against cairo stroking the
// same snapped ellipse itself, and what is too large to keep.
#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "winapi_linux/gdiplus/ellipse_path.h"
#include "winapi_linux/gdiplus/ellipse_sprites.h"

namespace {

constexpr int k_size = 64;

// A gray raster with a black source, as the trace draws.
class raster {
public:
    raster() : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, k_size, k_size))
    {
        m_context = cairo_create(m_surface);
        cairo_set_source_rgb(m_context, 0.5, 0.5, 0.5);
        cairo_paint(m_context);
        cairo_set_source_rgb(m_context, 0, 0, 0);
        cairo_set_antialias(m_context, CAIRO_ANTIALIAS_GOOD);
    }
    ~raster()
    {
        cairo_destroy(m_context);
        cairo_surface_destroy(m_surface);
    }
    cairo_t* context() const { return m_context; }

    std::uint8_t blue(int x, int y) const
    {
        cairo_surface_flush(m_surface);
        const unsigned char* row = cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
        return static_cast<std::uint8_t>(reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFF);
    }

private:
    cairo_surface_t* m_surface;
    cairo_t* m_context;
};

struct kept_case {
    const char* what;
    double x, y, width, height, line;
    // The same ellipse snapped as kept outlines are: a quarter pixel, 1/16 pixel.
    double snapped_x, snapped_y, snapped_width, snapped_height;
};

class KeptEllipse : public ::testing::TestWithParam<kept_case> {};

TEST_P(KeptEllipse, LandsWhereCairoStrokesTheSnappedEllipse)
{
    const kept_case& c = GetParam();
    raster kept;
    ASSERT_TRUE(winapi_linux::gdiplus::draw_kept_ellipse(kept.context(), c.x, c.y, c.width, c.height, c.line));

    raster stroked;
    cairo_set_line_width(stroked.context(), c.line);
    winapi_linux::gdiplus::ellipse_path(stroked.context(), c.snapped_x, c.snapped_y, c.snapped_width, c.snapped_height);
    cairo_stroke(stroked.context());

    int inked = 0;
    for (int y = 0; y < k_size; ++y) {
        for (int x = 0; x < k_size; ++x) {
            // One level of rounding between a mask and a direct stroke.
            ASSERT_LE(std::abs(kept.blue(x, y) - stroked.blue(x, y)), 1) << c.what << " at " << x << "," << y;
            inked += stroked.blue(x, y) != 128 ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Placement, KeptEllipse,
    ::testing::Values(kept_case{"whole pixels", 10, 20, 4, 4, 1, 10, 20, 4, 4},
                      kept_case{"quarter pixels", 10.25, 20.75, 6, 2, 1, 10.25, 20.75, 6, 2},
                      kept_case{"between quarters", 10.3, 20.6, 5.5, 5.5, 1, 10.25, 20.5, 5.5, 5.5},
                      kept_case{"size between sixteenths", 30, 30, 2.03, 5.97, 1, 30, 30, 2.0, 6.0},
                      kept_case{"wide pen", 20, 20, 10, 8, 3.5, 20, 20, 10, 8},
                      kept_case{"negative size mirrors", 40.5, 30.5, -10, -6, 1, 30.5, 24.5, 10, 6},
                      kept_case{"flat rectangle", 10, 40, 20, 0, 1, 10, 40, 20, 0},
                      kept_case{"left of the origin", -1.5, 10, 4, 4, 1, -1.5, 10, 4, 4}));

// A fresh context on a raster, as the trace draws, is composited without
// cairo; it must give the very pixels cairo's own compositing gives (a
// context moved by a whole pixel, which cairo composites itself), at the
// raster's edges too.
TEST(KeptEllipse, CompositedAsCairoCompositesIt)
{
    struct colour_case {
        const char* what;
        cairo_format_t format;
        double background[4];
        double source[4];
    };
    const colour_case cases[] = {
        {"black on gray", CAIRO_FORMAT_RGB24, {0.5, 0.5, 0.5, 1}, {0, 0, 0, 1}},
        {"green on gray", CAIRO_FORMAT_RGB24, {0.5, 0.5, 0.5, 1}, {0, 128 / 255.0, 0, 1}},
        {"half red on half blue", CAIRO_FORMAT_ARGB32, {0, 0, 1, 0.5}, {1, 0, 0, 0.5}},
        {"odd channels", CAIRO_FORMAT_ARGB32, {0.2, 0.7, 0.1, 0.9}, {0.33, 0.66, 0.99, 0.77}},
    };
    struct place {
        double x, y, size, line;
    };
    const place places[] = {{10.3, 20.6, 5.5, 1}, {30, 30, 11.0, 2.5}, {-2.7, 40.2, 6, 1}, {60.4, 61.1, 7, 1}};
    for (const colour_case& c : cases) {
        cairo_surface_t* surfaces[2];
        for (cairo_surface_t*& surface : surfaces) {
            surface = cairo_image_surface_create(c.format, k_size, k_size);
            cairo_t* context = cairo_create(surface);
            cairo_set_source_rgba(context, c.background[0], c.background[1], c.background[2], c.background[3]);
            cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
            cairo_paint(context);
            cairo_destroy(context);
        }
        for (int which = 0; which < 2; ++which) {
            for (const place& p : places) {
                cairo_t* context = cairo_create(surfaces[which]);
                cairo_set_antialias(context, CAIRO_ANTIALIAS_GOOD);
                cairo_set_source_rgba(context, c.source[0], c.source[1], c.source[2], c.source[3]);
                // The second: the same device pixels through a moved context.
                const double shift = which == 0 ? 0.0 : 1.0;
                cairo_translate(context, shift, 0);
                ASSERT_TRUE(
                    winapi_linux::gdiplus::draw_kept_ellipse(context, p.x - shift, p.y, p.size, p.size, p.line));
                cairo_destroy(context);
            }
            cairo_surface_flush(surfaces[which]);
        }
        int inked = 0;
        const int stride = cairo_image_surface_get_stride(surfaces[0]);
        for (int y = 0; y < k_size; ++y) {
            const auto* fast = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surfaces[0]) + y * stride);
            const auto* cairo = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surfaces[1]) + y * stride);
            for (int x = 0; x < k_size; ++x) {
                ASSERT_EQ(fast[x], cairo[x]) << c.what << " at " << x << "," << y;
                inked += fast[x] != fast[0] ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 0) << c.what;
        for (cairo_surface_t* surface : surfaces)
            cairo_surface_destroy(surface);
    }
}

TEST(KeptEllipse, LargeEllipsesAndWidePensAreLeftToTheCaller)
{
    raster r;
    EXPECT_FALSE(winapi_linux::gdiplus::draw_kept_ellipse(r.context(), 0, 0, 65, 4, 1));
    EXPECT_FALSE(winapi_linux::gdiplus::draw_kept_ellipse(r.context(), 0, 0, 4, -65, 1));
    EXPECT_FALSE(winapi_linux::gdiplus::draw_kept_ellipse(r.context(), 0, 0, 4, 4, 17));
    EXPECT_FALSE(winapi_linux::gdiplus::draw_kept_ellipse(r.context(), 1e12, 0, 4, 4, 1));
    for (int y = 0; y < k_size; ++y)
        for (int x = 0; x < k_size; ++x)
            ASSERT_EQ(r.blue(x, y), 128);
}

// Many sizes from several threads at once: the kept masks stay bounded and
// every draw still lands.
TEST(KeptEllipse, StayBoundedUnderManySizesFromManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            raster r;
            for (int i = 0; i < 2500; ++i) {
                const double size = 1.0 + (t * 2500 + i) / 16.0 / 8.0;
                ASSERT_TRUE(winapi_linux::gdiplus::draw_kept_ellipse(r.context(), 8, 8, size / 4, size / 4, 1));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(winapi_linux::gdiplus::kept_ellipse_count(), 4096u);
    EXPECT_GT(winapi_linux::gdiplus::kept_ellipse_count(), 0u);
}

}  // namespace
