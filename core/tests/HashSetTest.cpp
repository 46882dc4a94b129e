/*
 * Checks the hash set, which keeps its keys in a dense array chained from power-of-two buckets as
 * the map does, but grows later and also shrinks. Fixed cases pin the bucket counts, the key
 * indexes and which of two equal keys stays stored; ExpectChainsSound checks the links, and a
 * seeded random run compares the set with std::unordered_set.
 */
#include "core/containers/HashSet.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "core/text/String.h"
#include "core/tests/HashTableChecks.h"

namespace {

TEST(HashSet, GrowsWhenTheCountExceedsTheBucketCount)
{
    // After key n the set has the smallest power of two at or above n buckets.
    const int32_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    // The set grows only when the count passes the bucket count: key 4 still fits in 4 buckets and
    // key 5 makes 8, whereas a map with 4 entries already has 8.
    HashSet<int> set;
    for (int n = 1; n <= int(std::size(expected)); ++n) {
        EXPECT_EQ(set.Add(n * 3), n - 1);
        EXPECT_EQ(set.BucketCount(), expected[n - 1]) << "after key " << n;
        ExpectChainsSound<Hasher<int>>(set);
    }
}

TEST(HashSet, AddingAPresentKeyAddsNothing)
{
    HashSet<int> set;
    set.Add(1);
    set.Add(2);
    EXPECT_EQ(set.Add(1), 0);
    EXPECT_EQ(set.Count(), 2);
    EXPECT_TRUE(set.Contains(2));
    EXPECT_FALSE(set.Contains(3));
}

TEST(HashSet, AddingAPresentKeyStoresTheGivenOne)
{
    HashSet<String> set;
    String first("shared");
    String second("shared");  // same text, another block
    ASSERT_NE(first.CStr(), second.CStr());
    set.Add(first);
    set.Add(second);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.KeyAt(0).CStr(), second.CStr());
    // The set took the second block in place of the first and let go of its reference, so the
    // local variable is the only owner left.
    EXPECT_EQ(first.RefCount(), 1);
}

TEST(HashSet, RemovalMovesTheLastKeyIntoTheHole)
{
    HashSet<int> set;
    for (int key : {10, 20, 30})
        set.Add(key);
    EXPECT_TRUE(set.Remove(10));
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.KeyAt(0), 30);
    EXPECT_EQ(set.KeyAt(1), 20);
    EXPECT_EQ(set.FindIndex(30), 0);
    EXPECT_FALSE(set.Remove(10));
    ExpectChainsSound<Hasher<int>>(set, false);
}

TEST(HashSet, RemovalHalvesSparseBuckets)
{
    // Bucket count after the set drops to each entry count: halved once when
    // it exceeds 4 x (count | 1).
    struct Case {
        int32_t count;
        int32_t buckets;
    };
    const Case cases[] = {{15, 16}, {4, 16}, {3, 8}, {2, 8}, {1, 4}, {0, 4}};
    HashSet<int> set;
    for (int key = 0; key < 16; ++key)
        set.Add(key);
    ASSERT_EQ(set.BucketCount(), 16);
    int next = 0;
    // With 4 keys, 4 x 5 = 20 is not exceeded by 16, so 16 stays; with 3, 4 x 3 = 12 is, and it
    // halves to 8. At 0 keys, count | 1 gives 4 x 1 = 4, which keeps 4 buckets.
    for (const Case& c : cases) {
        while (set.Count() > c.count)
            ASSERT_TRUE(set.Remove(next++));
        EXPECT_EQ(set.BucketCount(), c.buckets) << "at " << c.count << " keys";
        ExpectChainsSound<Hasher<int>>(set);
        // Keys leave in ascending order, so those from next to 15 must remain.
        for (int key = next; key < 16; ++key)
            EXPECT_TRUE(set.Contains(key)) << key;
    }
}

TEST(HashSet, LookUpInASetWithoutBucketsHashesNothing)
{
    HashSet<int, OneChainHasher> set;
    OneChainHasher::calls = 0;
    EXPECT_EQ(set.FindIndex(1), -1);
    EXPECT_FALSE(set.Remove(1));
    EXPECT_EQ(OneChainHasher::calls, 0);
}

TEST(HashSet, StringKeysFoundByView)
{
    HashSet<String> set;
    set.Add(String("one"));
    set.Add(String("two"));
    EXPECT_EQ(set.FindIndex(StringView("two")), 1);
    EXPECT_TRUE(set.Remove(StringView("one")));
    EXPECT_EQ(set.KeyAt(0), "two");
}

TEST(HashSet, AgreesWithTheStandardSet)
{
    std::mt19937 random(99);
    HashSet<uint32_t> set;
    std::unordered_set<uint32_t> reference;
    for (int step = 0; step < 3000; ++step) {
        uint32_t key = random() % 300;
        // Phases of mostly adding and mostly removing exercise growth and halving.
        bool removing = (step / 500) % 2 == 1 ? random() % 4 != 0 : random() % 4 == 0;
        if (removing) {
            EXPECT_EQ(set.Remove(key), reference.erase(key) == 1);
        } else {
            set.Add(key);
            reference.insert(key);
        }
        // Unlike the map, the set may be exactly full, so equality is allowed here.
        ASSERT_LE(set.Count(), set.BucketCount());
        if (step % 100 == 0)
            ExpectChainsSound<Hasher<uint32_t>>(set, false);
    }
    ASSERT_EQ(size_t(set.Count()), reference.size());
    for (uint32_t key : reference)
        EXPECT_TRUE(set.Contains(key)) << key;
}

}  // namespace
