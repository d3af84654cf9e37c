// The console as inkprobe uses it: standard handles, direct writes, input
// records and the formatter behind ConsolePrintf.
#pragma once

#include <cstdarg>

#include "winapi_linux/win_types.h"

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// The terminal on fd 0 (input) and fds 1 and 2 (output).
HANDLE GetStdHandle(DWORD which);

// Writes UTF-8 to the terminal, a line at a time: each thread's text goes
// out in one write(2) per complete line (see console/output_lines.h). Fails
// at once, keeping nothing, when the handle's fd is not a terminal.
BOOL WriteConsoleW(HANDLE console, const void* text, DWORD length, DWORD* written, LPVOID reserved);

// The formatter: %hs and %s (narrow and wide text), %c, %d, %u, %x, %X with
// the flags -, 0 and # and a field width; anything else is copied as it
// stands. `buffer` must hold 4096 characters: longer text is cut there, the
// terminating NUL included. Returns the length without the NUL.
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list arguments);

// ---- input ------------------------------------------------------------------

constexpr WORD KEY_EVENT = 0x0001;
constexpr WORD MOUSE_EVENT = 0x0002;
constexpr WORD WINDOW_BUFFER_SIZE_EVENT = 0x0004;
constexpr WORD MENU_EVENT = 0x0008;
constexpr WORD FOCUS_EVENT = 0x0010;

struct KEY_EVENT_RECORD {
    BOOL bKeyDown;
    WORD wRepeatCount;
    WORD wVirtualKeyCode;
    WORD wVirtualScanCode;
    union {
        WCHAR UnicodeChar;
        CHAR AsciiChar;
    } uChar;
    DWORD dwControlKeyState;
};

struct INPUT_RECORD {
    WORD EventType;
    union {
        KEY_EVENT_RECORD KeyEvent;
    } Event;
};

constexpr WORD VK_CANCEL = 0x03;
constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_TAB = 0x09;
constexpr WORD VK_CLEAR = 0x0C;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;
constexpr WORD VK_NEXT = 0x22;
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_INSERT = 0x2D;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_NUMPAD0 = 0x60;
constexpr WORD VK_MULTIPLY = 0x6A;
constexpr WORD VK_ADD = 0x6B;
constexpr WORD VK_SEPARATOR = 0x6C;
constexpr WORD VK_SUBTRACT = 0x6D;
constexpr WORD VK_DECIMAL = 0x6E;
constexpr WORD VK_DIVIDE = 0x6F;
constexpr WORD VK_F1 = 0x70;  // VK_F2 to VK_F12 follow in order
constexpr WORD VK_F12 = 0x7B;
constexpr WORD VK_OEM_1 = 0xBA;  // ;:
constexpr WORD VK_OEM_PLUS = 0xBB;
constexpr WORD VK_OEM_COMMA = 0xBC;
constexpr WORD VK_OEM_MINUS = 0xBD;
constexpr WORD VK_OEM_PERIOD = 0xBE;
constexpr WORD VK_OEM_2 = 0xBF;  // /?
constexpr WORD VK_OEM_3 = 0xC0;  // `~
constexpr WORD VK_OEM_4 = 0xDB;  // [{
constexpr WORD VK_OEM_5 = 0xDC;  // \|
constexpr WORD VK_OEM_6 = 0xDD;  // ]}
constexpr WORD VK_OEM_7 = 0xDE;  // '"

constexpr DWORD RIGHT_ALT_PRESSED = 0x0001;
constexpr DWORD LEFT_ALT_PRESSED = 0x0002;
constexpr DWORD RIGHT_CTRL_PRESSED = 0x0004;
constexpr DWORD LEFT_CTRL_PRESSED = 0x0008;
constexpr DWORD SHIFT_PRESSED = 0x0010;

// Reads up to `length` records, blocking until at least one is there. Fails
// for any handle but the input handle, and once a non-terminal input has
// ended and its last record has been read.
BOOL ReadConsoleInputW(HANDLE console, INPUT_RECORD* buffer, DWORD length, DWORD* read);
// Discards queued terminal input; does nothing (and fails) for a non-terminal.
BOOL FlushConsoleInputBuffer(HANDLE console);
// Puts records at the end of the input queue, as if typed, and wakes a
// wait on the console input. Fails for any handle but the input handle.
BOOL WriteConsoleInputW(HANDLE console, const INPUT_RECORD* buffer, DWORD length, DWORD* written);
