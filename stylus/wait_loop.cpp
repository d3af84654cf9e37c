#include "stylus/wait_loop.h"

#include <iostream>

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

    HANDLE console_input = GetStdHandle(STD_INPUT_HANDLE);
    // Keys typed during the listing and set-up do not count.
    FlushConsoleInputBuffer(console_input);

    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &console_input, INFINITE, QS_ALLINPUT | QS_ALLPOSTMESSAGE,
                                                        MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0) {
            if (EndsTheWait(console_input)) {
                std::cout << "closing..." << std::endl;
                return;
            }
        } else if (woken == WAIT_OBJECT_0 + 1) {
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
