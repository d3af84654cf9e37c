// Line-buffered console output: the held text per thread, the kept terminal
// verdicts, and the one lock that keeps lines whole.
#include "platform/console/output_lines.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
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
    char bytes[k_held_capacity];

    void flush()
    {
        write_all(fd, bytes, size);
        size = 0;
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

namespace platform::console {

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

void write_lines(int fd, const char* bytes, std::size_t size)
{
    if (t_held_gone) {
        write_all(fd, bytes, size);
        return;
    }
    held_text& held = t_held;
    if (held.size > 0 && (held.fd != fd || held.size + size > k_held_capacity))
        held.flush();
    if (size > k_held_capacity) {
        write_all(fd, bytes, size);
        return;
    }
    held.fd = fd;
    std::memcpy(held.bytes + held.size, bytes, size);
    const std::size_t start = held.size;
    held.size += size;
    // Only the new text can hold a line end: what was held had none.
    const void* last = ::memrchr(held.bytes + start, '\n', size);
    if (last == nullptr)
        return;
    const auto lines = static_cast<std::size_t>(static_cast<const char*>(last) - held.bytes) + 1;
    write_all(fd, held.bytes, lines);
    held.size -= lines;
    std::memmove(held.bytes, held.bytes + lines, held.size);
}

void flush_thread_output()
{
    if (!t_held_gone)
        t_held.flush();
}

}  // namespace platform::console
