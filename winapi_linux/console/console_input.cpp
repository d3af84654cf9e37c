// ReadConsoleInputW and FlushConsoleInputBuffer over the console input queue.
#include "winapi_linux/console/input_queue.h"

BOOL ReadConsoleInputW(HANDLE console, INPUT_RECORD* buffer, DWORD length, DWORD* read)
{
    if (read != nullptr)
        *read = 0;
    if (console != GetStdHandle(STD_INPUT_HANDLE) || buffer == nullptr || read == nullptr || length == 0)
        return FALSE;
    return winapi_linux::console::console_input_read(buffer, length, read) ? TRUE : FALSE;
}

BOOL FlushConsoleInputBuffer(HANDLE console)
{
    if (console != GetStdHandle(STD_INPUT_HANDLE))
        return FALSE;
    return winapi_linux::console::console_input_flush() ? TRUE : FALSE;
}
