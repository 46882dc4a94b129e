#include "core/threads/JobSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/threads/Job.h"
#include "core/object/RefCounted.h"

namespace {

constexpr int kRounds = 3000;
constexpr int kParentsPerRound = 4;
constexpr unsigned kSecondsBeforeHang = 120;   // the whole run takes a few seconds, even emulated

// One thread outside the system: rounds of parent jobs, each waiting in its
// body for a child of its own, while the thread waits for the parents.
void SubmitAndWait(JobSystem& system, std::atomic<int32_t>& childRuns)
{
    std::vector<Ref<Job>> parents;
    for (int i = 0; i < kParentsPerRound; ++i)
        parents.push_back(Job::AllocateHeld(Job::Body::FromLambda([&childRuns](Job* self) {
            Ref<Job> child = Job::AllocateHeld(Job::Body::FromLambda([&childRuns](Job*) { childRuns.fetch_add(1); }));
            self->System()->Add(child.Get());
            child->Wait();
        })));
    for (int round = 0; round < kRounds; ++round) {
        for (const Ref<Job>& parent : parents)
            system.Add(parent.Get());
        for (const Ref<Job>& parent : parents)
            parent->Wait();
    }
}

// Exit code 0 when every child ran; a deadlock ends in the alarm's signal.
void RunTwoOutsideThreads(int32_t workers)
{
    JobSystem system;
    system.Start(workers);
    std::atomic<int32_t> childRuns{0};
    std::thread first(SubmitAndWait, std::ref(system), std::ref(childRuns));
    std::thread second(SubmitAndWait, std::ref(system), std::ref(childRuns));
    first.join();
    second.join();
    system.Stop();
    std::_Exit(childRuns.load() == 2 * kRounds * kParentsPerRound ? 0 : 1);
}

// Both threads run their jobs as worker 0, each under its mutex; one waiting
// inside a job must not be left waiting for a job the other has taken. Each
// count runs in a process of its own, whose alarm turns a hang into a failure.
TEST(JobSystemDeathTest, TwoThreadsOutsideTheSystemSubmitAndWaitWithoutDeadlock)
{
    const int32_t workerCounts[] = {1, 2, 4};
    for (int32_t workers : workerCounts)
        EXPECT_EXIT(
            {
                alarm(kSecondsBeforeHang);
                RunTwoOutsideThreads(workers);
            },
            ::testing::ExitedWithCode(0), "")
            << workers << " workers";
}

// Threads outside the system run inline jobs as worker 0 too, so those jobs
// may not overlap each other, whichever worker they were submitted to.
TEST(JobSystemOutsideThreads, InlineJobsRunAsWorkerZeroOneAtATime)
{
    constexpr int32_t kWorkers = 4;
    constexpr int kInlineRounds = 2000;
    JobSystem system;
    system.Start(kWorkers);
    std::atomic<int32_t> running[kWorkers] = {};
    std::atomic<int32_t> overlaps{0};
    auto submit = [&] {
        Ref<Job> job = Job::AllocateHeld(Job::Body::FromLambda([&](Job* self) {
            std::atomic<int32_t>& slot = running[self->WorkerIndex()];
            if (slot.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            std::this_thread::yield();
            slot.fetch_sub(1);
        }));
        for (int round = 0; round < kInlineRounds; ++round)
            system.Add(job.Get(), Job::kFlagInline | Job::kFlagWait);
    };
    std::thread first(submit), second(submit);
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
