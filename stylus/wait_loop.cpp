#include "stylus/wait_loop.h"

#include <iostream>

#include "stylus/session_end.h"

namespace {

bool IsQuitKey(const INPUT_RECORD& record)
{
    if (record.EventType != KEY_EVENT)
        return false;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_ESCAPE:
    case VK_CANCEL:
    case VK_CLEAR:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

// Reads one record after the console input woke the wait.
bool EndsTheWait(HANDLE console_input)
{
    INPUT_RECORD record;
    DWORD read = 0;
    if (ReadConsoleInputW(console_input, &record, 1, &read))
        return read == 1 && IsQuitKey(record);
#ifdef _WIN32
    // Standard input redirected from a file, NUL or a pipe is always
    // signalled and never reads as a console: that ends the wait as the end
    // of input does, instead of waking it for ever. (The Linux console reads
    // any standard input and ends it with a Cancel key, so there a failed
    // read never means this.)
    DWORD mode = 0;
    return !GetConsoleMode(console_input, &mode);
#else
    return false;
#endif
}

}  // namespace

void WaitForQuitKey()
{
    std::cout << std::endl;
    std::cout << "ENSURE THIS WINDOW HAS FOCUS, THEN PRESS ESC/CLEAR/DELETE TO QUIT" << std::endl;
    std::cout << std::endl;

    // The console input, and the event that ends the session from
    // elsewhere (the timer, Ctrl+C, the console's closing) when there is one.
    HANDLE handles[2] = {GetStdHandle(STD_INPUT_HANDLE), SessionEndEvent()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    // Keys typed during the listing and set-up do not count.
    FlushConsoleInputBuffer(handles[0]);

    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_ALLINPUT | QS_ALLPOSTMESSAGE,
                                                        MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
        if ((woken == WAIT_OBJECT_0 && EndsTheWait(handles[0])) || (count == 2 && woken == WAIT_OBJECT_0 + 1)) {
            std::cout << "closing..." << std::endl;
            return;
        }
        if (woken == WAIT_OBJECT_0 + count) {
            MSG message;
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
        std::cout << "WM_DESTROY" << std::endl;
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}
