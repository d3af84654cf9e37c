// Events: objects a thread sets and another thread's wait wakes for.
#pragma once

#include "winapi_linux/win_types.h"

// A manual-reset event (set until reset); `manual_reset` FALSE, a name or
// security attributes other than null are not supported and give null.
HANDLE CreateEventW(void* security, BOOL manual_reset, BOOL initially_set, LPCWSTR name);
// Safe on any thread.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE handle);

namespace winapi_linux::sync {

// Whether `handle` is an event.
bool is_event(HANDLE handle);
// Whether `handle` is an event that is set now. A set rings the message
// queue's doorbell (window/message_queue.h), which a wait empties before
// it looks.
bool event_is_set(HANDLE handle);

}  // namespace winapi_linux::sync
