// The table that turns window handles into window objects. A handle value
// is never reused, so a stale handle names no window.
#pragma once

#include <memory>

#include "winapi_linux/win_types.h"
#include "winapi_linux/window/window_object.h"

namespace winapi_linux::window {

// Issues a new handle for `window`.
HWND attach_window(std::shared_ptr<window_object> window);

// The window behind `handle`, or null for a handle that names none (any
// more). Users keep the object alive while they draw.
std::shared_ptr<window_object> window_from_handle(HWND handle);

// The handle stops naming its window.
void detach_window(HWND handle);

}  // namespace winapi_linux::window
