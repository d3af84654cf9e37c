// The console's control events as the session's end. Windows turns Ctrl+C
// and Ctrl+Break into control events before they reach the console input,
// and with no handler the process dies there: no "closing...", no
// teardown, no summary. On Linux the console reads Ctrl+C as a key already.
#pragma once

#include "win32/system.h"

// Makes the session's end event (session_end.h); from here on (Windows)
// Ctrl+C, Ctrl+Break and closing the console set it, which ends the wait
// when it runs or as soon as it starts. Closing is held back for the
// teardown, until the run ends or Windows ends it (a few seconds).
void QuitOnConsoleControl();

// Windows: when inkprobe is the only process in its console (started from
// Explorer), the console closes as it exits, before anyone has read it;
// this asks for a key first, on standard error. Nothing otherwise, nor when
// standard input or standard error is no console. Nothing on Linux.
void HoldOwnConsole();
