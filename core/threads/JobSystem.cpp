#include "core/threads/JobSystem.h"

#include "core/threads/Atomic.h"
#include "core/threads/Job.h"
#include "core/threads/JobWorker.h"
#include "core/system/Profiler.h"
#include "core/containers/StackArray.h"
#include "core/text/String.h"
#include "core/system/System.h"

namespace {

// Zero on every thread; set by worker threads when they start.
struct JobThreadState {
    Job* currentJob;
    JobSystem* system;                               // the system the thread works for
    int32_t workerIndex;
    int32_t workerMutexDepth;                        // nesting of jobs run through a worker's mutex
    uint8_t alternation;                             // which of queues 0 and 1 is tried first
    uint8_t runningBackground;                       // inside a kFlagBackground job
    uint8_t insideWait;
};

__thread JobThreadState t_state;

JobSystem* g_globalJobSystem = nullptr;

constexpr int32_t kPollsBeforeSleep = 2000;
constexpr int32_t kProfileLevelCommon = 1;
constexpr int32_t kProfileLevelHot = 9;
constexpr int32_t kWorkerPriority = -1;              // below normal

// Taken when the pending count leaves 0, released when it returns there.
void RaisePending(Job* job, volatile int32_t* pending)
{
    if (AtomicIncrement(pending) == 1)
        job->AddRef();
}

}  // namespace

JobSystem::JobSystem(CoreCountSource coreCount) : coreCount_(coreCount ? coreCount : &System::LogicalCoreCount) {}

JobSystem::~JobSystem() { Stop(); }

void JobSystem::CreateGlobal()
{
    if (!g_globalJobSystem)
        g_globalJobSystem = new JobSystem();
}

void JobSystem::DestroyGlobal()
{
    delete g_globalJobSystem;
    g_globalJobSystem = nullptr;
}

JobSystem* JobSystem::Global() { return g_globalJobSystem; }

int32_t JobSystem::DefaultWorkerCount() const
{
    int32_t cores = coreCount_();
    return cores < 2 ? 2 : cores;
}

void JobSystem::Start(int32_t count)
{
    int32_t workers = count >= 2 ? count : count == 0 ? DefaultWorkerCount() : 1;
    if (workers == threadCount_)
        return;
    Stop();
    AtomicStore(&outstanding_, 0);
    AtomicStore(&wakeCounter_, 0);
    AtomicStore(&addCounter_, 0);
    for (int32_t i = 0; i < workers; ++i)
        workers_.Add(std::make_unique<JobWorker>(this, i));
    // Published once the workers exist: a first Add on another thread reads
    // it without the start lock and goes on to the workers at once.
    AtomicStore(&threadCount_, workers);
    for (int32_t i = 1; i < workers; ++i) {
        JobWorker* worker = workers_[i];
        worker->SetName(String::FromFormat("job thread %d", i));
        worker->Start();
        worker->SetPriority(kWorkerPriority);
        worker->started.Wait(-1);
    }
}

void JobSystem::Stop()
{
    if (threadCount_ == 0)
        return;
    JobWorker* worker = CallerWorker();
    while (AtomicLoad(&outstanding_) > 0) {
        // What the caller may not take (queues 1 and 2) still needs the
        // worker threads, even when it was queued without a wake-up.
        if (!RunOneWaiting(worker))
            WakeWorkers(threadCount_ - 1, false);
    }
    // Every thread is joined before any worker object goes: a running worker
    // still looks into the others' queues.
    for (int32_t i = 0; i < workers_.Count(); ++i)
        workers_[i]->Join();
    workers_.Free();
    threadCount_ = 0;
    AtomicStore(&runningBackground_, 0);
}

void JobSystem::Add(Job* job, uint32_t flags)
{
    ProfileScope scope("JobSystem::Add", kProfileLevelHot);
    if (AtomicLoad(&threadCount_) == 0)
        StartOnFirstAdd();
    AtomicStore(&job->system_, this);
    AtomicStore(&job->running_, uint8_t(0));
    AtomicStore(&job->done_, uint8_t(0));
    job->worker_ = -1;
    uint32_t target = uint32_t(AtomicIncrement(&addCounter_)) % uint32_t(threadCount_);
    Push(job, flags, workers_[int32_t(target)]);
    if (!(flags & Job::kFlagNoWake))
        WakeWorkers(1, (flags & Job::kFlagBackground) != 0);
    if (flags & Job::kFlagWait)
        Wait(job);
}

// Several threads may submit the first jobs at once; one starts the workers.
void JobSystem::StartOnFirstAdd()
{
    MutexLock hold(startMutex_);
    if (threadCount_ == 0)
        Start(0);
}

void JobSystem::Push(Job* job, uint32_t flags, JobWorker* worker)
{
    // Inline, the job runs as the caller's worker (0 outside the system), so
    // under that worker's mutex rather than the one of the worker it was
    // submitted to.
    if (flags & Job::kFlagInline) {
        Prepare(job, flags);
        Execute(job, CallerWorker());
        return;
    }
    if ((flags & Job::kFlagBackground) && threadCount_ < 3)
        flags = (flags & ~Job::kFlagBackground) | Job::kFlagWorkerThreads;
    if (threadCount_ < 2)
        flags &= ~Job::kFlagWorkerThreads;
    AtomicIncrement(&worker->pending);
    Prepare(job, flags);
    int32_t queue = (flags & Job::kFlagBackground) ? 2 : (flags & Job::kFlagWorkerThreads) ? 1 : 0;
    job->AddRef();
    SpinLockScope hold(worker->queueLocks[queue]);
    if (job->parent_)
        worker->queues[queue].PushFront(job);
    else
        worker->queues[queue].PushBack(job);
}

void JobSystem::Prepare(Job* job, uint32_t flags)
{
    AtomicIncrement(&outstanding_);
    job->parent_ = nullptr;
    if (Job* parent = t_state.currentJob) {
        if ((flags & Job::kFlagSibling) && parent->parent_)
            parent = parent->parent_;
        if (parent->flags_ & Job::kFlagBackground)
            flags |= Job::kFlagBackground;
        job->parent_ = parent;
        RaisePending(parent, &parent->pending_);
    }
    job->flags_ = uint16_t(flags);
}

void JobSystem::Execute(Job* job, JobWorker* worker)
{
    JobThreadState& state = t_state;
    bool outsider = CallerIsOutside();
    if (outsider && state.workerMutexDepth++ == 0)
        worker->mutex.Lock();

    job->worker_ = CallerWorkerIndex();
    AtomicStore(&job->running_, uint8_t(1));
    RaisePending(job, &job->pending_);

    Job* savedJob = state.currentJob;
    uint8_t savedBackground = state.runningBackground;
    state.currentJob = job;
    state.runningBackground = (job->flags_ & Job::kFlagBackground) ? 1 : 0;
    bool counted = state.runningBackground && !savedBackground;
    if (counted)
        AtomicIncrement(&runningBackground_);

    job->body_.Invoke(job);

    if (counted)
        AtomicDecrement(&runningBackground_);
    state.runningBackground = savedBackground;
    state.currentJob = nullptr;
    Finish(job);
    state.currentJob = savedJob;

    if (outsider && --state.workerMutexDepth == 0)
        worker->mutex.Unlock();
}

// A child that releases its parent's last pending count completes the parent
// first, so the parent's completion runs before the child's.
void JobSystem::Finish(Job* job)
{
    if (AtomicDecrement(&job->pending_) != 0)
        return;
    job->worker_ = CallerWorkerIndex();
    if (Job* parent = job->parent_) {
        job->parent_ = nullptr;
        Finish(parent);
    }
    job->completion_.Invoke(job);
    // Marked done last: a waiter may submit the job again at once.
    AtomicStore(&job->running_, uint8_t(0));
    AtomicStore(&job->system_, static_cast<JobSystem*>(nullptr));
    job->worker_ = -1;
    AtomicStore(&job->done_, uint8_t(1));
    job->Release();                                  // its self-reference
    AtomicDecrement(&outstanding_);
}

// Every lock found held counts as busy: a held queue may have work, so a
// worker thread keeps polling rather than go to sleep on it.
Job* JobSystem::TakeOwn(JobWorker* worker, int32_t& busy)
{
    if (AtomicLoad(&worker->pending) == 0)
        return nullptr;
    JobThreadState& state = t_state;
    int32_t takerIndex = CallerWorkerIndex();
    int32_t first = state.alternation;
    state.alternation ^= 1;
    int32_t order[JobWorker::kQueueCount] = {first, 1 - first, 2};
    for (int32_t queue : order) {
        if (queue == 1 && takerIndex == 0)
            continue;
        if (queue == 2 && (takerIndex <= 1 || (state.insideWait && !state.runningBackground)))
            continue;
        if (!worker->queueLocks[queue].TryLock()) {
            busy = 1;
            continue;
        }
        Job* job = worker->queues[queue].PopFront();
        if (job)
            AtomicDecrement(&worker->pending);
        worker->queueLocks[queue].Unlock();
        if (job)
            return job;
    }
    return nullptr;
}

Job* JobSystem::TakeOrSteal(JobWorker* worker, int32_t& busy)
{
    Job* job = TakeOwn(worker, busy);
    if (!job) {
        StackArray<int32_t, 32> others;
        for (int32_t i = 0; i < threadCount_; ++i)
            if (i != worker->index)
                others.Add(i);
        ShuffleArray(others, worker->random);
        for (int32_t i = 0; i < others.count && !job; ++i)
            job = TakeOwn(workers_[others[i]], busy);
    }
    if (job)
        busy = 0;
    return job;
}

// A thread outside the system takes a job only while it holds a worker's
// mutex: a job taken first and then held up on the mutex could be the very
// one that the holder waits for inside a job of its own. While another such
// thread holds it, this one takes nothing and its wait goes on polling.
bool JobSystem::RunOneWaiting(JobWorker* worker)
{
    JobThreadState& state = t_state;
    bool outsider = CallerIsOutside();
    if (outsider && state.workerMutexDepth == 0 && !worker->mutex.TryLock())
        return false;
    if (outsider)
        ++state.workerMutexDepth;
    int32_t busy = 0;
    state.insideWait = 1;
    Job* job = TakeOrSteal(worker, busy);
    state.insideWait = 0;
    if (job) {
        Execute(job, worker);
        job->Release();                              // the queue's reference
    }
    if (outsider && --state.workerMutexDepth == 0)
        worker->mutex.Unlock();
    return job != nullptr;
}

void JobSystem::Wait(Job* job)
{
    ProfileScope scope("Wait for job", kProfileLevelCommon);
    while (!job->IsDone())
        RunOneWaiting(CallerWorker());
}

void JobSystem::WaitForAll()
{
    while (AtomicLoad(&outstanding_) > 0)
        RunOneWaiting(CallerWorker());
}

int32_t JobSystem::GetThreadCount() const { return threadCount_ ? threadCount_ : DefaultWorkerCount(); }

int32_t JobSystem::GetCurrentWorkerIndex() const { return CallerWorkerIndex(); }

bool JobSystem::CallerIsOutside() const { return t_state.system != this || t_state.workerIndex == 0; }

int32_t JobSystem::CallerWorkerIndex() const { return t_state.system == this ? t_state.workerIndex : 0; }

JobWorker* JobSystem::CallerWorker() const { return workers_[CallerWorkerIndex()]; }

int32_t JobSystem::QueuedJobCount(int32_t worker) const
{
    return worker < workers_.Count() ? AtomicLoad(&workers_[worker]->pending) : 0;
}

void JobSystem::WakeWorkers(int32_t count, bool background)
{
    if (threadCount_ < 2)
        return;
    ProfileScope scope(count <= 1 ? "WakeUpWorker" : "WakeUpWorkers", kProfileLevelHot);
    bool backgroundOnly = background && threadCount_ >= 3;
    int32_t first = backgroundOnly ? 2 : 1;
    int32_t rounds = count < threadCount_ - 1 ? count : threadCount_ - 1;
    bool noneIdle = false;
    for (int32_t round = 0; round < rounds; ++round) {
        uint32_t turn = uint32_t(AtomicIncrement(&wakeCounter_));
        int32_t k = first + int32_t(turn % uint32_t(threadCount_ - first));
        if (!noneIdle && AtomicLoad(&workers_[k]->idle) == 0) {
            JobWorker* found = nullptr;
            for (int32_t i = first; i < threadCount_ && !found; ++i)
                if (AtomicCompareExchange(&workers_[i]->idle, 0u, 1u) == 1u)
                    found = workers_[i];
            if (found) {
                found->wake.Set();
                continue;
            }
            noneIdle = true;
        }
        // Workers 2 and up all busy with background jobs: worker 1 is the
        // one left for ordinary work.
        if (!backgroundOnly && AtomicLoad(&runningBackground_) >= threadCount_ - 2)
            k = 1;
        AtomicExchange(&workers_[k]->idle, 0u);
        workers_[k]->wake.Set();
    }
}

void JobSystem::RunWorker(JobWorker* worker)
{
    t_state.system = this;
    t_state.workerIndex = worker->index;
    worker->random.Seed(worker->index);
    worker->started.Set();
    int32_t polls = 0;
    while (!worker->IsStopRequested()) {
        AtomicExchange(&worker->idle, 1u);
        worker->wake.Wait(-1);
        AtomicExchange(&worker->idle, 0u);
        while (!worker->IsStopRequested()) {
            int32_t busy = 0;
            if (Job* job = TakeOrSteal(worker, busy)) {
                Execute(job, worker);
                job->Release();                      // the queue's reference
                polls = 0;
            } else if (!busy) {
                break;
            } else if (++polls >= kPollsBeforeSleep) {
                ProfileScope scope("sleep", kProfileLevelCommon);
                Thread::Sleep(1);
                polls = 0;
            }
        }
    }
}
