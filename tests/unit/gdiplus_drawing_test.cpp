// GDI+ over cairo: refusals, settings and where an ellipse lands.
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "doubles/trace_window.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

TEST(GdiplusDrawing, RefusesEverythingButDeletionWithoutStartUp)
{
    GpGraphics* graphics = nullptr;
    GpPen* pen = nullptr;
    {
        trace_window window;
        ASSERT_EQ(GdipCreateFromHWND(window.handle(), &graphics), Ok);
        ASSERT_EQ(GdipCreatePen1(Color::Black, 1.0f, UnitWorld, &pen), Ok);
    }
    GpPen* late_pen = reinterpret_cast<GpPen*>(0x1);
    GpGraphics* late_graphics = reinterpret_cast<GpGraphics*>(0x1);
    EXPECT_EQ(GdipCreatePen1(Color::Black, 1.0f, UnitWorld, &late_pen), GdiplusNotInitialized);
    EXPECT_EQ(late_pen, nullptr);
    EXPECT_EQ(GdipCreateFromHWND(nullptr, &late_graphics), GdiplusNotInitialized);
    EXPECT_EQ(late_graphics, nullptr);
    EXPECT_EQ(GdipDrawEllipse(graphics, pen, 1, 1, 4, 4), GdiplusNotInitialized);
    EXPECT_EQ(GdipDeletePen(pen), Ok);
    EXPECT_EQ(GdipDeleteGraphics(graphics), Ok);
}

TEST(GdiplusDrawing, RefusesBadArguments)
{
    trace_window window;
    GpGraphics* graphics = reinterpret_cast<GpGraphics*>(0x1);
    EXPECT_EQ(GdipCreateFromHWND(nullptr, &graphics), InvalidParameter);
    EXPECT_EQ(graphics, nullptr);
    EXPECT_EQ(GdipCreateFromHWND(reinterpret_cast<HWND>(0x12345), &graphics), InvalidParameter);
    EXPECT_EQ(GdipCreateFromHWND(window.handle(), nullptr), InvalidParameter);

    GpPen* pen = nullptr;
    EXPECT_EQ(GdipCreatePen1(Color::Black, -1.0f, UnitWorld, &pen), InvalidParameter);
    EXPECT_EQ(GdipCreatePen1(Color::Black, 1.0f, UnitDisplay, &pen), InvalidParameter);
    EXPECT_EQ(GdipCreatePen1(Color::Black, 1.0f, static_cast<Unit>(42), &pen), InvalidParameter);

    Graphics g(window.handle());
    Pen black{Color(Color::Black)};
    EXPECT_EQ(g.SetSmoothingMode(SmoothingModeInvalid), InvalidParameter);
    EXPECT_EQ(g.SetPixelOffsetMode(static_cast<PixelOffsetMode>(5)), InvalidParameter);
    EXPECT_EQ(g.SetCompositingMode(static_cast<CompositingMode>(2)), InvalidParameter);
    EXPECT_EQ(g.SetCompositingQuality(CompositingQualityInvalid), InvalidParameter);
    EXPECT_EQ(g.SetInterpolationMode(static_cast<InterpolationMode>(8)), InvalidParameter);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(g.DrawEllipse(&black, nan, 1, 2, 2), InvalidParameter);
    EXPECT_EQ(g.DrawEllipse(&black, 1, 1, std::numeric_limits<float>::infinity(), 2), InvalidParameter);
    EXPECT_EQ(g.DrawEllipse(nullptr, 1, 1, 2, 2), InvalidParameter);
    EXPECT_EQ(window.changed(), pixel_box{});
}

TEST(GdiplusDrawing, GraphicsOnAHeadlessWindowReports96Dpi)
{
    trace_window window;
    Graphics g(window.handle());
    EXPECT_EQ(g.GetLastStatus(), Ok);
    EXPECT_EQ(g.GetDpiX(), 96.0f);
    EXPECT_EQ(g.GetDpiY(), 96.0f);
}

TEST(GdiplusDrawing, FailedGraphicsDrawsNothingAndSaysSo)
{
    trace_window window;
    Graphics g(nullptr);
    Pen black{Color(Color::Black)};
    EXPECT_EQ(g.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(g.GetDpiX(), 0.0f);
    EXPECT_EQ(g.DrawEllipse(&black, 10, 10, 4, 4), InvalidParameter);
    EXPECT_EQ(window.changed(), pixel_box{});
}

struct ellipse_case {
    const char* what;
    PixelOffsetMode offset;
    float x, y, width, height;
    pixel_box expected;
};

class GdiplusEllipse : public ::testing::TestWithParam<ellipse_case> {};

// A 1-pixel line around the rectangle's ellipse. With a half-pixel offset,
// pixel i covers [i, i + 1); without, it is centred on i.
TEST_P(GdiplusEllipse, StrokesInsideTheRectangle)
{
    const ellipse_case& c = GetParam();
    trace_window window;
    Graphics g(window.handle());
    g.SetSmoothingMode(SmoothingModeHighQuality);
    g.SetPixelOffsetMode(c.offset);
    Pen black(Color(Color::Black), 1.0f);
    EXPECT_EQ(g.DrawEllipse(&black, c.x, c.y, c.width, c.height), Ok);
    EXPECT_EQ(window.changed(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Placement, GdiplusEllipse,
    ::testing::Values(ellipse_case{"half offset", PixelOffsetModeHighQuality, 20, 30, 10, 6, {19, 29, 30, 36}},
                      ellipse_case{"no offset", PixelOffsetModeNone, 20, 30, 10, 6, {20, 30, 30, 36}},
                      ellipse_case{"flat rectangle is a line", PixelOffsetModeHighQuality, 20, 30, 10, 0,
                                   {20, 29, 29, 30}},
                      ellipse_case{"negative size mirrors", PixelOffsetModeHighQuality, 30, 36, -10, -6,
                                   {19, 29, 30, 36}}));

}  // namespace
