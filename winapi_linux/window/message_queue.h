// The message queue. There is one, the main thread's: windows are made and
// their messages handled there. Posting is thread-safe, and every post
// rings a doorbell (an eventfd) that the message wait sleeps on, so a post
// from any thread wakes it.
#pragma once

#include "winapi_linux/window.h"

namespace winapi_linux::window {

// The fd that becomes readable when something arrived. It is made as the
// program starts; a program that cannot make it ends there (exit status
// 1, one line on standard error).
int message_queue_fd();
// Empties the doorbell before the queue is looked at.
void clear_message_queue_wakeups();
void wake_message_queue();

void post_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// A window destroyed by another X client: it gets WM_DESTROY from the next
// PeekMessageW, as Windows hands sent messages over there.
void post_destroyed_from_outside(HWND window);
// Input that is not a queue entry (a repaint) has arrived.
void note_new_input(DWORD status_bits);
// The window is gone: its queued messages go with it.
void forget_messages_of(HWND window);

// QS_* bits of what the queue holds now, and of what has arrived since the
// queue was last looked at (PeekMessageW, or a wait that woke for it).
DWORD queue_status();
DWORD new_input();
void clear_new_input();

// Turns the X events that have arrived into messages and repaints.
void read_display_events();

}  // namespace winapi_linux::window
