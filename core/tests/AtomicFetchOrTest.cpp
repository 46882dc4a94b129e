// The atomic OR: bits set from many threads at once all arrive, and each
// caller sees the word as it was before its own OR.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/threads/Atomic.h"

TEST(AtomicFetchOrTest, ReturnsTheValueBefore)
{
    volatile int32_t word = 0x10;
    EXPECT_EQ(AtomicFetchOr(&word, 0x3), 0x10);
    EXPECT_EQ(AtomicFetchOr(&word, 0x2), 0x13);
    EXPECT_EQ(word, 0x13);
    EXPECT_EQ(AtomicFetchOr(&word, int32_t(0x80000000u)), 0x13);
    EXPECT_EQ(word, int32_t(0x80000013u));
}

TEST(AtomicFetchOrTest, BitsFromManyThreadsAllArrive)
{
    constexpr int kThreads = 8;
    constexpr int kWords = 200;
    std::vector<int32_t> words(kWords, 0);
    std::vector<int> firstSeen(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int w = 0; w < kWords; ++w)
                    if (!(AtomicFetchOr(&words[w], 1 << t) & (1 << t)))
                        ++firstSeen[t];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int w = 0; w < kWords; ++w)
        EXPECT_EQ(words[w], (1 << kThreads) - 1) << w;
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(firstSeen[t], kWords) << t;
}
