#pragma once
// The heap's lock: the core's re-entrant lock (a block listing's line sink may
// allocate), which needs no set-up, so the heap can take it from the first
// allocation on, static construction included. Taking and leaving it
// uncontended calls nothing; a waiter tries again a while before it sleeps.
#include "core/os/OsSync.h"

class HeapLock {
public:
    void Lock() { section_.Enter(); }
    void Unlock() { section_.Leave(); }

private:
    OsCriticalSection section_;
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
