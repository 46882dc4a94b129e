#include "core/containers/RingQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/tests/TrackedElement.h"

namespace {

template <typename T>
std::vector<int32_t> Contents(const RingQueue<T>& q)
{
    std::vector<int32_t> v;
    for (int32_t i = 0; i < q.Count(); ++i) {
        if constexpr (std::is_same_v<T, TrackedElement>)
            v.push_back(q.At(i).Value());
        else
            v.push_back(q.At(i));
    }
    return v;
}

TEST(RingQueue, RingGrowsOneSlotThenByHalf)
{
    RingQueue<int32_t> q;
    const int32_t sizes[] = {1, 2, 3, 4, 6, 6, 9, 9, 9, 13};
    for (int32_t i = 0; i < 10; ++i) {
        ASSERT_TRUE(q.Push(i));
        EXPECT_EQ(q.RingSize(), sizes[i]) << i;
    }
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(q.Pop(), i);
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.RingSize(), 0);
}

TEST(RingQueue, WrapsAroundAndRotatesBeforeGrowing)
{
    RingQueue<int32_t> q;
    for (int32_t v : {0, 1, 2, 3})
        q.Push(v);
    ASSERT_EQ(q.RingSize(), 4);
    EXPECT_EQ(q.Pop(), 0);
    EXPECT_EQ(q.Pop(), 1);
    q.Push(4);                            // wraps into slot 0
    q.Push(5);                            // full again, head at slot 2
    EXPECT_EQ(q.RingSize(), 4);
    EXPECT_EQ(Contents(q), (std::vector<int32_t>{2, 3, 4, 5}));
    q.Push(6);                            // rotated so that 2 comes first, then grown
    EXPECT_EQ(q.RingSize(), 6);
    EXPECT_EQ(Contents(q), (std::vector<int32_t>{2, 3, 4, 5, 6}));
    std::vector<int32_t> popped;
    for (int32_t i = 7; i < 30; ++i) {
        q.Push(i);
        popped.push_back(q.Pop());
    }
    while (!q.IsEmpty())
        popped.push_back(q.Pop());
    for (int32_t i = 0; i < int32_t(popped.size()); ++i)
        ASSERT_EQ(popped[i], i + 2);
}

TEST(RingQueue, OwningElementsAreReleasedByPopAndClear)
{
    TrackedElement::ResetCounts();
    {
        RingQueue<TrackedElement> q;
        for (int32_t i = 0; i < 5; ++i)
            q.Push(TrackedElement(i));
        EXPECT_EQ(q.Pop().Value(), 0);
        q.Push(TrackedElement(5));
        q.Push(TrackedElement(6));
        EXPECT_EQ(Contents(q), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
        q.Clear();
        EXPECT_EQ(q.Count(), 0);
        EXPECT_EQ(TrackedElement::Live(), 0);
        q.Push(TrackedElement(7));
        EXPECT_EQ(q.Pop().Value(), 7);
        q.Push(TrackedElement(8));
        q.Push(q.At(0));                  // a slot of the queue itself, across growth
        EXPECT_EQ(Contents(q), (std::vector<int32_t>{8, 8}));
    }
    EXPECT_EQ(TrackedElement::Live(), 0);
}

// Emplace builds the element in its slot from the arguments: no temporary is
// constructed, the ring grows and wraps as with Push, and the element is
// released exactly once.
TEST(RingQueue, EmplaceConstructsInTheSlotAndFollowsTheRing)
{
    TrackedElement::ResetCounts();
    {
        RingQueue<TrackedElement> q;
        const int32_t sizes[] = {1, 2, 3, 4, 6, 6};
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t constructedBefore = TrackedElement::constructed;
            const int32_t sizeBefore = q.RingSize();
            ASSERT_TRUE(q.Emplace(i));
            // Without growth the element is the only construction: no temporary
            // was made and moved in. (Growth constructs new slots and, when
            // the storage moves, the elements again.)
            if (q.RingSize() == sizeBefore) {
                EXPECT_EQ(TrackedElement::constructed - constructedBefore, 1) << i;
            }
            EXPECT_EQ(TrackedElement::Live(), q.RingSize()) << i;
            EXPECT_EQ(q.RingSize(), sizes[i]) << i;
        }
        EXPECT_EQ(q.Pop().Value(), 0);
        EXPECT_EQ(q.Pop().Value(), 1);
        ASSERT_TRUE(q.Emplace(6));        // wraps into slot 0
        ASSERT_TRUE(q.Emplace(7));        // full: head at slot 2
        ASSERT_TRUE(q.Emplace(8));        // rotated, then grown
        EXPECT_EQ(q.RingSize(), 9);
        EXPECT_EQ(Contents(q), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8}));
    }
    EXPECT_EQ(TrackedElement::Live(), 0);
}

TEST(RingQueue, SwapExchangesWholeRingsAndFreeReleasesStorage)
{
    TrackedElement::ResetCounts();
    {
        RingQueue<TrackedElement> a;
        RingQueue<TrackedElement> b;
        for (int32_t i = 0; i < 4; ++i)
            a.Push(TrackedElement(i));
        a.Pop();                          // head moves off slot 0
        b.Push(TrackedElement(9));
        a.Swap(b);
        EXPECT_EQ(Contents(a), (std::vector<int32_t>{9}));
        EXPECT_EQ(Contents(b), (std::vector<int32_t>{1, 2, 3}));
        b.Push(TrackedElement(4));        // wraps around to slot 0
        EXPECT_EQ(Contents(b), (std::vector<int32_t>{1, 2, 3, 4}));
        b.Free();
        EXPECT_EQ(b.Count(), 0);
        EXPECT_EQ(b.RingSize(), 0);
        EXPECT_EQ(TrackedElement::Live(), 1);
        b.Push(TrackedElement(5));
        EXPECT_EQ(Contents(b), (std::vector<int32_t>{5}));
    }
    EXPECT_EQ(TrackedElement::Live(), 0);
}

}  // namespace
