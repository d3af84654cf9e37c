// Events as a flag each and the message queue's doorbell: a set rings it,
// so a wait asleep in poll(2) wakes and looks at the flags again, and no
// event costs a descriptor of its own.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "winapi_linux/sync.h"
#include "winapi_linux/window/message_queue.h"

namespace {

struct event_object {
    std::atomic<bool> set{false};
};

// The events that exist, so that any other handle is known for none.
std::mutex g_lock;
std::vector<event_object*>& events()
{
    static auto* list = new std::vector<event_object*>;
    return *list;
}

event_object* event_of(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const std::vector<event_object*>& list = events();
    auto found = std::find(list.begin(), list.end(), static_cast<event_object*>(handle));
    return found != list.end() ? *found : nullptr;
}

}  // namespace

HANDLE CreateEventW(void* security, BOOL manual_reset, BOOL initially_set, LPCWSTR name)
{
    if (security != nullptr || !manual_reset || name != nullptr)
        return nullptr;
    auto* event = new (std::nothrow) event_object;
    if (event == nullptr)
        return nullptr;
    event->set = initially_set != FALSE;
    std::lock_guard<std::mutex> lock(g_lock);
    events().push_back(event);
    return event;
}

BOOL SetEvent(HANDLE handle)
{
    event_object* event = event_of(handle);
    if (event == nullptr)
        return FALSE;
    event->set.store(true);
    winapi_linux::window::wake_message_queue();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    event_object* event = event_of(handle);
    if (event == nullptr)
        return FALSE;
    event->set.store(false);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<event_object*>& list = events();
    auto found = std::find(list.begin(), list.end(), static_cast<event_object*>(handle));
    if (found == list.end())
        return FALSE;
    delete *found;
    list.erase(found);
    return TRUE;
}

namespace winapi_linux::sync {

bool is_event(HANDLE handle) { return event_of(handle) != nullptr; }

bool event_is_set(HANDLE handle)
{
    const event_object* event = event_of(handle);
    return event != nullptr && event->set.load();
}

}  // namespace winapi_linux::sync
