#pragma once
// Synchronisation primitives that callers use without a system header.
#include <cstdint>

#include "core/os/OsRaceAnnotations.h"

// A re-entrant lock on one futex word, ready in its zeroed state (the heap
// takes it from the first allocation on). Taking and leaving it uncontended
// is one compare-exchange and one exchange, inline, with no call into the
// system; a waiter tries again a while, then sleeps in the kernel until the
// holder leaves.
//
// Taking and leaving it are an acquire and a release for race detectors
// (core/os/OsRaceAnnotations.h), which know only the system's locks.
class OsCriticalSection {
public:
    void Enter()
    {
        const uintptr_t self = ThreadToken();
        if (LoadOwner() == self) {
            ++depth_;
            return;
        }
        if (!TryTake())
            EnterContended();
        Own(self);
    }

    void Leave()
    {
        if (depth_ != 0) {
            --depth_;
            return;
        }
        OsRaceHappensBefore(this);
        {
            OsRaceAtomicAccess access(&owner_, sizeof(owner_));
            __atomic_store_n(&owner_, 0, __ATOMIC_RELAXED);
        }
        OsRaceAtomicAccess access(&state_, sizeof(state_));
        if (__atomic_exchange_n(&state_, kFree, __ATOMIC_RELEASE) == kHeldWithSleepers)
            WakeOne();
    }

    bool TryEnter()
    {
        const uintptr_t self = ThreadToken();
        if (LoadOwner() == self) {
            ++depth_;
            return true;
        }
        if (!TryTake())
            return false;
        Own(self);
        return true;
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kHeldWithSleepers = 2;   // the holder's leave wakes one sleeper

    // The address of a thread-local byte names the calling thread.
    static uintptr_t ThreadToken()
    {
        static thread_local char token;
        return reinterpret_cast<uintptr_t>(&token);
    }

    uintptr_t LoadOwner() const
    {
        OsRaceAtomicAccess access(&owner_, sizeof(owner_));
        return __atomic_load_n(&owner_, __ATOMIC_RELAXED);
    }

    bool TryTake()
    {
        OsRaceAtomicAccess access(&state_, sizeof(state_));
        uint32_t expected = kFree;
        return __atomic_compare_exchange_n(&state_, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
    }

    void Own(uintptr_t self)
    {
        OsRaceHappensAfter(this);
        OsRaceAtomicAccess access(&owner_, sizeof(owner_));
        __atomic_store_n(&owner_, self, __ATOMIC_RELAXED);
    }

    void EnterContended();
    void WakeOne();

    uint32_t state_ = kFree;
    uintptr_t owner_ = 0;           // the holder's token, 0 when free
    uint32_t depth_ = 0;            // re-entries beyond the first, touched by the holder only
};

// Opaque storage, so that callers need no system header; Init() before use.
class OsSemaphore {
public:
    void Init(unsigned count);
    void Destroy();
    void Wait();
    void Post();

private:
    alignas(4) unsigned char storage_[16];
};
