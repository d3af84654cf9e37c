#include "winapi_linux/window/message_queue.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

#include "winapi_linux/window/window_list.h"

namespace {

constexpr DWORD k_posted = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;

struct queue_state {
    std::mutex mutex;
    std::deque<MSG> posted;
    std::vector<HWND> destroyed_outside;
    bool quit = false;
    int quit_code = 0;
    DWORD new_input = 0;
};

queue_state& the_queue()
{
    static queue_state instance;
    return instance;
}

// Made as the program starts (after the standard descriptors are filled),
// before any tablet, file or X connection takes a descriptor: made later,
// with the descriptors used up, the wait would sleep where no post wakes
// it. A program that cannot make even this one cannot run a session at
// all, and ends at once, saying why.
int g_doorbell = -1;

__attribute__((constructor(102))) void make_doorbell()
{
    g_doorbell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_doorbell >= 0)
        return;
    // Before main: no stream is certain to be ready.
    const std::string line = std::string("inkprobe: cannot make the descriptor that wakes the message wait: ") +
                             std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
    std::_Exit(1);
}

int doorbell() { return g_doorbell; }

DWORD tick_count()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Null takes every window's messages and the thread's own; -1 only the
// thread's own (those without a window); anything else that window's.
bool window_matches(HWND message_window, HWND filter)
{
    if (filter == nullptr)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
        return message_window == nullptr;
    return message_window == filter;
}

bool number_matches(UINT message, UINT filter_min, UINT filter_max)
{
    return (filter_min == 0 && filter_max == 0) || (message >= filter_min && message <= filter_max);
}

MSG make_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    MSG made{};
    made.hwnd = window;
    made.message = message;
    made.wParam = wparam;
    made.lParam = lparam;
    made.time = tick_count();
    return made;
}

// Windows destroyed by other X clients are finished off here, each with
// its WM_DESTROY; the X window is gone already.
void finish_outside_destructions()
{
    queue_state& queue = the_queue();
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        windows.swap(queue.destroyed_outside);
    }
    for (HWND window : windows)
        DestroyWindow(window);
}

}  // namespace

namespace winapi_linux::window {

int message_queue_fd() { return doorbell(); }

void clear_message_queue_wakeups()
{
    eventfd_t count;
    eventfd_read(doorbell(), &count);
}

void wake_message_queue()
{
    eventfd_write(doorbell(), 1);
}

void post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    queue_state& queue = the_queue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.posted.push_back(make_message(window, message, wparam, lparam));
        queue.new_input |= k_posted;
    }
    wake_message_queue();
}

void post_destroyed_from_outside(HWND window)
{
    queue_state& queue = the_queue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.destroyed_outside.push_back(window);
        queue.new_input |= QS_SENDMESSAGE;
    }
    wake_message_queue();
}

void note_new_input(DWORD status_bits)
{
    queue_state& queue = the_queue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.new_input |= status_bits;
    }
    wake_message_queue();
}

void forget_messages_of(HWND window)
{
    queue_state& queue = the_queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    for (auto m = queue.posted.begin(); m != queue.posted.end();) {
        if (m->hwnd == window)
            m = queue.posted.erase(m);
        else
            ++m;
    }
}

DWORD queue_status()
{
    DWORD status = 0;
    {
        queue_state& queue = the_queue();
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (!queue.posted.empty() || queue.quit)
            status |= k_posted;
        if (!queue.destroyed_outside.empty())
            status |= QS_SENDMESSAGE;
    }
    if (window_to_paint(nullptr) != nullptr)
        status |= QS_PAINT;
    return status;
}

DWORD new_input()
{
    queue_state& queue = the_queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.new_input;
}

void clear_new_input()
{
    queue_state& queue = the_queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.new_input = 0;
}

}  // namespace winapi_linux::window

// Like Windows, the quit message is a flag, not an entry: it comes once the
// posted messages are gone, and before repaints.
void PostQuitMessage(int exit_code)
{
    queue_state& queue = the_queue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.quit = true;
        queue.quit_code = exit_code;
        queue.new_input |= k_posted;
    }
    winapi_linux::window::wake_message_queue();
}

// Of the removal flags only PM_REMOVE means something here; others are refused.
BOOL PeekMessageW(MSG* message, HWND window, UINT filter_min, UINT filter_max, UINT remove)
{
    if (message == nullptr || (remove & ~PM_REMOVE) != 0)
        return FALSE;
    winapi_linux::window::read_display_events();
    finish_outside_destructions();

    queue_state& queue = the_queue();
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        // Looking at the queue makes what is in it old news for the wait.
        queue.new_input = 0;
        for (auto m = queue.posted.begin(); m != queue.posted.end(); ++m) {
            if (window_matches(m->hwnd, window) && number_matches(m->message, filter_min, filter_max)) {
                *message = *m;
                if (remove & PM_REMOVE)
                    queue.posted.erase(m);
                return TRUE;
            }
        }
        // As on Windows, the quit message passes every filter.
        if (queue.quit) {
            *message = make_message(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0);
            if (remove & PM_REMOVE)
                queue.quit = false;
            return TRUE;
        }
    }
    // A repaint stays due until BeginPaint, whether or not it is removed.
    if (number_matches(WM_PAINT, filter_min, filter_max) &&
        window != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        const HWND to_paint = winapi_linux::window::window_to_paint(window);
        if (to_paint != nullptr) {
            *message = make_message(to_paint, WM_PAINT, 0, 0);
            return TRUE;
        }
    }
    return FALSE;
}

// Nothing here makes character messages: the windows take no keyboard input.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message)
{
    winapi_linux::window::window_entry entry;
    if (message == nullptr || message->hwnd == nullptr || !winapi_linux::window::find_window(message->hwnd, &entry))
        return 0;
    return entry.procedure(message->hwnd, message->message, message->wParam, message->lParam);
}
