// Windows from creation to destruction, their default handling and paints.
#include <string>

#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/message_queue.h"
#include "winapi_linux/window/window_classes.h"
#include "winapi_linux/window/window_list.h"
#include "winapi_linux/window/x11_window.h"
#include "unicode/utf8.h"

namespace {

std::string utf8_of(LPCWSTR text)
{
    if (text == nullptr || winapi_linux::window::is_atom(text))
        return {};
    return unicode::utf8_from_wide(text);
}

}  // namespace

// The size given is the client area's: the X window is the client area,
// and the window manager's frame goes around it. Without a display that
// can be opened the window is headless, with the same client size. There
// are no child windows: a parent makes creation fail. WM_CREATE's lParam
// points at a CREATESTRUCTW holding the arguments, as on Windows; -1 from
// it destroys the window again and creation fails.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter)
{
    using namespace winapi_linux::window;
    window_class found;
    if (!find_window_class(class_name, &found) || parent != nullptr)
        return nullptr;

    x11_window_settings settings;
    settings.x = x;
    settings.y = y;
    settings.width = width < 1 ? 1 : width;
    settings.height = height < 1 ? 1 : height;
    settings.has_background = found.has_background;
    settings.background = found.background;
    settings.cursor_shape = found.cursor_shape;
    settings.title = utf8_of(window_name);

    std::shared_ptr<x11_window> x_window = x11_window::create(shared_display(), settings);
    std::shared_ptr<window_object> object = x_window;
    if (!object) {
        // An unerased raster is black.
        object = std::make_shared<headless_window>(settings.width, settings.height,
                                                   found.has_background ? found.background : 0x000000);
    }
    const HWND window = add_window(found.procedure, object, x_window);
    if (window == nullptr)
        return nullptr;

    CREATESTRUCTW creation{};
    creation.lpCreateParams = parameter;
    creation.hInstance = instance;
    creation.hMenu = menu;
    creation.hwndParent = parent;
    creation.cy = height;
    creation.cx = width;
    creation.y = y;
    creation.x = x;
    creation.style = static_cast<LONG>(style);
    creation.lpszName = window_name;
    creation.lpszClass = class_name;
    creation.dwExStyle = ex_style;
    if (found.procedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&creation)) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    if ((style & WS_VISIBLE) && x_window)
        x_window->show();
    return window;
}

BOOL DestroyWindow(HWND window)
{
    using namespace winapi_linux::window;
    window_entry entry;
    if (!begin_destroy(window, &entry))
        return FALSE;
    entry.procedure(window, WM_DESTROY, 0, 0);
    remove_window(window);
    forget_messages_of(window);
    if (entry.x_window)
        entry.x_window->destroy();
    return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint) != nullptr)
            EndPaint(window, &paint);
        return 0;
    }
    default:
        return 0;
    }
}

// The X server erases exposed parts with the class background, so there is
// nothing left to erase; the paint covers the whole client area.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    using namespace winapi_linux::window;
    window_entry entry;
    if (paint == nullptr || !find_window(window, &entry))
        return nullptr;
    validate(window);
    const client_size size = entry.object->size();
    *paint = PAINTSTRUCT{};
    paint->hdc = entry.device_context;
    paint->fErase = FALSE;
    paint->rcPaint = RECT{0, 0, size.width, size.height};
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    winapi_linux::window::window_entry entry;
    return paint != nullptr && winapi_linux::window::find_window(window, &entry) ? TRUE : FALSE;
}
