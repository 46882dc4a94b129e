#include "core/containers/BitSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<int32_t> SetBits(const BitSet& b)
{
    std::vector<int32_t> bits;
    for (int32_t i = b.FindNext(0); i >= 0; i = b.FindNext(i + 1))
        bits.push_back(i);
    return bits;
}

TEST(BitSet, ResizeMakesZeroedWords)
{
    struct Case {
        int32_t bits, words;
    } cases[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {100, 4}, {-3, 0}};
    for (const Case& c : cases) {
        BitSet b;
        ASSERT_TRUE(b.Resize(c.bits));
        EXPECT_EQ(b.Words().count, c.words) << c.bits;
        EXPECT_EQ(b.BitCount(), c.bits < 0 ? 0 : c.bits);
        for (uint32_t w : b.Words())
            EXPECT_EQ(w, 0u);
    }
}

TEST(BitSet, SetTestClearFollowTheWordLayout)
{
    BitSet b;
    b.Resize(70);
    for (int32_t i : {0, 5, 31, 32, 69})
        b.Set(i);
    EXPECT_EQ(b.Words()[0], 0x80000021u);
    EXPECT_EQ(b.Words()[1], 1u);
    EXPECT_EQ(b.Words()[2], 1u << 5);
    EXPECT_TRUE(b.Test(31));
    EXPECT_FALSE(b.Test(30));
    b.Clear(31);
    EXPECT_FALSE(b.Test(31));
    EXPECT_EQ(SetBits(b), (std::vector<int32_t>{0, 5, 32, 69}));
    b.ClearAll();
    EXPECT_EQ(SetBits(b), std::vector<int32_t>{});
}

TEST(BitSet, FindNext)
{
    BitSet b;
    b.Resize(96);
    b.Set(3);
    b.Set(40);
    b.Set(95);
    struct Case {
        int32_t from, found;
    } cases[] = {{-5, 3}, {0, 3}, {3, 3}, {4, 40}, {41, 95}, {95, 95}, {96, -1}, {1000, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(b.FindNext(c.from), c.found) << c.from;
}

TEST(BitSet, ShrinkingDropsBitsForGood)
{
    BitSet b;
    b.Resize(64);
    b.Set(40);
    b.Set(10);
    b.Resize(33);
    EXPECT_EQ(SetBits(b), (std::vector<int32_t>{10}));
    b.Resize(64);
    EXPECT_FALSE(b.Test(40));
}

TEST(BitSet, OrCombinesEqualSizedSets)
{
    BitSet a, b;
    a.Resize(40);
    b.Resize(40);
    a.Set(1);
    a.Set(39);
    b.Set(1);
    b.Set(33);
    a.Or(b);
    EXPECT_EQ(SetBits(a), (std::vector<int32_t>{1, 33, 39}));
    EXPECT_EQ(SetBits(b), (std::vector<int32_t>{1, 33}));
}

}  // namespace
