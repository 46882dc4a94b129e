/*
 * Forwards each call to an operating-system event, and skips it when the handle is null.
 */
#include "core/threads/Event.h"

#include "core/system/Profiler.h"
#include "core/os/OsEvent.h"

// Create takes the opposite sense, manual reset, hence the negation.
Event::Event(bool autoReset) : handle_(OsEvent::Create(!autoReset)) {}

Event::~Event()
{
    if (handle_)
        OsEvent::Destroy(handle_);
}

bool Event::Wait(int32_t milliseconds)
{
    ProfileScope scope("Event::Wait");
    return handle_ && OsEvent::Wait(handle_, milliseconds);
}

void Event::Set()
{
    if (handle_)
        OsEvent::Set(handle_);
}

void Event::Reset()
{
    if (handle_)
        OsEvent::Reset(handle_);
}
