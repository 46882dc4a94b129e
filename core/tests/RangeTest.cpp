/*
 * Exercises the helpers that construct, relocate and destroy elements in raw storage, and the
 * in-place Reverse and Rotate. The storage is a plain byte buffer, so lifetimes are entirely up to
 * the helpers, and TrackedElement's live count shows whether constructions and destructions
 * balance.
 */
#include "core/containers/Range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/tests/TrackedElement.h"

namespace {

// Defaults other than zero tell running the initializers apart from clearing the memory.
struct RangeWithDefaults {
    int32_t id = -1;
    float scale = 1.0f;
};

TEST(Range, ConstructGivesEachKindItsDefaultState)
{
    alignas(8) unsigned char raw[64];
    // The fill pattern proves that the zeros come from ConstructRange, and the fourth int that it
    // stops at the count.
    std::fill(std::begin(raw), std::end(raw), 0xAB);
    auto* ints = reinterpret_cast<int32_t*>(raw);
    ConstructRange(ints, 3);
    EXPECT_EQ(ints[0] | ints[1] | ints[2], 0);
    EXPECT_EQ(ints[3], int32_t(0xABABABAB));

    auto* defaults = reinterpret_cast<RangeWithDefaults*>(raw);
    ConstructRange(defaults, 2);
    EXPECT_EQ(defaults[1].id, -1);
    EXPECT_EQ(defaults[1].scale, 1.0f);

    TrackedElement::ResetCounts();
    auto* tracked = reinterpret_cast<TrackedElement*>(raw);
    ConstructRange(tracked, 2, TrackedElement(4));
    // The temporary prototype is already destroyed here, so just the two copies count.
    EXPECT_EQ(TrackedElement::Live(), 2);
    EXPECT_EQ(tracked[1].Value(), 4);
    alignas(TrackedElement) unsigned char other[2 * sizeof(TrackedElement)];
    auto* moved = reinterpret_cast<TrackedElement*>(other);
    RelocateRange(moved, tracked, 2);
    // Relocation ends the source lifetimes, so the count stays 2 and tracked must not be destroyed
    // again.
    EXPECT_EQ(TrackedElement::Live(), 2);
    EXPECT_EQ(moved[0].Value(), 4);
    DestroyRange(moved, 2);
    EXPECT_EQ(TrackedElement::Live(), 0);
    DestroyRange(moved, 0);
    EXPECT_EQ(TrackedElement::Live(), 0);
}

TEST(Range, ReverseAndRotate)
{
    struct Case {
        std::vector<int32_t> input;
        // Index of the element that becomes the first one; 0 and the full length both leave the
        // order as it was.
        int32_t middle;
        std::vector<int32_t> rotated;
    } cases[] = {
        {{1, 2, 3, 4, 5}, 2, {3, 4, 5, 1, 2}},
        {{1, 2, 3, 4}, 0, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, 4, {1, 2, 3, 4}},
        {{1}, 1, {1}},
        {{}, 0, {}},
    };
    for (Case& c : cases) {
        std::vector<int32_t> v = c.input;
        Rotate(v.data(), v.data() + c.middle, v.data() + v.size());
        EXPECT_EQ(v, c.rotated);
        v = c.input;
        Reverse(v.data(), v.data() + v.size());
        EXPECT_EQ(v, std::vector<int32_t>(c.input.rbegin(), c.input.rend()));
    }
}

}  // namespace
