// The closing step and chart images: seams of closed patches averaged, the
// lighting layers encoded into output colours, static-model sub-charts copied
// into their instance chart, and one layer of a chart as a bitmap.
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/Lightmapper.h"
#include "image/bitmap/PixelFill.h"

namespace {

// The seam texels a and b of every layer below count become their mean.
void LightmapAverageTexels(LightmapGroup& chart, int32_t count, int32_t a, int32_t b)
{
    for (int32_t layer = 0; layer < count; ++layer) {
        Geom::Vec3* values = chart.layers[layer].begin();
        values[a] = values[b] = (values[a] + values[b]) * 0.5f;
    }
}

}  // namespace

int32_t Lightmapper::IndirectKernel(int32_t chartIndex) const
{
    if (filterSize != 0)
        return filterSize | 1;
    const LightmapGroup& chart = *charts[chartIndex];
    const double larger = std::max(chart.texelSizeU, chart.texelSizeV);
    const double e = larger > 0.0 ? std::round(std::log2(0.25 / larger)) : 0.0;
    // Texels far finer than the default would ask for huge kernels; the
    // clamp keeps the count an int and the filter's scratch bounded.
    return int32_t(std::clamp(2.0 * e + 5.0, 5.0, 255.0));
}

void Lightmapper::EncodeTexel(Geom::Vec3& value, int32_t basis) const
{
    if (basis == 2) {
        const float length = value.Length();
        if (length != 0.0f)
            value = value / length;
        value = value * 0.5f + Geom::Vec3(0.5f, 0.5f, 0.5f);
        return;
    }
    value = value * 0.5f;
    const float ax = std::fabs(value.x), ay = std::fabs(value.y), az = std::fabs(value.z);
    const float largest = (ax >= ay && ax >= az) ? ax : (ay >= az ? ay : az);
    if (largest > 1.0f)
        value = value / largest;
    // A darkening light leaves negative components; they pack as 0 anyway,
    // and a fractional power of one would be NaN.
    value.x = std::pow(std::max(value.x, 0.0f), gamma);
    value.y = std::pow(std::max(value.y, 0.0f), gamma);
    value.z = std::pow(std::max(value.z, 0.0f), gamma);
}

void Lightmapper::FinishCharts()
{
    const int32_t layerCount = std::min(basisCount, 3);
    for (LightmapGroup* chartPointer : charts) {
        LightmapGroup& chart = *chartPointer;
        if (chart.staticModelChart)
            continue;
        bool sized = chart.texelCount > 0;
        for (int32_t b = 0; b < layerCount; ++b)
            sized = sized && chart.layers[b].count == chart.texelCount;
        if (!sized)
            continue;
        if (chart.patchIndex >= 0 && layerCount > 0) {
            const LightmapPatch& patch = patches[chart.patchIndex];
            if (patch.closedV)
                for (int32_t x = 0; x < chart.width; ++x)
                    LightmapAverageTexels(chart, layerCount, x, (chart.height - 1) * chart.width + x);
            if (patch.closedU)
                for (int32_t y = 0; y < chart.height; ++y)
                    LightmapAverageTexels(chart, layerCount, y * chart.width, y * chart.width + chart.width - 1);
        }
        for (int32_t b = 0; b < layerCount; ++b)
            for (Geom::Vec3& value : chart.layers[b])
                EncodeTexel(value, b);
    }
    // Sub-charts after every chart is encoded, so a parent never encodes
    // what it received.
    CopySubCharts();
}

void Lightmapper::CopySubCharts()
{
    const int32_t layerCount = std::min(basisCount, 3);
    for (LightmapGroup* chartPointer : charts) {
        const LightmapGroup& chart = *chartPointer;
        if (chart.staticModelChart || !chart.parent || chart.texelCount <= 0)
            continue;
        LightmapGroup& parent = *chart.parent;
        for (int32_t y = 0; y < chart.height; ++y) {
            for (int32_t x = 0; x < chart.width; ++x) {
                const int32_t px = x + chart.x, py = y + chart.y;
                if (px < 0 || py < 0 || px >= parent.width || py >= parent.height)
                    continue;
                const int32_t texel = y * chart.width + x;
                const int32_t target = py * parent.width + px;
                if (chart.IsCovered(texel) && target / 32 < parent.coverage.count)
                    parent.MarkCovered(target);
                for (int32_t b = 0; b < layerCount; ++b)
                    if (chart.layers[b].count == chart.texelCount && target < parent.layers[b].count)
                        parent.layers[b][target] = chart.layers[b][texel];
            }
        }
    }
}

namespace {

// A texel without coverage: the filter's marker, alpha 0.
constexpr uint32_t kUncovered = 0x00FF0000u;

// Where the run of texels from texel on that are all covered (or all not)
// ends, at most at end: the coverage a word at a time.
int32_t CoverageRunEnd(const uint32_t* coverage, int32_t texel, int32_t end, bool covered)
{
    const uint32_t flip = covered ? ~0u : 0u;
    uint32_t differs = (coverage[texel >> 5] ^ flip) & (~0u << (texel & 31));
    int32_t wordStart = texel & ~31;
    while (differs == 0) {
        wordStart += 32;
        if (wordStart >= end)
            return end;
        differs = coverage[wordStart >> 5] ^ flip;
    }
    return std::min(end, wordStart + std::countr_zero(differs));
}

static_assert(sizeof(Geom::Vec3) == 12, "values compared as three words each");

// Whether value's bits are the three words.
bool SameBits(const Geom::Vec3& value, const uint32_t (&bits)[3])
{
    uint32_t words[3];
    std::memcpy(words, &value, sizeof(words));
    return ((words[0] ^ bits[0]) | (words[1] ^ bits[1]) | (words[2] ^ bits[2])) == 0;
}

// Whether the count values all hold the first one's bits. Four values of
// one kind are 48 bytes that repeat: from the first value on a 16-byte
// boundary, four values a step (sixteen while they last) are compared as
// three aligned vectors against the first's words in that order; the values
// before and after it one by one.
bool ValuesAllAlike(const Geom::Vec3* values, int32_t count)
{
    if (count <= 1)
        return true;
    uint32_t first[3];
    std::memcpy(first, values, sizeof(first));
    int32_t aligned = 0;
    while (aligned < 4 && (reinterpret_cast<uintptr_t>(values + aligned) & 15u) != 0)
        ++aligned;
    int32_t i = 1;
    for (; i < std::min(aligned, count); ++i)
        if (!SameBits(values[i], first))
            return false;
    if (aligned < 4) {
        const int32_t w0 = int32_t(first[0]), w1 = int32_t(first[1]), w2 = int32_t(first[2]);
        const __m128i a = _mm_setr_epi32(w0, w1, w2, w0), b = _mm_setr_epi32(w1, w2, w0, w1);
        const __m128i c = _mm_setr_epi32(w2, w0, w1, w2);
        int32_t v = aligned;
        for (; v + 16 <= count; v += 16) {
            const __m128i* at = reinterpret_cast<const __m128i*>(values + v);
            __m128i same = _mm_and_si128(_mm_cmpeq_epi32(at[0], a), _mm_cmpeq_epi32(at[1], b));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[2], c));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[3], a));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[4], b));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[5], c));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[6], a));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[7], b));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[8], c));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[9], a));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[10], b));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[11], c));
            if (_mm_movemask_epi8(same) != 0xFFFF)
                return false;
        }
        for (; v + 4 <= count; v += 4) {
            const __m128i* at = reinterpret_cast<const __m128i*>(values + v);
            __m128i same = _mm_and_si128(_mm_cmpeq_epi32(at[0], a), _mm_cmpeq_epi32(at[1], b));
            same = _mm_and_si128(same, _mm_cmpeq_epi32(at[2], c));
            if (_mm_movemask_epi8(same) != 0xFFFF)
                return false;
        }
        i = std::max(i, v);
    }
    for (; i < count; ++i)
        if (!SameBits(values[i], first))
            return false;
    return true;
}

// Where a chart row's texels land in the target: along one target row, or
// (rotated) down one target column, a row of the table per texel.
struct ChartRowTarget {
    const Bitmap::RowView* rows;                      // the row of the chart row's first texel
    int32_t column;                                   // that texel's column
    bool down;

    uint32_t* At(int32_t x) const { return down ? rows[x].pixels + column : rows[0].pixels + column + x; }

    void Fill(int32_t x, int32_t count, uint32_t pixel) const
    {
        if (!down) {
            Image::FillPixelWords(At(x), count, pixel);
            return;
        }
        const Bitmap::RowView* row = rows + x;
        int32_t i = 0;
        for (; i + 4 <= count; i += 4) {
            row[i].pixels[column] = pixel;
            row[i + 1].pixels[column] = pixel;
            row[i + 2].pixels[column] = pixel;
            row[i + 3].pixels[column] = pixel;
        }
        for (; i < count; ++i)
            row[i].pixels[column] = pixel;
    }
};

// Whether the first count bits of coverage are all set.
bool EveryTexelCovered(const uint32_t* coverage, int32_t count)
{
    int32_t word = 0;
    for (; (word + 1) * 32 <= count; ++word)
        if (coverage[word] != ~0u)
            return false;
    const int32_t rest = count - word * 32;
    return rest == 0 || (~coverage[word] & ((1u << rest) - 1u)) == 0;
}

// Each row of the chart in its own order, in runs alike in coverage:
// run(out, x, texel, runEnd, covered) with the row's target and the run's
// first column in the row.
template <typename Run>
void ForEachCoverageRun(const LightmapGroup& chart, const Bitmap::RowView* targetRows, int32_t left, Run&& run)
{
    const uint32_t* coverage = chart.coverage.begin();
    for (int32_t y = 0; y < chart.height; ++y) {
        const ChartRowTarget out = chart.rotated ? ChartRowTarget{targetRows, left + y, true}
                                                 : ChartRowTarget{targetRows + y, left, false};
        const int32_t rowStart = y * chart.width, rowEnd = rowStart + chart.width;
        for (int32_t texel = rowStart; texel < rowEnd;) {
            const bool covered = (coverage[texel >> 5] >> (texel & 31)) & 1u;
            const int32_t runEnd = CoverageRunEnd(coverage, texel, rowEnd, covered);
            run(out, texel - rowStart, texel, runEnd, covered);
            texel = runEnd;
        }
    }
}

// A chart whose texels all hold one value, packed as pixel: its coverage in
// two pixels, by coverage runs, or (covered all over) as a rectangle filled
// along the target's rows whichever way round the chart lies.
bool DrawCoverage(const LightmapGroup& chart, const Bitmap::RowView* targetRows, int32_t left, uint32_t pixel)
{
    const uint32_t* coverage = chart.coverage.begin();
    if (EveryTexelCovered(coverage, chart.width * chart.height)) {
        const int32_t columns = chart.rotated ? chart.height : chart.width;
        const int32_t rows = chart.rotated ? chart.width : chart.height;
        for (int32_t i = 0; i < rows; ++i)
            Image::FillPixelWords(targetRows[i].pixels + left, columns, pixel);
        return true;
    }
    ForEachCoverageRun(chart, targetRows, left,
                       [pixel](const ChartRowTarget& out, int32_t x, int32_t texel, int32_t runEnd, bool covered) {
                           out.Fill(x, runEnd - texel, covered ? pixel : kUncovered);
                       });
    return false;
}

}  // namespace

bool Lightmapper::ChartToImage(const LightmapGroup& chart, Bitmap& image, int32_t basis) const
{
    const int32_t columns = chart.rotated ? chart.height : chart.width;
    const int32_t rows = chart.rotated ? chart.width : chart.height;
    // Every pixel is written: nothing kept, nothing filled.
    return image.SetSizeDiscard(columns, rows) && DrawChart(chart, image, 0, 0, basis);
}

// The texels in the chart's own row order, in runs alike in coverage, each
// written where it lands in the target (its row and column exchanged when
// the chart is rotated).
bool Lightmapper::DrawChart(const LightmapGroup& chart, Bitmap& target, int32_t left, int32_t top,
                            int32_t basis) const
{
    const int32_t columns = chart.rotated ? chart.height : chart.width;
    const int32_t rows = chart.rotated ? chart.width : chart.height;
    const Array<Geom::Vec3>& layer = chart.layers[basis];
    const bool haveValues = layer.count == chart.texelCount && chart.coverage.count * 32 >= chart.texelCount;
    if (columns <= 0 || rows <= 0)
        return false;
    if (!haveValues) {
        for (int32_t i = 0; i < rows; ++i)
            std::fill_n(target.Row(top + i) + left, columns, kUncovered);
        return false;
    }
    const Geom::Vec3* values = layer.begin();
    const Bitmap::RowView* const targetRows = target.Rows().begin() + top;
    // A chart of one value (unlit, shadowed or flat) needs no comparing of
    // values run by run.
    if (ValuesAllAlike(values, chart.width * chart.height))
        return DrawCoverage(chart, targetRows, left, PackColorDitherPixel(values[0], basis));
    // Neighbouring texels often hold the same value: the last one packed is
    // reused rather than packed again, and a run whose values all equal its
    // first is filled at once. Values are compared by their bits (a value
    // packs alike whatever its bits, so a mismatch only packs again).
    uint32_t packed[3];
    std::memcpy(packed, &values[0], sizeof(packed));
    uint32_t packedPixel = PackColorDitherPixel(values[0], basis);
    const auto pixelOf = [&](int32_t texel) {
        if (std::memcmp(packed, &values[texel], sizeof(packed)) != 0) {
            std::memcpy(packed, &values[texel], sizeof(packed));
            packedPixel = PackColorDitherPixel(values[texel], basis);
        }
        return packedPixel;
    };
    bool everyPixelCovered = true;
    ForEachCoverageRun(chart, targetRows, left,
                       [&](const ChartRowTarget& out, int32_t x, int32_t texel, int32_t runEnd, bool covered) {
                           if (!covered) {
                               out.Fill(x, runEnd - texel, kUncovered);
                               everyPixelCovered = false;
                           } else if (ValuesAllAlike(values + texel, runEnd - texel)) {
                               out.Fill(x, runEnd - texel, pixelOf(texel));
                           } else {
                               for (int32_t t = texel; t < runEnd; ++t)
                                   *out.At(x + t - texel) = pixelOf(t);
                           }
                       });
    return everyPixelCovered;
}
