#include "core/os/OsSync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <semaphore.h>

#include <cerrno>
#include <new>

static_assert(sizeof(sem_t) <= 16, "semaphore storage too small");

static sem_t* AsSemaphore(unsigned char* storage) { return reinterpret_cast<sem_t*>(storage); }

// A waiter tries again a while before it sleeps: the engine's sections are
// short, and a sleeper costs a system call on each side to wake, which under
// contention (eight threads logging) makes the hand-over dearer than the
// section itself. A sleeper marks the word, so that the leave that frees it
// knows to wake one; it takes the lock with the mark still set, since others
// may sleep behind it.
void OsCriticalSection::EnterContended()
{
    constexpr int kTriesBeforeSleeping = 100;
    OsRaceAtomicAccess access(&state_, sizeof(state_));
    for (int tries = 0; tries < kTriesBeforeSleeping; ++tries) {
        __builtin_ia32_pause();
        uint32_t expected = kFree;
        if (__atomic_load_n(&state_, __ATOMIC_RELAXED) == kFree &&
            __atomic_compare_exchange_n(&state_, &expected, kHeld, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            return;
    }
    while (__atomic_exchange_n(&state_, kHeldWithSleepers, __ATOMIC_ACQUIRE) != kFree)
        syscall(SYS_futex, &state_, FUTEX_WAIT_PRIVATE, kHeldWithSleepers, nullptr, nullptr, 0);
}

void OsCriticalSection::WakeOne() { syscall(SYS_futex, &state_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

void OsSemaphore::Init(unsigned count) { sem_init(new (storage_) sem_t, 0, count); }
void OsSemaphore::Destroy() { sem_destroy(AsSemaphore(storage_)); }

void OsSemaphore::Wait()
{
    while (sem_wait(AsSemaphore(storage_)) != 0 && errno == EINTR) {
    }
}

void OsSemaphore::Post() { sem_post(AsSemaphore(storage_)); }
