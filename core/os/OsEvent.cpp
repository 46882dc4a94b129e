/*
 * Builds events from a mutex, a condition variable and a flag. Set changes the flag under the
 * mutex and then wakes waiters; Wait tests it under the same mutex, so no signal can slip in
 * between the test and the sleep. Once an event is in use the flag is written atomically, because
 * Wait also peeks at it without the mutex.
 */
#include "core/os/OsEvent.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>

struct OsEventState {
    pthread_mutex_t mutex;
    pthread_cond_t signal;
    bool manualReset;
    bool signalled;
};

namespace {

// Deadlines on the monotonic clock, so that setting the wall clock neither
// cuts nor stretches a wait.
timespec DeadlineAfter(int32_t milliseconds)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The carry keeps tv_nsec below one second, as the timed wait demands: 1500 ms from 700000000
    // ns gives 1200000000, so the deadline is 2 s later with 200000000 ns.
    long long nanoseconds = now.tv_nsec + (long long)(milliseconds % 1000) * 1000000LL;
    timespec deadline;
    deadline.tv_sec = now.tv_sec + milliseconds / 1000 + time_t(nanoseconds / 1000000000LL);
    deadline.tv_nsec = long(nanoseconds % 1000000000LL);
    return deadline;
}

}  // namespace

namespace OsEvent {

OsEventState* Create(bool manualReset)
{
    auto* event = new (std::nothrow) OsEventState;
    if (!event)
        return nullptr;
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) {
        delete event;
        return nullptr;
    }
    // The condition variable must use the clock DeadlineAfter reads; by default it would measure
    // deadlines against the wall clock.
    bool ready = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
                 pthread_cond_init(&event->signal, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (ready && pthread_mutex_init(&event->mutex, nullptr) != 0) {
        pthread_cond_destroy(&event->signal);
        ready = false;
    }
    if (!ready) {
        delete event;
        return nullptr;
    }
    event->manualReset = manualReset;
    event->signalled = false;
    return event;
}

void Destroy(OsEventState* event)
{
    // No thread may still be waiting on the event or using it here.
    pthread_cond_destroy(&event->signal);
    pthread_mutex_destroy(&event->mutex);
    delete event;
}

// A wait that may block first watches the flag a while: an idle job worker
// is woken again within microseconds as a rule, and a waiter still awake
// then costs neither side a system call.
bool Wait(OsEventState* event, int32_t milliseconds)
{
    constexpr int kWatchesBeforeBlocking = 1000;
    if (milliseconds != 0) {
        for (int watches = 0; watches < kWatchesBeforeBlocking; ++watches) {
            // Only a hint, so relaxed order is enough: the flag is tested again under the mutex,
            // which also orders the data handed over.
            if (__atomic_load_n(&event->signalled, __ATOMIC_RELAXED))
                break;
            __builtin_ia32_pause();
        }
    }
    pthread_mutex_lock(&event->mutex);
    if (milliseconds < 0) {
        // Loops because a wait can wake without a signal, or after another thread has already
        // taken it.
        while (!event->signalled)
            pthread_cond_wait(&event->signal, &event->mutex);
    } else if (!event->signalled && milliseconds > 0) {
        timespec deadline = DeadlineAfter(milliseconds);
        while (!event->signalled) {
            if (pthread_cond_timedwait(&event->signal, &event->mutex, &deadline) == ETIMEDOUT)
                break;
        }
    }
    // Read after a timeout too, so a signal that arrives right at the deadline still counts.
    bool signalled = event->signalled;
    if (signalled && !event->manualReset)
        __atomic_store_n(&event->signalled, false, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&event->mutex);
    return signalled;
}

void Set(OsEventState* event)
{
    pthread_mutex_lock(&event->mutex);
    __atomic_store_n(&event->signalled, true, __ATOMIC_RELAXED);
    // An auto-reset signal can satisfy only one wait, so waking one thread is enough. Setting it
    // twice before a wait still releases just one.
    if (event->manualReset)
        pthread_cond_broadcast(&event->signal);
    else
        pthread_cond_signal(&event->signal);
    pthread_mutex_unlock(&event->mutex);
}

void Reset(OsEventState* event)
{
    pthread_mutex_lock(&event->mutex);
    __atomic_store_n(&event->signalled, false, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&event->mutex);
}

}  // namespace OsEvent
