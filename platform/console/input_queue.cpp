// Standard input read without blocking, decoded into a queue of key records.
#include "platform/console/input_queue.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console/key_decoder.h"
#include "platform/console/output_lines.h"
#include "platform/console/raw_mode.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int input_fd = STDIN_FILENO;

// Records kept for the reader. Input that never ends and is never read
// fast enough (`yes | inkprobe`) must not grow the queue without end.
constexpr std::size_t k_queue_records = 4096;
// Room kept beyond that for the keys that end a wait, so that a flood of
// other keys cannot hide them.
constexpr std::size_t k_quit_key_records = 64;

struct input_state {
    bool started = false;
    bool terminal = false;
    bool ended = false;
    platform::console::key_decoder decoder;
    std::deque<INPUT_RECORD> queue;
    steady::time_point last_byte{};
};

std::mutex g_mutex;
input_state g_input;

void start(input_state& input)
{
    if (input.started)
        return;
    input.started = true;
    input.terminal = isatty(input_fd) != 0;
    if (input.terminal)
        platform::console::enter_raw_mode(input_fd);
}

// The keys the program's wait ends on: Escape, Ctrl+C, Clear, Delete.
bool may_end_a_wait(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT)
        return false;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_ESCAPE:
    case VK_CANCEL:
    case VK_CLEAR:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

// Once the queue is full, what cannot end a wait is dropped.
void append(input_state& input, const std::vector<INPUT_RECORD>& records)
{
    for (const INPUT_RECORD& record : records) {
        const std::size_t queued = input.queue.size();
        if (queued < k_queue_records || (queued < k_queue_records + k_quit_key_records && may_end_a_wait(record)))
            input.queue.push_back(record);
    }
}

// The input is over: what is held is decided, and one Cancel key-down tells
// the reader, so a wait for a quit key ends instead of sleeping for good.
void end_input(input_state& input)
{
    std::vector<INPUT_RECORD> records;
    input.decoder.finish(records);
    INPUT_RECORD cancel{};
    cancel.EventType = KEY_EVENT;
    cancel.Event.KeyEvent.bKeyDown = TRUE;
    cancel.Event.KeyEvent.wRepeatCount = 1;
    cancel.Event.KeyEvent.wVirtualKeyCode = VK_CANCEL;
    append(input, records);
    input.queue.push_back(cancel);  // always: it tells that nothing more comes
    input.ended = true;
}

// One non-blocking read; a pipe is only read once poll says it will not block.
void read_available(input_state& input)
{
    pollfd readable{input_fd, POLLIN, 0};
    const int polled = poll(&readable, 1, 0);
    if (polled == 0 || (polled < 0 && errno == EINTR))
        return;
    if (polled < 0 || (readable.revents & POLLNVAL)) {
        end_input(input);
        return;
    }
    unsigned char bytes[512];
    const ssize_t count = read(input_fd, bytes, sizeof bytes);
    if (count > 0) {
        std::vector<INPUT_RECORD> records;
        // Raw mode makes the user's suspend key (Ctrl+Z) a byte; it stops
        // the process group as the terminal would have (the whole job, a
        // replay's wrappers too, so that the shell takes the terminal
        // back), and is no key.
        const int suspend = input.terminal ? platform::console::suspend_key() : -1;
        std::size_t start = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
            if (bytes[i] != suspend)
                continue;
            input.decoder.feed(bytes + start, i - start, records);
            kill(0, SIGTSTP);
            start = i + 1;
        }
        input.decoder.feed(bytes + start, static_cast<std::size_t>(count) - start, records);
        append(input, records);
        input.last_byte = steady::now();
        return;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // A raw terminal reads 0 when it has nothing; only a hang-up ends it.
    if (count == 0 && input.terminal && !(readable.revents & (POLLHUP | POLLERR)))
        return;
    end_input(input);
}

steady::time_point held_deadline(const input_state& input)
{
    return input.last_byte + std::chrono::milliseconds(platform::console::escape_timeout_ms);
}

void fill(input_state& input)
{
    start(input);
    if (input.ended)
        return;
    read_available(input);
    if (!input.ended && input.decoder.pending() && steady::now() >= held_deadline(input)) {
        std::vector<INPUT_RECORD> records;
        input.decoder.finish(records);
        append(input, records);
    }
}

int timeout_ms(const input_state& input)
{
    if (input.ended || !input.decoder.pending())
        return -1;
    const auto left = held_deadline(input) - steady::now();
    if (left <= steady::duration::zero())
        return 0;
    // Rounded up, so the wake-up never comes before the deadline.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

namespace platform::console {

int console_input_fd()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    start(g_input);
    return g_input.ended ? -1 : input_fd;
}

bool console_input_ready()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    fill(g_input);
    return !g_input.queue.empty();
}

int console_input_timeout_ms()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    start(g_input);
    return timeout_ms(g_input);
}

bool console_input_read(INPUT_RECORD* buffer, DWORD length, DWORD* read)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        fill(g_input);
        if (!g_input.queue.empty())
            break;
        if (g_input.ended) {
            *read = 0;
            return false;
        }
        const int timeout = timeout_ms(g_input);
        lock.unlock();
        flush_thread_output();  // a prompt is on the terminal before the wait
        pollfd readable{input_fd, POLLIN, 0};
        poll(&readable, 1, timeout);
        lock.lock();
    }
    DWORD taken = 0;
    while (taken < length && !g_input.queue.empty()) {
        buffer[taken++] = g_input.queue.front();
        g_input.queue.pop_front();
    }
    *read = taken;
    return true;
}

bool console_input_flush()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    start(g_input);
    if (!g_input.terminal)
        return false;
    tcflush(input_fd, TCIFLUSH);
    g_input.queue.clear();
    g_input.decoder.reset();
    return true;
}

void console_input_write(const INPUT_RECORD* records, DWORD count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    start(g_input);
    g_input.queue.insert(g_input.queue.end(), records, records + count);
}

void console_input_close()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    restore_terminal_mode();
    g_input = input_state{};
}

}  // namespace platform::console
