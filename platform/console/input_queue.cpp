// Standard input read without blocking, decoded into a queue of key records.
#include "platform/console/input_queue.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console/key_decoder.h"
#include "platform/console/raw_mode.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int input_fd = STDIN_FILENO;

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

void append(input_state& input, const std::vector<INPUT_RECORD>& records)
{
    input.queue.insert(input.queue.end(), records.begin(), records.end());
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
    records.push_back(cancel);
    append(input, records);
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
        input.decoder.feed(bytes, static_cast<std::size_t>(count), records);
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
