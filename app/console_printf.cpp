#include "app/console_printf.h"

#include <atomic>
#include <cstdarg>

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

    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), buffer, length > 0 ? static_cast<DWORD>(length) : 0, &written,
                  nullptr);
    return static_cast<int>(written);
}
