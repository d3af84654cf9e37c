// WriteConsoleW: wide text to the terminal behind a standard output handle.
#include "winapi_linux/console/output_lines.h"
#include "winapi_linux/console/std_handles.h"

namespace {

// The terminal's fd behind a standard output handle, or -1.
int terminal_of(HANDLE console)
{
    const winapi_linux::console::std_handle* handle = winapi_linux::console::handle_of(console);
    // The input handle is not a place to write, and a file or pipe is no console.
    if (handle == nullptr || handle->fd == 0 || !winapi_linux::console::output_is_terminal(handle->fd))
        return -1;
    return handle->fd;
}

}  // namespace

BOOL WriteConsoleW(HANDLE console, const void* text, DWORD length, DWORD* written, LPVOID)
{
    if (written != nullptr)
        *written = 0;
    const int fd = terminal_of(console);
    if (fd < 0)
        return FALSE;
    if (length == 0)
        return TRUE;
    if (text == nullptr)
        return FALSE;

    // Complete lines reach the terminal now, each in one write(2); the
    // rest waits for its line end (see output_lines.h).
    winapi_linux::console::write_lines(fd, static_cast<const wchar_t*>(text), length);
    if (written != nullptr)
        *written = length;
    return TRUE;
}

bool winapi_linux::console::write_console_utf8(void* console, const char* text, std::size_t length)
{
    const int fd = terminal_of(console);
    if (fd < 0 || text == nullptr)
        return false;
    write_lines(fd, text, length);
    return true;
}
