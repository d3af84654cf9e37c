// X events as window messages: Expose asks for a repaint, the window
// manager's close request posts WM_CLOSE, and a window destroyed by another
// client gets its WM_DESTROY. Other events mean nothing to the windows.
#include <X11/Xlib.h>

#include "winapi_linux/window/message_queue.h"
#include "winapi_linux/window/window_list.h"
#include "winapi_linux/window/x_display.h"

namespace winapi_linux::window {

namespace {

void translate(const x_display& display, const XEvent& event)
{
    Display* d = display.get();
    switch (event.type) {
    case Expose: {
        const HWND window = window_of_x(d, event.xexpose.window);
        if (window != nullptr) {
            invalidate(window);
            note_new_input(QS_PAINT);
        }
        break;
    }
    case ClientMessage: {
        const XClientMessageEvent& message = event.xclient;
        const HWND window = window_of_x(d, message.window);
        if (window != nullptr && message.message_type == display.wm_protocols() && message.format == 32 &&
            static_cast<Atom>(message.data.l[0]) == display.wm_delete_window())
            post_message(window, WM_CLOSE, 0, 0);
        break;
    }
    case DestroyNotify: {
        const HWND window = window_of_x(d, event.xdestroywindow.window);
        window_entry entry;
        if (window != nullptr && find_window(window, &entry)) {
            entry.x_window->forget();
            post_destroyed_from_outside(window);
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

void read_display_events()
{
    const std::shared_ptr<x_display> display = current_display();
    if (!display)
        return;
    // XPending finds out about a vanished connection too, which marks it dead.
    while (!display->dead() && XPending(display->get()) > 0) {
        XEvent event;
        XNextEvent(display->get(), &event);
        translate(*display, event);
    }
}

}  // namespace winapi_linux::window
