/*
 * Checks an array that keeps its first N elements in a buffer inside the object and moves to the
 * heap when they no longer fit. A negative capacity marks inline storage, -N, and a positive one
 * marks heap storage. The tests follow the items pointer through growth, shrinking, swap, copy and
 * move, because an inline pointer belongs to one object and must not be handed to another.
 * TrackedElement counts show that elements are destroyed exactly as often as they are constructed.
 */
#include "core/containers/StackArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/tests/TrackedElement.h"

namespace {

// Its alignment is stricter than that of the integer element types, so it shows whether the inline
// buffer is padded to suit the element.
struct alignas(16) Wide {
    float v[4];
};

// Copies the elements into a plain vector for comparison. The branch is chosen at compile time, so
// the one that does not suit the element type is never instantiated.
template <typename A>
std::vector<int32_t> Values(const A& a)
{
    std::vector<int32_t> v;
    for (const auto& e : a) {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, TrackedElement>)
            v.push_back(e.Value());
        else
            v.push_back(e);
    }
    return v;
}

// Distance in bytes from the start of the object to its elements. It means something only while
// the array is inline; a heap pointer gives an unrelated number.
template <typename T, int32_t N>
ptrdiff_t InlineOffset(StackArray<T, N>& s)
{
    return reinterpret_cast<char*>(s.items) - reinterpret_cast<char*>(&s);
}

TEST(StackArray, InlineBufferFollowsTheHeaderAtTheElementAlignment)
{
    StackArray<int32_t, 8> ints;
    StackArray<uint8_t, 3> bytes;
    StackArray<Wide, 2> wide;
    EXPECT_EQ(InlineOffset(ints), ptrdiff_t(sizeof(Array<int32_t>)));
    EXPECT_EQ(InlineOffset(bytes), ptrdiff_t(sizeof(Array<uint8_t>)));
    EXPECT_EQ(InlineOffset(wide), 16);
    // The offset alone is not enough: the object itself must also sit on a multiple of 16.
    EXPECT_EQ(uintptr_t(wide.items) % 16, 0u);
    EXPECT_EQ(ints.capacity, -8);
    EXPECT_EQ(ints.count, 0);
}

TEST(StackArray, SeventhAddMovesSixInlineSlotsToNine)
{
    StackArray<int32_t, 6> s;
    int32_t* inlineBuffer = s.items;
    for (int32_t i = 0; i < 6; ++i)
        s.Add(i);
    EXPECT_EQ(s.capacity, -6);
    EXPECT_EQ(s.items, inlineBuffer);
    s.Add(6);
    // Six slots grow by half, 6 + 3 = 9, and the sign turns positive because the elements are now
    // on the heap.
    EXPECT_EQ(s.capacity, 9);
    EXPECT_NE(s.items, inlineBuffer);
    EXPECT_EQ(Values(s), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(StackArray, InlineStorageSurvivesShrinkingAndFree)
{
    TrackedElement::ResetCounts();
    {
        StackArray<TrackedElement, 4> s;
        int32_t destroyedBefore = TrackedElement::destroyed;
        for (int32_t i = 0; i < 3; ++i)
            s.Add(TrackedElement(i));
        TrackedElement* inlineBuffer = s.items;
        EXPECT_TRUE(s.ShrinkToFit());
        // One slot is fewer than both the three elements and the four inline slots. The call still
        // succeeds and changes nothing.
        EXPECT_TRUE(s.SetCapacity(1));
        EXPECT_EQ(s.items, inlineBuffer);
        EXPECT_EQ(s.capacity, -4);
        // Only the three added elements are alive: the temporaries are gone and the unused fourth
        // slot holds no element.
        EXPECT_EQ(TrackedElement::Live(), 3);
        s.Free();
        EXPECT_EQ(TrackedElement::Live(), 0);
        EXPECT_EQ(s.items, inlineBuffer);
        EXPECT_EQ(s.capacity, -4);
        EXPECT_GT(TrackedElement::destroyed, destroyedBefore);
        // The array is usable again after Free, and leaving the scope must destroy this element
        // too.
        s.Add(TrackedElement(9));
    }
    EXPECT_EQ(TrackedElement::Live(), 0);
}

TEST(StackArray, SwapInlineWithOwned)
{
    StackArray<int32_t, 4> a, b;
    for (int32_t v : {1, 2})
        a.Add(v);
    for (int32_t v : {5, 6, 7, 8, 9})
        b.Add(v);
    int32_t* bHeap = b.items;
    // The heap block can change hands by pointer, but the two inline elements must move into b's
    // own buffer. b's fifth Add had grown four slots to six, which is the capacity that a
    // receives.
    a.Swap(b);
    EXPECT_EQ(a.items, bHeap);
    EXPECT_EQ(a.capacity, 6);
    EXPECT_EQ(Values(a), (std::vector<int32_t>{5, 6, 7, 8, 9}));
    EXPECT_TRUE(b.IsInline());
    EXPECT_EQ(InlineOffset(b), ptrdiff_t(sizeof(Array<int32_t>)));
    EXPECT_EQ(Values(b), (std::vector<int32_t>{1, 2}));
    // Swapping back must restore both sides, with the caller again the inline one.
    b.Swap(a);
    EXPECT_TRUE(a.IsInline());
    EXPECT_EQ(Values(a), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Values(b), (std::vector<int32_t>{5, 6, 7, 8, 9}));
}

TEST(StackArray, SwapBothInlineExchangesOwningElements)
{
    struct Case {
        // Unequal lengths matter: with three elements against one, one pair is exchanged and the
        // other two have to move across.
        std::vector<int32_t> a, b;
    } cases[] = {
        {{1, 2, 3}, {7}},
        {{}, {4, 5, 6, 7}},
        {{1, 2}, {3, 4}},
        {{}, {}},
    };
    TrackedElement::ResetCounts();
    for (const Case& c : cases) {
        StackArray<TrackedElement, 4> a, b;
        for (int32_t v : c.a)
            a.Add(TrackedElement(v));
        for (int32_t v : c.b)
            b.Add(TrackedElement(v));
        // Taken after the temporaries are gone: 3 + 1 = 4 in the first case. The swap may
        // construct extra elements but must leave the same number alive.
        int32_t live = TrackedElement::Live();
        a.Swap(b);
        EXPECT_EQ(Values(a), c.b);
        EXPECT_EQ(Values(b), c.a);
        EXPECT_EQ(InlineOffset(a), ptrdiff_t(sizeof(Array<TrackedElement>)));
        EXPECT_EQ(InlineOffset(b), ptrdiff_t(sizeof(Array<TrackedElement>)));
        EXPECT_EQ(TrackedElement::Live(), live);
    }
    EXPECT_EQ(TrackedElement::Live(), 0);
}

TEST(StackArray, MovingAndCopyingKeepEachOnItsOwnBuffer)
{
    TrackedElement::ResetCounts();
    {
        StackArray<TrackedElement, 4> small;
        small.Add(TrackedElement(1));
        small.Add(TrackedElement(2));
        // An inline source has no block to give away, so its elements move into the new object's
        // own buffer and the source ends up empty.
        StackArray<TrackedElement, 4> moved(std::move(small));
        EXPECT_TRUE(moved.IsInline());
        EXPECT_EQ(InlineOffset(moved), ptrdiff_t(sizeof(Array<TrackedElement>)));
        EXPECT_EQ(Values(moved), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(small.count, 0);

        StackArray<TrackedElement, 4> big;
        for (int32_t i = 0; i < 6; ++i)
            big.Add(TrackedElement(i));
        TrackedElement* heap = big.items;
        // Six elements outgrew the four slots, so here the heap block itself passes over and big
        // falls back to its inline buffer.
        StackArray<TrackedElement, 4> taken(std::move(big));
        EXPECT_EQ(taken.items, heap);
        EXPECT_TRUE(big.IsInline());
        EXPECT_EQ(big.count, 0);
        big = taken;
        EXPECT_EQ(Values(big), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
        moved = std::move(big);
        EXPECT_EQ(moved.count, 6);
        // taken and moved hold six each. The two that moved held before the assignment are gone,
        // and small and big are empty.
        EXPECT_EQ(TrackedElement::Live(), 12);
    }
    EXPECT_EQ(TrackedElement::Live(), 0);
}

TEST(StackArray, ArrayOfStackArraysRelocatesInlineElements)
{
    // Growth of the outer array puts its elements at new addresses, so an inline items pointer
    // copied as it stood would refer to the old place.
    Array<StackArray<int32_t, 3>> polys;
    for (int32_t i = 0; i < 20; ++i) {
        StackArray<int32_t, 3> p;
        // Lengths run from 0 to 4 against three inline slots, so every fifth array, such as i = 4,
        // is on the heap.
        for (int32_t k = 0; k < i % 5; ++k)
            p.Add(i * 10 + k);
        polys.Add(std::move(p));
    }
    for (int32_t i = 0; i < 20; ++i) {
        StackArray<int32_t, 3>& p = polys[i];
        ASSERT_EQ(p.count, i % 5);
        if (p.IsInline()) {
            EXPECT_EQ(InlineOffset(p), ptrdiff_t(sizeof(Array<int32_t>)));
        }
        for (int32_t k = 0; k < p.count; ++k)
            EXPECT_EQ(p[k], i * 10 + k);
    }
}

}  // namespace
