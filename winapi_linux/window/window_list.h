// The live windows: their procedures, drawing objects and X windows, and
// which of them wait for a repaint. Handles come from the handle table
// (window_handles.h), so drawing finds the same window.
#pragma once

#include <memory>

#include "winapi_linux/window.h"
#include "winapi_linux/window/window_object.h"
#include "winapi_linux/window/x11_window.h"

namespace winapi_linux::window {

struct window_entry {
    WNDPROC procedure = nullptr;
    std::shared_ptr<window_object> object;
    std::shared_ptr<x11_window> x_window;  // null for a headless window
    HDC device_context = nullptr;
};

HWND add_window(WNDPROC procedure, std::shared_ptr<window_object> object, std::shared_ptr<x11_window> x_window);

// False when `window` names no live window. A window stays live while
// WM_DESTROY is being handled.
bool find_window(HWND window, window_entry* entry);

// Marks the window as being destroyed; false when it names no window or its
// destruction has begun already, so WM_DESTROY goes out once.
bool begin_destroy(HWND window, window_entry* entry);

// The handle stops naming the window.
void remove_window(HWND window);

// The live window behind an X window of this connection, or null.
HWND window_of_x(_XDisplay* display, x_id id);

// Repaints: a window waits for one from an Expose until BeginPaint.
void invalidate(HWND window);
void validate(HWND window);
// A window waiting for a repaint that `filter` takes (null: any), or null.
HWND window_to_paint(HWND filter);

}  // namespace winapi_linux::window
