// The session's end, asked for from anywhere: the --seconds timer, Ctrl+C
// and the console's closing. The wait for the quit keys waits on this
// event beside the console input and the window's messages, so nothing is
// typed into the console to end it.
#pragma once

#include "win32/system.h"

// The manual-reset event; made at the first call (QuitOnConsoleControl
// makes it at the start), never closed. Null when it cannot be made.
HANDLE SessionEndEvent();

// Sets the event: a wait running now ends, one that starts later ends at
// once. Safe on any thread.
void EndSession();

// Forgets an earlier EndSession, for a later wait of the same kind (the
// key that closes a console of its own).
void KeepSessionGoing();
