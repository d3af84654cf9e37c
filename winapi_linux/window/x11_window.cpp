/*
 * Creates an X window with a cairo surface over it, and releases both whether or not the
 * connection still works. create() does the server work first and builds the object only once that
 * has succeeded; the window stays unmapped until show(). Drawing enters through the base class's
 * draw(), which holds the window's mutex while it calls surface_locked() and then drawn_locked(),
 * so the _locked methods must not take that mutex again. destroy(), forget() and the destructor
 * all end in release_locked(), after which m_gone makes surface_locked() return null and draw()
 * return false.
 */
#include "winapi_linux/window/x11_window.h"

#include "winapi_linux/gdiplus/ellipse_sprites.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include "winapi_linux/window/message_queue.h"

namespace winapi_linux::window {

namespace {

constexpr double k_default_dpi = 96.0;

// Pixels over inches: 1920 pixels across 508 mm (20 inches) give 96. A screen that reports a zero
// size gets the default, which also avoids dividing by zero.
double dots_per_inch(int pixels, int millimetres)
{
    return pixels > 0 && millimetres > 0 ? pixels * 25.4 / millimetres : k_default_dpi;
}

unsigned short channel(std::uint32_t rgb, int shift)
{
    // X colour channels have 16 bits. Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080
    // and 0xFF reaches the full 0xFFFF; a shift by 8 would stop at 0xFF00.
    return static_cast<unsigned short>(((rgb >> shift) & 0xFF) * 257);
}

void set_title(Display* display, Window window, const std::string& title)
{
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(title.size());
    // Format 8 makes the length a count of bytes, not of characters.
    XChangeProperty(display, window, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, bytes,
                    length);
}

// Asks the window manager for the position and a client area of exactly
// this size.
void set_size_hints(Display* display, Window window, const x11_window_settings& settings)
{
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = settings.x;
    hints->y = settings.y;
    // Equal minimum and maximum sizes are what tell the window manager not to offer resizing.
    hints->width = hints->min_width = hints->max_width = settings.width;
    hints->height = hints->min_height = hints->max_height = settings.height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

}  // namespace

std::shared_ptr<x11_window> x11_window::create(std::shared_ptr<x_display> display, const x11_window_settings& settings)
{
    // X rejects a window with a zero side, and a negative one would turn huge in the unsigned
    // casts below.
    if (!display || display->dead() || settings.width < 1 || settings.height < 1)
        return nullptr;
    Display* d = display->get();
    const int screen = DefaultScreen(d);

    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask;
    // StructureNotifyMask brings the DestroyNotify that leads to forget(). The close request is a
    // ClientMessage, which needs no mask bit.
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    if (settings.has_background) {
        XColor colour{};
        colour.red = channel(settings.background, 16);
        colour.green = channel(settings.background, 8);
        colour.blue = channel(settings.background, 0);
        attributes.background_pixel =
            XAllocColor(d, DefaultColormap(d, screen), &colour) != 0 ? colour.pixel : BlackPixel(d, screen);
        // The server reads only the attributes whose bit is in the mask.
        mask |= CWBackPixel;
    }
    Cursor cursor = None;
    if (settings.cursor_shape >= 0) {
        cursor = XCreateFontCursor(d, static_cast<unsigned int>(settings.cursor_shape));
        attributes.cursor = cursor;
        mask |= CWCursor;
    }
    const Window window = XCreateWindow(d, RootWindow(d, screen), settings.x, settings.y,
                                        static_cast<unsigned int>(settings.width),
                                        static_cast<unsigned int>(settings.height), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, mask, &attributes);
    // The window keeps the cursor as long as it needs it.
    if (cursor != None)
        XFreeCursor(d, cursor);

    set_size_hints(d, window, settings);
    Atom delete_window = display->wm_delete_window();
    XSetWMProtocols(d, window, &delete_window, 1);
    if (!settings.title.empty())
        set_title(d, window, settings.title);

    cairo_surface_t* surface =
        cairo_xlib_surface_create(d, window, DefaultVisual(d, screen), settings.width, settings.height);
    // Waits until the server has handled the requests so far, so a connection lost on the way
    // shows in the dead() test below.
    XSync(d, False);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || display->dead()) {
        if (!display->dead()) {
            cairo_surface_destroy(surface);
            XDestroyWindow(d, window);
            XSync(d, False);
        }
        return nullptr;
    }
    const double dpi_x = dots_per_inch(DisplayWidth(d, screen), DisplayWidthMM(d, screen));
    const double dpi_y = dots_per_inch(DisplayHeight(d, screen), DisplayHeightMM(d, screen));
    return std::shared_ptr<x11_window>(new x11_window(std::move(display), window, surface,
                                                      {settings.width, settings.height}, dpi_x, dpi_y));
}

x11_window::x11_window(std::shared_ptr<x_display> display, x_id window, cairo_surface_t* surface, client_size size,
                       double dpi_x, double dpi_y)
    : m_display(std::move(display)), m_window(window), m_surface(surface), m_size(size), m_dpi_x(dpi_x),
      m_dpi_y(dpi_y)
{
}

// No lock here: the last owner is letting go, so no other thread can be drawing. After destroy()
// or forget() this finds nothing left to release.
x11_window::~x11_window() { release_locked(true); }

void x11_window::show()
{
    std::lock_guard<std::mutex> lock(mutex());
    if (m_gone || m_display->dead())
        return;
    XMapWindow(m_display->get(), m_window);
    // The window is there when its creation returns.
    XSync(m_display->get(), False);
}

void x11_window::destroy()
{
    std::lock_guard<std::mutex> lock(mutex());
    release_locked(true);
}

void x11_window::forget()
{
    std::lock_guard<std::mutex> lock(mutex());
    // The surface is still freed, but no destroy request goes out for an id that no longer names
    // this window.
    release_locked(false);
}

// Except in the destructor, the caller holds the mutex. Repeated calls are harmless, since each
// step checks or clears its own state.
void x11_window::release_locked(bool destroy_window)
{
    const bool dead = m_display->dead();
    if (m_ellipses) {
        // Their pixmaps are the display's, as the surface is.
        if (dead)
            m_ellipses->abandon();
        m_ellipses.reset();
    }
    if (m_surface != nullptr) {
        // Freeing the surface talks to the server; a dead connection keeps it.
        if (!dead)
            cairo_surface_destroy(m_surface);
        m_surface = nullptr;
    }
    if (destroy_window && !m_gone && !dead) {
        XDestroyWindow(m_display->get(), m_window);
        XSync(m_display->get(), False);
    }
    // Set on a dead connection too, where the window itself was left alone.
    m_gone = true;
}

client_size x11_window::size_locked() const { return m_size; }

double x11_window::dpi_x_locked() const { return m_dpi_x; }

double x11_window::dpi_y_locked() const { return m_dpi_y; }

cairo_surface_t* x11_window::surface_locked() { return m_gone || m_display->dead() ? nullptr : m_surface; }

gdiplus::kept_ellipses* x11_window::kept_ellipses_locked()
{
    // Same test as for drawing, so no outlines are made for a window that is gone.
    if (surface_locked() == nullptr)
        return nullptr;
    if (!m_ellipses)
        m_ellipses = std::make_unique<gdiplus::kept_ellipses>();
    return m_ellipses.get();
}

void x11_window::drawn_locked()
{
    // The connection can die while draw() is painting, after surface_locked() found it alive.
    if (m_display->dead())
        return;
    // Circles show at once, not with the next request that happens to flush.
    XFlush(m_display->get());
    // Replies read on this thread can carry the main thread's events into
    // Xlib's queue, where its poll would not see them.
    if (XEventsQueued(m_display->get(), QueuedAlready) > 0)
        wake_message_queue();
}

}  // namespace winapi_linux::window
