// WriteConsoleInputW: records put into the console input queue, for a
// program that types into its own console (the timed end of a session).
#include "winapi_linux/console/input_queue.h"
#include "winapi_linux/window/message_queue.h"

BOOL WriteConsoleInputW(HANDLE console, const INPUT_RECORD* buffer, DWORD length, DWORD* written)
{
    if (written != nullptr)
        *written = 0;
    if (console != GetStdHandle(STD_INPUT_HANDLE) || buffer == nullptr || written == nullptr)
        return FALSE;
    winapi_linux::console::console_input_write(buffer, length);
    *written = length;
    // The message wait sleeps on the terminal, not on the queue: its
    // doorbell makes it look again.
    winapi_linux::window::wake_message_queue();
    return TRUE;
}
