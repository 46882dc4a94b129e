#pragma once
// Locks of the core library, each with a scoped locker.
//
//   Mutex          re-entrant critical section; a disabled one never blocks, so
//                  objects used by one thread pay nothing.
//   ReadWriteMutex any number of readers share the critical section, a writer
//                  holds it alone. The first reader enters for all readers and
//                  the last one leaves, possibly from another thread.
//   SpinLock       one 32-bit word (0 free, 1 held) for sections of a few
//                  instructions; not re-entrant.
//
// The ...Profile lockers wrap acquisition and release in level-2 profiler
// scopes, so that lock waits show in the profiler view.
#include <cstdint>

#include "core/os/OsSync.h"
#include "core/threads/Atomic.h"

class Mutex {
public:
    explicit Mutex(bool enabled = true) : enabled_(enabled ? 1 : 0) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Inline: log lines and queued calls take one each.
    void Lock()
    {
        if (enabled_)
            section_.Enter();
    }
    void Unlock()
    {
        if (enabled_)
            section_.Leave();
    }
    bool TryLock() { return enabled_ ? section_.TryEnter() : true; }   // true at once when disabled
    bool IsEnabled() const { return enabled_ != 0; }

private:
    OsCriticalSection section_;     // untouched when disabled
    int32_t enabled_;
};

class MutexLock {
public:
    explicit MutexLock(Mutex* mutex, bool skip = false) : mutex_(skip ? nullptr : mutex)
    {
        if (mutex_)
            mutex_->Lock();
    }
    explicit MutexLock(Mutex& mutex) : MutexLock(&mutex) {}
    ~MutexLock()
    {
        if (mutex_)
            mutex_->Unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* mutex_;                  // null when skipped
};

// Taken and left inline: pools lock one for every element they hand out or take back.
class SpinLock {
public:
    void Lock()
    {
        if (!TryLock())
            LockContended();
    }
    bool TryLock() { return AtomicCompareExchange(&word_, 1, 0) == 0; }
    void Unlock() { AtomicStoreRelease(&word_, 0); }   // release order suffices to leave
    uint32_t* Word() { return &word_; }

private:
    void LockContended();           // the spin, after a failed first try

    uint32_t word_ = 0;
};

class SpinLockScope {
public:
    explicit SpinLockScope(SpinLock* lock, bool skip = false) : lock_(skip ? nullptr : lock)
    {
        if (lock_)
            lock_->Lock();
    }
    explicit SpinLockScope(SpinLock& lock) : SpinLockScope(&lock) {}
    ~SpinLockScope()
    {
        if (lock_)
            lock_->Unlock();
    }
    SpinLockScope(const SpinLockScope&) = delete;
    SpinLockScope& operator=(const SpinLockScope&) = delete;

private:
    SpinLock* lock_;                // null when skipped
};

// The exclusive part is a binary semaphore: the last reader to leave may be a
// different thread from the first one that entered, which a critical section
// does not allow.
class ReadWriteMutex {
public:
    ReadWriteMutex();
    ~ReadWriteMutex();
    ReadWriteMutex(const ReadWriteMutex&) = delete;
    ReadWriteMutex& operator=(const ReadWriteMutex&) = delete;

    void LockRead();
    void UnlockRead();
    void LockWrite();
    void UnlockWrite();

private:
    OsSemaphore exclusive_;
    SpinLock readerLock_;
    int32_t readers_ = 0;
};

class ReadLock {
public:
    explicit ReadLock(ReadWriteMutex& rw) : rw_(&rw) { rw_->LockRead(); }
    ~ReadLock() { rw_->UnlockRead(); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    ReadWriteMutex* rw_;
};

class WriteLock {
public:
    explicit WriteLock(ReadWriteMutex& rw) : rw_(&rw) { rw_->LockWrite(); }
    ~WriteLock() { rw_->UnlockWrite(); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    ReadWriteMutex* rw_;
};

class MutexLockProfile {
public:
    explicit MutexLockProfile(Mutex* mutex, bool skip = false);   // "MutexLockProfile [lock]"
    explicit MutexLockProfile(Mutex& mutex) : MutexLockProfile(&mutex) {}
    ~MutexLockProfile();                                           // "MutexLockProfile [unlock]"
    MutexLockProfile(const MutexLockProfile&) = delete;
    MutexLockProfile& operator=(const MutexLockProfile&) = delete;

private:
    Mutex* mutex_;                  // null when skipped
};

class ReadMutexLockProfile {
public:
    explicit ReadMutexLockProfile(ReadWriteMutex& rw);             // "ReadMutexLockProfile [lock]"
    ~ReadMutexLockProfile();                                       // "ReadMutexLockProfile [unlock]"
    ReadMutexLockProfile(const ReadMutexLockProfile&) = delete;
    ReadMutexLockProfile& operator=(const ReadMutexLockProfile&) = delete;

private:
    ReadWriteMutex* rw_;
};

class WriteMutexLockProfile {
public:
    explicit WriteMutexLockProfile(ReadWriteMutex& rw);            // "WriteMutexLockProfile [lock]"
    ~WriteMutexLockProfile();                                      // "WriteMutexLockProfile [unlock]"
    WriteMutexLockProfile(const WriteMutexLockProfile&) = delete;
    WriteMutexLockProfile& operator=(const WriteMutexLockProfile&) = delete;

private:
    ReadWriteMutex* rw_;
};
