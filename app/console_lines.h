// Windows: standard output's text on its way out. Each thread's text (the
// console trace's, std::cout's and std::wcout's, in the order of its calls)
// is held until it ends a line; the thread's complete lines then go out at
// once under one process-wide lock: one WriteConsoleW to a console, one
// write of UTF-8 to a file or a pipe. So no other thread's text lands
// inside a line. A line feed goes out as CR LF (the C runtime's text mode
// did the same). On Linux the platform's console does this for the trace,
// and the C library's line buffering for the streams.
#pragma once

#include <cstddef>

namespace console_lines {

// Adds UTF-8 text to the calling thread's held text and writes every
// complete line of it. Text that would overfill the held text goes out
// as it stands, after what was held. False when a write failed, with
// errno saying why (EPIPE: the reader went away).
bool write_utf8(const char* text, std::size_t length);

// The same for UTF-16 text; a lone surrogate becomes U+FFFD.
void write_wide(const wchar_t* text, std::size_t length);

// Writes the calling thread's held text now, line end or not (a stream's
// flush, text for standard error, another standard output handle).
bool flush_thread();

// Whether the standard output handle is a console now.
bool output_is_console();

}  // namespace console_lines
