// WriteConsoleInputW: records put into the console input queue, for a
// program that types into its own console (the timed end of a session).
#include "platform/console/input_queue.h"
#include "platform/window/message_queue.h"

BOOL WriteConsoleInputW(HANDLE console, const INPUT_RECORD* buffer, DWORD length, DWORD* written)
{
    if (written != nullptr)
        *written = 0;
    if (console != GetStdHandle(STD_INPUT_HANDLE) || buffer == nullptr || written == nullptr)
        return FALSE;
    platform::console::console_input_write(buffer, length);
    *written = length;
    // The message wait sleeps on the terminal, not on the queue: its
    // doorbell makes it look again.
    platform::window::wake_message_queue();
    return TRUE;
}
