// Window classes, stock brushes and cursors: what registration accepts and
// what a window takes over from its class.
#include <cwctype>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "doubles/recording_window.h"
#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/window_handles.h"

namespace {

TEST(WindowClass, StockObjectsAndCursors)
{
    EXPECT_NE(GetStockObject(GRAY_BRUSH), nullptr);
    EXPECT_EQ(GetStockObject(GRAY_BRUSH), GetStockObject(GRAY_BRUSH));
    EXPECT_EQ(GetStockObject(-1), nullptr);
    EXPECT_EQ(GetStockObject(99), nullptr);

    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)), nullptr);
    EXPECT_EQ(LoadCursorW(reinterpret_cast<HINSTANCE>(0x1000), IDC_ARROW), nullptr);
}

TEST(WindowClass, RegistrationRefusesIncompleteDescriptions)
{
    struct row {
        const char* name;
        void (*spoil)(WNDCLASSEXW&);
    };
    const row rows[] = {
        {"size too small", [](WNDCLASSEXW& c) { c.cbSize = sizeof c - 1; }},
        {"size zero", [](WNDCLASSEXW& c) { c.cbSize = 0; }},
        {"no procedure", [](WNDCLASSEXW& c) { c.lpfnWndProc = nullptr; }},
        {"no name", [](WNDCLASSEXW& c) { c.lpszClassName = nullptr; }},
        {"empty name", [](WNDCLASSEXW& c) { c.lpszClassName = L""; }},
        {"atom for a name", [](WNDCLASSEXW& c) { c.lpszClassName = MAKEINTRESOURCEW(0xC001); }},
        {"negative extra bytes", [](WNDCLASSEXW& c) { c.cbWndExtra = -4; }},
    };
    for (const row& r : rows) {
        const std::wstring name = unique_class_name();
        WNDCLASSEXW description = test_class_description(name.c_str());
        r.spoil(description);
        EXPECT_EQ(RegisterClassExW(&description), 0) << r.name;
        // Nothing was registered under the name.
        EXPECT_EQ(CreateWindowExW(0, name.c_str(), nullptr, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
                  nullptr)
            << r.name;
    }
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
}

TEST(WindowClass, NamesAreUniqueRegardlessOfCase)
{
    const std::wstring name = unique_class_name() + L" Trace";
    const WNDCLASSEXW first = test_class_description(name.c_str());
    const ATOM atom = RegisterClassExW(&first);
    EXPECT_NE(atom, 0);
    EXPECT_EQ(RegisterClassExW(&first), 0);

    std::wstring other_case = name;
    for (wchar_t& c : other_case)
        c = static_cast<wchar_t>(std::towupper(c));
    const WNDCLASSEXW second = test_class_description(other_case.c_str());
    EXPECT_EQ(RegisterClassExW(&second), 0);

    const ATOM next = register_test_class();
    EXPECT_NE(next, 0);
    EXPECT_NE(next, atom);
}

// Headless windows show the class background in their raster.
class WindowClassBackground : public window_test {
protected:
    scoped_environment m_no_display{"DISPLAY", nullptr};
};

TEST_F(WindowClassBackground, WindowTakesTheClassBrush)
{
    struct row {
        const char* name;
        HBRUSH brush;
        std::uint32_t pixel;
    };
    const row rows[] = {
        {"stock gray", static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)), 0xFF808080u},
        {"none: left unerased", nullptr, 0xFF000000u},
        {"not a brush of ours", reinterpret_cast<HBRUSH>(0x5678), 0xFF000000u},
    };
    for (const row& r : rows) {
        const std::wstring name = unique_class_name();
        WNDCLASSEXW description = test_class_description(name.c_str());
        description.hbrBackground = r.brush;
        ASSERT_NE(RegisterClassExW(&description), 0) << r.name;
        // By name this time; the atom form is the trace window's.
        const HWND window =
            CreateWindowExW(0, name.c_str(), nullptr, WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr) << r.name;
        const auto raster =
            std::dynamic_pointer_cast<winapi_linux::window::headless_window>(winapi_linux::window::window_from_handle(window));
        ASSERT_NE(raster, nullptr) << r.name;
        EXPECT_EQ(raster->pixel(0, 0), r.pixel) << r.name;
        EXPECT_EQ(raster->pixel(39, 29), r.pixel) << r.name;
        EXPECT_TRUE(DestroyWindow(window)) << r.name;
    }
}

}  // namespace
