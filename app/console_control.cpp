#include "app/console_control.h"

#ifdef _WIN32
#include <atomic>
#endif

void TypeKey(WORD virtual_key, WCHAR character)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &written);
}

#ifdef _WIN32

namespace {

std::atomic<bool> g_quitting{false};

// Runs on a thread Windows starts for the event. Returning from a close
// event ends the process, so that thread never returns: the run's end
// ends it.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (!g_quitting.exchange(true)) {
        for (;;) {
            // No character: a console that processes input would take
            // character 3 for Ctrl+C again, and drop the key.
            TypeKey(VK_CANCEL, 0);
            Sleep(200);
        }
    }
    while (event == CTRL_CLOSE_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void QuitOnConsoleControl() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

#else

void QuitOnConsoleControl() {}

#endif
