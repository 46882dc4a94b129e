#include "tools/converter/DeferredCallQueue.h"

bool DeferredCallQueue::Push(DeferredCall call)
{
    SpinLockScope hold(lock_);
    return posting_.Emplace(std::move(call));   // the slot takes the holder over
}

void DeferredCallQueue::Drain()
{
    {
        SpinLockScope hold(lock_);
        posting_.Swap(running_);
    }
    // running_ is read afresh each round: a nested drain exchanges it for the
    // ring that received the calls posted meanwhile, which it leaves empty.
    while (!running_.IsEmpty()) {
        DeferredCall call = running_.Pop();   // the slot lets go of the captured values now
        call.Invoke();
    }
}

void DeferredCallQueue::Clear()
{
    SpinLockScope hold(lock_);
    posting_.Free();
    running_.Free();
}

int32_t DeferredCallQueue::PostingCount()
{
    SpinLockScope hold(lock_);
    return posting_.Count();
}

int32_t DeferredCallQueue::PostingSlotCount()
{
    SpinLockScope hold(lock_);
    return posting_.RingSize();
}

DeferredCallQueue& TheDeferredCallQueue()
{
    // Its destructor runs after the program returns, when shut-down has
    // already emptied and freed both rings.
    static DeferredCallQueue queue;
    return queue;
}
