#pragma once
// JobSystem: runs Jobs on a fixed set of workers. Worker 0 stands for
// whichever thread submits and waits (the main thread in practice); workers 1
// and up are threads ("job thread %d", below normal priority) started with the
// first submitted job, one per logical core (two on a machine that reports one).
//
// Each worker owns three queues (0 plain, 1 kFlagWorkerThreads,
// 2 kFlagBackground); a submission goes to the next worker round-robin, to the
// front of the queue when it is a child of the running job, else to the back,
// and wakes one sleeping worker. A worker looking for work tries its own
// queues, then steals from the others in a random order; idle workers sleep on
// an event. Waiting threads run queued jobs themselves until the awaited job
// is done, so a job body may wait for the jobs it started.
//
// Worker index: the one a job runs on (Job::WorkerIndex), always below
// GetThreadCount; 0 for any thread outside this system. Threads outside the
// system that run jobs serialise on the mutex of the worker they run them
// through, so per-worker scratch data indexed by it stays private.
//
// Failure: nothing reports failure; a job reports through its own data or its
// completion. A job that waits for a job that never completes spins forever.
#include <cstdint>

#include "core/containers/Delegate.h"
#include "core/containers/OwnedPtrArray.h"
#include "core/threads/JobWorker.h"
#include "core/threads/Mutex.h"

class Job;

class JobSystem {
public:
    using CoreCountSource = int32_t (*)();
    using IndexBody = Delegate<void(int32_t index, int32_t worker)>;               // first index of a chunk
    using RangeBody = Delegate<void(int32_t begin, int32_t end, int32_t worker)>;

    // coreCount sizes the default pool (System::LogicalCoreCount).
    explicit JobSystem(CoreCountSource coreCount = nullptr);
    ~JobSystem();                                      // Stop
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    static void CreateGlobal();                        // core start-up: no worker threads yet
    static void DestroyGlobal();                       // core shut-down: drains, then joins the workers
    static JobSystem* Global();                        // null outside CreateGlobal .. DestroyGlobal

    // count >= 2: that many workers; 1 or negative: 1 (no threads, everything
    // runs on the caller); 0: the logical core count, at least 2. Returns at
    // once when the count is already in force; else drains and restarts.
    void Start(int32_t count);
    // Runs every outstanding job (on the caller when it can take them), then
    // joins the worker threads. The system may start again afterwards.
    void Stop();

    void Add(Job* job, uint32_t flags = 0);            // Job::kFlag...
    void Wait(Job* job);                               // runs queued jobs until job is done
    void WaitForAll();                                 // runs queued jobs until none is outstanding

    // The worker count once started, else the count Start(0) would choose,
    // so arrays sized by it hold every worker index even before the start.
    int32_t GetThreadCount() const;
    bool IsStarted() const { return threadCount_ != 0; }
    int32_t GetCurrentWorkerIndex() const;             // 0 outside this system
    int32_t QueuedJobCount(int32_t worker) const;      // pushed to that worker and not yet taken
    // Wakes up to count sleeping workers (1 and up; with background, 2 and up).
    void WakeWorkers(int32_t count, bool background);

    // Parallel-for over [0, count) on the global system, in chunks of grain
    // (<= 0: ceil(count / (2 x threads))); returns when every call has
    // returned. The caller takes part; a single chunk runs inline on it.
    static void ParallelFor(const IndexBody& body, int32_t count, int32_t grain);
    static void ParallelForRange(const RangeBody& body, int32_t count, int32_t grain);

private:
    friend class JobWorker;

    void StartOnFirstAdd();
    bool CallerIsOutside() const;                      // not one of the worker threads: runs jobs under a mutex
    int32_t CallerWorkerIndex() const;
    JobWorker* CallerWorker() const;
    void Push(Job* job, uint32_t flags, JobWorker* worker);
    void Prepare(Job* job, uint32_t flags);
    void Execute(Job* job, JobWorker* worker);
    void Finish(Job* job);
    Job* TakeOwn(JobWorker* worker, int32_t& busy);
    Job* TakeOrSteal(JobWorker* worker, int32_t& busy);
    bool RunOneWaiting(JobWorker* worker);             // one take-and-run as a waiting thread
    void RunWorker(JobWorker* worker);                 // the body of worker threads 1 and up
    int32_t DefaultWorkerCount() const;

    CoreCountSource coreCount_;
    volatile int32_t threadCount_ = 0;                 // 0 until started
    Mutex startMutex_;                                 // taken by Add only to start the workers
    volatile int32_t runningBackground_ = 0;           // kFlagBackground jobs running now
    volatile int32_t wakeCounter_ = 0;                 // round-robin of wake-ups
    volatile int32_t addCounter_ = 0;                  // round-robin of submissions
    OwnedPtrArray<JobWorker> workers_;                 // index 0 is never started
    volatile int32_t outstanding_ = 0;                 // submitted and not completed
};
