// pty_stdout on Windows: while it lives, the standard output handle is a
// console screen buffer of its own, filled with a mark no program writes,
// so that the text read back keeps its trailing spaces and line ends.
#include "doubles/pty_stdout.h"

#include <windows.h>

#include "app/console_lines.h"
#include "unicode/utf8.h"

namespace {

// Wider than the longest text one ConsolePrintf can write (1023).
constexpr SHORT k_width = 1100;
constexpr SHORT k_height = 1000;
constexpr WCHAR k_unwritten = 0x0001;

// A process started without a full console (Wine's, with redirected
// standard handles) gets one of its own once.
HANDLE new_screen()
{
    auto create = [] {
        return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
    };
    HANDLE screen = create();
    if (screen == INVALID_HANDLE_VALUE) {
        FreeConsole();
        AllocConsole();
        screen = create();
    }
    SetConsoleScreenBufferSize(screen, COORD{k_width, k_height});
    return screen;
}

void blank(HANDLE screen)
{
    DWORD filled = 0;
    FillConsoleOutputCharacterW(screen, k_unwritten, static_cast<DWORD>(k_width) * k_height, COORD{0, 0}, &filled);
    SetConsoleCursorPosition(screen, COORD{0, 0});
}

}  // namespace

pty_stdout::pty_stdout(bool) : m_screen(new_screen()), m_saved_output(GetStdHandle(STD_OUTPUT_HANDLE))
{
    blank(m_screen);
    console_lines::flush_thread();
    SetStdHandle(STD_OUTPUT_HANDLE, m_screen);
}

pty_stdout::~pty_stdout()
{
    console_lines::flush_thread();
    SetStdHandle(STD_OUTPUT_HANDLE, m_saved_output);
    CloseHandle(m_screen);
}

// Every row above the cursor ended in a line break; the cursor's row is
// taken up to the cursor.
std::string pty_stdout::take()
{
    console_lines::flush_thread();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(m_screen, &info);
    std::string text;
    WCHAR row[k_width];
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(m_screen, row, k_width, COORD{0, y}, &read);
        const DWORD length = y < info.dwCursorPosition.Y ? read : static_cast<DWORD>(info.dwCursorPosition.X);
        for (DWORD x = 0; x < length && row[x] != k_unwritten; ++x) {
            if (IS_HIGH_SURROGATE(row[x]) && x + 1 < length && IS_LOW_SURROGATE(row[x + 1])) {
                unicode::append_utf8(text, 0x10000u + ((row[x] - 0xD800u) << 10) + (row[x + 1] - 0xDC00u));
                ++x;
            } else {
                unicode::append_utf8(text, row[x]);
            }
        }
        if (y < info.dwCursorPosition.Y)
            text += "\r\n";
    }
    blank(m_screen);
    return text;
}
