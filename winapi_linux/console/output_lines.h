// Console text on its way to the terminal. Each writing thread's text is
// held until it ends a line, and a thread's complete lines go out in one
// write(2) under a process-wide lock: a line costs one system call, and no
// other thread's text lands inside it. Per thread, the bytes and their order
// are those of the calls.
#pragma once

#include <cstddef>

namespace winapi_linux::console {

// Whether output fd 1 or 2 is a terminal. Asked of the kernel once and kept
// (the question costs a system call, and under umockdev several); after
// putting another file on a standard fd, std_handles_changed() says so.
bool output_is_terminal(int fd);

// Fds 0 to 2 may now name other files: the calling thread's held text goes
// out first, to where it was meant to go, and each fd is asked about again
// at its next use.
void std_handles_changed();

// Adds the UTF-8 form of `length` wide characters for `fd` to the calling
// thread's held text and writes every complete line of it at once. Held
// text for another fd goes out first; text that would overfill the bounded
// buffer goes out as it stands.
void write_lines(int fd, const wchar_t* text, std::size_t length);

// The same for `length` bytes already UTF-8.
void write_lines(int fd, const char* text, std::size_t length);

// WriteConsoleW's checks and write for UTF-8 text: false, with nothing
// written, when `console` is no terminal behind a standard output handle.
bool write_console_utf8(void* console, const char* text, std::size_t length);

// Writes the calling thread's held text now, line end or not. Called before
// the thread blocks for input and when it ends, so that no text waits on it.
void flush_thread_output();

// Between these the calling thread's complete lines wait as well, and go out
// together in one write at the end: a thread with many lines ready (frames
// that piled up) pays for one write, not one per line. A full buffer or a
// flush point writes them sooner, never cutting a line.
void begin_line_batch();
void end_line_batch();

}  // namespace winapi_linux::console
