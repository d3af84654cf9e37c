// The three standard handles. Each names one fd; the console functions
// look the fd up from the handle.
#include "winapi_linux/console/std_handles.h"

namespace {

// Distinct addresses serve as the handle values.
winapi_linux::console::std_handle g_handles[] = {{0}, {1}, {2}};

}  // namespace

namespace winapi_linux::console {

const std_handle* handle_of(HANDLE console)
{
    for (const std_handle& h : g_handles) {
        if (console == static_cast<HANDLE>(const_cast<std_handle*>(&h)))
            return &h;
    }
    return nullptr;
}

}  // namespace winapi_linux::console

HANDLE GetStdHandle(DWORD which)
{
    switch (which) {
    case STD_INPUT_HANDLE:
        return &g_handles[0];
    case STD_OUTPUT_HANDLE:
        return &g_handles[1];
    case STD_ERROR_HANDLE:
        return &g_handles[2];
    default:
        return INVALID_HANDLE_VALUE;
    }
}
