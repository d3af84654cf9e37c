/*
 * Maps handle values to shared window objects behind one mutex. The table owns one reference from
 * attach to detach, and lookups hand out further ones.
 */
#include "winapi_linux/window/window_handles.h"

#include <map>
#include <mutex>

namespace {

struct handle_table {
    std::mutex mutex;
    // Start and step are multiples of four, so no handle equals the -1 that PeekMessageW takes as
    // a filter. The first three are 0x10000, 0x10004 and 0x10008.
    std::uintptr_t next = 0x10000;
    std::map<std::uintptr_t, std::shared_ptr<winapi_linux::window::window_object>> windows;
};

handle_table& the_table()
{
    static handle_table instance;
    return instance;
}

}  // namespace

namespace winapi_linux::window {

HWND attach_window(std::shared_ptr<window_object> window)
{
    if (!window)
        return nullptr;
    handle_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Steps of four keep handles looking like aligned pointers, never null.
    const std::uintptr_t value = table.next;
    table.next += 4;
    table.windows.emplace(value, std::move(window));
    return reinterpret_cast<HWND>(value);
}

std::shared_ptr<window_object> window_from_handle(HWND handle)
{
    handle_table& table = the_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.windows.find(reinterpret_cast<std::uintptr_t>(handle));
    // The reference is copied under the lock, so a detach on another thread cannot end the object
    // while the caller uses it.
    return found == table.windows.end() ? nullptr : found->second;
}

void detach_window(HWND handle)
{
    // Declared outside the locked block so that it is released after the mutex.
    std::shared_ptr<window_object> detached;
    handle_table& table = the_table();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        const auto found = table.windows.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == table.windows.end())
            return;
        detached = std::move(found->second);
        table.windows.erase(found);
    }
    // The window may go away here, outside the table's lock.
}

}  // namespace winapi_linux::window
