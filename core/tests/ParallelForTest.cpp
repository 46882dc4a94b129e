/*
 * Checks how a parallel loop cuts a count into chunks of a grain and hands them to worker threads.
 * Test bodies record each call they get, either in a log of ranges, threads and worker numbers or
 * in atomic counters. Once the loop has returned, the test compares that record with the expected
 * chunks. Chunks may run in any order, so tests of threaded loops sort the record or sum it before
 * comparing. Tests on the shared fixture use a job system that is already running, while the later
 * ones create their own or need none to exist.
 */
#include "core/threads/ParallelFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/memory/Pool.h"
#include "core/tests/GlobalJobsTest.h"
#include "core/tests/LogCapture.h"
#include "core/threads/Mutex.h"

namespace {

using Range = std::pair<int32_t, int32_t>;

// Its tests use the global job system and loop context without creating them, so they rely on the
// base fixture to have both in place.
class ParallelForTest : public GlobalJobsTest {};

// Range calls with the thread they ran on.
class RangeLog {
public:
    // The returned body captures this log by pointer, so the log must outlive every loop that uses
    // it.
    JobSystem::RangeBody Body()
    {
        return JobSystem::RangeBody::FromLambda([this](int32_t begin, int32_t end, int32_t worker) {
            // One lock covers all three pushes, so entries at the same index in the three vectors
            // describe the same call.
            MutexLock hold(mutex_);
            ranges_.push_back({begin, end});
            workers_.push_back(worker);
            threads_.push_back(std::this_thread::get_id());
        });
    }
    // Orders the calls by begin, then end. It reads without the lock, so call it only after the
    // loop has returned.
    std::vector<Range> Sorted()
    {
        std::vector<Range> sorted = ranges_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    std::vector<Range> ranges_;
    std::vector<int32_t> workers_;
    std::vector<std::thread::id> threads_;

private:
    // The core's Mutex rather than std::mutex: it is destroyed with its
    // storage, so race detectors forget it (libstdc++ never destroys a
    // std::mutex, and DRD would take the stack slot for a mutex ever after).
    Mutex mutex_;
};

TEST(ParallelForGrain, DefaultGrain)
{
    struct Case {
        int32_t count, threads, grain;
    };
    // With at least one thread, these rows fit the count divided by twice the threads, rounded up
    // and never below 1: 100 over 8 is 12.5, giving 13. With no threads the whole count is one
    // chunk.
    const Case cases[] = {{0, 4, 1}, {1, 4, 1}, {2, 4, 1}, {8, 4, 1}, {9, 4, 2}, {100, 4, 13}, {7, 1, 4}, {100, 0, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(ParallelForDefaultGrain(c.count, c.threads), c.grain) << c.count << " " << c.threads;
}

TEST_F(ParallelForTest, SmallRangesRunInlineOrNotAtAll)
{
    struct Case {
        int32_t count, grain;
        std::vector<Range> calls;
    };
    // Zero or negative counts make no call, and a count no larger than the grain makes one. In {1,
    // 0} the zero grain selects the default, which still leaves a single chunk.
    const Case cases[] = {
        {0, 0, {}}, {0, 5, {}}, {-3, 0, {}}, {1, 0, {{0, 1}}}, {5, 10, {{0, 5}}}, {5, 5, {{0, 5}}},
    };
    for (const Case& c : cases) {
        RangeLog log;
        JobSystem::ParallelForRange(log.Body(), c.count, c.grain);
        EXPECT_EQ(log.ranges_, c.calls) << c.count << " " << c.grain;
        for (std::thread::id id : log.threads_)
            EXPECT_EQ(id, std::this_thread::get_id());
        for (int32_t worker : log.workers_)
            EXPECT_EQ(worker, 0);

        std::vector<int32_t> indices;
        JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t index, int32_t) { indices.push_back(index); }),
                               c.count, c.grain);
        // The index form makes one call per chunk, not per index, so its call count equals that of
        // the range form.
        EXPECT_EQ(indices.size(), c.calls.size());
        if (!indices.empty()) {
            EXPECT_EQ(indices[0], 0);
        }
    }
}

TEST_F(ParallelForTest, DefaultGrainSplitsOneHundredIntoThirteens)
{
    RangeLog log;
    JobSystem::ParallelForRange(log.Body(), 100, 0);
    std::vector<Range> expected;
    // Seven full chunks end at 91, and the eighth is cut to 91..100. The step of 13 holds for a
    // pool of four threads, as in the grain table.
    for (int32_t begin = 0; begin < 100; begin += 13)
        expected.push_back({begin, std::min(begin + 13, 100)});
    EXPECT_EQ(log.Sorted(), expected);
    ASSERT_EQ(expected.back(), Range(91, 100));
    for (int32_t worker : log.workers_)
        EXPECT_LT(worker, JobSystem::Global()->GetThreadCount());
}

TEST_F(ParallelForTest, IndexFormGetsTheFirstIndexOfEachChunk)
{
    struct Case {
        int32_t count, grain;
        std::vector<int32_t> firsts;
    };
    const Case cases[] = {{10, 4, {0, 4, 8}}, {2, 1, {0, 1}}, {12, 4, {0, 4, 8}}};
    for (const Case& c : cases) {
        Mutex mutex;
        std::vector<int32_t> firsts;
        JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t index, int32_t) {
                                   MutexLock hold(mutex);
                                   firsts.push_back(index);
                               }),
                               c.count, c.grain);
        std::sort(firsts.begin(), firsts.end());
        EXPECT_EQ(firsts, c.firsts) << c.count << " " << c.grain;
    }
}

TEST_F(ParallelForTest, EveryIndexExactlyOnce)
{
    // The fixed seed gives the same counts and grains on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    int32_t threads = JobSystem::Global()->GetThreadCount();
    for (int round = 0; round < 40; ++round) {
        int32_t count = int32_t(random() % 3000);
        // Grains run from -5 to 64; those of zero or below select the default grain.
        int32_t grain = int32_t(random() % 70) - 5;
        bool rangeForm = round % 2 == 0;
        // The extra element keeps the array non-empty when count is 0. make_unique
        // value-initialises it, so the counters start at zero.
        auto seen = std::make_unique<std::atomic<int32_t>[]>(size_t(count) + 1);
        std::atomic<int32_t> badWorkers{0};
        // The index form passes only a chunk's first index, so the test needs the grain really
        // used to work out where the chunk ends.
        int32_t used = grain > 0 ? grain : ParallelForDefaultGrain(count, threads);
        auto mark = [&](int32_t begin, int32_t end, int32_t worker) {
            if (worker < 0 || worker >= threads)
                badWorkers.fetch_add(1);
            for (int32_t i = begin; i < end; ++i)
                seen[size_t(i)].fetch_add(1);
        };
        if (rangeForm)
            JobSystem::ParallelForRange(JobSystem::RangeBody::FromLambda(mark), count, grain);
        else
            JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t first, int32_t worker) {
                                       // The last chunk may be short: with count 10 and grain 4,
                                       // first 8 covers 8..10, not 8..12.
                                       mark(first, std::min(first + used, count), worker);
                                   }),
                                   count, grain);
        int32_t wrong = 0;
        for (int32_t i = 0; i < count; ++i)
            wrong += seen[size_t(i)].load() != 1;
        EXPECT_EQ(wrong, 0) << "count " << count << " grain " << grain;
        EXPECT_EQ(badWorkers.load(), 0);
    }
}

// Claims past the end of the largest range must not wrap into it again: the
// next chunk after the last one would start at 2^31.
TEST_F(ParallelForTest, TheLargestRangeIsClaimedOnce)
{
    RangeLog log;
    constexpr int32_t kGrain = 1 << 30;
    JobSystem::ParallelForRange(log.Body(), INT32_MAX, kGrain);
    // The second chunk is one index shorter than the first, because the count is 2^31 - 1.
    const std::vector<Range> expected = {{0, kGrain}, {kGrain, INT32_MAX}};
    EXPECT_EQ(log.Sorted(), expected);
}

TEST_F(ParallelForTest, BodiesMayNestParallelLoops)
{
    std::atomic<int32_t> total{0};
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t, int32_t) {
                               JobSystem::ParallelForRange(JobSystem::RangeBody::FromLambda([&](int32_t begin, int32_t end, int32_t) {
                                                               total.fetch_add(end - begin);
                                                           }),
                                                           50, 3);
                           }),
                           8, 1);
    // Each of the eight outer calls adds 50 through its inner loop, giving 400. The sum is
    // complete only if every inner loop finishes before its outer body returns.
    EXPECT_EQ(total.load(), 8 * 50);
}

TEST_F(ParallelForTest, PreparedMasterRunsWhenAdded)
{
    JobSystem& system = *JobSystem::Global();
    ParallelForContext& context = *ParallelForContext::Global();
    RangeLog single;
    // Three indices fit in one chunk of 8, so the range runs during the call and null comes back:
    // there is no job to add or release.
    EXPECT_EQ(context.PrepareRange(system, single.Body(), 3, 8), nullptr);
    EXPECT_EQ(single.ranges_, (std::vector<Range>{{0, 3}}));

    RangeLog log;
    Job* master = context.PrepareRange(system, log.Body(), 40, 8);
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(log.ranges_.empty());
    // The wait flag makes Add return only after the loop is done, which the next check relies on.
    // The caller still holds its reference and releases it afterwards.
    system.Add(master, Job::kFlagInline | Job::kFlagNoWake | Job::kFlagWait);
    EXPECT_TRUE(master->IsDone());
    master->Release();
    EXPECT_EQ(log.Sorted(), (std::vector<Range>{{0, 8}, {8, 16}, {16, 24}, {24, 32}, {32, 40}}));
}

// The elements live in the pools of jobs and master jobs, found through the
// statistics lines, which name every pool and its address.
int64_t LiveJobs()
{
    LogCapture capture;
    Pool::DumpAllStats();
    int64_t live = 0;
    for (const std::string& line : capture.lines) {
        void* address = nullptr;
        char name[64] = {};
        // Lines that don't yield both an address and a name are skipped. The width 63 leaves room
        // for the terminator in name.
        if (std::sscanf(line.c_str(), "stats for pool %p %63s", &address, name) == 2 &&
            (std::strcmp(name, "Job") == 0 || std::strcmp(name, "ParallelForMasterJobWrapper") == 0))
            live += static_cast<Pool*>(address)->LiveCount();
    }
    return live;
}

// Threads that run their first loops at once make the job templates once:
// a template made twice would be left behind in its pool.
TEST(ParallelForContext, ThreadsStartingAtOnceMakeTheTemplatesOnce)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    // Taken before the job system exists and compared after it is destroyed, so jobs left by
    // earlier tests don't count.
    const int64_t before = LiveJobs();
    JobSystem::CreateGlobal();
    JobSystem::Global()->Start(4);
    // Starts below round 0, so early threads spin until the first context has been created.
    std::atomic<int> round{-1};
    std::atomic<int> finished{0};
    std::atomic<int64_t> covered{0};
    auto loop = [&] {
        JobSystem::ParallelForRange(JobSystem::RangeBody::FromLambda([&](int32_t begin, int32_t end, int32_t) {
                                        covered.fetch_add(end - begin);
                                    }),
                                    64, 1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                while (round.load() < r) {
                }
                loop();
                finished.fetch_add(1);
            }
        });
    for (int r = 0; r < kRounds; ++r) {
        // A fresh context each round makes the threads race to build the templates again. It must
        // exist before round is stored, since that store releases them.
        ParallelForContext::CreateGlobal();
        round.store(r);
        // finished is never reset, so round r waits for (r + 1) * 8 loops. The context may be
        // destroyed only after that, as the loops use it.
        while (finished.load() < (r + 1) * kThreads) {
        }
        ParallelForContext::DestroyGlobal();
    }
    for (std::thread& thread : threads)
        thread.join();
    // Workers drop their last references to finished jobs a moment after
    // the loops return; once they are joined, no job is held anywhere.
    JobSystem::DestroyGlobal();
    EXPECT_EQ(covered.load(), int64_t(kRounds) * kThreads * 64);
    EXPECT_EQ(LiveJobs(), before);
}

TEST(ParallelForWithoutCore, RunsEveryChunkOnTheCaller)
{
    // Needs every earlier test to have destroyed its global job system.
    ASSERT_EQ(JobSystem::Global(), nullptr);
    RangeLog log;
    JobSystem::ParallelForRange(log.Body(), 10, 4);
    // Compared unsorted: the chunks must arrive in ascending order, with the grain still
    // respected.
    EXPECT_EQ(log.ranges_, (std::vector<Range>{{0, 4}, {4, 8}, {8, 10}}));
}

TEST(ParallelForJob, CloneGetsItsOwnState)
{
    ParallelForJob* job = ParallelForJob::Create();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->UserData(), &job->state);
    job->SetTag(3);
    job->state.count = 77;
    auto* clone = static_cast<ParallelForJob*>(job->Clone());
    // The clone's user data must point into the clone itself; a copied pointer would still refer
    // to the first job's state.
    EXPECT_EQ(clone->UserData(), &clone->state);
    EXPECT_EQ(clone->Tag(), 3);
    // The tag carries over but the state starts afresh, so the 77 set above does not appear here.
    EXPECT_EQ(clone->state.count, 0);
    clone->Release();
    job->Release();
}

}  // namespace
