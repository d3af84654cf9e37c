/*
 * Wraps one process-wide manual-reset event, created on first use, that EndSession sets and
 * KeepSessionGoing resets.
 */
#include "stylus/session_end.h"

HANDLE SessionEndEvent()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void EndSession()
{
    if (SessionEndEvent() != nullptr)
        SetEvent(SessionEndEvent());
}

void KeepSessionGoing()
{
    if (SessionEndEvent() != nullptr)
        ResetEvent(SessionEndEvent());
}
