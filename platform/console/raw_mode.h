// The terminal's raw input mode while the console input is in use, and
// putting the user's mode back on every way out.
#pragma once

namespace platform::console {

// Saves the mode of the terminal on `fd` and switches it to raw input: no
// echo, no line editing, no signal keys (Ctrl+C arrives as byte 3), reads
// that return at once. Output processing stays, so "\n" still starts a line.
// The first call also arranges the restore at exit and on SIGTERM, SIGHUP,
// SIGQUIT and SIGINT. False when `fd` is no terminal or refuses the mode.
bool enter_raw_mode(int fd);

// Puts the saved mode back; nothing when none is saved.
void restore_terminal_mode();

}  // namespace platform::console
