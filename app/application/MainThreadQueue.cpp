#include "app/application/MainThreadQueue.h"

#include "core/threads/Atomic.h"

namespace {
// Holds the queue lock for one scope. Its sections are a few stores long, so
// a thread that finds it held nearly always gets it within a few tries;
// sleeping in the kernel, and the wake-up the holder then owes, costs far
// more than those tries.
class QueueLockScope {
public:
    explicit QueueLockScope(Mutex& lock) : lock_(lock)
    {
        for (int32_t i = 0; i < kTries; ++i) {
            if (lock_.TryLock())
                return;
            SpinPause();
        }
        lock_.Lock();
    }
    ~QueueLockScope() { lock_.Unlock(); }
    QueueLockScope(const QueueLockScope&) = delete;
    QueueLockScope& operator=(const QueueLockScope&) = delete;

private:
    static constexpr int32_t kTries = 16;

    Mutex& lock_;
};
}  // namespace

bool MainThreadQueue::Post(const DeferredCall& call)
{
    QueueLockScope hold(lock_);
    if (!posting_.Emplace(call))
        return false;
    // Only the first call of a batch is announced: later ones leave the flag's
    // cache line to the draining thread.
    if (posting_.Count() == 1)
        posted_.store(true, std::memory_order_relaxed);
    return true;
}

void MainThreadQueue::Drain()
{
    // Nothing to exchange. The flag changes only under the lock, so a post
    // that happened before this drain is seen here; one racing with it runs
    // at the next drain. The running ring, the main thread's alone, still
    // holds calls when a running call drains.
    if (!posted_.load(std::memory_order_relaxed) && running_.IsEmpty())
        return;
    {
        QueueLockScope hold(lock_);
        // A drain started by a running call exchanges again: the partly run
        // ring becomes the posting ring and the next drain runs everything in
        // order. Calls posted since must queue behind its rest, not overtake
        // it; should the ring fail to grow for them, the drain below this one
        // just goes on with the rest.
        if (!running_.IsEmpty()) {
            while (!posting_.IsEmpty() && running_.Push(posting_.At(0)))
                posting_.Pop();
            if (!posting_.IsEmpty())
                return;
        }
        posting_.Swap(running_);
        posted_.store(!posting_.IsEmpty(), std::memory_order_relaxed);
    }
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
    posted_.store(false, std::memory_order_relaxed);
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
