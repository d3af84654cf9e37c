#include "app/session_input.h"

#include <iostream>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool InputIsNoTerminal()
{
#ifndef _WIN32
    return isatty(STDIN_FILENO) == 0;
#else
    return false;  // the Windows console says it its own way
#endif
}

}  // namespace

void PrepareSessionInput(const RunOptions& options)
{
#ifndef _WIN32
    if (options.seconds < 0.0 || !InputIsNoTerminal())
        return;
    // A pipe whose writing end stays open to the end of the process:
    // never readable, never at its end.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::cerr << "inkprobe: standard input is not a terminal, and its end will end the session before "
                     "--seconds: no pipe could be made to stand in for it"
                  << std::endl;
        return;
    }
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
#else
    (void)options;
#endif
}

void SaySessionInputEnded(const RunOptions& options)
{
    if (options.seconds < 0.0 && InputIsNoTerminal())
        std::cerr << "inkprobe: standard input is not a terminal: the session ended at its end; run it in a "
                     "terminal or give --seconds"
                  << std::endl;
}
