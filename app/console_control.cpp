#include "app/console_control.h"

#include "stylus/session_end.h"

#ifdef _WIN32

#include <iostream>

namespace {

// A key that is pressed alone on purpose: not a modifier or a lock.
bool IsAKeyPress(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return false;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return false;
    default:
        return true;
    }
}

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

void HoldOwnConsole()
{
    DWORD processes[2];
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleProcessList(processes, 2) != 1 || !GetConsoleMode(input, &mode) ||
        !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode))
        return;
    // Keys typed during the run do not close it unread; Ctrl+C and the
    // close button still do.
    FlushConsoleInputBuffer(input);
    KeepSessionGoing();
    std::cerr << "press any key to close this window" << std::endl;
    HANDLE handles[2] = {input, SessionEndEvent()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0)
            return;
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(input, &record, 1, &read) || (read == 1 && IsAKeyPress(record)))
            return;
    }
}

#else

void QuitOnConsoleControl() { SessionEndEvent(); }

void HoldOwnConsole() {}

#endif
