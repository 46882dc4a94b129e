/*
 * Counts the module's users atomically, so that Init and Shutdown log only on the first use and
 * the last release, whichever thread calls.
 */
#include "app/net/Net.h"

#include "core/system/Log.h"
#include "core/threads/Atomic.h"

namespace {

volatile int32_t netUserCount = 0;

}  // namespace

namespace Net {

void Init()
{
    if (AtomicIncrement(&netUserCount) == 1)
        LogLine::Print("Net initialized");
}

void Shutdown()
{
    if (AtomicDecrementIfPositive(&netUserCount) == 0)
        LogLine::Print("shutting down Net");
}

int32_t UserCount()
{
    return AtomicLoad(&netUserCount);
}

}  // namespace Net
