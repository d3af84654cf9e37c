#include "doubles/failing_window_creation.h"

#include "winapi_linux/window.h"

namespace {

bool g_failing = false;
int g_refused = 0;

}  // namespace

// WRAPPED_CREATE_WINDOW is the function's linker symbol, given by the build
// together with the --wrap option.
HWND real_create_window(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) __asm__(
    "__real_" WRAPPED_CREATE_WINDOW);
HWND wrapped_create_window(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                           LPVOID) __asm__("__wrap_" WRAPPED_CREATE_WINDOW);

HWND wrapped_create_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    if (g_failing) {
        ++g_refused;
        return nullptr;
    }
    return real_create_window(ex_style, class_name, window_name, style, x, y, width, height, parent, menu, instance,
                              parameter);
}

failing_window_creation::failing_window_creation() { g_failing = true; }

failing_window_creation::~failing_window_creation() { g_failing = false; }

int failing_window_creation::refused() const { return g_refused; }
