#pragma once
// LightmapperSettings: what a bake is asked to do, with the defaults the
// editor's bake uses. The option bits of `flags` follow.
#include <cstdint>

enum LightmapperFlags : int32_t {
    LM_BLUR_DIRECT = 0x1,           // direct light of each chart filtered with a kernel of 3
    LM_FILTER_INDIRECT = 0x2,       // indirect light filtered (filterSize, filterPasses)
    LM_POW2_SEARCH = 0x4,           // the last-page size search halves instead of bisecting
    LM_EXTEND_POW2 = 0x8,           // the shrunk last page grows back to power-of-two sides
    LM_FIX_SEAMS = 0x10,            // seam stitching runs
    LM_NO_CHART_BOUNDS = 0x20,      // every triangle's chart rectangle is empty
    LM_NO_PAGE_SHRINK = 0x40,       // the last page keeps its full size
    LM_BLEED_ALL = 0x80,            // page edges bled until nothing changes
    LM_KEEP_CHARTS = 0x100,         // the charts survive the end of the bake
    LM_NO_ROTATE = 0x200,           // charts are never rotated in the atlas
    LM_NO_HALF_TEXEL = 0x400,       // lightmap coordinates without the half-texel offset
};

struct LightmapperSettings {
    // A chart whose projection straddles 0 spans at least texels -1 .. 1
    // however coarse its texels grow, so a page of 2 would grow them forever.
    static constexpr int32_t kMinPageSize = 3;
    static constexpr int32_t kMaxPageSize = 8192;   // beyond it texel counts near 2^31 overflow

    int32_t flags = LM_FILTER_INDIRECT | LM_EXTEND_POW2;
    float texelSize = 0.25f;        // world size of one texel before the surface's factor
    int32_t basisCount = 3;         // colour bases baked, 3 or 1
    int32_t gatherRays = 2048;      // 0 or less switches the final gather off
    int32_t pageSize = 2048;        // atlas page side in texels
    float rayBias = 0.01f;
    float gamma = 1.0f;
    float aoDistance = 0.0f;        // above 0 the bake is an ambient-occlusion bake
    float aoPower = 1.0f;
    int32_t filterSize = 0;         // 0 chosen per chart, 1 off, others made odd
    int32_t filterPasses = 4;
    int32_t sizeStep = 8;           // texels per step of the last-page size search
    bool supersample = true;        // 49 samples per texel, else 1

    LightmapperSettings() = default;

    // A copy whose fields a bake can work with: a page side outside
    // kMinPageSize .. kMaxPageSize, a size step below 1 or a texel size that is not
    // positive and finite takes its default, a basis count above 3 becomes 3.
    // Each replaced field logs "Lightmapper: setting <name> out of range, using <value>".
    LightmapperSettings Checked() const;
};
