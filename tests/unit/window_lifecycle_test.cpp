// Windows without a display: creation, WM_CREATE, destruction and its
// messages, the default procedure and paints.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "doubles/recording_window.h"
#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/window_handles.h"

namespace {

class HeadlessWindow : public window_test {
protected:
    scoped_environment m_no_display{"DISPLAY", nullptr};
};

TEST_F(HeadlessWindow, CreationSendsCreateAndGivesTheClientSize)
{
    const ATOM atom = register_test_class();
    ASSERT_NE(atom, 0);
    int parameter = 0;
    const HWND window = CreateWindowExW(0, as_class_name(atom), nullptr, WS_VISIBLE, 100, 100, 1000, 500, nullptr,
                                        nullptr, nullptr, &parameter);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(recorded::messages(), (std::vector<seen_message>{{window, WM_CREATE}}));
    const CREATESTRUCTW& creation = recorded::creation();
    EXPECT_EQ(creation.lpCreateParams, &parameter);
    EXPECT_EQ(creation.x, 100);
    EXPECT_EQ(creation.y, 100);
    EXPECT_EQ(creation.cx, 1000);
    EXPECT_EQ(creation.cy, 500);
    EXPECT_EQ(static_cast<DWORD>(creation.style), WS_VISIBLE);
    EXPECT_EQ(creation.lpszName, nullptr);

    const auto raster =
        std::dynamic_pointer_cast<winapi_linux::window::headless_window>(winapi_linux::window::window_from_handle(window));
    ASSERT_NE(raster, nullptr);
    const winapi_linux::window::client_size size = raster->size();
    EXPECT_EQ(size.width, 1000);
    EXPECT_EQ(size.height, 500);
    for (const auto& [x, y] : {std::pair{0, 0}, {999, 499}, {500, 250}})
        EXPECT_EQ(raster->pixel(x, y), 0xFF808080u) << x << "," << y;
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(HeadlessWindow, DisplayThatCannotBeOpenedGivesAHeadlessWindow)
{
    // No server listens on so high a display number.
    scoped_environment nowhere("DISPLAY", ":64999");
    const HWND window = create_trace_like_window(register_test_class());
    ASSERT_NE(window, nullptr);
    const auto raster =
        std::dynamic_pointer_cast<winapi_linux::window::headless_window>(winapi_linux::window::window_from_handle(window));
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->size().width, 1000);
    EXPECT_EQ(raster->pixel(0, 0), 0xFF808080u);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(HeadlessWindow, CreationFailures)
{
    const ATOM atom = register_test_class();
    ASSERT_NE(atom, 0);
    const HWND parent = CreateWindowExW(0, as_class_name(atom), nullptr, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                        nullptr);
    ASSERT_NE(parent, nullptr);
    recorded::messages().clear();

    struct row {
        const char* name;
        LPCWSTR class_name;
        HWND parent;
    };
    const row rows[] = {
        {"no class", nullptr, nullptr},
        {"unknown name", L"no such class here", nullptr},
        {"unknown atom", as_class_name(static_cast<ATOM>(atom + 1000)), nullptr},
        {"child window", as_class_name(atom), parent},
    };
    for (const row& r : rows) {
        EXPECT_EQ(CreateWindowExW(0, r.class_name, nullptr, WS_VISIBLE, 0, 0, 10, 10, r.parent, nullptr, nullptr,
                                  nullptr),
                  nullptr)
            << r.name;
    }
    EXPECT_TRUE(recorded::messages().empty());
    EXPECT_TRUE(DestroyWindow(parent));
}

TEST_F(HeadlessWindow, CreateAnsweringMinusOneDestroysTheWindow)
{
    const ATOM atom = register_test_class();
    recorded::create_result() = -1;
    EXPECT_EQ(create_trace_like_window(atom), nullptr);
    ASSERT_EQ(recorded::messages().size(), 2u);
    const HWND window = recorded::messages()[0].window;
    EXPECT_EQ(recorded::messages()[1], (seen_message{window, WM_DESTROY}));
    EXPECT_EQ(winapi_linux::window::window_from_handle(window), nullptr);
}

TEST_F(HeadlessWindow, DestroySendsDestroyOnceAndFailsAfterwards)
{
    const HWND window = create_trace_like_window(register_test_class());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(recorded::count(WM_DESTROY, window), 1u);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(recorded::count(WM_DESTROY, window), 1u);

    // The handle names nothing any more, for drawing either.
    EXPECT_EQ(winapi_linux::window::window_from_handle(window), nullptr);
    PAINTSTRUCT paint;
    EXPECT_EQ(BeginPaint(window, &paint), nullptr);
    EXPECT_FALSE(EndPaint(window, &paint));

    EXPECT_FALSE(DestroyWindow(nullptr));
    EXPECT_FALSE(DestroyWindow(reinterpret_cast<HWND>(0x7654)));
}

// A window destroyed from its own WM_DESTROY gets no second one.
BOOL g_nested_result = TRUE;
LRESULT CALLBACK destroying_again(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    recorded::messages().push_back({window, message});
    if (message == WM_DESTROY)
        g_nested_result = DestroyWindow(window);
    return DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(HeadlessWindow, DestroyFromWithinDestroyIsRefused)
{
    const std::wstring name = unique_class_name();
    WNDCLASSEXW description = test_class_description(name.c_str());
    description.lpfnWndProc = destroying_again;
    ASSERT_NE(RegisterClassExW(&description), 0);
    const HWND window =
        CreateWindowExW(0, name.c_str(), nullptr, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(g_nested_result);
    EXPECT_EQ(recorded::count(WM_DESTROY, window), 1u);
}

TEST_F(HeadlessWindow, DefaultProcedureDestroysOnClose)
{
    const HWND window = create_trace_like_window(register_test_class());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(DefWindowProcW(window, WM_CREATE, 0, 0), 0);
    EXPECT_EQ(DefWindowProcW(window, 0x0400, 7, 9), 0);
    EXPECT_EQ(recorded::count(WM_DESTROY, window), 0u);
    EXPECT_EQ(DefWindowProcW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(recorded::count(WM_DESTROY, window), 1u);
    EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(HeadlessWindow, PaintCoversTheClientArea)
{
    const HWND window = create_trace_like_window(register_test_class());
    ASSERT_NE(window, nullptr);
    PAINTSTRUCT paint;
    std::memset(&paint, 0xAB, sizeof paint);
    const HDC dc = BeginPaint(window, &paint);
    EXPECT_NE(dc, nullptr);
    EXPECT_EQ(paint.hdc, dc);
    EXPECT_FALSE(paint.fErase);
    EXPECT_EQ(paint.rcPaint.left, 0);
    EXPECT_EQ(paint.rcPaint.top, 0);
    EXPECT_EQ(paint.rcPaint.right, 1000);
    EXPECT_EQ(paint.rcPaint.bottom, 500);
    EXPECT_TRUE(EndPaint(window, &paint));
    EXPECT_EQ(BeginPaint(window, nullptr), nullptr);
    EXPECT_FALSE(EndPaint(window, nullptr));
    EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace
