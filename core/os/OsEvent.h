#pragma once
// Operating-system events: a signalled flag that threads wait for.
//
// A manual-reset event stays signalled until reset and releases every
// waiter; an auto-reset event releases exactly one wait per signal and is
// non-signalled again once that wait returns (a signal with no waiter stays
// until the next wait takes it).
#include <cstdint>

struct OsEventState;

namespace OsEvent {

OsEventState* Create(bool manualReset);                        // not signalled; null on failure
void Destroy(OsEventState* event);
// True when signalled within the time; a negative time waits forever, 0 only
// tests.
bool Wait(OsEventState* event, int32_t milliseconds);
void Set(OsEventState* event);
void Reset(OsEventState* event);

}  // namespace OsEvent
