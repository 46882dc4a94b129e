// The frame counters: a 64-bit pair carries from its low word into its high
// word, and adds from many job workers at once lose nothing.
#include <gtest/gtest.h>

#include "core/containers/Delegate.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/render/RenderFrameStats.h"

// The first add fills the low word to 0xFFFFFFFF and the second adds 2, so the sum 0x100000001
// leaves 1 in the low word and carries 1 into the high word.
TEST(RenderFrameStatsTest, APairCarriesFromTheLowWordIntoTheHighWord)
{
    RenderFrameStats stats;
    stats.Add64(RenderFrameStats::kPvsTimeUs, 0xFFFFFFFFull);
    stats.Add64(RenderFrameStats::kPvsTimeUs, 2);
    EXPECT_EQ(stats.words[RenderFrameStats::kPvsTimeUs], 1u);
    EXPECT_EQ(stats.words[RenderFrameStats::kPvsTimeUs + 1], 1u);
    EXPECT_EQ(stats.Read64(RenderFrameStats::kPvsTimeUs), 0x100000001ull);
    // A carry must stop at the pair's own high word; every other counter has to stay zero.
    for (int32_t word = 0; word < RenderFrameStats::kWordCount; ++word) {
        if (word != RenderFrameStats::kPvsTimeUs && word != RenderFrameStats::kPvsTimeUs + 1) {
            EXPECT_EQ(stats.words[word], 0u) << word;
        }
    }
}

TEST(RenderFrameStatsTest, EightWorkersAddingAtOnceLoseNoCount)
{
    constexpr int32_t kWorkers = 8;
    constexpr int32_t kAdds = 100000;
    constexpr uint64_t kBigStep = 0x10000001ull;     // carries into the high word many times
    Core::Init(nullptr);
    JobSystem::Global()->Start(kWorkers);
    RenderFrameStats stats;
    JobSystem::IndexBody body;
    body.BindLambda([&stats](int32_t, int32_t) {
        for (int32_t i = 0; i < kAdds; ++i) {
            stats.Add(RenderFrameStats::kVisiblePlants, 1);
            stats.Add64(RenderFrameStats::kVisibilityTimeUs, kBigStep);
        }
    });
    // The body ignores its two arguments, so the totals below hold only if it runs exactly
    // kWorkers times: 800000 small adds, and big steps summing to 50000 in the high word and
    // 800000 in the low word.
    JobSystem::ParallelFor(body, kWorkers, 1);
    body.Reset();
    // The workers are stopped before the counters are read, so no add can still be under way.
    JobSystem::Global()->Stop();
    Core::Shutdown();
    EXPECT_EQ(stats.words[RenderFrameStats::kVisiblePlants], uint32_t(kWorkers * kAdds));
    EXPECT_EQ(stats.Read64(RenderFrameStats::kVisibilityTimeUs), uint64_t(kWorkers) * kAdds * kBigStep);
}
