// failing_window_creation on Windows: a computer-based-training hook of the
// creating thread refuses each window as it is made, which makes
// CreateWindowExW return null.
#include "doubles/failing_window_creation.h"

#include <windows.h>

namespace {

HHOOK g_hook = nullptr;
int g_refused = 0;

LRESULT CALLBACK refuse_creation(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND) {
        ++g_refused;
        return 1;
    }
    return CallNextHookEx(g_hook, code, wparam, lparam);
}

}  // namespace

failing_window_creation::failing_window_creation()
{
    g_hook = SetWindowsHookExW(WH_CBT, refuse_creation, nullptr, GetCurrentThreadId());
}

failing_window_creation::~failing_window_creation()
{
    UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
}

int failing_window_creation::refused() const { return g_refused; }
