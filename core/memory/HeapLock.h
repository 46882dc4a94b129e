#pragma once
// The heap's lock. Re-entrant like Mutex (a block listing's line sink may
// allocate), but taking and leaving it uncontended is one compare-exchange and
// one store with no call into the system, because every allocation and every
// free takes it. A waiter spins a while, then yields its time slice until the
// holder leaves; the heap holds the lock only for short stretches.
#include <cstdint>

class HeapLock {
public:
    void Lock()
    {
        uintptr_t self = Self();
        if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) == self) {
            ++depth_;
            return;
        }
        uintptr_t expected = 0;
        if (!__atomic_compare_exchange_n(&owner_, &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            Wait(self);
    }

    void Unlock()
    {
        if (depth_ != 0) {
            --depth_;
            return;
        }
        __atomic_store_n(&owner_, 0, __ATOMIC_RELEASE);
    }

private:
    // The address of a thread-local byte names the calling thread.
    static uintptr_t Self()
    {
        static thread_local char token;
        return reinterpret_cast<uintptr_t>(&token);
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
