// The wait for handles and window input. It sleeps in poll(2) on the
// console input, the X connection and the queue's doorbell (which events
// ring too), and wakes only when one of them has something or a time limit
// is up: it never spins.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include <poll.h>

#include "winapi_linux/console/input_queue.h"
#include "winapi_linux/console/output_lines.h"
#include "winapi_linux/console/std_handles.h"
#include "winapi_linux/sync.h"
#include "winapi_linux/window/message_queue.h"
#include "winapi_linux/window/x_display.h"

namespace {

using steady = std::chrono::steady_clock;

// One slot of the Windows limit of 64 goes to the queue.
constexpr DWORD k_most_handles = 63;
constexpr DWORD k_wake_bits = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
constexpr DWORD k_flags = MWMO_WAITALL | MWMO_ALERTABLE | MWMO_INPUTAVAILABLE;

bool is_console_input(HANDLE handle)
{
    const winapi_linux::console::std_handle* h = winapi_linux::console::handle_of(handle);
    return h != nullptr && h->fd == 0;
}

// A handle the wait can watch: the console input or an event.
bool is_waitable(HANDLE handle)
{
    return is_console_input(handle) || winapi_linux::sync::is_event(handle);
}

bool is_signalled(HANDLE handle, bool& console_looked, bool& console_ready)
{
    if (!is_console_input(handle))
        return winapi_linux::sync::event_is_set(handle);
    if (!console_looked) {
        console_ready = winapi_linux::console::console_input_ready();
        console_looked = true;
    }
    return console_ready;
}

// The milliseconds left until `deadline`, rounded up; -1 without one.
int milliseconds_until(const steady::time_point* deadline)
{
    if (deadline == nullptr)
        return -1;
    const auto left = *deadline - steady::now();
    if (left <= steady::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

// The shorter of two poll(2) time-outs, -1 being none.
int shorter(int a, int b)
{
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return std::min(a, b);
}

}  // namespace

// Each handle is the console input or an event. Alertable waits are
// accepted; nothing here queues asynchronous calls, so WAIT_IO_COMPLETION
// never comes.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wake_mask,
                                  DWORD flags)
{
    if (count > k_most_handles || (count > 0 && handles == nullptr) || (wake_mask & ~k_wake_bits) != 0 ||
        (flags & ~k_flags) != 0)
        return WAIT_FAILED;
    for (DWORD i = 0; i < count; ++i) {
        if (!is_waitable(handles[i]))
            return WAIT_FAILED;
    }

    steady::time_point deadline_value;
    const steady::time_point* deadline = nullptr;
    if (milliseconds != INFINITE) {
        deadline_value = steady::now() + std::chrono::milliseconds(milliseconds);
        deadline = &deadline_value;
    }

    for (;;) {
        // The doorbell is emptied before the queue is looked at, so a post
        // after the look still wakes the poll below.
        winapi_linux::window::clear_message_queue_wakeups();
        winapi_linux::window::read_display_events();

        bool console_looked = false;
        bool console_ready = false;
        bool all_signalled = true;
        DWORD first_signalled = count;
        for (DWORD i = 0; i < count; ++i) {
            if (is_signalled(handles[i], console_looked, console_ready)) {
                if (first_signalled == count)
                    first_signalled = i;
            } else {
                all_signalled = false;
            }
        }
        // Without MWMO_INPUTAVAILABLE only input that arrived since the
        // queue was last looked at counts.
        DWORD input = winapi_linux::window::new_input();
        if (flags & MWMO_INPUTAVAILABLE)
            input |= winapi_linux::window::queue_status();
        const bool queue_ready = (input & wake_mask) != 0;

        if (flags & MWMO_WAITALL) {
            if (all_signalled && queue_ready) {
                winapi_linux::window::clear_new_input();
                return WAIT_OBJECT_0;
            }
        } else if (first_signalled < count) {
            return WAIT_OBJECT_0 + first_signalled;
        } else if (queue_ready) {
            winapi_linux::window::clear_new_input();
            return WAIT_OBJECT_0 + count;
        }

        int timeout = milliseconds_until(deadline);
        if (timeout == 0)
            return WAIT_TIMEOUT;

        std::vector<pollfd> watched;
        watched.push_back({winapi_linux::window::message_queue_fd(), POLLIN, 0});
        // Held while polling, so the connection outlives the poll.
        const std::shared_ptr<winapi_linux::window::x_display> display = winapi_linux::window::current_display();
        if (display)
            watched.push_back({display->fd(), POLLIN, 0});
        if (console_looked) {
            watched.push_back({winapi_linux::console::console_input_fd(), POLLIN, 0});
            // A lone ESC is decided by time, with no byte to wake the poll.
            timeout = shorter(timeout, winapi_linux::console::console_input_timeout_ms());
        }

        // Text this thread holds would otherwise wait for as long as the wait.
        winapi_linux::console::flush_thread_output();
        if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR && errno != EAGAIN)
            return WAIT_FAILED;
    }
}
