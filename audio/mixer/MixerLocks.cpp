/*
 * Wraps the mixer's locks so that a per-thread count of held queue locks exposes a mix lock taken
 * in the wrong order.
 */
#include "audio/mixer/MixerLocks.h"

#include "core/system/Log.h"
#include "core/threads/Atomic.h"

namespace {

thread_local int32_t tMixQueueLocksHeld = 0;
volatile int32_t gMixLockOrderFaults = 0;

}  // namespace

void LockMixQueue(SpinLock& queueLock)
{
    queueLock.Lock();
    ++tMixQueueLocksHeld;
}

void UnlockMixQueue(SpinLock& queueLock)
{
    --tMixQueueLocksHeld;
    queueLock.Unlock();
}

void LockMixBlock(SpinLock& mixLock)
{
    // Checked before the wait, so the fault is logged even if the wait then never ends.
    if (tMixQueueLocksHeld > 0) {
        AtomicIncrement(&gMixLockOrderFaults);
        LogLine::Print("error: mixer lock taken while holding a mixer queue lock");
    }
    mixLock.Lock();
}

int32_t MixLockOrderFaults()
{
    return AtomicLoad(&gMixLockOrderFaults);
}
