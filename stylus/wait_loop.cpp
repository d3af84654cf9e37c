#include "stylus/wait_loop.h"

#include <iostream>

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
            INPUT_RECORD record;
            DWORD read = 0;
            if (ReadConsoleInputW(console_input, &record, 1, &read) && read == 1 && record.EventType == KEY_EVENT) {
                switch (record.Event.KeyEvent.wVirtualKeyCode) {
                case VK_ESCAPE:
                case VK_CANCEL:
                case VK_CLEAR:
                case VK_DELETE:
                    std::cout << "closing..." << std::endl;
                    return;
                default:
                    break;
                }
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
