#include "winapi_linux/window/window_classes.h"

#include <cwctype>
#include <map>
#include <mutex>

#include "winapi_linux/window/stock_objects.h"

namespace {

// Windows hands out class atoms from here up.
constexpr ATOM k_first_atom = 0xC000;

struct class_table {
    std::mutex mutex;
    ATOM next_atom = k_first_atom;
    std::map<std::wstring, winapi_linux::window::window_class> by_name;  // folded names
};

class_table& the_table()
{
    static class_table instance;
    return instance;
}

std::wstring folded(const std::wstring& name)
{
    std::wstring key(name);
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return key;
}

}  // namespace

namespace winapi_linux::window {

bool find_window_class(LPCWSTR name, window_class* found)
{
    if (name == nullptr)
        return false;
    class_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (is_atom(name)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (const auto& entry : table.by_name) {
            if (entry.second.atom == atom) {
                *found = entry.second;
                return true;
            }
        }
        return false;
    }
    const auto entry = table.by_name.find(folded(name));
    if (entry == table.by_name.end())
        return false;
    *found = entry->second;
    return true;
}

}  // namespace winapi_linux::window

// A brush or cursor handle that this platform did not hand out is taken as
// none: the window then keeps the display's default for it.
ATOM RegisterClassExW(const WNDCLASSEXW* window_class)
{
    using winapi_linux::window::is_atom;
    if (window_class == nullptr || window_class->cbSize != sizeof(WNDCLASSEXW) ||
        window_class->lpfnWndProc == nullptr || window_class->cbClsExtra < 0 || window_class->cbWndExtra < 0)
        return 0;
    // There is no global atom table to name a class by atom.
    if (is_atom(window_class->lpszClassName) || window_class->lpszClassName[0] == L'\0')
        return 0;

    winapi_linux::window::window_class entry;
    entry.name = window_class->lpszClassName;
    entry.procedure = window_class->lpfnWndProc;
    entry.has_background = winapi_linux::window::brush_colour(window_class->hbrBackground, &entry.background);
    entry.cursor_shape = winapi_linux::window::cursor_shape(window_class->hCursor);

    class_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const std::wstring key = folded(entry.name);
    if (table.by_name.count(key) != 0 || table.next_atom == 0)
        return 0;
    entry.atom = table.next_atom++;
    table.by_name.emplace(key, entry);
    return entry.atom;
}
