// Line-buffered console output: the held text per thread, the kept terminal
// verdicts, and the one lock that keeps lines whole.
#include "winapi_linux/console/output_lines.h"
#include "winapi_linux/console/utf8.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// Room for several packet lines; a longer text is written as it stands.
constexpr std::size_t k_held_capacity = 8192;

constexpr int k_unknown = -1;
std::atomic<int> g_terminal[3] = {k_unknown, k_unknown, k_unknown};

// Held while a thread's text is written, so that another thread's write,
// even a continued partial one, never falls inside it.
std::mutex g_write_lock;

void write_all(int fd, const char* bytes, std::size_t length)
{
    if (length == 0)
        return;
    std::lock_guard<std::mutex> lock(g_write_lock);
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;  // a vanished terminal: the text is lost
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

struct held_text {
    int fd = -1;
    std::size_t size = 0;
    std::size_t lines = 0;  // how much of it is complete lines (only in a batch)
    bool batch = false;
    char bytes[k_held_capacity];

    void flush()
    {
        write_all(fd, bytes, size);
        size = 0;
        lines = 0;
    }

    // Writes the complete lines and keeps the line begun after them.
    void write_lines()
    {
        write_all(fd, bytes, lines);
        size -= lines;
        std::memmove(bytes, bytes + lines, size);
        lines = 0;
    }

    ~held_text();
};

thread_local held_text t_held;
// Never destroyed, so it can be asked after t_held is gone: text written by
// later thread-exit or exit handlers goes straight out.
thread_local bool t_held_gone = false;

held_text::~held_text()
{
    flush();
    t_held_gone = true;
}

}  // namespace

namespace winapi_linux::console {

bool output_is_terminal(int fd)
{
    if (fd < 0 || fd > 2)
        return ::isatty(fd) != 0;
    int verdict = g_terminal[fd].load(std::memory_order_relaxed);
    if (verdict == k_unknown) {
        verdict = ::isatty(fd) != 0 ? 1 : 0;
        g_terminal[fd].store(verdict, std::memory_order_relaxed);
    }
    return verdict == 1;
}

void std_handles_changed()
{
    flush_thread_output();
    for (std::atomic<int>& verdict : g_terminal)
        verdict.store(k_unknown, std::memory_order_relaxed);
}

void write_lines(int fd, const wchar_t* text, std::size_t length)
{
    // Text that may not fit the held buffer goes out whole, as it stands,
    // after what was held: rare, and never split by another thread's line.
    if (t_held_gone || length > k_held_capacity / utf8_max_bytes) {
        flush_thread_output();
        std::string bytes(length * utf8_max_bytes, '\0');
        std::size_t size = 0;
        for (std::size_t i = 0; i < length; ++i)
            size += encode_utf8(text[i], bytes.data() + size);
        write_all(fd, bytes.data(), size);
        return;
    }
    held_text& held = t_held;
    if (held.size > 0 && held.fd != fd)
        held.flush();
    if (held.size + length * utf8_max_bytes > k_held_capacity) {
        held.write_lines();
        if (held.size + length * utf8_max_bytes > k_held_capacity)
            held.flush();  // a line longer than the buffer goes out as it stands
    }
    held.fd = fd;
    // Encoded straight into the held text; only the new text can hold a
    // line end, as what was held had none. Locals, not the held fields: a
    // byte stored through a char pointer could alias them.
    char* const start = held.bytes;
    char* out = start + held.size;
    char* line_end = nullptr;
    for (std::size_t i = 0; i < length; ++i) {
        const wchar_t c = text[i];
        if (static_cast<std::uint32_t>(c) < 0x80) {
            *out++ = static_cast<char>(c);
            if (c == L'\n')
                line_end = out;
        } else {
            out += encode_utf8(c, out);
        }
    }
    held.size = static_cast<std::size_t>(out - start);
    if (line_end == nullptr)
        return;
    held.lines = static_cast<std::size_t>(line_end - start);
    if (!held.batch)
        held.write_lines();
}

void write_lines(int fd, const char* text, std::size_t length)
{
    if (t_held_gone || length > k_held_capacity) {
        flush_thread_output();
        write_all(fd, text, length);
        return;
    }
    held_text& held = t_held;
    if (held.size > 0 && held.fd != fd)
        held.flush();
    if (held.size + length > k_held_capacity) {
        held.write_lines();
        if (held.size + length > k_held_capacity)
            held.flush();
    }
    held.fd = fd;
    std::memcpy(held.bytes + held.size, text, length);
    const void* const last = ::memrchr(text, '\n', length);
    held.size += length;
    if (last == nullptr)
        return;
    held.lines = held.size - length + static_cast<std::size_t>(static_cast<const char*>(last) - text) + 1;
    if (!held.batch)
        held.write_lines();
}

void flush_thread_output()
{
    if (!t_held_gone)
        t_held.flush();
}

void begin_line_batch()
{
    if (!t_held_gone)
        t_held.batch = true;
}

void end_line_batch()
{
    if (t_held_gone)
        return;
    held_text& held = t_held;
    held.batch = false;
    held.write_lines();
}

}  // namespace winapi_linux::console
