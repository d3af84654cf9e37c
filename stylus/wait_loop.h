// The main thread's wait while the stylus runs: window messages and the
// console's quit keys.
#pragma once

#include "win32/system.h"

// Returns once Escape, Clear, Delete or Cancel (Ctrl+C on Linux) is read
// from the console, pressed or released, once standard input turns out to
// be no console (redirected on Windows), or once the session's end is
// asked for (session_end.h); handles one message per wake-up meanwhile.
void WaitForQuitKey();

// The trace window's procedure; the window keeps nothing of what is drawn.
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
