#pragma once
// Event: a flag that threads wait for, over an operating-system event.
//
// An auto-reset event releases exactly one wait per Set and is then clear
// again; a manual-reset event releases every wait until Reset. A Set with no
// waiter stays until a wait takes it. When the system could not create the
// event, Wait returns false at once and Set and Reset do nothing.
#include <cstdint>

struct OsEventState;

class Event {
public:
    explicit Event(bool autoReset);                  // not signalled
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // True when signalled within the time (milliseconds; -1 waits forever, 0
    // only tests); a time-out gives false. Inside the profiler scope "Event::Wait".
    bool Wait(int32_t milliseconds);
    void Set();
    void Reset();
    bool IsValid() const { return handle_ != nullptr; }

private:
    OsEventState* handle_;
};
