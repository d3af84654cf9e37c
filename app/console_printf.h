// Trace text for the console, from any thread; each thread's lines reach it
// whole (on Windows through console_lines.h, on Linux through the
// platform's console). Lost, without a report, when standard output is not
// a console.
#pragma once

#include <cstddef>

#include "win32/system.h"

// Formats like wvsprintfW (%hs, %d, %5d, %08x are what the program uses)
// into a buffer of 4096 characters, cutting longer text (Windows' own
// wvsprintfW stops at 1024 with the null), and returns the character count
// the console reports as written.
int ConsolePrintf(LPCWSTR format, ...);

// `length` bytes of UTF-8 text as they stand, where ConsolePrintf writes
// its formatted text: for callers that build long text themselves. Returns
// the bytes taken (0 when silenced or not a console).
int ConsoleWrite(const char* text, std::size_t length);

// From here on ConsolePrintf writes nothing (its text would land among
// JSON Lines on standard output).
void SilenceConsoleTrace();
