// The connection to the X display that windows share. It opens with the
// first window that needs it and closes when the last user lets go.
//
// The stylus thread draws through cairo on this connection while the main
// thread reads its events, so Xlib runs thread-safe (XInitThreads before
// the first connection); drawing on one window is serialised by that
// window's lock.
//
// A display can vanish (server gone, connection cut). Xlib treats that as
// fatal and exits; here the per-connection exit handler marks the
// connection dead and returns instead, which Xlib allows, so the run goes
// on without it: drawing stops, messages and console input still work.
// Nothing touches a dead connection again, so it is never closed either:
// its memory is left behind.
#pragma once

#include <atomic>
#include <memory>

// Xlib's names stay out of this header: its macros (Status, None, Bool)
// clash with the Windows names of the code that includes it.
struct _XDisplay;

namespace winapi_linux::window {

using x_id = unsigned long;  // an XID: window, atom, cursor

class x_display {
public:
    // Null when no display can be opened ($DISPLAY unset, no server).
    static std::shared_ptr<x_display> open();
    ~x_display();
    x_display(const x_display&) = delete;
    x_display& operator=(const x_display&) = delete;

    _XDisplay* get() const { return m_display; }
    int fd() const;
    bool dead() const { return m_dead.load(std::memory_order_acquire); }

    x_id wm_protocols() const { return m_wm_protocols; }
    x_id wm_delete_window() const { return m_wm_delete_window; }

private:
    explicit x_display(_XDisplay* display);
    static void lost(_XDisplay* display, void* self);

    _XDisplay* m_display;
    std::atomic<bool> m_dead{false};
    x_id m_wm_protocols;
    x_id m_wm_delete_window;
};

// The live connection windows share, opened now if there is none; null when
// no display can be opened.
std::shared_ptr<x_display> shared_display();

// The live connection if one is open, without opening one.
std::shared_ptr<x_display> current_display();

}  // namespace winapi_linux::window
