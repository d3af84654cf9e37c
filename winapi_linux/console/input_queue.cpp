// Standard input read without blocking, decoded into a queue of key records.
#include "winapi_linux/console/input_queue.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "winapi_linux/console/key_decoder.h"
#include "winapi_linux/console/output_lines.h"
#include "winapi_linux/console/raw_mode.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int input_fd = STDIN_FILENO;

// Records kept for the reader. Input that never ends and is never read
// fast enough (`yes | inkprobe`) must not grow the queue without end.
constexpr std::size_t k_queue_records = 4096;
// Once the queue is full, a record is still taken while none like it is
// waiting, up to this many more: a flood repeats a few keys, and a key that
// differs from it, whichever the reader waits for, is not lost in it.
constexpr std::size_t k_unlike_records = 64;

// What tells records apart for that rule.
using record_kind = std::tuple<WORD, BOOL, WORD, WORD, WCHAR, DWORD>;

record_kind kind_of(const INPUT_RECORD& record)
{
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    return {record.EventType, key.bKeyDown, key.wVirtualKeyCode, key.wVirtualScanCode, key.uChar.UnicodeChar,
            key.dwControlKeyState};
}

struct input_state {
    bool started = false;
    bool terminal = false;
    bool ended = false;
    winapi_linux::console::key_decoder decoder;
    std::deque<INPUT_RECORD> queue;
    std::map<record_kind, std::size_t> waiting;  // the queue's records by kind
    steady::time_point last_byte{};

    void push(const INPUT_RECORD& record)
    {
        queue.push_back(record);
        ++waiting[kind_of(record)];
    }
    INPUT_RECORD pop()
    {
        const INPUT_RECORD record = queue.front();
        queue.pop_front();
        const auto found = waiting.find(kind_of(record));
        if (--found->second == 0)
            waiting.erase(found);
        return record;
    }
    void clear()
    {
        queue.clear();
        waiting.clear();
    }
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
        winapi_linux::console::enter_raw_mode(input_fd);
}

// Once the queue is full, only a record unlike all that wait is taken.
void append(input_state& input, const std::vector<INPUT_RECORD>& records)
{
    for (const INPUT_RECORD& record : records) {
        const std::size_t queued = input.queue.size();
        if (queued < k_queue_records ||
            (queued < k_queue_records + k_unlike_records && input.waiting.count(kind_of(record)) == 0))
            input.push(record);
    }
}

// The input is over: what is held is decided, and one Cancel key-down (the
// key of Ctrl+Break) tells the reader, since a console has no record for
// the end of its input: a reader waiting for keys does not sleep for good.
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
    input.push(cancel);  // always: it tells that nothing more comes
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
        const int suspend = input.terminal ? winapi_linux::console::suspend_key() : -1;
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
    return input.last_byte + std::chrono::milliseconds(winapi_linux::console::escape_timeout_ms);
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

namespace winapi_linux::console {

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
        buffer[taken++] = g_input.pop();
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
    g_input.clear();
    g_input.decoder.reset();
    return true;
}

void console_input_write(const INPUT_RECORD* records, DWORD count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    start(g_input);
    for (DWORD i = 0; i < count; ++i)
        g_input.push(records[i]);
}

void console_input_close()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    restore_terminal_mode();
    g_input = input_state{};
}

}  // namespace winapi_linux::console
