// Windows on a real X server (Xvfb): the window as the trace window asks
// for it, repaints, closing from the window manager, destruction by another
// client, and drawing from another thread.
#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "doubles/recording_window.h"
#include "doubles/xvfb_server.h"
#include "winapi_linux/gdiplus/ellipse_path.h"
#include "winapi_linux/window/window_list.h"
#include "win32/holders.h"

// Last, and without its Status macro, which would hide Gdiplus::Status.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

constexpr DWORD k_loop_mask = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
constexpr DWORD k_loop_flags = MWMO_ALERTABLE | MWMO_INPUTAVAILABLE;

struct rgb {
    int r, g, b;
};

class X11Window : public window_test {
protected:
    static void SetUpTestSuite() { s_server = new xvfb_server; }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        window_test::SetUp();
        if (!s_server->ok())
            GTEST_SKIP() << "Xvfb cannot be started";
        m_display_setting.emplace("DISPLAY", s_server->name().c_str());
        // The test's own connection, a client apart from the program's.
        m_view = XOpenDisplay(s_server->name().c_str());
        ASSERT_NE(m_view, nullptr);
    }
    void TearDown() override
    {
        if (m_view != nullptr)
            XCloseDisplay(m_view);
    }

    // A trace-like window, and GDI+ started for as long as `token` lives.
    void open_window_to_draw(HWND& window, Window& id, Halvorn::Win32::gdiplus_token& token)
    {
        window = create_trace_like_window(register_test_class());
        ASSERT_NE(window, nullptr);
        id = x_id(window);
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(Halvorn::Win32::out_param(token), &input, nullptr), Gdiplus::Ok);
    }

    static Window x_id(HWND window)
    {
        winapi_linux::window::window_entry entry;
        if (!winapi_linux::window::find_window(window, &entry) || !entry.x_window)
            return None;
        return entry.x_window->id();
    }

    rgb colour_at(Window window, int x, int y) const
    {
        XImage* image = XGetImage(m_view, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return {-1, -1, -1};
        XColor colour{};
        colour.pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        XQueryColor(m_view, DefaultColormap(m_view, DefaultScreen(m_view)), &colour);
        return {colour.red >> 8, colour.green >> 8, colour.blue >> 8};
    }

    bool exists(Window window) const
    {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(m_view, DefaultRootWindow(m_view), &root, &parent, &children, &count);
        bool found = false;
        for (unsigned int i = 0; i < count; ++i)
            found = found || children[i] == window;
        if (children != nullptr)
            XFree(children);
        return found;
    }

    static xvfb_server* s_server;
    std::optional<scoped_environment> m_display_setting;
    Display* m_view = nullptr;
};

xvfb_server* X11Window::s_server = nullptr;

TEST_F(X11Window, IsTheWindowTheTraceAsksFor)
{
    const HWND window = create_trace_like_window(register_test_class());
    ASSERT_NE(window, nullptr);
    const Window id = x_id(window);
    ASSERT_NE(id, None);

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(m_view, id, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 1000);
    EXPECT_EQ(attributes.height, 500);
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(m_view, id, DefaultRootWindow(m_view), 0, 0, &root_x, &root_y, &child);
    EXPECT_EQ(root_x, 100);
    EXPECT_EQ(root_y, 100);

    for (const auto& [x, y] : {std::pair{0, 0}, {999, 499}, {500, 250}}) {
        const rgb c = colour_at(id, x, y);
        EXPECT_EQ(c.r, 128) << x << "," << y;
        EXPECT_EQ(c.g, 128) << x << "," << y;
        EXPECT_EQ(c.b, 128) << x << "," << y;
    }

    char* name = nullptr;
    EXPECT_EQ(XFetchName(m_view, id, &name), 0);
    if (name != nullptr)
        XFree(name);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_view, id, XInternAtom(m_view, "_NET_WM_NAME", False), 0, 64, False, AnyPropertyType, &type,
                       &format, &items, &after, &data);
    EXPECT_EQ(type, static_cast<Atom>(None));
    if (data != nullptr)
        XFree(data);

    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(exists(id));
}

TEST_F(X11Window, TitleWhenOneIsGiven)
{
    const HWND window = CreateWindowExW(0, as_class_name(register_test_class()), L"Stift \u00fcber Tablett", 0, 0, 0,
                                        50, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_view, x_id(window), XInternAtom(m_view, "_NET_WM_NAME", False), 0, 64, False,
                       AnyPropertyType, &type, &format, &items, &after, &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), items), "Stift \xc3\xbc" "ber Tablett");
    XFree(data);
    // Not visible: not mapped.
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_view, x_id(window), &attributes);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(X11Window, ExposeBecomesOnePaint)
{
    const HWND window = create_trace_like_window(register_test_class());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pump_until(WM_PAINT, window));
    // BeginPaint took the repaint: nothing is left to do.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, k_loop_mask, k_loop_flags), WAIT_TIMEOUT);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(X11Window, WindowManagerCloseEndsInDestroy)
{
    const HWND window = create_trace_like_window(register_test_class());
    ASSERT_NE(window, nullptr);
    const Window id = x_id(window);

    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = id;
    close.xclient.message_type = XInternAtom(m_view, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(m_view, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_view, id, False, NoEventMask, &close);
    XFlush(m_view);

    ASSERT_TRUE(pump_until(WM_DESTROY, window));
    EXPECT_EQ(recorded::count(WM_CLOSE, window), 1u);
    EXPECT_EQ(recorded::count(WM_DESTROY, window), 1u);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_FALSE(exists(id));
}

TEST_F(X11Window, DestroyedByAnotherClientGetsDestroy)
{
    HWND window = nullptr;
    Window id = None;
    Halvorn::Win32::gdiplus_token token;
    ASSERT_NO_FATAL_FAILURE(open_window_to_draw(window, id, token));
    Gdiplus::Graphics graphics(window);
    Gdiplus::Pen pen(Gdiplus::Color(Gdiplus::Color::Black), 2.0f);

    XDestroyWindow(m_view, id);
    XSync(m_view, False);
    // Drawing into the vanished window before its news arrived is harmless.
    graphics.DrawEllipse(&pen, 10, 10, 20, 20);

    ASSERT_TRUE(pump_until(WM_DESTROY, window));
    EXPECT_EQ(recorded::count(WM_DESTROY, window), 1u);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(graphics.DrawEllipse(&pen, 10, 10, 20, 20), Gdiplus::GenericError);
}

TEST_F(X11Window, CircleDrawnFromAnotherThreadShows)
{
    HWND window = nullptr;
    Window id = None;
    Halvorn::Win32::gdiplus_token token;
    ASSERT_NO_FATAL_FAILURE(open_window_to_draw(window, id, token));

    Gdiplus::Status drawn = Gdiplus::GenericError;
    std::thread stylus([&] {
        Gdiplus::Graphics graphics(window);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::Pen pen(Gdiplus::Color(Gdiplus::Color::Black), 3.0f);
        drawn = graphics.DrawEllipse(&pen, 200, 100, 100, 100);
    });
    stylus.join();
    ASSERT_EQ(drawn, Gdiplus::Ok);

    // The drawing was flushed on the other thread's connection; give the
    // server a bounded number of looks to have handled it.
    rgb edge{};
    for (int look = 0; look < 500; ++look) {
        edge = colour_at(id, 200, 150);
        if (edge.r < 64)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LT(edge.r, 64);
    EXPECT_LT(edge.g, 64);
    const rgb centre = colour_at(id, 250, 150);
    EXPECT_EQ(centre.r, 128);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(X11Window, SmallCirclesLandWhereCairoStrokesThemInMemory)
{
    // The trace's circles, small and smoothed, are kept on the display and
    // composited there; each must look as the same circle stroked into a
    // raster. The second place repeats the first circle, from its kept mask.
    struct circle {
        float x, y, size, line;
    };
    const circle circles[] = {{20.3f, 30.6f, 5.5f, 1.0f}, {60.0f, 30.0f, 2.0f, 1.0f}, {100.8f, 30.1f, 11.0f, 2.0f},
                              {20.3f + 120.0f, 30.6f, 5.5f, 1.0f}};
    HWND window = nullptr;
    Window id = None;
    Halvorn::Win32::gdiplus_token token;
    ASSERT_NO_FATAL_FAILURE(open_window_to_draw(window, id, token));
    {
        Gdiplus::Graphics graphics(window);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
        for (const circle& c : circles) {
            Gdiplus::Pen pen(Gdiplus::Color(Gdiplus::Color::Black), c.line);
            ASSERT_EQ(graphics.DrawEllipse(&pen, c.x, c.y, c.size, c.size), Gdiplus::Ok);
        }
    }
    // The same snapped circles (a quarter pixel, 1/16 pixel) stroked by
    // cairo into a gray raster.
    constexpr int k_width = 160;
    constexpr int k_height = 60;
    cairo_surface_t* raster = cairo_image_surface_create(CAIRO_FORMAT_RGB24, k_width, k_height);
    cairo_t* context = cairo_create(raster);
    cairo_set_source_rgb(context, 128 / 255.0, 128 / 255.0, 128 / 255.0);
    cairo_paint(context);
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_GOOD);
    for (const circle& c : circles) {
        cairo_set_line_width(context, c.line);
        const double x = std::floor(c.x * 4.0) / 4.0;
        const double y = std::floor(c.y * 4.0) / 4.0;
        const double size = std::round(c.size * 16.0) / 16.0;
        winapi_linux::gdiplus::ellipse_path(context, x, y, size, size);
        cairo_stroke(context);
    }
    cairo_destroy(context);
    cairo_surface_flush(raster);

    const unsigned char* data = cairo_image_surface_get_data(raster);
    const int stride = cairo_image_surface_get_stride(raster);
    const auto expected_at = [&](int x, int y) {
        return static_cast<int>(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFF);
    };
    // The last circle's darkest pixel tells when the server has drawn them all.
    int last_x = 0;
    int last_y = 0;
    for (int y = 0; y < k_height; ++y) {
        for (int x = 130; x < k_width; ++x) {
            if (expected_at(x, y) < expected_at(last_x, last_y))
                last_x = x, last_y = y;
        }
    }
    XImage* image = nullptr;
    for (int look = 0; look < 500; ++look) {
        if (image != nullptr)
            XDestroyImage(image);
        image = XGetImage(m_view, id, 0, 0, k_width, k_height, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        if (static_cast<int>(XGetPixel(image, last_x, last_y) & 0xFF) <= expected_at(last_x, last_y) + 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int inked = 0;
    int largest = 0;
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            const int expected = expected_at(x, y);
            const int shown = static_cast<int>(XGetPixel(image, x, y) & 0xFF);
            inked += expected != 128 ? 1 : 0;
            largest = std::max(largest, std::abs(shown - expected));
        }
    }
    XDestroyImage(image);
    cairo_surface_destroy(raster);
    EXPECT_GT(inked, 0);
    // A level or two of rounding between the display's compositing and cairo's.
    EXPECT_LE(largest, 2);
    EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
