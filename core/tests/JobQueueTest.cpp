/*
 * Checks the order and storage growth of JobQueue, a ring that takes jobs at both ends and gives
 * them up at the front. Small integers cast to pointers serve as jobs, so a drained queue compares
 * directly with a list of numbers. Nothing may dereference them.
 */
#include "core/threads/JobQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Stand-ins: the queue only stores the pointers.
Job* J(uintptr_t n) { return reinterpret_cast<Job*>(n); }

// Pops until the queue returns null and so leaves it empty. Job numbers must start at 1, because
// J(0) would end the loop early.
std::vector<uintptr_t> Drain(JobQueue& queue)
{
    std::vector<uintptr_t> out;
    while (Job* job = queue.PopFront())
        out.push_back(reinterpret_cast<uintptr_t>(job));
    return out;
}

TEST(JobQueue, FrontAndBackPushesInterleaved)
{
    struct Step {
        char op;                                        // 'f' front, 'b' back
        uintptr_t job;
    };
    struct Case {
        std::vector<Step> steps;
        std::vector<uintptr_t> order;
    };
    const Case cases[] = {
        {{{'b', 1}, {'b', 2}, {'b', 3}}, {1, 2, 3}},
        {{{'f', 1}, {'f', 2}, {'f', 3}}, {3, 2, 1}},
        {{{'b', 1}, {'f', 2}, {'b', 3}, {'f', 4}, {'b', 5}}, {4, 2, 1, 3, 5}},
        {{{'f', 1}, {'b', 2}, {'b', 3}, {'b', 4}, {'f', 5}, {'f', 6}, {'b', 7}}, {6, 5, 1, 2, 3, 4, 7}},
    };
    for (const Case& c : cases) {
        JobQueue queue;
        for (const Step& step : c.steps)
            ASSERT_TRUE(step.op == 'f' ? queue.PushFront(J(step.job)) : queue.PushBack(J(step.job)));
        EXPECT_EQ(queue.Count(), int32_t(c.order.size()));
        EXPECT_EQ(Drain(queue), c.order);
        // Drain has emptied the queue by now, and an emptied queue keeps no ring.
        EXPECT_EQ(queue.Capacity(), 0);
    }
}

TEST(JobQueue, RingGrowsByOneThenByHalfAndWrapsAroundTheHead)
{
    JobQueue queue;
    const int32_t capacities[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13};
    for (int32_t i = 0; i < 10; ++i) {
        queue.PushBack(J(uintptr_t(i + 1)));
        EXPECT_EQ(queue.Capacity(), capacities[i]) << i;
    }
    // Take three from the head, then push past the end of the ring.
    for (uintptr_t expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(queue.PopFront(), J(expected));
    // Seven jobs remain in a ring of 13, so these six fill it exactly without growth.
    for (uintptr_t n = 11; n <= 16; ++n)
        queue.PushBack(J(n));
    EXPECT_EQ(queue.Capacity(), 13);
    // The ring is full and wrapped here, so this push must grow it and still keep 4 to 16 in order
    // behind 99.
    queue.PushFront(J(99));
    std::vector<uintptr_t> expected = {99, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(queue.Count(), int32_t(expected.size()));
    EXPECT_EQ(Drain(queue), expected);
    EXPECT_EQ(queue.PopFront(), nullptr);
}

}  // namespace
