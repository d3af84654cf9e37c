// WriteConsoleW: wide text to the terminal behind a standard output handle.
#include <string>

#include "platform/console/output_lines.h"
#include "platform/console/std_handles.h"
#include "platform/console/utf8.h"

namespace {

// Text up to this many characters is encoded on the stack; ConsolePrintf's
// texts always fit.
constexpr DWORD k_stack_characters = 4096;

}  // namespace

BOOL WriteConsoleW(HANDLE console, const void* text, DWORD length, DWORD* written, LPVOID)
{
    if (written != nullptr)
        *written = 0;
    const platform::console::std_handle* handle = platform::console::handle_of(console);
    // The input handle is not a place to write, and a file or pipe is no console.
    if (handle == nullptr || handle->fd == 0 || !platform::console::output_is_terminal(handle->fd))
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

    // Complete lines reach the terminal now, each in one write(2); the
    // rest waits for its line end (see output_lines.h).
    platform::console::write_lines(handle->fd, bytes, size);
    if (written != nullptr)
        *written = length;
    return TRUE;
}
