#include "app/console_lines.h"

#ifdef _WIN32

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "win32/system.h"

namespace {

// Room for several packet lines; a longer text is written as it stands.
constexpr std::size_t k_held_capacity = 8192;

// Held while text is written, so that no other thread's write, even a
// continued partial one, falls inside it.
SRWLOCK g_write_lock = SRWLOCK_INIT;

// Writes until all is written or a write fails; a failure leaves its
// errno (EPIPE for a reader that went away, which loses the text as on
// Linux) and false.
template <class Char, class Write>
bool write_all(const Char* rest, std::size_t size, Write write)
{
    auto left = static_cast<DWORD>(size);
    DWORD written = 0;
    while (left > 0 && write(rest, left, &written) && written > 0) {
        rest += written;
        left -= written;
    }
    if (left == 0)
        return true;
    const DWORD error = GetLastError();
    errno = error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA                ? EPIPE
            : error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC
                                                                           : EIO;
    return false;
}

// Writes `text` to standard output now: UTF-16 to a console, bytes to a
// file or a pipe, each line feed as CR LF. `after_cr` says whether the
// thread's last byte out was a CR (a CR LF split by a flush stays one).
bool write_out(const char* text, std::size_t size, bool& after_cr, std::string& lines, std::wstring& wide)
{
    if (size == 0)
        return true;
    lines.clear();
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n' && !after_cr)
            lines += '\r';
        lines += text[i];
        after_cr = text[i] == '\r';
    }
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(output, &mode) != 0;
    if (console) {
        const int length = static_cast<int>(lines.size());
        wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, lines.data(), length, nullptr, 0)));
        MultiByteToWideChar(CP_UTF8, 0, lines.data(), length, wide.data(), static_cast<int>(wide.size()));
    }
    AcquireSRWLockExclusive(&g_write_lock);
    const bool written =
        console ? write_all(wide.data(), wide.size(),
                            [output](const wchar_t* rest, DWORD left, DWORD* count) {
                                return WriteConsoleW(output, rest, left, count, nullptr);
                            })
                : write_all(lines.data(), lines.size(), [output](const char* rest, DWORD left, DWORD* count) {
                      return WriteFile(output, rest, left, count, nullptr);
                  });
    ReleaseSRWLockExclusive(&g_write_lock);
    return written;
}

struct held_text {
    std::size_t size = 0;
    bool after_cr = false;
    char bytes[k_held_capacity];
    std::string lines;
    std::wstring wide;

    bool write(const char* text, std::size_t length) { return write_out(text, length, after_cr, lines, wide); }
    bool flush()
    {
        const bool written = write(bytes, size);
        size = 0;
        return written;
    }
};

// At the thread's end its held text goes out. (A thread_local with a
// destructor is not used: mingw-w64 may free its storage before the
// destructor runs.)
void WINAPI release_held(void* held)
{
    static_cast<held_text*>(held)->flush();
    delete static_cast<held_text*>(held);
}

// The calling thread's held text; null when there can be none (no slot,
// no memory), and the text then goes out as it comes.
held_text* thread_held()
{
    static const DWORD slot = FlsAlloc(release_held);
    if (slot == FLS_OUT_OF_INDEXES)
        return nullptr;
    auto* held = static_cast<held_text*>(FlsGetValue(slot));
    if (held == nullptr) {
        held = new (std::nothrow) held_text;
        if (held != nullptr && !FlsSetValue(slot, held)) {
            delete held;
            held = nullptr;
        }
    }
    return held;
}

}  // namespace

namespace console_lines {

bool write_utf8(const char* text, std::size_t length)
{
    held_text* const thread = thread_held();
    if (thread == nullptr) {
        bool after_cr = false;
        std::string lines;
        std::wstring wide;
        return write_out(text, length, after_cr, lines, wide);
    }
    held_text& held = *thread;
    if (held.size + length > k_held_capacity) {
        const bool flushed = held.flush();
        if (length > k_held_capacity)
            return held.write(text, length) && flushed;
        if (!flushed)
            return false;
    }
    std::memcpy(held.bytes + held.size, text, length);
    // Only the new text can hold a line end: what was held had none.
    std::size_t line_end = 0;
    for (std::size_t i = length; i > 0; --i) {
        if (text[i - 1] == '\n') {
            line_end = held.size + i;
            break;
        }
    }
    held.size += length;
    if (line_end == 0)
        return true;
    const bool written = held.write(held.bytes, line_end);
    held.size -= line_end;
    std::memmove(held.bytes, held.bytes + line_end, held.size);
    return written;
}

void write_wide(const wchar_t* text, std::size_t length)
{
    // In pieces that never part a surrogate pair; each fits the bytes.
    constexpr std::size_t k_piece = 256;
    char bytes[k_piece * 3];
    while (length > 0) {
        std::size_t count = length < k_piece ? length : k_piece;
        if (count < length && IS_HIGH_SURROGATE(text[count - 1]))
            --count;
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(count), bytes,
                                             static_cast<int>(sizeof bytes), nullptr, nullptr);
        write_utf8(bytes, static_cast<std::size_t>(size > 0 ? size : 0));
        text += count;
        length -= count;
    }
}

bool flush_thread()
{
    held_text* const held = thread_held();
    return held == nullptr || held->flush();
}

bool output_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace console_lines

#endif
