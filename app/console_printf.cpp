#include "app/console_printf.h"

#include <atomic>
#include <cstdarg>

#ifdef _WIN32
#include "app/console_lines.h"
#else
#include "winapi_linux/console/output_lines.h"
#endif

namespace {

std::atomic<bool> g_silenced{false};

}  // namespace

void SilenceConsoleTrace() { g_silenced.store(true, std::memory_order_relaxed); }

int ConsolePrintf(LPCWSTR format, ...)
{
    if (g_silenced.load(std::memory_order_relaxed))
        return 0;
    WCHAR buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    const int length = wvsprintfW(buffer, format, arguments);
    va_end(arguments);

#ifdef _WIN32
    // Windows' console writes each call's text at once, and another
    // thread's text can land inside a line; the line writer keeps lines
    // whole. Where no console is, the text is lost, as the console's
    // write would lose it.
    if (length <= 0 || !console_lines::output_is_console())
        return 0;
    console_lines::write_wide(buffer, static_cast<std::size_t>(length));
    return length;
#else
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), buffer, length > 0 ? static_cast<DWORD>(length) : 0, &written,
                  nullptr);
    return static_cast<int>(written);
#endif
}

int ConsoleWrite(const char* text, std::size_t length)
{
    if (g_silenced.load(std::memory_order_relaxed) || length == 0)
        return 0;
#ifdef _WIN32
    if (!console_lines::output_is_console())
        return 0;
    console_lines::write_utf8(text, length);
    return static_cast<int>(length);
#else
    return winapi_linux::console::write_console_utf8(GetStdHandle(STD_OUTPUT_HANDLE), text, length)
               ? static_cast<int>(length)
               : 0;
#endif
}
