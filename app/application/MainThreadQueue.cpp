#include "app/application/MainThreadQueue.h"

bool MainThreadQueue::Post(const DeferredCall& call)
{
    MutexLock hold(lock_);
    const bool queued = posting_.Push(call);
    postingCount_.store(posting_.Count(), std::memory_order_relaxed);
    return queued;
}

void MainThreadQueue::Drain()
{
    // Both rings empty: the exchange would run nothing. A call posted just
    // now runs at the next drain, as if it had come after this one.
    if (running_.IsEmpty() && postingCount_.load(std::memory_order_relaxed) == 0)
        return;
    {
        MutexLock hold(lock_);
        posting_.Swap(running_);
        postingCount_.store(posting_.Count(), std::memory_order_relaxed);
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
    postingCount_.store(0, std::memory_order_relaxed);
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
