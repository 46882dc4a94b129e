/*
 * Changes the size of bitmaps by bilinear sampling, block means, a tent filter or sorting source
 * pixels into target cells, and multiplies colour by alpha. The methods ending in Into read this
 * bitmap and write a separate destination, which is sized first and left 0 x 0 if that fails.
 * Their in-place partners run them on a temporary and swap it in, so such a failure leaves the
 * bitmap itself 0 x 0. Block means and cell sorting can average in linear light through the gamma
 * encoder, and at gamma 1 they use plain channel values.
 */
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/containers/Array.h"
#include "image/Color.h"
#include "image/ColorRounding.h"
#include "image/bitmap/Bitmap.h"
#include "image/bitmap/GammaEncoder.h"

namespace {

// Channel shifts inside a pixel word, in the order r, g, b, a.
constexpr int32_t kResampleShifts[4] = {16, 8, 0, 24};

uint32_t ResampleChannel(uint32_t pixel, int32_t c) { return (pixel >> kResampleShifts[c]) & 0xFFu; }

// Expects channels of at most 255; a larger one would spill into its neighbour's bits.
uint32_t ResamplePack(const uint32_t channels[4])
{
    uint32_t pixel = 0;
    for (int32_t c = 0; c < 4; ++c)
        pixel |= channels[c] << kResampleShifts[c];
    return pixel;
}

uint32_t ResampleRoundByte(float v) { return Image::RoundToByte(v); }

// Floats next to 1 are already about 6e-8 away, so in effect exactly 1 alone turns the gamma path
// off.
bool ResampleUsesGamma(float gamma) { return std::fabs(gamma - 1.0f) > 1e-37f; }

// Sizes dst to w x h, its pixels undefined (every caller writes each one);
// 0 x 0 when either side is not positive.
void ResampleSizeDestination(Bitmap& dst, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0 || !dst.SetSizeDiscard(w, h))
        dst.Resize(0, 0);
}

// The 2 x 2 block mean's floor of one pixel, two channels per word.
inline uint32_t HalveBlock(const uint32_t* top, const uint32_t* bottom)
{
    // Masking leaves an empty byte above each channel, so a sum of up to 4 x 255 = 1020 cannot
    // reach the next one.
    const uint32_t blueRed =
        (top[0] & 0x00FF00FFu) + (top[1] & 0x00FF00FFu) + (bottom[0] & 0x00FF00FFu) + (bottom[1] & 0x00FF00FFu);
    const uint32_t greenAlpha = ((top[0] >> 8) & 0x00FF00FFu) + ((top[1] >> 8) & 0x00FF00FFu) +
                                ((bottom[0] >> 8) & 0x00FF00FFu) + ((bottom[1] >> 8) & 0x00FF00FFu);
    // The shift divides by four and pushes two bits of the upper lane into the lower one, which
    // the mask removes. Channel values 1, 2, 2, 2 sum to 7 and give 1.
    return ((blueRed >> 2) & 0x00FF00FFu) | (((greenAlpha >> 2) & 0x00FF00FFu) << 8);
}

// Two pixel pairs of 16 bytes (lanes p0 p1 | p2 p3) summed per channel in
// 16-bit lanes as p0 + p1 | p2 + p3.
inline __m128i SumPixelPairs(__m128i pixels)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(pixels, zero);    // p0 | p1
    const __m128i high = _mm_unpackhi_epi8(pixels, zero);   // p2 | p3
    return _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
}

// DownsamplePowerOfTwoBlocks for 2 x 2 blocks, the mip chain's every step:
// four output pixels a step with the channel sums in 16-bit lanes (at most
// 4 x 255), then the rest one at a time. Equal to HalveBlock.
void HalvePairsOfRows(const Bitmap& src, Bitmap& dst)
{
    const int32_t width = dst.Width();
    for (int32_t y = 0; y < dst.Height(); ++y) {
        const uint32_t* top = src.Row(2 * y);
        const uint32_t* bottom = src.Row(2 * y + 1);
        uint32_t* out = dst.Row(y);
        int32_t x = 0;
        // A step reads eight source pixels from both rows, so the source must be at least twice as
        // wide as dst; DownsampleInto gets dst's width by halving and rounding down.
        for (; x + 4 <= width; x += 4, top += 8, bottom += 8) {
            const auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            const __m128i first = _mm_add_epi16(SumPixelPairs(load(top)), SumPixelPairs(load(bottom)));
            const __m128i second = _mm_add_epi16(SumPixelPairs(load(top + 4)), SumPixelPairs(load(bottom + 4)));
            // The means are at most 255, so the saturating pack changes none of them.
            const __m128i means = _mm_packus_epi16(_mm_srli_epi16(first, 2), _mm_srli_epi16(second, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), means);
        }
        for (; x < width; ++x, top += 2, bottom += 2)
            out[x] = HalveBlock(top, bottom);
    }
}

// The block mean's floor for blocks of at most 256 pixels whose count is a
// power of two, two channels per word: each 16-bit lane holds a channel's
// sum, so a shift divides and a mask drops the bits from the lane above.
// Equal to the per-channel sum and divide.
void DownsamplePowerOfTwoBlocks(const Bitmap& src, Bitmap& dst, int32_t blockW, int32_t blockH, int32_t shift)
{
    if (blockW == 2 && blockH == 2) {
        HalvePairsOfRows(src, dst);
        return;
    }
    for (int32_t by = 0; by < dst.Height(); ++by) {
        uint32_t* out = dst.Row(by);
        for (int32_t bx = 0; bx < dst.Width(); ++bx) {
            uint32_t blueRed = 0, greenAlpha = 0;
            for (int32_t y = by * blockH; y < (by + 1) * blockH; ++y) {
                const uint32_t* row = src.Row(y) + int64_t(bx) * blockW;
                for (int32_t x = 0; x < blockW; ++x) {
                    blueRed += row[x] & 0x00FF00FFu;
                    greenAlpha += (row[x] >> 8) & 0x00FF00FFu;
                }
            }
            // At most 256 pixels of 255 add up to 65280, which still fits a 16-bit lane; a larger
            // block would carry into the next channel.
            out[bx] = ((blueRed >> shift) & 0x00FF00FFu) | (((greenAlpha >> shift) & 0x00FF00FFu) << 8);
        }
    }
}

}  // namespace

Image::Color Bitmap::SampleBilinear(float x, float y) const
{
    if (IsEmpty())
        return Image::Color();
    // Beyond -1 and the far edge the four samples are one clamped pixel, so
    // clamping the coordinates first changes no result.
    x = x > -1.0f ? std::min(x, float(width_)) : -1.0f;
    // A NaN compares false and becomes -1 as well, which keeps the conversions to int below
    // defined.
    y = y > -1.0f ? std::min(y, float(height_)) : -1.0f;
    const int32_t i = int32_t(y);
    const int32_t j = int32_t(x);
    const float fx = x - float(j);
    const float fy = y - float(i);
    // Clamping the indices repeats the edge pixels, so at the far edge both samples are the same
    // pixel.
    const int32_t row0 = std::clamp(i, 0, height_ - 1), row1 = std::clamp(i + 1, 0, height_ - 1);
    const int32_t col0 = std::clamp(j, 0, width_ - 1), col1 = std::clamp(j + 1, 0, width_ - 1);
    const uint32_t p00 = Row(row0)[col0], p01 = Row(row0)[col1], p10 = Row(row1)[col0], p11 = Row(row1)[col1];
    uint32_t out[4];
    for (int32_t c = 0; c < 4; ++c) {
        const float c00 = float(ResampleChannel(p00, c)), c01 = float(ResampleChannel(p01, c));
        const float c10 = float(ResampleChannel(p10, c)), c11 = float(ResampleChannel(p11, c));
        // Blends along the row first, then between the rows: at x = 2.25, columns 2 and 3 holding
        // 100 and 200 give 125.
        const float top = c00 + (c01 - c00) * fx;
        const float bottom = c10 + (c11 - c10) * fx;
        out[c] = ResampleRoundByte(top + (bottom - top) * fy);
    }
    return Image::Color(uint8_t(out[0]), uint8_t(out[1]), uint8_t(out[2]), uint8_t(out[3]));
}

// Samples at multiples of the step from the top left pixel and does not average what lies between.
// Going from 4 to 2 columns reads columns 0 and 2 alone; going from 2 to 4 reads at 0, 0.5, 1 and
// 1.5.
void Bitmap::ResizeFiltered(int32_t nw, int32_t nh)
{
    if (nw == width_ && nh == height_)
        return;
    Bitmap result(nw, nh);
    if (nw > 0 && nh > 0) {
        const float stepX = float(width_) / float(nw);
        const float stepY = float(height_) / float(nh);
        float sy = 0.0f;
        for (int32_t y = 0; y < nh; ++y, sy += stepY) {
            uint32_t* row = result.Row(y);
            float sx = 0.0f;
            for (int32_t x = 0; x < nw; ++x, sx += stepX)
                row[x] = Image::PackedColor(SampleBilinear(sx, sy)).packed;
        }
    }
    Swap(result);
}

// Averages blocks of 2 to the power of levels on a side. dst must be another bitmap, since it is
// resized before the source is read.
void Bitmap::DownsampleInto(Bitmap& dst, int32_t levels, float gamma) const
{
    // Limiting the exponent to 32 keeps the shift defined and already exceeds any side, so higher
    // levels change nothing.
    const int64_t factor = int64_t(1) << std::clamp(levels, 0, 32);
    // A side shorter than the factor becomes one block. At two levels a 5 x 3 bitmap has blocks of
    // 4 x 3 and yields one pixel; the fifth column is left out.
    const int32_t blockW = width_ / factor == 0 ? width_ : int32_t(factor);
    const int32_t blockH = height_ / factor == 0 ? height_ : int32_t(factor);
    // An empty side has a block size of 0, which must not be divided by.
    const int32_t nw = blockW > 0 ? width_ / blockW : 0;
    const int32_t nh = blockH > 0 ? height_ / blockH : 0;
    ResampleSizeDestination(dst, nw, nh);
    if (dst.IsEmpty())
        return;
    const bool useGamma = ResampleUsesGamma(gamma);
    const uint64_t blockPixels = uint64_t(blockW) * uint64_t(blockH);
    // The fast path needs a count that a shift can divide by: a 16 x 16 block qualifies with a
    // shift of 8, while 4 x 3 = 12 goes through the general loop.
    if (!useGamma && blockPixels <= 256 && (blockPixels & (blockPixels - 1)) == 0) {
        DownsamplePowerOfTwoBlocks(*this, dst, blockW, blockH, std::countr_zero(uint32_t(blockPixels)));
        return;
    }
    Image::GammaEncoder encoder(useGamma ? gamma : 1.0f);
    // The number passed is that of the Encode calls to come, four for each target pixel.
    if (useGamma)
        encoder.PrepareFor(int64_t(nw) * nh * 4);
    const uint64_t count = uint64_t(blockW) * uint64_t(blockH);
    for (int32_t by = 0; by < nh; ++by) {
        uint32_t* out = dst.Row(by);
        for (int32_t bx = 0; bx < nw; ++bx) {
            uint64_t sums[4] = {};
            float linear[4] = {};
            for (int32_t y = by * blockH; y < (by + 1) * blockH; ++y) {
                const uint32_t* row = Row(y) + int64_t(bx) * blockW;
                for (int32_t x = 0; x < blockW; ++x) {
                    for (int32_t c = 0; c < 4; ++c) {
                        if (useGamma)
                            linear[c] += encoder.Linear(ResampleChannel(row[x], c));
                        else
                            sums[c] += ResampleChannel(row[x], c);
                    }
                }
            }
            uint32_t channels[4];
            // The gamma path averages linear values and encodes the mean, alpha included; the
            // plain path rounds the mean down.
            for (int32_t c = 0; c < 4; ++c)
                channels[c] = useGamma ? encoder.Encode(linear[c] / float(count)) : uint32_t(std::min<uint64_t>(sums[c] / count, 255));
            out[bx] = ResamplePack(channels);
        }
    }
}

void Bitmap::Downsample(int32_t levels, float gamma)
{
    Bitmap result;
    DownsampleInto(result, levels, gamma);
    Swap(result);
}

// Halves by block means without gamma. A 1 x 1 bitmap gives 0 x 0, so repeated halving comes to an
// end.
void Bitmap::HalveBoxInto(Bitmap& dst) const
{
    if (IsEmpty() || (width_ == 1 && height_ == 1)) {
        ResampleSizeDestination(dst, 0, 0);
        return;
    }
    // A side of 1 stays 1 and is not averaged: 1 x 6 becomes 1 x 3 with two pixels a block and a
    // shift of 1. The last column or row of a longer odd side is dropped.
    const int32_t blockW = width_ == 1 ? 1 : 2;
    const int32_t blockH = height_ == 1 ? 1 : 2;
    const int32_t shift = (blockW == 2) + (blockH == 2);
    const int32_t nw = width_ / blockW, nh = height_ / blockH;
    ResampleSizeDestination(dst, nw, nh);
    for (int32_t by = 0; by < dst.Height(); ++by) {
        uint32_t* out = dst.Row(by);
        for (int32_t bx = 0; bx < dst.Width(); ++bx) {
            uint32_t sums[4] = {};
            for (int32_t y = by * blockH; y < (by + 1) * blockH; ++y)
                for (int32_t x = bx * blockW; x < (bx + 1) * blockW; ++x)
                    for (int32_t c = 0; c < 4; ++c)
                        sums[c] += ResampleChannel(Row(y)[x], c);
            for (uint32_t& sum : sums)
                sum >>= shift;
            out[bx] = ResamplePack(sums);
        }
    }
}

void Bitmap::HalveBox()
{
    Bitmap result;
    HalveBoxInto(result);
    Swap(result);
}

// Weighs the 3 x 3 pixels around source position 2 * tx, 2 * ty by 1, 2, 1 in both directions, so
// neighbouring targets share source pixels. As in HalveBoxInto, 1 x 1 gives 0 x 0.
void Bitmap::HalveTentInto(Bitmap& dst) const
{
    int32_t nw = width_ / 2, nh = height_ / 2;
    if (IsEmpty() || (nw == 0 && nh == 0)) {
        ResampleSizeDestination(dst, 0, 0);
        return;
    }
    // A side of 1 halves to 0 and is kept at 1 as long as the other side still shrinks.
    nw = std::max(nw, 1);
    nh = std::max(nh, 1);
    ResampleSizeDestination(dst, nw, nh);
    for (int32_t ty = 0; ty < dst.Height(); ++ty) {
        uint32_t* out = dst.Row(ty);
        for (int32_t tx = 0; tx < dst.Width(); ++tx) {
            uint32_t rowValues[3][4];
            for (int32_t r = 0; r < 3; ++r) {
                const uint32_t* row = Row(std::clamp(2 * ty - 1 + r, 0, height_ - 1));
                // Past the edge the edge pixel counts again: with 40 and 80 in the first two
                // columns, target 0 gets (40 + 2 * 40 + 80) / 4 = 50.
                const uint32_t left = row[std::clamp(2 * tx - 1, 0, width_ - 1)];
                const uint32_t middle = row[std::clamp(2 * tx, 0, width_ - 1)];
                const uint32_t right = row[std::clamp(2 * tx + 1, 0, width_ - 1)];
                for (int32_t c = 0; c < 4; ++c)
                    rowValues[r][c] = (ResampleChannel(left, c) + 2 * ResampleChannel(middle, c) + ResampleChannel(right, c)) / 4;
            }
            uint32_t channels[4];
            // The row results were already rounded down, so the value can be lower than one
            // division by 16 would give.
            for (int32_t c = 0; c < 4; ++c)
                channels[c] = std::min(255u, (rowValues[0][c] + 2 * rowValues[1][c] + rowValues[2][c]) / 4);
            out[tx] = ResamplePack(channels);
        }
    }
}

void Bitmap::HalveTent()
{
    Bitmap result;
    HalveTentInto(result);
    Swap(result);
}

// Sorts the source pixels from x0, y0 onwards into target cells and averages each cell. The scale
// comes from the full source size, so with an offset the cells at the right and bottom may receive
// nothing.
void Bitmap::ResampleInto(Bitmap& dst, int32_t nw, int32_t nh, float gamma, int32_t x0, int32_t y0) const
{
    ResampleSizeDestination(dst, nw, nh);
    // Cells without a source pixel keep this colour, and so does all of dst if the cells cannot be
    // allocated.
    dst.Fill(Image::Color());
    if (dst.IsEmpty() || IsEmpty())
        return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    // Target cells per source pixel with 16 fraction bits. From 4 to 2 columns the step is 32768,
    // sending columns 0 and 1 to cell 0 and 2 and 3 to cell 1. Rounding it down keeps the last
    // index below nw.
    const uint64_t stepX = (uint64_t(nw) << 16) / uint64_t(width_);
    const uint64_t stepY = (uint64_t(nh) << 16) / uint64_t(height_);
    const bool useGamma = ResampleUsesGamma(gamma);
    Image::GammaEncoder encoder(useGamma ? gamma : 1.0f);
    if (useGamma)
        encoder.PrepareFor(int64_t(nw) * nh * 4);
    struct Cell {
        double sums[4];
        uint64_t count;
    };
    Array<Cell> cells;
    // The sums are added to without being cleared here, so the cells have to start at zero.
    if (!cells.Resize(nw * nh))
        return;
    uint64_t ay = 0;
    for (int32_t y = y0; y < height_; ++y, ay += stepY) {
        const uint32_t* row = Row(y);
        Cell* cellRow = &cells[int32_t(ay >> 16) * nw];
        uint64_t ax = 0;
        for (int32_t x = x0; x < width_; ++x, ax += stepX) {
            Cell& cell = cellRow[ax >> 16];
            for (int32_t c = 0; c < 4; ++c) {
                const uint32_t value = ResampleChannel(row[x], c);
                cell.sums[c] += useGamma ? double(encoder.Linear(value)) : double(value);
            }
            ++cell.count;
        }
    }
    for (int32_t y = 0; y < nh; ++y) {
        uint32_t* out = dst.Row(y);
        for (int32_t x = 0; x < nw; ++x) {
            const Cell& cell = cells[y * nw + x];
            // Happens when enlarging: from 2 to 4 columns the pixels land in cells 0 and 2, and
            // cells 1 and 3 stay empty.
            if (cell.count == 0)
                continue;
            uint32_t channels[4];
            // Without gamma the double holds a sum of whole numbers, so the integer division gives
            // the mean rounded down.
            for (int32_t c = 0; c < 4; ++c) {
                channels[c] = useGamma ? encoder.Encode(float(cell.sums[c] / double(cell.count)))
                                       : uint32_t(uint64_t(cell.sums[c]) / cell.count);
            }
            out[x] = ResamplePack(channels);
        }
    }
}

void Bitmap::Resample(int32_t nw, int32_t nh, float gamma, int32_t x0, int32_t y0)
{
    Bitmap result;
    ResampleInto(result, nw, nh, gamma, x0, y0);
    Swap(result);
}

// Works in place and loses precision: colour 200 at alpha 128 becomes 25600 / 255 = 100. Alpha 255
// changes nothing and alpha 0 clears the colour. A second call would darken partly transparent
// pixels again.
void Bitmap::Premultiply()
{
    for (int32_t y = 0; y < height_; ++y) {
        uint32_t* row = Row(y);
        for (int32_t x = 0; x < width_; ++x) {
            uint32_t channels[4];
            const uint32_t alpha = ResampleChannel(row[x], 3);
            for (int32_t c = 0; c < 3; ++c)
                channels[c] = ResampleChannel(row[x], c) * alpha / 255;
            channels[3] = alpha;
            row[x] = ResamplePack(channels);
        }
    }
}
