/*
 * Hands out the addresses of two constant tables' entries as brush and cursor handles, and turns
 * such handles back into a colour or an X cursor shape. Window class registration does that second
 * step, so a class stores plain values.
 */
#include "winapi_linux/window/stock_objects.h"

#include <X11/cursorfont.h>

#include "winapi_linux/window.h"

namespace {

struct stock_brush {
    int index;
    std::uint32_t rgb;
};

struct system_cursor {
    LPCWSTR name;
    int shape;
};

// The objects' addresses are the handles.
const stock_brush g_brushes[] = {
    {GRAY_BRUSH, 0x808080},
};

const system_cursor g_cursors[] = {
    {IDC_ARROW, XC_left_ptr},
};

}  // namespace

namespace winapi_linux::window {

bool brush_colour(HBRUSH brush, std::uint32_t* rgb)
{
    for (const stock_brush& b : g_brushes) {
        // The handle is only compared, not dereferenced, so a foreign or null one falls through to
        // false and leaves `*rgb` unwritten.
        if (brush == reinterpret_cast<HBRUSH>(const_cast<stock_brush*>(&b))) {
            *rgb = b.rgb;
            return true;
        }
    }
    return false;
}

int cursor_shape(HCURSOR cursor)
{
    for (const system_cursor& c : g_cursors) {
        if (cursor == reinterpret_cast<HCURSOR>(const_cast<system_cursor*>(&c)))
            return c.shape;
    }
    return -1;
}

}  // namespace winapi_linux::window

HGDIOBJ GetStockObject(int object)
{
    for (const stock_brush& b : g_brushes) {
        if (b.index == object)
            return reinterpret_cast<HGDIOBJ>(const_cast<stock_brush*>(&b));
    }
    return nullptr;
}

// Only the system's cursors exist here: a module has no cursor resources.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR cursor_name)
{
    if (instance != nullptr)
        return nullptr;
    for (const system_cursor& c : g_cursors) {
        // Pointer values are compared, not text: IDC_ARROW is a small integer in a pointer's
        // place, and reading characters through it would fault.
        if (cursor_name == c.name)
            return reinterpret_cast<HCURSOR>(const_cast<system_cursor*>(&c));
    }
    return nullptr;
}
