#pragma once
// The two spin locks of a SoftwareMixer and the order they are taken in.
//
// The mix lock is held by the mixing thread for a whole block and by every
// structural change; the queue lock only while commands are appended or the
// batches swapped. Order: mix lock first, never the reverse, so a thread
// that holds a queue lock must not wait for a mix lock (the mixing thread
// may hold it and want the queue lock for its swap). Each thread counts the
// queue locks it holds; a mix lock taken while that count is above 0 is a
// lock-order fault: counted (MixLockOrderFaults) and logged.
#include <cstdint>

#include "core/threads/Mutex.h"

void LockMixQueue(SpinLock& queueLock);
void UnlockMixQueue(SpinLock& queueLock);
void LockMixBlock(SpinLock& mixLock);            // checks the order first
int32_t MixLockOrderFaults();                    // since the process started

class MixBlockLockScope {
public:
    explicit MixBlockLockScope(SpinLock& lock) : lock_(lock) { LockMixBlock(lock_); }
    ~MixBlockLockScope() { lock_.Unlock(); }
    MixBlockLockScope(const MixBlockLockScope&) = delete;
    MixBlockLockScope& operator=(const MixBlockLockScope&) = delete;

private:
    SpinLock& lock_;
};

class MixQueueLockScope {
public:
    explicit MixQueueLockScope(SpinLock& lock, bool skip = false) : lock_(skip ? nullptr : &lock)
    {
        if (lock_)
            LockMixQueue(*lock_);
    }
    ~MixQueueLockScope()
    {
        if (lock_)
            UnlockMixQueue(*lock_);
    }
    MixQueueLockScope(const MixQueueLockScope&) = delete;
    MixQueueLockScope& operator=(const MixQueueLockScope&) = delete;

private:
    SpinLock* lock_;                             // null when skipped
};
