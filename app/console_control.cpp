#include "app/console_control.h"

#include "stylus/session_end.h"

#ifdef _WIN32

namespace {

// Runs on a thread Windows starts for the event. Returning from a close
// event ends the process, so that thread waits instead: the run's end
// ends it (or Windows does, a few seconds on).
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    EndSession();
    while (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void QuitOnConsoleControl()
{
    SessionEndEvent();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

#else

void QuitOnConsoleControl() { SessionEndEvent(); }

#endif
