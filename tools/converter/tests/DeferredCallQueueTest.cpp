/*
 * Checks when the queue runs its calls, in which order, and when it lets go of what they captured.
 * Most tests push calls that append a number to ran, then compare ran with the expected order
 * after Drain. Others watch a captured shared pointer through a weak one to see when a call is
 * released. The last test pushes from several threads while the main thread drains.
 */
#include "tools/converter/DeferredCallQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Each call appends its number to the shared run order.
class DeferredCallQueueTest : public ::testing::Test {
protected:
    // Calls left over by a failed test are released while the fixture they point to still exists.
    void TearDown() override { queue.Clear(); }

    DeferredCall Recorder(int32_t n)
    {
        // The call holds a bare pointer to the fixture, and ran has no lock, so these calls suit
        // tests that push and drain on one thread.
        return DeferredCall::FromLambda([this, n] { ran.push_back(n); });
    }
    // A failed assertion here leaves just this helper; the calling test carries on.
    void Post(int32_t n) { ASSERT_TRUE(queue.Push(Recorder(n))); }

    DeferredCallQueue queue;
    std::vector<int32_t> ran;
};

TEST_F(DeferredCallQueueTest, EmptyDrainChangesNothing)
{
    queue.Drain();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.PostingCount(), 0);
    EXPECT_EQ(queue.PostingSlotCount(), 0);
}

TEST_F(DeferredCallQueueTest, DrainRunsCallsInPostingOrderAndEmptiesTheRing)
{
    for (int32_t n = 1; n <= 5; ++n)
        Post(n);
    EXPECT_EQ(queue.PostingCount(), 5);
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.PostingCount(), 0);
    EXPECT_EQ(queue.PostingSlotCount(), 0);
    queue.Drain();                      // the rings were exchanged back: still empty
    EXPECT_EQ(ran.size(), 5u);
}

TEST_F(DeferredCallQueueTest, RingGrowsByOneWhileSmallThenByHalf)
{
    // From 4 slots on, each step adds half, rounded down: 4 + 2 = 6, 6 + 3 = 9, 9 + 4 = 13, 13 + 6
    // = 19, 19 + 9 = 28.
    constexpr int32_t kSlotCounts[] = {1, 2, 3, 4, 6, 9, 13, 19, 28};
    std::vector<int32_t> seen;
    for (int32_t n = 0; n < 28; ++n) {
        Post(n);
        // Records a size only when it changes, so 28 posts leave nine entries.
        if (seen.empty() || seen.back() != queue.PostingSlotCount())
            seen.push_back(queue.PostingSlotCount());
    }
    EXPECT_EQ(seen, std::vector<int32_t>(std::begin(kSlotCounts), std::end(kSlotCounts)));
    queue.Drain();
    ASSERT_EQ(ran.size(), 28u);
    for (int32_t n = 0; n < 28; ++n)
        EXPECT_EQ(ran[n], n);
}

TEST_F(DeferredCallQueueTest, CallPostedByARunningCallWaitsForTheNextDrain)
{
    ASSERT_TRUE(queue.Push(DeferredCall::FromLambda([this] {
        ran.push_back(1);
        queue.Push(Recorder(2));
    })));
    queue.Drain();
    // Were the inner push run by the same drain, ran would already hold 2 here.
    EXPECT_EQ(ran, (std::vector<int32_t>{1}));
    EXPECT_EQ(queue.PostingCount(), 1);
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int32_t>{1, 2}));
}

// Calls 1..4 posted; call 2 posts 10 and 11, then drains from inside. The inner
// drain runs 10 and 11 and leaves 3 and 4 (head past slot 0) as the posting
// ring; the outer drain then finds nothing. Later posts queue behind 3 and 4.
TEST_F(DeferredCallQueueTest, NestedDrainKeepsTheRemainingCallsInPostingOrder)
{
    Post(1);
    ASSERT_TRUE(queue.Push(DeferredCall::FromLambda([this] {
        ran.push_back(2);
        Post(10);
        Post(11);
        queue.Drain();
    })));
    Post(3);
    Post(4);
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int32_t>{1, 2, 10, 11}));
    EXPECT_EQ(queue.PostingCount(), 2);
    for (int32_t n = 5; n <= 9; ++n)    // fill the wrapped ring and grow it
        Post(n);
    queue.Drain();
    EXPECT_EQ(ran, (std::vector<int32_t>{1, 2, 10, 11, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(queue.PostingCount(), 0);
}

TEST_F(DeferredCallQueueTest, CapturedValuesOutliveThePostersDelegate)
{
    auto shared = std::make_shared<int32_t>(42);
    std::weak_ptr<int32_t> watch = shared;
    int32_t seen = 0;
    {
        DeferredCall poster = DeferredCall::FromLambda([value = shared, &seen] { seen = *value; });
        // Drops the test's own reference, so only the captures keep the value alive. The poster
        // goes at the closing brace, which leaves the queued copy as the sole owner.
        shared.reset();
        ASSERT_TRUE(queue.Push(poster));
    }
    EXPECT_FALSE(watch.expired()) << "the queued copy holds the captures";
    queue.Drain();
    EXPECT_EQ(seen, 42);
    EXPECT_TRUE(watch.expired()) << "released once the call has run";
}

TEST_F(DeferredCallQueueTest, ClearReleasesCallsUnrun)
{
    auto shared = std::make_shared<int32_t>(1);
    std::weak_ptr<int32_t> watch = shared;
    ASSERT_TRUE(queue.Push(DeferredCall::FromLambda([value = std::move(shared), this] { ran.push_back(*value); })));
    queue.Clear();
    EXPECT_TRUE(watch.expired());
    queue.Drain();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(queue.PostingSlotCount(), 0);
}

// Four threads post numbered calls while the main thread drains: every call
// runs exactly once, and each thread's calls run in the order it posted them.
TEST_F(DeferredCallQueueTest, PushesFromSeveralThreadsWhileDrainingLoseNothing)
{
    constexpr int32_t kThreads = 4;
    constexpr int32_t kPerThread = 20000;
    // Sized before the threads start, so the addresses taken below stay valid. Only the draining
    // main thread appends to these lists, which is why they need no lock.
    std::vector<std::vector<int32_t>> runs(kThreads);
    std::atomic<int32_t> finished{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int32_t i = 0; i < kPerThread; ++i) {
                auto* order = &runs[t];
                // Push can return false; the call is then built anew and tried again until it is
                // accepted, so a refusal never loses a number.
                while (!queue.Push(DeferredCall::FromLambda([order, i] { order->push_back(i); })))
                    std::this_thread::yield();
            }
            finished.fetch_add(1);
        });
    }
    while (finished.load() < kThreads)
        queue.Drain();
    for (auto& thread : threads)
        thread.join();
    // Calls pushed after the loop's last drain may still be waiting. With the threads joined
    // nothing more can arrive, so one further drain gets them all.
    queue.Drain();
    for (int32_t t = 0; t < kThreads; ++t) {
        ASSERT_EQ(int32_t(runs[t].size()), kPerThread) << "thread " << t;
        // The right count together with value i at place i rules out lost, repeated and swapped
        // calls.
        for (int32_t i = 0; i < kPerThread; ++i)
            ASSERT_EQ(runs[t][i], i) << "thread " << t;
    }
}

}  // namespace
