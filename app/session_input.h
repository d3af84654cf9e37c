// What the session's console input is when standard input is not a
// terminal: its end ends the session, as a Cancel key would.
#pragma once

#include "app/options.h"

// With --seconds the timer ends the session, not the end of a standard
// input that is no terminal: that input is then left unread for the
// session. Call before the session.
void PrepareSessionInput(const RunOptions& options);

// After the session: says once, on standard error, that a standard input
// that is no terminal ended it, and what to do instead.
void SaySessionInputEnded(const RunOptions& options);
