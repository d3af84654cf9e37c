// An X server that goes away under a live window: the program goes on
// without it instead of being ended by Xlib.
#include <memory>

#include <gtest/gtest.h>

#include "doubles/fresh_process.h"
#include "doubles/recording_window.h"
#include "doubles/xvfb_server.h"
#include "win32/holders.h"

namespace {

constexpr DWORD k_loop_mask = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
constexpr DWORD k_loop_flags = MWMO_ALERTABLE | MWMO_INPUTAVAILABLE;

TEST(VanishedDisplay, WindowsGoOnWithoutIt)
{
    // Each process runs a server of its own: the one here only tells
    // whether Xvfb can run at all; the fresh process stops its own.
    xvfb_server server;
    if (!server.ok())
        GTEST_SKIP() << "Xvfb cannot be started";
    expect_in_fresh_process([&] {
        scoped_environment display("DISPLAY", server.name().c_str());
        recorded::messages().clear();
        const HWND window = create_trace_like_window(register_test_class());
        ASSERT_NE(window, nullptr);
        Halvorn::Win32::gdiplus_token token;
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(Halvorn::Win32::out_param(token), &input, nullptr), Gdiplus::Ok);
        Gdiplus::Graphics graphics(window);
        Gdiplus::Pen pen(Gdiplus::Color(Gdiplus::Color::Black), 2.0f);
        ASSERT_EQ(graphics.DrawEllipse(&pen, 10, 10, 20, 20), Gdiplus::Ok);
        // Smoothed small circles, as the trace draws: their outlines are
        // kept on the display with the window when it goes.
        Gdiplus::Graphics smooth(window);
        smooth.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        ASSERT_EQ(smooth.DrawEllipse(&pen, 50.3f, 20.6f, 5.5f, 5.5f), Gdiplus::Ok);
        ASSERT_TRUE(pump_until(WM_PAINT, window));

        server.stop();
        // The wait finds the connection gone and sleeps out its time.
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 100, k_loop_mask, k_loop_flags), WAIT_TIMEOUT);
        MSG message;
        EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(graphics.DrawEllipse(&pen, 10, 10, 20, 20), Gdiplus::GenericError);
        EXPECT_EQ(smooth.DrawEllipse(&pen, 50.3f, 20.6f, 5.5f, 5.5f), Gdiplus::GenericError);
        PostQuitMessage(0);
        EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 100, k_loop_mask, k_loop_flags), WAIT_OBJECT_0);

        EXPECT_TRUE(DestroyWindow(window));
        EXPECT_EQ(recorded::count(WM_DESTROY, window), 1u);

        // The next window leaves the dead connection alone: it is headless,
        // or on whatever server took the display's number meanwhile.
        const HWND next = create_trace_like_window(register_test_class());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(Gdiplus::Graphics(next).DrawEllipse(&pen, 10, 10, 20, 20), Gdiplus::Ok);
        EXPECT_TRUE(DestroyWindow(next));
    });
}

}  // namespace
