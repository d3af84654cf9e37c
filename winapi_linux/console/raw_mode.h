// The terminal's raw input mode while the console input is in use, and
// putting the user's mode back on every way out.
#pragma once

namespace winapi_linux::console {

// Saves the mode of the terminal on `fd` and switches it to raw input: no
// echo, no line editing, no signal keys (Ctrl+C arrives as byte 3), reads
// that return at once. Output processing stays, so "\n" still starts a line.
// The first call also arranges the user's mode to come back at exit and on
// every signal that ends the process, and to hold while the process is
// stopped (SIGTSTP, SIGTTIN, SIGTTOU), raw again once it is continued. False
// when `fd` is no terminal or refuses the mode.
bool enter_raw_mode(int fd);

// Gives the calling thread a stack of its own for the handlers of faults
// (SIGSEGV, SIGBUS), so that the user's mode comes back even when the
// thread's stack is what failed. Each thread that does real work calls it
// once, at its start.
void keep_a_stack_for_faults();

// Puts the saved mode back; nothing when none is saved.
void restore_terminal_mode();

// The byte that suspends the process in the user's mode (Ctrl+Z, VSUSP),
// or -1 when that mode has none or no mode is saved. Raw mode turns the
// key into a byte; the console input stops the process for it.
int suspend_key();

}  // namespace winapi_linux::console
