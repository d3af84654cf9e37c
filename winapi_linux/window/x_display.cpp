#include "winapi_linux/window/x_display.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
std::weak_ptr<winapi_linux::window::x_display> g_current;

// The exit handler that follows does the work; this one only keeps Xlib's
// own multi-line report off the console.
int quiet_io_error(Display*) { return 0; }

// Protocol errors come from requests racing a window's destruction by
// another client (drawing into a window that is already gone); Xlib's
// default would end the program for them.
int ignore_protocol_error(Display*, XErrorEvent*) { return 0; }

void init_xlib()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetIOErrorHandler(quiet_io_error);
        XSetErrorHandler(ignore_protocol_error);
    });
}

}  // namespace

namespace winapi_linux::window {

x_display::x_display(Display* display)
    : m_display(display),
      m_wm_protocols(XInternAtom(display, "WM_PROTOCOLS", False)),
      m_wm_delete_window(XInternAtom(display, "WM_DELETE_WINDOW", False))
{
    XSetIOErrorExitHandler(m_display, &x_display::lost, this);
}

int x_display::fd() const { return ConnectionNumber(m_display); }

x_display::~x_display()
{
    if (!dead())
        XCloseDisplay(m_display);
}

void x_display::lost(Display*, void* self)
{
    auto* connection = static_cast<x_display*>(self);
    // Xlib calls this again for every later call on the connection; tell once.
    if (!connection->m_dead.exchange(true, std::memory_order_acq_rel))
        std::fputs("Lost the connection to the X display; windows go on without it.\n", stderr);
}

std::shared_ptr<x_display> x_display::open()
{
    init_xlib();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        // Without DISPLAY there is no window by intent; with one that
        // cannot be opened the user expected a window: say it once.
        static std::atomic<bool> told{false};
        const char* name = std::getenv("DISPLAY");
        if (name != nullptr && *name != '\0' && !told.exchange(true)) {
            std::string shown;
            for (const char* c = name; *c != '\0'; ++c)
                shown += static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c;
            std::fprintf(stderr, "inkprobe: no window: cannot open display %s; the trace goes on without it\n",
                         shown.c_str());
        }
        return nullptr;
    }
    return std::shared_ptr<x_display>(new x_display(display));
}

std::shared_ptr<x_display> shared_display()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::shared_ptr<x_display> display = g_current.lock();
    if (display && !display->dead())
        return display;
    display = x_display::open();
    g_current = display;
    return display;
}

std::shared_ptr<x_display> current_display()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::shared_ptr<x_display> display = g_current.lock();
    return display && !display->dead() ? display : nullptr;
}

}  // namespace winapi_linux::window
