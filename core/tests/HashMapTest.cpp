/*
 * Checks the hash map and its multimap variant through the structure they expose: a dense entry
 * array, a power-of-two array of bucket heads, and next links that end in -1. Small tests pin
 * indexes, bucket counts and links; ExpectChainsSound walks the buckets to confirm that each entry
 * is linked once, under its own hash; and a seeded random run compares the map with
 * std::unordered_map. OneChainHasher forces collisions or counts hash calls, and its counter is
 * static, so a test that reads it must reset it first.
 */
#include "core/containers/HashMap.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "core/tests/HashTableChecks.h"

namespace {

TEST(HashMap, GrowsWhenTheCountReachesTheBucketCount)
{
    // After insertion n the map has the smallest power of two above n buckets
    // (one bucket after the first).
    const int32_t expected[] = {1, 2, 4, 8, 8, 8, 8, 16, 16};
    // These numbers fit one doubling whenever the new count reaches the current bucket count.
    // Insertion 2 takes 1 bucket to 2, insertion 3 takes 2 to 4, and insertion 4 takes 4 to 8,
    // which lasts until insertion 8 makes 16.
    HashMap<int, int> map;
    EXPECT_EQ(map.BucketCount(), 0);
    for (int n = 1; n <= int(std::size(expected)); ++n) {
        auto it = map.FindOrAdd(n * 10);
        EXPECT_EQ(it.Index(), n - 1);
        EXPECT_EQ(map.BucketCount(), expected[n - 1]) << "after insertion " << n;
        ExpectChainsSound<Hasher<int>>(map);
    }
}

TEST(HashMap, ReservedStorageHoldsThatManyEntriesWithoutMovingAndTheSameGrowth)
{
    // The sizes lie around powers of two, where growth happens. With n = 8 the eighth insertion
    // raises the bucket count to 16, so the reserved bucket storage must have room for 16, not 8.
    for (int32_t n : {1, 2, 3, 4, 7, 8, 9, 100}) {
        SCOPED_TRACE(n);
        HashMap<int, int> reserved;
        HashMap<int, int> plain;
        ASSERT_TRUE(reserved.Reserve(n));
        EXPECT_EQ(reserved.Count(), 0);
        EXPECT_EQ(reserved.BucketCount(), 0);
        const int* entries = nullptr;
        const int32_t* buckets = nullptr;
        for (int i = 0; i < n; ++i) {
            reserved.FindOrAdd(i * 7).Value() = i;
            plain.FindOrAdd(i * 7).Value() = i;
            EXPECT_EQ(reserved.BucketCount(), plain.BucketCount());
            // The addresses are taken after the first insertion, because the reserved map reports
            // no entries or buckets before it. A later move of either array fails the comparisons
            // below.
            if (i == 0) {
                entries = &reserved.EntryAt(0).key;
                buckets = reserved.Buckets().items;
            }
            EXPECT_EQ(&reserved.EntryAt(0).key, entries);
            EXPECT_EQ(reserved.Buckets().items, buckets);
            ExpectChainsSound<Hasher<int>>(reserved);
        }
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(*reserved.FindValue(i * 7), i);
    }
}

TEST(HashMap, FirstInsertionMakesOneBucketNamingEntryZero)
{
    HashMap<int, int> map;
    auto it = map.FindOrAdd(42);
    EXPECT_EQ(it.Index(), 0);
    EXPECT_EQ(it.Key(), 42);
    EXPECT_EQ(it.Value(), 0);  // value-initialised
    ASSERT_EQ(map.BucketCount(), 1);
    EXPECT_EQ(map.Buckets()[0], 0);
    EXPECT_EQ(map.EntryAt(0).next, -1);
}

TEST(HashMap, FindOrAddKeepsTheEntryOfAnEqualKey)
{
    HashMap<int, int> map;
    map.FindOrAdd(5).Value() = 50;
    map.FindOrAdd(6).Value() = 60;
    auto again = map.FindOrAdd(5);
    EXPECT_EQ(again.Index(), 0);
    EXPECT_EQ(again.Value(), 50);
    EXPECT_EQ(map.Count(), 2);
    ASSERT_NE(map.FindValue(6), nullptr);
    EXPECT_EQ(*map.FindValue(6), 60);
    EXPECT_EQ(map.FindValue(7), nullptr);
}

TEST(HashMap, IteratesInInsertionOrder)
{
    HashMap<int, int> map;
    const int keys[] = {1, 2, 3, -7, 1000000, 0};
    for (int key : keys)
        map.FindOrAdd(key).Value() = key * 2;
    std::vector<int> seen;
    for (const auto& entry : map) {
        seen.push_back(entry.key);
        EXPECT_EQ(entry.value, entry.key * 2);
    }
    EXPECT_EQ(seen, std::vector<int>(std::begin(keys), std::end(keys)));
}

TEST(HashMap, NewEntriesGoToTheHeadOfTheirChain)
{
    HashMap<int, int, OneChainHasher> map;
    for (int key = 0; key < 5; ++key)
        map.FindOrAdd(key);
    // Every key shares one bucket: the chain lists the newest entry first.
    std::vector<int32_t> chain;
    // The hasher returns 7 for each key and five entries give 8 buckets, so 7 & 7 selects bucket
    // 7. Each insertion makes the old head its next, hence 4, 3, 2, 1, 0.
    for (int32_t i = map.Buckets()[7 & (map.BucketCount() - 1)]; i >= 0; i = map.EntryAt(i).next)
        chain.push_back(i);
    EXPECT_EQ(chain, (std::vector<int32_t>{4, 3, 2, 1, 0}));
    for (int key = 0; key < 5; ++key)
        EXPECT_EQ(map.FindIndex(key), key);
}

TEST(HashMap, LookUpInATableWithoutBucketsHashesNothing)
{
    HashMap<int, int, OneChainHasher> map;
    OneChainHasher::calls = 0;
    // Without buckets there is no chain head to read, so each look-up must return before it calls
    // the hasher.
    EXPECT_EQ(map.FindIndex(3), -1);
    EXPECT_FALSE(map.Find(3));
    EXPECT_FALSE(map.Remove(3));
    EXPECT_EQ(OneChainHasher::calls, 0);
}

TEST(HashMap, RemovingTheOnlyEntryKeepsTheBuckets)
{
    HashMap<int, int> map;
    map.FindOrAdd(9);
    auto it = map.RemoveAt(0);
    EXPECT_EQ(it.Index(), -1);
    EXPECT_EQ(map.Count(), 0);
    ASSERT_EQ(map.BucketCount(), 1);
    EXPECT_EQ(map.Buckets()[0], -1);
    EXPECT_EQ(map.FindIndex(9), -1);
}

TEST(HashMap, RemovalMovesTheLastEntryIntoTheHole)
{
    HashMap<int, int> map;
    for (int key : {10, 20, 30})
        map.FindOrAdd(key).Value() = key + 1;
    // Entry 2 (key 30) moves to index 0 and the returned iterator stays at 0, so a loop that
    // removes while iterating still visits the moved entry.
    auto it = map.RemoveAt(0);
    EXPECT_EQ(it.Index(), 0);
    ASSERT_EQ(map.Count(), 2);
    EXPECT_EQ(map.EntryAt(0).key, 30);
    EXPECT_EQ(map.EntryAt(0).value, 31);
    EXPECT_EQ(map.EntryAt(1).key, 20);
    EXPECT_EQ(map.FindIndex(30), 0);
    EXPECT_EQ(map.FindIndex(20), 1);
    EXPECT_EQ(map.FindIndex(10), -1);
    EXPECT_EQ(map.BucketCount(), 4);  // a map's buckets never shrink
    // The order check is off: key 30, the newest, now has index 0, so a chain may run from a lower
    // index to a higher one.
    ExpectChainsSound<Hasher<int>>(map, false);

    EXPECT_TRUE(map.Remove(20));
    EXPECT_FALSE(map.Remove(20));
    EXPECT_EQ(map.Count(), 1);
}

TEST(HashMap, RemovalInsideOneChainRelinksBothEntries)
{
    HashMap<int, int, OneChainHasher> map;
    for (int key = 0; key < 6; ++key)
        map.FindOrAdd(key);
    // The chain starts as 5, 4, 3, 2, 1, 0. Entry 3 must be linked past 2, and the bucket head
    // that named 5 must name 2, or a look-up would lose keys or read past the count.
    map.RemoveAt(2);  // the last entry (key 5) takes slot 2
    EXPECT_EQ(map.EntryAt(2).key, 5);
    for (int key : {0, 1, 3, 4, 5})
        EXPECT_GE(map.FindIndex(key), 0) << key;
    EXPECT_EQ(map.FindIndex(2), -1);
    ExpectChainsSound<OneChainHasher>(map, false);
}

TEST(HashMap, StringKeysFoundByViewAndText)
{
    HashMap<String, int> map;
    map.FindOrAdd(String("alpha")).Value() = 1;
    map.FindOrAdd(String("beta")).Value() = 2;
    const char text[] = "betamax";
    EXPECT_EQ(map.FindIndex(StringView(text, 4)), 1);
    EXPECT_EQ(map.FindIndex(StringView(text, 5)), -1);
    EXPECT_EQ(map.FindIndex("alpha"), 0);
    EXPECT_EQ(map.FindIndex(String("alpha")), 0);
    EXPECT_EQ(map.FindOrAdd(String("alpha")).Value(), 1);
    EXPECT_EQ(map.Count(), 2);
    ExpectChainsSound<Hasher<String>>(map);
}

TEST(HashMap, HashedNameLookUpStoresItsHashOnlyWhenThereAreBuckets)
{
    HashMap<String, int> map;
    const char text[] = "material";
    HashedName early(text, 8);
    // A hash of 0 marks a run-time name not hashed yet. The empty map returns before hashing, so
    // the field stays 0; the look-up in the filled map below stores the hash for reuse.
    EXPECT_EQ(map.FindIndex(early), -1);
    EXPECT_EQ(early.hash, 0u);

    map.FindOrAdd(String("shader"));
    map.FindOrAdd(String("material"));
    HashedName runTime(text, 8);
    EXPECT_EQ(map.FindIndex(runTime), 1);
    EXPECT_EQ(runTime.hash, String("material").Hash());
    EXPECT_EQ(map.FindIndex(HashedName("shader")), 0);
    EXPECT_EQ(map.FindIndex(HashedName("shade")), -1);
}

TEST(HashMap, CopiesAreIndependent)
{
    HashMap<String, String> map;
    map.FindOrAdd(String("k")).Value() = "v";
    HashMap<String, String> copy = map;
    copy.FindOrAdd(String("k")).Value() = "w";
    copy.FindOrAdd(String("x"));
    EXPECT_EQ(*map.FindValue("k"), "v");
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(*copy.FindValue("k"), "w");
}

TEST(HashMap, ClearDropsEntriesAndBuckets)
{
    HashMap<int, int> map;
    for (int key = 0; key < 10; ++key)
        map.FindOrAdd(key);
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.BucketCount(), 0);
    // Clear gives up the 16 buckets, unlike removal of the only entry, so growth starts again from
    // one.
    EXPECT_EQ(map.FindOrAdd(3).Index(), 0);
    EXPECT_EQ(map.BucketCount(), 1);
}

TEST(HashMultiMap, KeepsEveryEntryOfAKeyNewestFirst)
{
    HashMultiMap<int64_t, int> map;
    const int64_t big = int64_t(1) << 40;
    map.Insert(big).Value() = 1;
    map.Insert(7).Value() = 2;
    map.Insert(big).Value() = 3;
    map.Insert(big).Value() = 4;
    EXPECT_EQ(map.Count(), 4);
    std::vector<int> values;
    // FindIndex gives the newest match and NextEqual goes on down the chain, so the values are 4,
    // 3, 1 and key 7 is skipped. The low 32 bits of 2^40 are all zero, so a key cut to 32 bits
    // would become 0.
    for (int32_t i = map.FindIndex(big); i >= 0; i = map.NextEqual(i))
        values.push_back(map.EntryAt(i).value);
    EXPECT_EQ(values, (std::vector<int>{4, 3, 1}));
    EXPECT_EQ(map.BucketCount(), 8);
}

// Random insertions and removals against the standard map, checking the
// structure as it goes.
TEST(HashMap, AgreesWithTheStandardMap)
{
    std::mt19937 random(1234);
    HashMap<uint32_t, uint32_t> map;
    std::unordered_map<uint32_t, uint32_t> reference;
    for (int step = 0; step < 3000; ++step) {
        uint32_t key = random() % 512;
        if (random() % 3 == 0) {
            EXPECT_EQ(map.Remove(key), reference.erase(key) == 1);
        } else {
            map.FindOrAdd(key).Value() = uint32_t(step);
            reference[key] = uint32_t(step);
        }
        if (step % 250 == 0)
            ExpectChainsSound<Hasher<uint32_t>>(map, false);
    }
    // Equal counts, together with finding each reference key below, rule out extra entries in the
    // map.
    ASSERT_EQ(size_t(map.Count()), reference.size());
    for (const auto& [key, value] : reference) {
        uint32_t* found = map.FindValue(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, value);
    }
    // Growth comes when the count reaches the bucket count and removal never shrinks, so past two
    // entries there are more buckets than entries.
    EXPECT_GT(map.BucketCount(), map.Count());
}

}  // namespace
