#include "core/os/OsSync.h"

#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <new>

static_assert(sizeof(pthread_mutex_t) <= 24, "critical section storage too small");
static_assert(sizeof(sem_t) <= 16, "semaphore storage too small");

static pthread_mutex_t* AsMutex(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
static sem_t* AsSemaphore(unsigned char* storage) { return reinterpret_cast<sem_t*>(storage); }

void OsCriticalSection::Init()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (storage_) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void OsCriticalSection::Destroy() { pthread_mutex_destroy(AsMutex(storage_)); }
// A waiter tries again a while before it sleeps: the engine's sections are
// short, and a sleeper costs a system call on each side to wake, which under
// contention (eight threads logging) makes the hand-over dearer than the
// section itself.
void OsCriticalSection::Enter()
{
    constexpr int kTriesBeforeSleeping = 100;
    pthread_mutex_t* mutex = AsMutex(storage_);
    for (int tries = 0; tries < kTriesBeforeSleeping; ++tries) {
        if (pthread_mutex_trylock(mutex) == 0)
            return;
        __builtin_ia32_pause();
    }
    pthread_mutex_lock(mutex);
}

void OsCriticalSection::Leave() { pthread_mutex_unlock(AsMutex(storage_)); }
bool OsCriticalSection::TryEnter() { return pthread_mutex_trylock(AsMutex(storage_)) == 0; }

void OsSemaphore::Init(unsigned count) { sem_init(new (storage_) sem_t, 0, count); }
void OsSemaphore::Destroy() { sem_destroy(AsSemaphore(storage_)); }

void OsSemaphore::Wait()
{
    while (sem_wait(AsSemaphore(storage_)) != 0 && errno == EINTR) {
    }
}

void OsSemaphore::Post() { sem_post(AsSemaphore(storage_)); }
