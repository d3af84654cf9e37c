// The console input queue: key records decoded from standard input (fd 0),
// waiting to be read. Its first use switches a terminal to raw input mode
// until exit.
//
// For the message wait, which sleeps in poll(2) on the console input
// together with its other sources. One round of such a wait:
//
//     if (console_input_ready())              -> the console handle is signalled
//     fd = console_input_fd();                -> poll it for POLLIN unless -1
//     timeout = console_input_timeout_ms();   -> sleep no longer than this (-1: no limit)
//     poll(...), then start the next round
//
// A lone ESC is only known to be the Escape key once no further byte has
// followed it for escape_timeout_ms; until then it is held and the fd is
// quiet. The time-out makes the wait wake up to decide it, so a pending
// Escape is never left behind while the wait sleeps.
#pragma once

#include "winapi_linux/console.h"

namespace winapi_linux::console {

// How long a held ESC waits for the rest of a sequence. Terminals send a
// key's sequence in one write, so its bytes arrive together; 50 ms is far
// below human typing speed and far above a local or ssh split.
constexpr int escape_timeout_ms = 50;

// The fd to poll for console input, or -1 once the input has ended (the end
// of a redirected input, a vanished terminal): it never becomes ready again.
// Records may still be queued then; console_input_ready() tells.
int console_input_fd();

// True when key records are queued, so the console handle is signalled and
// the wait must not sleep. Never blocks: it first reads and decodes whatever
// bytes are there, and decides a held ESC whose time is up.
bool console_input_ready();

// The longest the wait may sleep before asking console_input_ready() again:
// -1 (no limit) unless bytes of an unfinished key are held, then the
// milliseconds until they are decided (0 when due).
int console_input_timeout_ms();

// Takes up to `length` records (at least 1), blocking until one is there.
// False, with *read 0, once the input has ended and its records are gone.
bool console_input_read(INPUT_RECORD* buffer, DWORD length, DWORD* read);

// On a terminal: discards the bytes the terminal holds and the records and
// bytes held here. For any other input: nothing, and false.
bool console_input_flush();

// Appends records to the queue as if they had been read.
void console_input_write(const INPUT_RECORD* records, DWORD count);

// Puts the terminal's mode back and forgets all input state; the next use
// starts afresh.
void console_input_close();

}  // namespace winapi_linux::console
