/*
 * Turns the arguments into what the run needs: a clamped tablet index and, on Windows, UTF-8
 * copies of wide text.
 */
#include "app/command_line.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

LONG ParseTabletIndex(int argc, char** argv)
{
    LONG index = -1;
    if (argc == 2) {
        char* end = nullptr;
        const long value = std::strtol(argv[1], &end, 0);
        if (end == argv[1]) {
            index = -1;
        } else if (value > std::numeric_limits<LONG>::max()) {
            // Reached only where long is wider than LONG; with a 32-bit long, strtol has already
            // saturated.
            index = std::numeric_limits<LONG>::max();
        } else if (value < std::numeric_limits<LONG>::min()) {
            index = std::numeric_limits<LONG>::min();
        } else {
            index = static_cast<LONG>(value);
        }
    }
    return index;
}

#ifdef _WIN32
std::string Utf8FromWide(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating NUL, so 1 is empty text and 0 a failure.
    if (size <= 1)
        return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back();  // the terminating NUL
    return bytes;
}
#endif
