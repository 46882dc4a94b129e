#pragma once
// Structural checks shared by the hash-table tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Every entry sits in exactly one chain, the one its hash selects, and each
// chain runs from the newest entry to the oldest (as growth and insertion
// build them; a removal may break that order, so it is optional).
template <typename H, typename Table>
void ExpectChainsSound(const Table& table, bool newestFirst = true)
{
    const auto& entries = table.Entries();
    const auto& buckets = table.Buckets();
    int32_t bucketCount = buckets.count;
    ASSERT_EQ(bucketCount & (bucketCount - 1), 0) << "bucket count " << bucketCount;
    std::vector<int> seen(size_t(entries.count), 0);
    for (int32_t b = 0; b < bucketCount; ++b) {
        int32_t previous = INT32_MAX;
        for (int32_t i = buckets[b]; i >= 0; i = entries[i].next) {
            ASSERT_LT(i, entries.count);
            ASSERT_EQ(seen[size_t(i)], 0) << "entry " << i << " linked twice";
            seen[size_t(i)] = 1;
            EXPECT_EQ(int32_t(H::Hash(entries[i].key) & uint32_t(bucketCount - 1)), b) << "entry " << i;
            if (newestFirst) {
                EXPECT_LT(i, previous) << "chain of bucket " << b;
            }
            previous = i;
        }
    }
    for (int32_t i = 0; i < entries.count; ++i)
        EXPECT_EQ(seen[size_t(i)], 1) << "entry " << i << " in no chain";
}

// A hasher that sends every key to one chain and counts its calls.
struct OneChainHasher {
    static inline int calls = 0;
    static uint32_t Hash(int) { ++calls; return 7; }
    static bool Equal(int a, int b) { return a == b; }
};
