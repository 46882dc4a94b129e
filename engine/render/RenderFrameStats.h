#pragma once
// RenderFrameStats: the frame's counters, 24 unsigned 32-bit words that the
// renderer and its passes add to and the host reads. Zero at construction and
// after Renderer::ResetFrameStats; the counters only grow until then, except
// drawListsPerMaterial, which is overwritten.
//
// The main thread and the render jobs add at the same time, so every add is
// atomic: a 32-bit word with a locked add, a 64-bit pair (low word first, the
// carry going into the high word) with one 64-bit atomic add.
#include <cstdint>

#include "core/threads/Atomic.h"

struct alignas(8) RenderFrameStats {
    enum Word : int32_t {
        kDrawListsPerMaterial = 0,                   // (lightmap pages + 1) x map vertex buffers
        kScenes = 1,
        kBackdropViews = 2,
        kVisibleLeafCount = 3,
        kVisibleWorldPolys = 4,
        kDeviceStat1 = 5,                            // the device's triangles
        kVisibleActorCount = 6,
        kMaterialBatches = 7,
        kDeviceStat0 = 8,                            // the device's draw calls
        kModelsDrawn = 9,
        kParticleQuadsDrawn = 10,
        kDynamicLightsDrawn = 11,
        kVisiblePlants = 12,
        kVisibleDecals = 13,
        kDeviceStat64 = 14,                          // 64-bit pairs from here on: the device's bytes uploaded
        kSceneTimeUs = 16,
        kVisibilityTimeUs = 18,
        kPvsTimeUs = 20,
        kVisibilityWaitTimeUs = 22,
        kWordCount = 24
    };

    void Add(Word word, uint32_t amount) { AtomicFetchAdd(&words[word], amount); }
    void Add64(Word firstWord, uint64_t amount) { AtomicFetchAdd(Pair(firstWord), amount); }
    void Set(Word word, uint32_t value) { AtomicExchange(&words[word], value); }
    uint64_t Read64(Word firstWord) const { return uint64_t(words[firstWord]) | uint64_t(words[firstWord + 1]) << 32; }

    volatile uint32_t words[kWordCount] = {};

private:
    using AliasedWord64 = volatile uint64_t __attribute__((may_alias));
    AliasedWord64* Pair(Word firstWord) { return reinterpret_cast<AliasedWord64*>(&words[firstWord]); }
};
static_assert(sizeof(RenderFrameStats) == 96 && alignof(RenderFrameStats) == 8);
static_assert(RenderFrameStats::kDeviceStat64 % 2 == 0 && RenderFrameStats::kSceneTimeUs % 2 == 0 &&
              RenderFrameStats::kVisibilityTimeUs % 2 == 0 && RenderFrameStats::kPvsTimeUs % 2 == 0 &&
              RenderFrameStats::kVisibilityWaitTimeUs % 2 == 0);
