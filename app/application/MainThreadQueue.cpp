#include "app/application/MainThreadQueue.h"

bool MainThreadQueue::Post(const DeferredCall& call)
{
    MutexLock hold(lock_);
    return posting_.Push(call);
}

void MainThreadQueue::Drain()
{
    {
        MutexLock hold(lock_);
        posting_.Swap(running_);
    }
    // A drain started by a running call exchanges again: the partly run ring
    // becomes the posting ring, new calls queue behind its rest, and the next
    // drain still runs everything in order.
    while (!running_.IsEmpty()) {
        DeferredCall call = running_.Pop();
        call.Invoke();
    }
}

void MainThreadQueue::Clear()
{
    MutexLock hold(lock_);
    posting_.Free();
    running_.Free();
}

int32_t MainThreadQueue::PostingCount()
{
    MutexLock hold(lock_);
    return posting_.Count();
}

int32_t MainThreadQueue::PostingSlotCount()
{
    MutexLock hold(lock_);
    return posting_.RingSize();
}
