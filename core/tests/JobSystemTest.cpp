/*
 * Runs jobs on real worker threads and checks where, in what order and how often they run. The
 * tests build jobs, hand them to a JobSystem with Add, and read what the bodies recorded once the
 * jobs were waited for or the system drained its queues. The thread driving the system acts as
 * worker 0 and runs jobs itself while it waits, so submissions with kFlagNoWake give a repeatable
 * order. Bodies capture locals by reference, so those locals must outlive the jobs' runs.
 */
#include "core/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/Mutex.h"
#include "core/threads/Job.h"
#include "core/object/RefCounted.h"
#include "core/threads/Thread.h"
#include "core/threads/ThreadContext.h"

namespace {

// Takes over the reference that Job::Clone hands out.
Ref<Job> Adopt(Job* job)
{
    // The Ref takes its own count before Release drops the one from Clone. In the other order the
    // count could reach zero and the job be destroyed before the Ref held it.
    Ref<Job> ref(job);
    job->Release();
    return ref;
}

template <typename L>
Ref<Job> MakeJob(L&& body)
{
    return Job::AllocateHeld(Job::Body::FromLambda(std::forward<L>(body)));
}

// What ran where, in order.
class Journal {
public:
    // Both vectors grow under one lock, so entry i and thread i belong to the same call even when
    // several workers note at once.
    void Note(const std::string& what)
    {
        MutexLock hold(mutex_);
        entries_.push_back(what);
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> Entries()
    {
        MutexLock hold(mutex_);
        return entries_;
    }
    // Holds for an empty journal too, so callers also check the number of entries or a position.
    bool AllOn(std::thread::id thread)
    {
        MutexLock hold(mutex_);
        for (std::thread::id id : threads_)
            if (id != thread)
                return false;
        return true;
    }
    bool NoneOn(std::thread::id thread)
    {
        MutexLock hold(mutex_);
        for (std::thread::id id : threads_)
            if (id == thread)
                return false;
        return true;
    }
    // Gives the index of the first match, or -1 when the text was never noted.
    int Position(const std::string& what)
    {
        MutexLock hold(mutex_);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i] == what)
                return int(i);
        return -1;
    }

private:
    // The core's Mutex rather than std::mutex: it is destroyed with its
    // storage, so race detectors forget it (libstdc++ never destroys a
    // std::mutex, and DRD would take the stack slot for a mutex ever after).
    Mutex mutex_;
    std::vector<std::string> entries_;
    std::vector<std::thread::id> threads_;
};

// The body keeps a reference to the journal and the bare name pointer, so both must outlive the
// job. The callers pass string literals.
Ref<Job> NoteJob(Journal& journal, const char* name)
{
    return MakeJob([&journal, name](Job*) { journal.Note(name); });
}

// Passed to the JobSystem constructor as its source for the core count, which makes the default
// number of workers independent of the machine.
int32_t OneCore() { return 1; }

TEST(Job, CreateGivesAnIdleJobAndCloneCopiesWhatItShould)
{
    Ref<Job> job = Job::AllocateHeld();
    ASSERT_TRUE(job);
    EXPECT_EQ(RefCounted::StrongCount(job.Get()), 1);
    EXPECT_TRUE(job->IsDone());
    EXPECT_FALSE(job->IsRunning());
    EXPECT_EQ(job->Tag(), -1);
    EXPECT_EQ(job->WorkerIndex(), -1);
    EXPECT_EQ(job->Flags(), 0u);
    EXPECT_EQ(job->UserData(), nullptr);
    EXPECT_EQ(job->Parent(), nullptr);

    int calls = 0;
    job->SetBody(Job::Body::FromLambda([&calls](Job*) { ++calls; }));
    job->SetTag(7);
    job->SetUserData(&calls);
    // The original is never submitted, so a call count of 1 below can only come from the body that
    // the clone carries.
    Ref<Job> copy = Adopt(job->Clone());
    EXPECT_EQ(copy->Tag(), 7);
    EXPECT_EQ(copy->UserData(), &calls);
    JobSystem system;
    system.Start(1);
    system.Add(copy.Get(), Job::kFlagWait);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(copy->IsDone());
}

TEST(JobSystem, SubmissionsGoRoundRobinFromWorkerOne)
{
    JobSystem system;
    system.Start(4);
    const int32_t expected[] = {1, 2, 3, 0, 1, 2};
    std::vector<Ref<Job>> jobs;
    for (int32_t target : expected) {
        int32_t before[4];
        for (int32_t w = 0; w < 4; ++w)
            before[w] = system.QueuedJobCount(w);
        jobs.push_back(Job::AllocateHeld());
        // Without a wake-up the job stays in its queue, so the counts before and after differ by
        // one at the target alone. The turn starts at worker 1 and wraps through 0: the fourth job
        // goes to worker 0, the fifth to worker 1 again.
        system.Add(jobs.back().Get(), Job::kFlagNoWake);
        for (int32_t w = 0; w < 4; ++w)
            EXPECT_EQ(system.QueuedJobCount(w), before[w] + (w == target ? 1 : 0)) << "submission for " << target;
    }
    system.WaitForAll();
    for (const Ref<Job>& job : jobs)
        EXPECT_TRUE(job->IsDone());
}

TEST(JobSystem, ChildGoesFrontAndParentCompletesBeforeIt)
{
    // Every job is queued without a wake-up, so the worker threads sleep and
    // the order is the caller's alone.
    JobSystem system;
    system.Start(4);
    Journal ran, completed;
    Ref<Job> a = NoteJob(ran, "A"), b = NoteJob(ran, "B"), x = NoteJob(ran, "X"), y = NoteJob(ran, "Y");
    Ref<Job> child = NoteJob(ran, "C");
    Job* parentSeen = nullptr;
    // Replaces the body from NoteJob, because this one must also record the parent. The link is
    // read while the job runs, since it is cleared once the job is finished.
    child->SetBody(Job::Body::FromLambda([&](Job* job) {
        parentSeen = job->Parent();
        ran.Note("C");
    }));
    Ref<Job> parent = MakeJob([&](Job*) {
        ran.Note("P");
        system.Add(child.Get(), Job::kFlagNoWake);   // the sixth submission: worker 2, where B waits
    });
    parent->SetCompletion(Job::Completion::FromLambda([&](Job*) { completed.Note("P"); }));
    child->SetCompletion(Job::Completion::FromLambda([&](Job*) { completed.Note("C"); }));

    for (Job* job : {a.Get(), b.Get(), x.Get(), y.Get()})
        system.Add(job, Job::kFlagNoWake);
    // An inline job uses up a turn as well: A, B, X and Y go to workers 1, 2, 3 and 0, P takes the
    // turn of worker 1, and C, added from P's body, lands on worker 2.
    system.Add(parent.Get(), Job::kFlagInline | Job::kFlagNoWake);
    EXPECT_FALSE(parent->IsDone());                    // its body returned, its child waits
    // B and C. C was pushed in front of B, which is why it runs first below.
    EXPECT_EQ(system.QueuedJobCount(2), 2);

    system.WaitForAll();
    EXPECT_TRUE(parent->IsDone());
    EXPECT_EQ(parentSeen, parent.Get());
    EXPECT_LT(ran.Position("C"), ran.Position("B"));
    // The end of C's body lets P complete, and P's completion runs before C's own. A parent can
    // thus be done slightly earlier than its last child.
    EXPECT_EQ(completed.Entries(), (std::vector<std::string>{"P", "C"}));
    EXPECT_TRUE(ran.AllOn(std::this_thread::get_id()));
}

TEST(JobSystem, WorkerThreadJobsNeverRunOnTheMainThread)
{
    JobSystem system;
    system.Start(4);
    Journal ran;
    std::vector<Ref<Job>> jobs;
    // Starts above every worker index, so the first job to run lowers it.
    std::atomic<int32_t> lowestWorker{100};
    for (int i = 0; i < 24; ++i) {
        jobs.push_back(MakeJob([&](Job* job) {
            ran.Note("job");
            int32_t index = job->WorkerIndex();
            int32_t low = lowestWorker.load();
            // A failed exchange reloads low, so the loop ends once this index is stored or another
            // job has stored one as low. If worker 3 loses to worker 1, low becomes 1 and 3 gives
            // up.
            while (index < low && !lowestWorker.compare_exchange_weak(low, index)) {
            }
        }));
        system.Add(jobs.back().Get(), Job::kFlagWorkerThreads);
    }
    for (const Ref<Job>& job : jobs)
        system.Wait(job.Get());                        // the waiting main thread must leave them alone
    EXPECT_EQ(ran.Entries().size(), 24u);
    EXPECT_TRUE(ran.NoneOn(std::this_thread::get_id()));
    EXPECT_GE(lowestWorker.load(), 1);
}

TEST(JobSystem, BackgroundFlagFollowsTheWorkerCount)
{
    struct Case {
        int32_t workers;
        uint32_t storedFlags;                          // of kFlagBackground | kFlagWorkerThreads
        int32_t lowestWorker;                          // that may run it
    };
    // With one worker the background flag is dropped and worker 0 may run the job. With two it
    // turns into kFlagWorkerThreads, leaving worker 1. From three it is kept, and worker 2 is the
    // lowest allowed.
    const Case cases[] = {{1, 0, 0}, {2, Job::kFlagWorkerThreads, 1}, {3, Job::kFlagBackground, 2}};
    for (const Case& c : cases) {
        JobSystem system;
        system.Start(c.workers);
        int32_t ranOn = -1;
        Ref<Job> job = MakeJob([&](Job* self) { ranOn = self->WorkerIndex(); });
        system.Add(job.Get(), Job::kFlagBackground | Job::kFlagNoWake);
        EXPECT_EQ(job->Flags() & (Job::kFlagBackground | Job::kFlagWorkerThreads), c.storedFlags) << c.workers;
        // The wake-up comes after the flag check, so the flags are read while the job is still
        // queued. Reading ranOn has to wait for Wait to return.
        system.WakeWorkers(1, true);
        job->Wait();
        EXPECT_GE(ranOn, c.lowestWorker) << c.workers;
    }
}

TEST(JobSystem, InlineWaitReturnsAfterAllChildren)
{
    JobSystem system;
    system.Start(4);
    std::atomic<int32_t> finished{0};
    std::thread::id bodyThread;
    std::vector<Ref<Job>> children;
    for (int i = 0; i < 8; ++i)
        children.push_back(MakeJob([&](Job*) {
            std::this_thread::yield();
            finished.fetch_add(1);
        }));
    Ref<Job> parent = MakeJob([&](Job*) {
        bodyThread = std::this_thread::get_id();
        for (const Ref<Job>& child : children)
            system.Add(child.Get());
    });
    // The body only queues the eight children and returns. kFlagWait holds the caller until they
    // have finished too, so the count can be read at once.
    system.Add(parent.Get(), Job::kFlagInline | Job::kFlagWait);
    EXPECT_EQ(bodyThread, std::this_thread::get_id());
    EXPECT_EQ(finished.load(), 8);
    EXPECT_TRUE(parent->IsDone());
    for (const Ref<Job>& child : children)
        EXPECT_TRUE(child->IsDone());
}

TEST(JobSystem, BodyMayWaitForItsOwnChild)
{
    JobSystem system;
    system.Start(3);
    std::atomic<int32_t> childRuns{0};
    std::vector<Ref<Job>> parents;
    for (int i = 0; i < 6; ++i) {
        parents.push_back(MakeJob([&](Job* self) {
            Ref<Job> child = MakeJob([&](Job*) { childRuns.fetch_add(1); });
            self->System()->Add(child.Get());
            // Six parents share three workers, so every worker can be inside a parent's body at
            // once. The waits end only because a waiting thread runs queued jobs itself.
            child->Wait();
        }));
        system.Add(parents.back().Get());
    }
    system.WaitForAll();
    EXPECT_EQ(childRuns.load(), 6);
}

TEST(JobSystem, JobsMayBeSubmittedAgainOnceWaitedFor)
{
    JobSystem system;
    system.Start(3);
    std::atomic<int32_t> runs{0};
    std::vector<Ref<Job>> children;
    for (int i = 0; i < 4; ++i)
        children.push_back(MakeJob([&](Job*) { runs.fetch_add(1); }));
    Ref<Job> root = MakeJob([&](Job*) {
        for (const Ref<Job>& child : children)
            system.Add(child.Get());
    });
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        system.Add(root.Get(), Job::kFlagInline | Job::kFlagWait);
        for (const Ref<Job>& child : children) {
            // The root may complete just before its last child does, so waiting for the root alone
            // is not enough. Each child must be finished, with its parent link cleared, before the
            // next round adds it again.
            child->Wait();
            ASSERT_EQ(child->Parent(), nullptr) << round;
        }
    }
    EXPECT_EQ(runs.load(), kRounds * 4);
}

TEST(JobSystem, DeletingTheSystemRunsQueuedJobsOnTheCaller)
{
    auto* system = new JobSystem();
    system->Start(4);
    Journal plain, workerOnly;
    std::vector<Ref<Job>> jobs;
    for (int i = 0; i < 12; ++i) {
        jobs.push_back(NoteJob(plain, "plain"));
        system->Add(jobs.back().Get(), Job::kFlagNoWake);
    }
    // The caller may not take these, and nobody was woken for them.
    for (int i = 0; i < 2; ++i) {
        jobs.push_back(NoteJob(workerOnly, "worker"));
        system->Add(jobs.back().Get(), Job::kFlagWorkerThreads | Job::kFlagNoWake);
    }
    // The destructor returns only when all queues are empty. The caller runs the twelve plain jobs
    // itself, while the two worker-only jobs still need a worker thread although none was woken at
    // submission.
    delete system;
    EXPECT_EQ(plain.Entries().size(), 12u);
    EXPECT_TRUE(plain.AllOn(std::this_thread::get_id()));
    EXPECT_EQ(workerOnly.Entries().size(), 2u);
    EXPECT_TRUE(workerOnly.NoneOn(std::this_thread::get_id()));
    for (const Ref<Job>& job : jobs)
        EXPECT_TRUE(job->IsDone());
}

TEST(JobSystem, OneCoreStartsTwoWorkersOnFirstAdd)
{
    JobSystem system(&OneCore);
    EXPECT_EQ(system.GetThreadCount(), 2);           // what the first Add will start
    std::string name;
    Ref<Job> job = MakeJob([&](Job*) {
        ThreadContext* context = Thread::CurrentContext();
        // The name can be read only on a thread that has a context with an owner. Otherwise it
        // stays empty and the comparison below fails.
        if (context && context->owner)
            name = context->owner->GetName().CStr();
    });
    system.Add(job.Get(), Job::kFlagWorkerThreads);
    job->Wait();
    EXPECT_EQ(system.GetThreadCount(), 2);
    // Of the two workers, 0 is the caller's side, so a worker-only job can run on worker 1 alone.
    EXPECT_EQ(name, "job thread 1");
}

int32_t FourCores() { return 4; }

// The workers start with the first submitted job, whichever thread submits it.
TEST(JobSystem, ThreadsSubmittingTheFirstJobsAtOnceStartTheWorkersOnce)
{
    constexpr int kThreads = 6;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        JobSystem system(&FourCores);
        std::atomic<bool> go{false};
        std::atomic<int32_t> ran{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                // Holds the threads back until all six exist, so that their first Add calls
                // collide. One thread must start the workers while the others use the same set.
                while (!go.load()) {
                }
                Ref<Job> job = MakeJob([&](Job*) { ran.fetch_add(1); });
                system.Add(job.Get(), Job::kFlagWait);
            });
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(ran.load(), kThreads);
        ASSERT_EQ(system.GetThreadCount(), 4);
    }
}

TEST(JobSystem, StartRestartsOnlyForAnotherCount)
{
    struct Case {
        int32_t requested;
        int32_t workers;
    };
    // The first Add starts two workers, so 3 restarts, the second 3 does not, and 2 and 1 restart
    // again. -5 is raised to 1, which is already the count, and 0 selects the default of 2 for one
    // core.
    const Case cases[] = {{3, 3}, {3, 3}, {2, 2}, {1, 1}, {-5, 1}, {0, 2}};
    JobSystem system(&OneCore);
    int32_t ran = 0;
    for (const Case& c : cases) {
        Ref<Job> job = MakeJob([&](Job*) { ++ran; });
        system.Add(job.Get(), Job::kFlagNoWake);
        system.Start(c.requested);                     // a restart drains the queued job first
        EXPECT_EQ(system.GetThreadCount(), c.workers) << c.requested;
        job->Wait();
    }
    EXPECT_EQ(ran, 6);
}

TEST(JobSystem, TreesOfJobsCompleteExactlyOnce)
{
    JobSystem system;
    system.Start(4);
    constexpr int kParents = 40, kChildren = 4;
    std::atomic<int32_t> bodies{0}, completions{0};
    std::vector<Ref<Job>> parents;
    Job::Completion count = Job::Completion::FromLambda([&](Job*) { completions.fetch_add(1); });
    for (int i = 0; i < kParents; ++i) {
        parents.push_back(MakeJob([&](Job* self) {
            bodies.fetch_add(1);
            for (int c = 0; c < kChildren; ++c) {
                // The local Ref ends with each pass, so a queued child depends on the system
                // holding it until it has run.
                Ref<Job> child = MakeJob([&](Job*) { bodies.fetch_add(1); });
                child->SetCompletion(count);
                self->System()->Add(child.Get(), c % 2 ? Job::kFlagWorkerThreads : 0);
            }
        }));
        parents.back()->SetCompletion(count);
        system.Add(parents.back().Get());
    }
    for (const Ref<Job>& parent : parents)
        parent->Wait();
    // A parent can be done before its last child's completion has run, so the counters are final
    // only after this. They reach 40 * (1 + 4) = 200 each.
    system.WaitForAll();
    EXPECT_EQ(bodies.load(), kParents * (1 + kChildren));
    EXPECT_EQ(completions.load(), kParents * (1 + kChildren));
}

}  // namespace
