// The alpha halves: DXT3's explicit 4-bit values and DXT5's endpoint search.
// The colour half follows from a copy of the texels made opaque, in the
// four-colour palette these formats decode with.
#include <algorithm>

#include "image/dxt/DxtCodec.h"
#include "image/dxt/DxtRankLine.h"

namespace {

// Above any real sum (16 x 255² is 1040400), so the first pair tried is always kept.
constexpr uint32_t kDxt5NoError = (uint32_t(1) << 31) - 1;

uint64_t EncodeOpaqueColorHalf(DxtColorBlock& color, const Dxt::Texel* texels, uint32_t options)
{
    Dxt::Texel opaque[Dxt::kBlockTexels];
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i)
        opaque[i] = {texels[i].r, texels[i].g, texels[i].b, 255};
    // The mode must match the one Dxt3Block::Decode and Dxt5Block::Decode pass, or the error would
    // be measured on a palette that is not decoded.
    return color.Encode(opaque, options, Dxt::PaletteMode::FourColors);
}

// The best alpha pair so far, and the pair tried last (where a refinement
// pass starts).
struct Dxt5AlphaSearch {
    const Dxt::Texel* texels;
    int32_t best0 = 255;
    int32_t best1 = 0;
    uint64_t bestIndices = 0;
    uint32_t bestError = kDxt5NoError;
    int32_t last0 = 0;
    int32_t last1 = 0;

    // x and y must lie in 0..255, as they are narrowed to bytes. The pair is noted as the last one
    // even when it loses. bestError is the bound, so a losing pair may stop early with unfinished
    // indices, which are then dropped.
    bool Try(int32_t x, int32_t y)
    {
        last0 = x;
        last1 = y;
        const Dxt5Block candidate{uint8_t(x), uint8_t(y), {}, {}};
        Dxt5Block::AlphaPalette palette;
        candidate.GetPalette(palette);
        uint64_t indices = 0;
        const uint32_t error = Dxt5Block::Evaluate(palette, texels, bestError, indices);
        if (error >= bestError)
            return false;
        best0 = x;
        best1 = y;
        bestIndices = indices;
        bestError = error;
        return true;
    }
};

// Each pass tries the four diagonal neighbours of its start. The last is (+1, +1), so the next
// pass starts there and not at the best pair: from (100, 50) it goes on from (101, 51). Starting
// elsewhere would change the encoded bytes. It ends because every further pass needs a strictly
// smaller whole-number error.
void RefineDxt5Alpha(Dxt5AlphaSearch& search)
{
    bool improved = true;
    while (improved) {
        improved = false;
        const int32_t start0 = search.last0, start1 = search.last1;
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t x = std::clamp(start0 + ((i & 1) ? 1 : -1), 0, 255);
            const int32_t y = std::clamp(start1 + ((i & 2) ? 1 : -1), 0, 255);
            improved |= search.Try(x, y);
        }
    }
}

}  // namespace

uint64_t Dxt3Block::Encode(const Dxt::Texel* texels, uint32_t options)
{
    uint64_t alphaError = 0;
    alpha = 0;
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i) {
        const int32_t a = texels[i].a;
        // Rounds to the nearest of 16 levels, which decode as 17 x stored: alpha 100 gives 1627 /
        // 255 = 6, decoded as 102, an error of 4.
        const int32_t stored = (a * 15 + 127) / 255;
        alpha |= uint64_t(stored) << (4 * i);
        alphaError += uint64_t((17 * stored - a) * (17 * stored - a));
    }
    // The alpha field is already written at this point; only color is left as it was.
    if (options & Dxt::kMeasureOnly)
        return alphaError;
    return alphaError + EncodeOpaqueColorHalf(color, texels, options);
}

uint32_t Dxt5Block::Evaluate(const AlphaPalette& palette, const Dxt::Texel* texels, uint32_t bound,
                             uint64_t& indices)
{
    uint32_t sum = 0;
    indices = 0;
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i) {
        const int32_t a = texels[i].a;
        uint32_t nearest = 0;
        uint32_t nearestDistance = uint32_t((palette[0] - a) * (palette[0] - a));
        for (uint32_t e = 1; e < 8; ++e) {
            const uint32_t distance = uint32_t((palette[e] - a) * (palette[e] - a));
            if (distance < nearestDistance) {
                nearest = e;
                nearestDistance = distance;
            }
        }
        indices |= uint64_t(nearest) << (3 * i);
        sum += nearestDistance;
        // Stopping here leaves the later texels' indices 0, so indices is complete only when the
        // returned sum is below bound.
        if (sum >= bound)
            break;
    }
    return sum;
}

uint64_t Dxt5Block::Encode(const Dxt::Texel* texels, uint32_t options)
{
    Dxt5AlphaSearch search{texels};
    uint8_t alphas[Dxt::kBlockTexels];
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i)
        alphas[i] = texels[i].a;
    const Dxt::RankLineEnds line = Dxt::FitRankLine(alphas);
    // Both orders count, since alpha0 > alpha1 gives eight ramp values and the other order six
    // plus 0 and 255. The second call also sets where the refinement starts.
    search.Try(line.low, line.high);
    search.Try(line.high, line.low);
    RefineDxt5Alpha(search);
    // These 256 low pairs are tried for every block. Once the error is 0 they change nothing, as
    // no error is smaller.
    for (int32_t x = 0; x < 16; ++x)
        for (int32_t y = 15; y >= 0; --y)
            search.Try(x, y);
    const auto [smallest, largest] = std::minmax_element(alphas, alphas + Dxt::kBlockTexels);
    if (search.bestError > 0) {
        // Every pair within the block's own range, in both orders: alphas 100..103 make 16 pairs,
        // a full range 65536. The test for 0 comes after a whole row of y.
        for (int32_t x = *smallest; x <= *largest; ++x) {
            for (int32_t y = *largest; y >= *smallest; --y)
                search.Try(x, y);
            if (search.bestError == 0)
                break;
        }
    }
    alpha0 = uint8_t(search.best0);
    alpha1 = uint8_t(search.best1);
    SetAlphaIndices(search.bestIndices);
    if (options & Dxt::kMeasureOnly)
        return search.bestError;
    return search.bestError + EncodeOpaqueColorHalf(color, texels, options);
}
