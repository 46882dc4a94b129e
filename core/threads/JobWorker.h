#pragma once
// JobWorker: one worker of a JobSystem (internal to it). Worker 0 is never
// started and stands for the submitting thread; the others are threads that
// sleep on their wake event while there is nothing to take.
#include <cstdint>

#include "core/threads/Event.h"
#include "core/threads/JobQueue.h"
#include "core/threads/Mutex.h"
#include "core/random/Random.h"
#include "core/threads/Thread.h"

class JobSystem;

class JobWorker : public Thread {
public:
    static constexpr int32_t kQueueCount = 3;

    JobWorker(JobSystem* system, int32_t index);

    void RequestStop() override;                       // also wakes the body
    void Run() override;

    volatile uint32_t idle = 1;                        // 1 while waiting for the wake event
    Mutex mutex;                                       // serialises threads outside the system
    JobSystem* system;
    Random random;                                     // shuffles the steal order
    int32_t index;
    Event started;                                     // set once the thread runs
    Event wake;
    volatile int32_t pending = 0;                      // pushed here and not yet taken
    SpinLock queueLocks[kQueueCount];
    JobQueue queues[kQueueCount];
};
