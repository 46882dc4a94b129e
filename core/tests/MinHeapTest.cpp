/*
 * Checks a binary min-heap both through its results and through the array it keeps. Some tests
 * push values and compare the order in which Pop returns them; others read Items to pin the exact
 * layout after a push or a pop, including which child moves up when keys are equal.
 */
#include "core/containers/MinHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(MinHeap, PushKeepsTheParentNoGreaterAndPopsInKeyOrder)
{
    MinHeap<KeyedIndex> heap;
    const float keys[] = {5.0f, 3.0f, 8.0f, 1.0f, 9.0f, 2.0f, 7.0f};
    for (int32_t i = 0; i < 7; ++i) {
        ASSERT_TRUE(heap.Push(KeyedIndex{keys[i], i}));
        const Array<KeyedIndex>& items = heap.Items();
        // With zero-based indices the parent of k is (k + 1) / 2 - 1: items 1 and 2 have parent 0,
        // items 5 and 6 have parent 2.
        for (int32_t k = 1; k < items.count; ++k)
            ASSERT_LE(items[(k + 1) / 2 - 1].key, items[k].key);
    }
    EXPECT_EQ(heap.Top().index, 3);
    std::vector<int32_t> order;
    while (!heap.IsEmpty())
        order.push_back(heap.Pop().index);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 5, 1, 0, 6, 2, 4}));
}

TEST(MinHeap, PopsRandomIntegersInAscendingOrder)
{
    // The fixed seed repeats the same sequence on every run, and 500 values below 100 guarantee
    // duplicates.
    std::mt19937 random(2);
    MinHeap<int32_t> heap;
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 500; ++i) {
        int32_t v = int32_t(random() % 100);
        values.push_back(v);
        heap.Push(v);
    }
    std::sort(values.begin(), values.end());
    for (int32_t v : values)
        ASSERT_EQ(heap.Pop(), v);
    EXPECT_EQ(heap.Count(), 0);
}

TEST(MinHeap, PopSinksTheLastElement)
{
    // Heap arrays before and after one Pop, following the sinking rule: the
    // smaller child (the right one on a tie) swaps while it is less.
    struct Case {
        std::vector<int32_t> before, after;
    } cases[] = {
        {{1}, {}},
        {{1, 2}, {2}},
        {{1, 3, 2}, {2, 3}},
        {{1, 2, 3}, {2, 3}},
        {{1, 2, 5, 3}, {2, 3, 5}},
        {{1, 4, 2, 5, 6, 3}, {2, 4, 3, 5, 6}},
    };
    for (const Case& c : cases) {
        MinHeap<int32_t> heap;
        for (int32_t v : c.before)
            heap.Push(v);
        // Each starting array is already a heap, so pushing it in order must move nothing.
        ASSERT_EQ(std::vector<int32_t>(heap.Items().begin(), heap.Items().end()), c.before);
        EXPECT_EQ(heap.Pop(), c.before[0]);
        EXPECT_EQ(std::vector<int32_t>(heap.Items().begin(), heap.Items().end()), c.after);
    }
}

TEST(MinHeap, PopTakesTheRightChildOnATie)
{
    MinHeap<KeyedIndex> heap;
    for (KeyedIndex e : {KeyedIndex{1.0f, 0}, KeyedIndex{2.0f, 1}, KeyedIndex{2.0f, 2}, KeyedIndex{5.0f, 3}})
        heap.Push(e);
    // The last element, key 5, goes to the root and meets two children of key 2. Taking the right
    // one brings index 2 to the top and leaves index 1 in place.
    heap.Pop();
    const Array<KeyedIndex>& items = heap.Items();
    ASSERT_EQ(items.count, 3);
    EXPECT_EQ(items[0].index, 2);
    EXPECT_EQ(items[1].index, 1);
    EXPECT_EQ(items[2].index, 3);
}

}  // namespace
