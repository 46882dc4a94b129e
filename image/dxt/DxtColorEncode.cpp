// The colour endpoint search. Its order is fixed: the texels rounded to 565,
// the principal axis, the per-channel rank lines, every texel pair, then
// refinement passes of one-step moves (and, on request, every pair there is).
#include <cmath>

#include "geom/Mat3.h"
#include "geom/Vec3.h"
#include "image/dxt/DxtCodec.h"
#include "image/dxt/DxtRankLine.h"

namespace {

// Above any real sum: with the luma weights, which add to 100, 16 texels reach at most 16 x 100 x
// 255² = 104040000. The first pair tried is therefore always kept.
constexpr uint64_t kDxtColorNoError = (uint64_t(1) << 63) - 1;

// The best endpoint pair so far; Try keeps a pair only when strictly better.
struct DxtColorSearch {
    const Dxt::Texel* texels;
    uint32_t options;
    Dxt::PaletteMode mode;
    uint16_t best0 = 0;
    uint16_t best1 = 0;
    uint64_t bestError = kDxtColorNoError;

    // The indices found here are thrown away; DxtColorBlock::Encode works them out again for the
    // winning pair. Passing bestError as the bound cuts losing pairs short.
    bool Try(uint16_t color0, uint16_t color1)
    {
        const DxtColorBlock candidate{color0, color1, 0};
        uint32_t indices = 0;
        const uint64_t error =
            DxtColorBlock::Evaluate(candidate.GetPalette(mode), texels, bestError, options, indices);
        if (error >= bestError)
            return false;
        best0 = color0;
        best1 = color1;
        bestError = error;
        return true;
    }
    // With ByEndpointOrder the order of the endpoints chooses between the four-colour and the
    // three-colour palette, so each order can win. With FourColors the swap only reorders the same
    // entries, and the second try never improves on the first.
    bool TryBothOrders(uint16_t a, uint16_t b)
    {
        const bool first = Try(a, b);
        const bool second = Try(b, a);
        // Both results are taken before the ||, which would otherwise skip the second try whenever
        // the first succeeded.
        return first || second;
    }
};

uint64_t DxtColorDistance(const Dxt::Texel& entry, const Dxt::Texel& texel, bool lumaWeighted)
{
    const int64_t dr = int32_t(entry.r) - texel.r, dg = int32_t(entry.g) - texel.g, db = int32_t(entry.b) - texel.b;
    if (lumaWeighted)
        return uint64_t(30 * dr * dr + 59 * dg * dg + 11 * db * db);
    return uint64_t(dr * dr + dg * dg + db * db);
}

uint8_t ClampRoundChannel(float value)
{
    return uint8_t(std::lround(std::clamp(value, 0.0f, 255.0f)));
}

// Finds the direction along which the colours spread, projects the texels on it through their
// mean, and tries the two outermost projections as endpoints. It may return without trying a pair,
// as for a block of one colour; TryRankLines then supplies the first one.
void TryPrincipalAxis(DxtColorSearch& search)
{
    Geom::Vec3 points[Dxt::kBlockTexels];
    Geom::Vec3 sum(0.0f, 0.0f, 0.0f);
    Geom::Vec3 boxMin(255.0f, 255.0f, 255.0f), boxMax(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i) {
        const Dxt::Texel& texel = search.texels[i];
        points[i] = Geom::Vec3(float(texel.r), float(texel.g), float(texel.b));
        sum += points[i];
        for (int32_t c = 0; c < 3; ++c) {
            boxMin[c] = std::min(boxMin[c], points[i][c]);
            boxMax[c] = std::max(boxMax[c], points[i][c]);
        }
    }
    const Geom::Vec3 mean = sum / float(Dxt::kBlockTexels);
    const Geom::Mat3 covariance = Geom::Mat3::Covariance(points, Dxt::kBlockTexels);
    const Geom::Vec3 eigenvalues = covariance.SymmetricEigenvalues();
    Geom::Vec3 axis;
    if (eigenvalues.x != 0.0f && eigenvalues.y != 0.0f && eigenvalues.z != 0.0f) {
        Geom::Vec3 eigenvectors[3];
        covariance.SymmetricEigenvectors(eigenvalues, eigenvectors);
        axis = eigenvectors[0];
    } else {
        // Power iteration for a covariance with a zero eigenvalue: each product turns the box
        // diagonal further towards the widest spread.
        axis = boxMax - boxMin;
        for (int32_t step = 0; step < 5; ++step)
            axis.MulMat3(covariance);
        axis.Normalize();
    }
    // A degenerate matrix leaves no direction to follow (the eigenvector
    // routine answers a zero vector for it, as the power steps may); a
    // direction that is not a number is no better.
    const float axisLengthSq = axis.LengthSq();
    // Written as a negated > so that NaN returns too; <= 0 would let it through to the division
    // below.
    if (!(axisLengthSq > 0.0f))
        return;
    float tMin = 1e37f, tMax = -1e37f;
    for (const Geom::Vec3& point : points) {
        // Dividing by the squared length makes t a multiple of axis, which then need not be a unit
        // vector: with axis (2, 0, 0), a point 6 along x from the mean has t = 12 / 4 = 3, and
        // axis * 3 is 6 again.
        const float t = Geom::Dot(point - mean, axis) / axisLengthSq;
        tMin = std::min(tMin, t);
        tMax = std::max(tMax, t);
    }
    const Geom::Vec3 ends[2] = {mean + axis * tMin, mean + axis * tMax};
    uint16_t quantized[2];
    for (int32_t e = 0; e < 2; ++e)
        quantized[e] = Dxt::QuantizeRgb565(ClampRoundChannel(ends[e].x), ClampRoundChannel(ends[e].y),
                                           ClampRoundChannel(ends[e].z));
    search.TryBothOrders(quantized[0], quantized[1]);
}

// Fits each channel on its own, which loses whether the channels rise together or against each
// other. The eight values of k try every such combination; k and 7 - k give the same pair swapped.
void TryRankLines(DxtColorSearch& search)
{
    Dxt::RankLineEnds ends[3];
    for (int32_t c = 0; c < 3; ++c) {
        uint8_t values[Dxt::kBlockTexels];
        // Reads r, g and b as three consecutive bytes starting at r.
        for (int32_t i = 0; i < Dxt::kBlockTexels; ++i)
            values[i] = (&search.texels[i].r)[c];
        ends[c] = Dxt::FitRankLine(values);
    }
    constexpr int32_t kChannelShift[3] = {3, 2, 3};
    constexpr int32_t kChannelPosition[3] = {11, 5, 0};
    for (uint32_t k = 0; k < 8; ++k) {
        uint32_t a = 0, b = 0;
        for (int32_t c = 0; c < 3; ++c) {
            // Truncates to the field width where QuantizeRgb565 rounds: a red of 103 gives 12 here
            // and 13 there.
            const uint32_t low = uint32_t(ends[c].low >> kChannelShift[c]);
            const uint32_t high = uint32_t(ends[c].high >> kChannelShift[c]);
            // For k = 5, a takes the high red and blue with the low green, and b the opposite.
            const bool highInA = (k >> c) & 1u;
            a |= (highInA ? high : low) << kChannelPosition[c];
            b |= (highInA ? low : high) << kChannelPosition[c];
        }
        search.TryBothOrders(uint16_t(a), uint16_t(b));
    }
}

// The six one-step moves on the 565 fields: red, green, blue down, then up;
// a field at its end stays.
uint16_t MoveRgb565(uint16_t color, int32_t move)
{
    constexpr int32_t kFieldPosition[3] = {11, 5, 0};
    constexpr uint32_t kFieldMax[3] = {31, 63, 31};
    const int32_t field = move % 3;
    const uint32_t value = (color >> kFieldPosition[field]) & kFieldMax[field];
    uint32_t moved = value;
    if (move < 3 && value > 0)
        moved = value - 1;
    else if (move >= 3 && value < kFieldMax[field])
        moved = value + 1;
    // Clears the field before putting the new value in: move 0 on 0xF800 takes red from 31 to 30
    // and gives 0xF000.
    return uint16_t((color & ~(kFieldMax[field] << kFieldPosition[field])) | moved << kFieldPosition[field]);
}

// Climbs from the best pair so far, moving both endpoints by one step in 36 combinations. Each
// further pass needs a strictly smaller error, so the loop ends.
void RefineColorPair(DxtColorSearch& search)
{
    bool improved = true;
    while (improved) {
        improved = false;
        // Copied because Try changes best0 and best1 during the pass, while all moves must be
        // taken from the same start.
        const uint16_t start0 = search.best0, start1 = search.best1;
        for (int32_t move0 = 0; move0 < 6; ++move0)
            for (int32_t move1 = 0; move1 < 6; ++move1)
                improved |= search.TryBothOrders(MoveRgb565(start0, move0), MoveRgb565(start1, move1));
    }
}

}  // namespace

uint64_t DxtColorBlock::Evaluate(const Palette& palette, const Dxt::Texel* texels, uint64_t bound, uint32_t options,
                                 uint32_t& indices)
{
    const bool lumaWeighted = (options & Dxt::kLumaWeighted) != 0;
    uint64_t sum = 0;
    indices = 0;
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i) {
        uint32_t nearest = 0;
        uint64_t nearestDistance = DxtColorDistance(palette.entries[0], texels[i], lumaWeighted);
        // A count of 3 keeps transparent black, entry 3, out of the choice.
        for (int32_t e = 1; e < palette.count; ++e) {
            const uint64_t distance = DxtColorDistance(palette.entries[e], texels[i], lumaWeighted);
            if (distance < nearestDistance) {
                nearest = uint32_t(e);
                nearestDistance = distance;
            }
        }
        indices |= nearest << (2 * i);
        sum += nearestDistance;
        if (sum >= bound)
            break;
    }
    return sum;
}

uint64_t DxtColorBlock::Encode(const Dxt::Texel* texels, uint32_t options, Dxt::PaletteMode mode)
{
    DxtColorSearch search{texels, options, mode};
    uint16_t quantized[Dxt::kBlockTexels];
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i)
        quantized[i] = Dxt::QuantizeRgb565(texels[i].r, texels[i].g, texels[i].b);
    TryPrincipalAxis(search);
    TryRankLines(search);
    // j starts at i, so the 136 pairs include each texel's colour with itself, a flat block.
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i)
        for (int32_t j = i; j < Dxt::kBlockTexels; ++j)
            search.TryBothOrders(quantized[j], quantized[i]);
    // Runs after all the guesses, since it only explores around the best of them.
    RefineColorPair(search);
    if (options & Dxt::kExhaustive)
        for (uint32_t c1 = 0; c1 <= 0xFFFFu; ++c1)
            for (uint32_t c0 = 0; c0 <= 0xFFFFu; ++c0)
                search.Try(uint16_t(c0), uint16_t(c1));
    color0 = search.best0;
    color1 = search.best1;
    // color0 and color1 must be set first, as GetPalette reads them. The bound that cannot be
    // reached makes the sum run over all 16 texels, so every index is filled in.
    return Evaluate(GetPalette(mode), texels, kDxtColorNoError, options, indices);
}
