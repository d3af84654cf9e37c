/*
 * Keeps a record for each live window: its procedure, objects, device context and paint and
 * destroy flags. CreateWindowExW adds the record; DestroyWindow marks it, sends WM_DESTROY and
 * then removes it. Callers get copies of the entry, so window procedures run without the table's
 * lock and may call back in here. A repaint is a flag that invalidate sets, window_to_paint finds
 * and validate clears.
 */
#include "winapi_linux/window/window_list.h"

#include <map>
#include <mutex>

#include "winapi_linux/window/window_handles.h"

namespace {

struct listed_window {
    winapi_linux::window::window_entry entry;
    // Set once and not cleared: a DestroyWindow called from within WM_DESTROY returns FALSE
    // instead of sending the message again.
    bool destroying = false;
    bool needs_paint = false;
    // BeginPaint's device context is this record's own address.
    char device_context = 0;
};

struct window_table {
    std::mutex mutex;
    std::map<HWND, std::unique_ptr<listed_window>> windows;
};

window_table& the_table()
{
    static window_table instance;
    return instance;
}

}  // namespace

namespace winapi_linux::window {

HWND add_window(WNDPROC procedure, std::shared_ptr<window_object> object, std::shared_ptr<x11_window> x_window)
{
    // Called before this table's lock is taken, as detach_window is after its release, so the two
    // tables' mutexes are never nested.
    const HWND handle = attach_window(object);
    if (handle == nullptr)
        return nullptr;
    auto listed = std::make_unique<listed_window>();
    listed->entry.procedure = procedure;
    listed->entry.object = std::move(object);
    listed->entry.x_window = std::move(x_window);
    // The handle points into the heap record, so the record must stay where it is; the map moves
    // only the unique_ptr.
    listed->entry.device_context = reinterpret_cast<HDC>(&listed->device_context);
    window_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.windows.emplace(handle, std::move(listed));
    return handle;
}

bool find_window(HWND window, window_entry* entry)
{
    window_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    if (found == table.windows.end())
        return false;
    *entry = found->second->entry;
    return true;
}

bool begin_destroy(HWND window, window_entry* entry)
{
    window_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    if (found == table.windows.end() || found->second->destroying)
        return false;
    found->second->destroying = true;
    *entry = found->second->entry;
    return true;
}

void remove_window(HWND window)
{
    std::unique_ptr<listed_window> removed;
    {
        window_table& table = the_table();
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.windows.find(window);
        if (found == table.windows.end())
            return;
        removed = std::move(found->second);
        table.windows.erase(found);
    }
    detach_window(window);
    // The objects may go away here, outside the table's lock.
}

HWND window_of_x(_XDisplay* display, x_id id)
{
    window_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& w : table.windows) {
        const std::shared_ptr<x11_window>& x_window = w.second->entry.x_window;
        // X ids are unique only within one server, so the display must match too. Headless windows
        // have no `x_window` and are skipped.
        if (x_window && x_window->id() == id && x_window->display()->get() == display)
            return w.first;
    }
    return nullptr;
}

// Several calls before a paint merge into one WM_PAINT. This wakes no wait; note_new_input does.
void invalidate(HWND window)
{
    window_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    if (found != table.windows.end())
        found->second->needs_paint = true;
}

// BeginPaint calls this before any drawing, so an invalidate during the paint makes another one
// due.
void validate(HWND window)
{
    window_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(window);
    if (found != table.windows.end())
        found->second->needs_paint = false;
}

// The flag stays set and the map is in handle order: with 0x10000 and 0x10004 both due, 0x10000 is
// returned until it is validated.
HWND window_to_paint(HWND filter)
{
    window_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& w : table.windows) {
        if (w.second->needs_paint && (filter == nullptr || filter == w.first))
            return w.first;
    }
    return nullptr;
}

}  // namespace winapi_linux::window
