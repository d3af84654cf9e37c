// A window procedure that records what it is sent, window classes made
// with it, and a clean message queue and display setting per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "winapi_linux/window.h"

struct seen_message {
    HWND window;
    UINT message;
    bool operator==(const seen_message& o) const { return window == o.window && message == o.message; }
};

inline std::ostream& operator<<(std::ostream& out, const seen_message& m)
{
    return out << "{" << m.window << " message " << m.message << "}";
}

struct recorded {
    static std::vector<seen_message>& messages()
    {
        static std::vector<seen_message> all;
        return all;
    }
    static CREATESTRUCTW& creation()
    {
        static CREATESTRUCTW last{};
        return last;
    }
    // What the procedure answers WM_CREATE with.
    static LRESULT& create_result()
    {
        static LRESULT result = 0;
        return result;
    }
    static std::size_t count(UINT message, HWND window)
    {
        std::size_t n = 0;
        for (const seen_message& m : messages())
            n += m.message == message && m.window == window ? 1 : 0;
        return n;
    }
};

// Paints like the trace window and leaves the rest to the default.
inline LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    recorded::messages().push_back({window, message});
    switch (message) {
    case WM_CREATE:
        recorded::creation() = *reinterpret_cast<const CREATESTRUCTW*>(lparam);
        return recorded::create_result();
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Class names live as long as the process: each call makes a new one.
inline std::wstring unique_class_name()
{
    static int serial = 0;
    return L"test window " + std::to_wstring(++serial);
}

inline WNDCLASSEXW test_class_description(const wchar_t* name)
{
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = recording_procedure;
    description.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    description.lpszClassName = name;
    return description;
}

// A gray class with the arrow cursor, as the trace window's.
inline ATOM register_test_class()
{
    const std::wstring name = unique_class_name();
    const WNDCLASSEXW description = test_class_description(name.c_str());
    return RegisterClassExW(&description);
}

inline LPCWSTR as_class_name(ATOM atom) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)); }

// The trace window's creation call.
inline HWND create_trace_like_window(ATOM atom)
{
    return CreateWindowExW(0, as_class_name(atom), nullptr, WS_VISIBLE, 100, 100, 1000, 500, nullptr, nullptr,
                           nullptr, nullptr);
}

// Runs the wait loop's message half until `message` reached `window`,
// within a bound of rounds so that a lost message fails instead of hanging.
inline bool pump_until(UINT message, HWND window)
{
    for (int round = 0; round < 50 && recorded::count(message, window) == 0; ++round) {
        if (MsgWaitForMultipleObjectsEx(0, nullptr, 200, QS_ALLINPUT | QS_ALLPOSTMESSAGE,
                                        MWMO_ALERTABLE | MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0)
            continue;
        MSG taken;
        if (PeekMessageW(&taken, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&taken);
            DispatchMessageW(&taken);
        }
    }
    return recorded::count(message, window) > 0;
}

// Sets or removes an environment variable for a scope.
class scoped_environment {
public:
    scoped_environment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_saved = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~scoped_environment()
    {
        if (m_saved)
            setenv(m_name.c_str(), m_saved->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

// Starts each test with nothing recorded and nothing queued.
class window_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        MSG message;
        for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        }
        recorded::messages().clear();
        recorded::create_result() = 0;
    }
};
