#pragma once
// The heap's lock. Re-entrant like Mutex (a block listing's line sink may
// allocate), but taking and leaving it uncontended is one compare-exchange and
// one store with no call into the system, because every allocation and every
// free takes it. A waiter spins a while, then yields its time slice until the
// holder leaves; the heap holds the lock only for short stretches.
//
// Taking and leaving it are an acquire and a release for race detectors
// (core/os/OsRaceAnnotations.h), so that blocks handed from one thread's free
// to another's allocation do not look like races.
#include <cstdint>

#include "core/os/OsRaceAnnotations.h"

class HeapLock {
public:
    void Lock()
    {
        uintptr_t self = Self();
        if (LoadOwner() == self) {
            ++depth_;
            return;
        }
        if (!TryTake(self))
            Wait(self);
        OsRaceHappensAfter(this);
    }

    void Unlock()
    {
        if (depth_ != 0) {
            --depth_;
            return;
        }
        OsRaceHappensBefore(this);
        OsRaceAtomicAccess access(&owner_, sizeof(owner_));
        __atomic_store_n(&owner_, 0, __ATOMIC_RELEASE);
    }

private:
    // The address of a thread-local byte names the calling thread.
    static uintptr_t Self()
    {
        static thread_local char token;
        return reinterpret_cast<uintptr_t>(&token);
    }

    uintptr_t LoadOwner() const
    {
        OsRaceAtomicAccess access(&owner_, sizeof(owner_));
        return __atomic_load_n(&owner_, __ATOMIC_RELAXED);
    }

    bool TryTake(uintptr_t self)
    {
        OsRaceAtomicAccess access(&owner_, sizeof(owner_));
        uintptr_t expected = 0;
        return __atomic_compare_exchange_n(&owner_, &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    }

    void Wait(uintptr_t self);

    uintptr_t owner_ = 0;           // 0 when free
    uint32_t depth_ = 0;            // re-entries beyond the first, touched by the owner only
};

class HeapLockScope {
public:
    explicit HeapLockScope(HeapLock& lock) : lock_(lock) { lock_.Lock(); }
    ~HeapLockScope() { lock_.Unlock(); }
    HeapLockScope(const HeapLockScope&) = delete;
    HeapLockScope& operator=(const HeapLockScope&) = delete;

private:
    HeapLock& lock_;
};
