#include "core/threads/Mutex.h"

#include "core/os/OsThread.h"
#include "core/system/Profiler.h"
#include "core/threads/Atomic.h"

// Test-and-test-and-set: a failed exchange waits on plain reads of the word,
// which stay in the waiter's cache until the holder writes it. A waiter that
// still finds the lock held after a few paused reads naps between reads: a
// holder that takes the lock again and again (a queue fed from several
// threads) then keeps its cache lines instead of handing them to a waiter on
// every section, and a preempted holder gets the core back.
namespace {
constexpr int32_t kSpinLockPausedReads = 4;

void SpinLockWait(int32_t round)
{
    if (round < kSpinLockPausedReads) {
        SpinPause();
        __builtin_ia32_pause();
    } else {
        OsThread::Nap();
    }
}
}  // namespace

void SpinLock::LockContended()
{
    int32_t round = 0;
    do {
        do {
            SpinLockWait(round++);
        } while (AtomicLoad(&word_) != 0);
    } while (!TryLock());
}

ReadWriteMutex::ReadWriteMutex()
{
    exclusive_.Init(1);
}

ReadWriteMutex::~ReadWriteMutex()
{
    exclusive_.Destroy();
}

// A reader arriving while a writer holds the section blocks inside the spin
// lock, so later readers spin until the writer leaves.
void ReadWriteMutex::LockRead()
{
    SpinLockScope scope(readerLock_);
    if (readers_++ == 0)
        exclusive_.Wait();
}

void ReadWriteMutex::UnlockRead()
{
    SpinLockScope scope(readerLock_);
    if (--readers_ == 0)
        exclusive_.Post();
}

void ReadWriteMutex::LockWrite()
{
    exclusive_.Wait();
}

void ReadWriteMutex::UnlockWrite()
{
    exclusive_.Post();
}

namespace {
constexpr int32_t kLockProfileLevel = 2;
}  // namespace

MutexLockProfile::MutexLockProfile(Mutex* mutex, bool skip) : mutex_(skip ? nullptr : mutex)
{
    if (mutex_) {
        ProfileScope scope("MutexLockProfile [lock]", kLockProfileLevel);
        mutex_->Lock();
    }
}

MutexLockProfile::~MutexLockProfile()
{
    if (mutex_) {
        ProfileScope scope("MutexLockProfile [unlock]", kLockProfileLevel);
        mutex_->Unlock();
    }
}

ReadMutexLockProfile::ReadMutexLockProfile(ReadWriteMutex& rw) : rw_(&rw)
{
    ProfileScope scope("ReadMutexLockProfile [lock]", kLockProfileLevel);
    rw_->LockRead();
}

ReadMutexLockProfile::~ReadMutexLockProfile()
{
    ProfileScope scope("ReadMutexLockProfile [unlock]", kLockProfileLevel);
    rw_->UnlockRead();
}

WriteMutexLockProfile::WriteMutexLockProfile(ReadWriteMutex& rw) : rw_(&rw)
{
    ProfileScope scope("WriteMutexLockProfile [lock]", kLockProfileLevel);
    rw_->LockWrite();
}

WriteMutexLockProfile::~WriteMutexLockProfile()
{
    ProfileScope scope("WriteMutexLockProfile [unlock]", kLockProfileLevel);
    rw_->UnlockWrite();
}
