/*
 * Checks the random generator, the range drawer built on it and the array shuffle against expected
 * values worked out in the tests. The usual pattern copies the generator state into a second
 * Random, recomputes the expected draws from the copy's raw words, then compares both results and
 * final states. Equal states afterwards prove that the code under test took exactly as many 64-bit
 * words as the model, so bit buffering is covered as well as values. RandomIntRange and
 * ShuffleArray hold on to the generator passed in and advance it, which is why its s0 and s1 are
 * read after the draws.
 */
#include "core/random/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(Random, FirstStepFromTheZeroState)
{
    Random random{0, 0};
    EXPECT_EQ(random.Next64(), 0x2C4ABB04063AF67Eull);
    EXPECT_EQ(random.s0, 0x678A7A75E2A3110Bull);
    EXPECT_EQ(random.s1, 0x2C4ABB04063AF67Eull);

    // A second generator is needed because Next64 has already advanced the first one; both results
    // must come from step one.
    Random narrow{0, 0};
    EXPECT_EQ(narrow.Next(), 0x063AF67Eu) << "the low word of the same step";
}

TEST(Random, StepsFollowTheRecurrence)
{
    Random random{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    for (int i = 0; i < 100; ++i) {
        // Both words are saved before the step, since each new word depends on the old value of
        // the other.
        uint64_t s0 = random.s0;
        uint64_t s1 = random.s1;
        uint64_t a = s1 ^ Random::kK1;
        uint64_t b = s0 ^ Random::kK2;
        // The shift pairs are 64-bit rotations to the right, by 1 here and by 9 below. From the
        // zero state the sum is just the rotated constant.
        uint64_t wantS0 = s0 + (a >> 1 | a << 63);
        uint64_t wantS1 = s1 + (b >> 9 | b << 55);
        ASSERT_EQ(random.Next64(), wantS1);
        ASSERT_EQ(random.s0, wantS0);
    }
}

TEST(Random, SeedSetsBothWordsThenRunsSixtyFourSteps)
{
    for (int64_t seed : {int64_t(0), int64_t(7), int64_t(-1)}) {
        SCOPED_TRACE(seed);
        // The conversion to unsigned wraps, so seed -1 puts all ones into both words.
        Random stepped{uint64_t(seed), uint64_t(seed)};
        for (int i = 0; i < 64; ++i)
            stepped.Next64();
        // The different starting words here and in the third generator show that Seed leaves
        // nothing of the old state behind.
        Random seeded{1, 2};
        seeded.Seed(seed);
        EXPECT_EQ(seeded.s0, stepped.s0);
        EXPECT_EQ(seeded.s1, stepped.s1);
        Random again{3, 4};
        again.Seed(seed);
        EXPECT_EQ(again.Next(), seeded.Next()) << "equal seeds give equal sequences";
    }
}

TEST(RandomIntRange, BitsPerAttemptFollowTheRangeSize)
{
    // The bit count is the smallest that can number all values of the range: size 5 needs 3 bits
    // and mask 7, size 4 only 2 bits and mask 3. Size 1 gives 0 bits and an empty mask.
    const struct {
        uint64_t size;
        uint16_t bits;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {uint64_t(1) << 32, 32}};
    Random random{0, 0};
    for (const auto& c : cases) {
        // Both bounds are inclusive, hence the minus one.
        RandomIntRange range(random, 100, 100 + c.size - 1);
        EXPECT_EQ(range.size, c.size);
        EXPECT_EQ(range.bits, c.bits) << "size " << c.size;
        EXPECT_EQ(range.mask, (uint64_t(1) << c.bits) - 1) << "size " << c.size;
    }
}

TEST(RandomIntRange, BoundsAreSwappedWhenGivenBackwards)
{
    Random random{0, 0};
    RandomIntRange range(random, 5, 2);
    EXPECT_EQ(range.lo, 2u);
    EXPECT_EQ(range.size, 4u);
    for (int i = 0; i < 50; ++i) {
        uint64_t value = range.Next();
        EXPECT_GE(value, 2u);
        EXPECT_LE(value, 5u);
    }
}

TEST(RandomIntRange, SingleValueRangeNeverDraws)
{
    // Nonzero, distinct words make a stray step visible in either of them.
    Random random{11, 22};
    RandomIntRange range(random, 7, 7);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(range.Next(), 7u);
    EXPECT_EQ(random.s0, 11u);
    EXPECT_EQ(random.s1, 22u);
}

// A range of three takes two bits per attempt from the low end of each word
// and rejects 3.
TEST(RandomIntRange, DrawsConsumeBufferedBitsAndRejectOutOfRange)
{
    Random random{0, 0};
    Random reference = random;
    RandomIntRange range(random, 10, 12);
    std::vector<uint64_t> want;
    while (want.size() < 100) {
        uint64_t word = reference.Next64();
        // The first word ends in byte 0x7E, whose bit pairs from the low end are 2, 3, 3, 1. The
        // first two accepted draws are therefore 12 and 11, with two attempts thrown away between
        // them.
        for (int bit = 0; bit < 64 && want.size() < 100; bit += 2) {
            uint64_t value = word >> bit & 3;
            if (value < 3)
                want.push_back(10 + value);
        }
    }
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(range.Next(), want[i]) << "draw " << i;
    // A drawer that fetched its next word early, or dropped leftover bits, would leave a different
    // state here.
    EXPECT_EQ(random.s1, reference.s1) << "no more words drawn than needed";
}

TEST(RandomIntRange, EveryValueOfASmallRangeIsDrawnAndNoneOutside)
{
    Random random;
    random.Seed(1234);
    // Six values need 3 bits, so attempts giving 6 or 7 are rejected and do not distort the
    // counts.
    RandomIntRange range(random, 20, 25);
    int seen[6] = {};
    for (int i = 0; i < 600; ++i) {
        uint64_t value = range.Next();
        ASSERT_GE(value, 20u);
        ASSERT_LE(value, 25u);
        ++seen[value - 20];
    }
    // The mean is 600 / 6 = 100 per value. The fixed seed makes the counts the same on each run,
    // so the loose limit cannot fail by chance.
    for (int count : seen)
        EXPECT_GT(count, 50) << "roughly uniform";
}

TEST(RandomIntRange, FullRangeReturnsWholeWords)
{
    Random random{0, 0};
    Random reference = random;
    // This range has 2^64 values, a number that does not fit in uint64_t, so it is a case of its
    // own.
    RandomIntRange range(random, 0, ~uint64_t(0));
    EXPECT_EQ(range.bits, 64);
    EXPECT_EQ(range.Next(), reference.Next64());
    EXPECT_EQ(range.Next(), reference.Next64());
}

TEST(ShuffleArray, PermutesReproduciblyFromTheState)
{
    Array<int32_t> first;
    for (int32_t i = 0; i < 50; ++i)
        first.Add(i);
    Array<int32_t> second = first;
    Random a;
    a.Seed(0);
    // Copied after seeding, so both shuffles start from one state.
    Random b = a;
    ShuffleArray(first, a);
    ShuffleArray(second, b);
    EXPECT_EQ(a.s1, b.s1);
    bool moved = false;
    for (int32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(first[i], second[i]);
        moved |= first[i] != i;
    }
    EXPECT_TRUE(moved);
    // Sorting back to 0..49 shows that no element was lost or doubled.
    std::vector<int32_t> sorted(first.begin(), first.end());
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < 50; ++i)
        EXPECT_EQ(sorted[size_t(i)], i);
}

// With one word w, the draws take j from [0, 2] with 2 bits, then from [0, 1]
// with 1 bit: the buffer carries over between them.
TEST(ShuffleArray, DrawsShareOneBuffer)
{
    Random random{0, 0};
    Random reference = random;
    uint64_t word = reference.Next64();
    int32_t items[3] = {0, 1, 2};
    int32_t want[3] = {0, 1, 2};
    uint64_t bit = 0;
    // The model walks from the end, swapping slot i - 1 with a slot j below i. The word ends in
    // binary 1110, so i = 3 takes the bits 10, j = 2, and i = 2 takes the next bit, j = 1.
    for (int32_t i = 3; i >= 2; --i) {
        uint64_t width = i == 3 ? 2 : 1;
        uint64_t j;
        do {
            j = word >> bit & ((uint64_t(1) << width) - 1);
            bit += width;
        } while (j >= uint64_t(i));
        std::swap(want[i - 1], want[j]);
    }
    ShuffleArray(items, 3, random);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items[i], want[i]);
    // One word covers both draws; a fresh buffer for each draw would have stepped the generator
    // twice.
    EXPECT_EQ(random.s1, reference.s1);
}

// With fewer than two elements there is nothing to swap, so the generator must stay untouched.
TEST(ShuffleArray, ShortArraysStayAndDrawNothing)
{
    Random random{5, 6};
    int32_t one[1] = {9};
    ShuffleArray(one, 1, random);
    ShuffleArray(one, 0, random);
    EXPECT_EQ(one[0], 9);
    EXPECT_EQ(random.s0, 5u);
    EXPECT_EQ(random.s1, 6u);
}

}  // namespace
