// The console's control events as a quit key. Windows turns Ctrl+C and
// Ctrl+Break into control events before they reach the console input, and
// with no handler the process dies there: no "closing...", no teardown, no
// summary. On Linux the console reads Ctrl+C as a key already.
#pragma once

#include "win32/system.h"

// Types one key into the console input (pressed), as if from the keyboard.
void TypeKey(WORD virtual_key, WCHAR character);

// From here on (Windows) Ctrl+C and Ctrl+Break type Cancel, the key that
// ends the wait, and again every 200 ms until the run ends, since the wait
// discards what was typed before it began; closing the console does the
// same and holds the close back for the teardown, until the run ends or
// Windows ends it (a few seconds). Nothing on Linux.
void QuitOnConsoleControl();
