// Registered window classes: what a window made from one takes over.
#pragma once

#include <cstdint>
#include <string>

#include "winapi_linux/window.h"

namespace winapi_linux::window {

struct window_class {
    ATOM atom = 0;
    std::wstring name;
    WNDPROC procedure = nullptr;
    bool has_background = false;
    std::uint32_t background = 0;  // 0xRRGGBB
    int cursor_shape = -1;         // X cursor-font shape; -1 keeps the parent's
};

// A small integer in place of a text pointer is an atom.
inline bool is_atom(LPCWSTR name) { return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF; }

// Looks a class up by atom or by name (case-insensitive, as Windows does).
bool find_window_class(LPCWSTR name, window_class* found);

}  // namespace winapi_linux::window
