// WriteConsoleW: wide text to the terminal behind a standard output handle.
#include <cerrno>
#include <string>
#include <unistd.h>

#include "platform/console/std_handles.h"
#include "platform/console/utf8.h"

namespace {

// Text up to this many characters is encoded on the stack; ConsolePrintf's
// texts always fit.
constexpr DWORD k_stack_characters = 4096;

bool write_all(int fd, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

BOOL WriteConsoleW(HANDLE console, const void* text, DWORD length, DWORD* written, LPVOID)
{
    if (written != nullptr)
        *written = 0;
    const platform::console::std_handle* handle = platform::console::handle_of(console);
    // The input handle is not a place to write, and a file or pipe is no console.
    if (handle == nullptr || handle->fd == 0 || !::isatty(handle->fd))
        return FALSE;
    if (length == 0)
        return TRUE;
    if (text == nullptr)
        return FALSE;

    const auto* wide = static_cast<const wchar_t*>(text);
    char stack_bytes[k_stack_characters * platform::console::utf8_max_bytes];
    std::string heap_bytes;
    char* bytes = stack_bytes;
    if (length > k_stack_characters) {
        heap_bytes.resize(std::size_t{length} * platform::console::utf8_max_bytes);
        bytes = heap_bytes.data();
    }
    std::size_t size = 0;
    for (DWORD i = 0; i < length; ++i)
        size += platform::console::encode_utf8(wide[i], bytes + size);

    // One write(2) puts the whole text on the terminal; only an interrupted
    // or partial write is continued.
    if (!write_all(handle->fd, bytes, size))
        return FALSE;
    if (written != nullptr)
        *written = length;
    return TRUE;
}
