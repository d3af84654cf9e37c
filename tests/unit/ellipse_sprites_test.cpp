// Kept ellipse outlines: where a kept mask lands, against cairo stroking the
// same snapped ellipse itself, and what is too large to keep.
#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gdiplus/ellipse_path.h"
#include "platform/gdiplus/ellipse_sprites.h"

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
    ASSERT_TRUE(platform::gdiplus::draw_kept_ellipse(kept.context(), c.x, c.y, c.width, c.height, c.line));

    raster stroked;
    cairo_set_line_width(stroked.context(), c.line);
    platform::gdiplus::ellipse_path(stroked.context(), c.snapped_x, c.snapped_y, c.snapped_width, c.snapped_height);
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

TEST(KeptEllipse, LargeEllipsesAndWidePensAreLeftToTheCaller)
{
    raster r;
    EXPECT_FALSE(platform::gdiplus::draw_kept_ellipse(r.context(), 0, 0, 65, 4, 1));
    EXPECT_FALSE(platform::gdiplus::draw_kept_ellipse(r.context(), 0, 0, 4, -65, 1));
    EXPECT_FALSE(platform::gdiplus::draw_kept_ellipse(r.context(), 0, 0, 4, 4, 17));
    EXPECT_FALSE(platform::gdiplus::draw_kept_ellipse(r.context(), 1e12, 0, 4, 4, 1));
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
                ASSERT_TRUE(platform::gdiplus::draw_kept_ellipse(r.context(), 8, 8, size / 4, size / 4, 1));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(platform::gdiplus::kept_ellipse_count(), 4096u);
    EXPECT_GT(platform::gdiplus::kept_ellipse_count(), 0u);
}

}  // namespace
