/*
 * Filters that rewrite a whole bitmap: a square convolution, a shift and a conversion of normals
 * to direction weights. The first two read other pixels than the one they write, so they build a
 * second bitmap and swap it in, while the conversion needs just the pixel itself and works in
 * place.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/ColorRounding.h"
#include "image/bitmap/Bitmap.h"

namespace {

// Channel shifts inside a pixel word, in the order r, g, b, a.
constexpr int32_t kFilterShifts[4] = {16, 8, 0, 24};

uint32_t FilterChannel(uint32_t pixel, int32_t c) { return (pixel >> kFilterShifts[c]) & 0xFFu; }

uint32_t ImagePixelWord(Image::Color c) { return Image::PackedColor(c).packed; }

}  // namespace

// A kernel size out of range, a null kernel or an empty bitmap leaves the pixels alone. With k = 3
// the window spans x - 1 to x + 1, and the weights are taken row by row from the top left.
void Bitmap::Convolve(const float* kernel, int32_t k, bool wrap, int32_t blend)
{
    if (IsEmpty() || !kernel || k < 1 || k > kMaxKernelSize)
        return;
    const int32_t half = k / 2;
    const uint32_t d = uint32_t(std::clamp(blend, 0, 255));
    Bitmap result(width_, height_);
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            float sums[4] = {};
            const float* weight = kernel;
            for (int32_t row = y - half; row <= y + half; ++row) {
                for (int32_t column = x - half; column <= x + half; ++column, ++weight) {
                    const uint32_t pixel = ImagePixelWord(GetPixel(column, row, wrap));
                    for (int32_t c = 0; c < 4; ++c)
                        sums[c] += float(FilterChannel(pixel, c)) * *weight;
                }
            }
            const uint32_t unfiltered = Row(y)[x];
            uint32_t out = 0;
            for (int32_t c = 0; c < 4; ++c) {
                const uint32_t filtered = Image::RoundToByte(sums[c]);
                // The factors 256 - d and d + 1 make both ends exact: blend 0 returns the old
                // channel and 255 the filtered one. At 128, old 200 and filtered 100 give 100 + 50
                // = 150.
                const uint32_t mixed = ((FilterChannel(unfiltered, c) * (256 - d)) >> 8) + ((filtered * (d + 1)) >> 8);
                out |= (mixed & 0xFFu) << kFilterShifts[c];
            }
            result.Row(y)[x] = out;
        }
    }
    Swap(result);
}

void Bitmap::Shift(int32_t dx, int32_t dy, bool wrap)
{
    if (IsEmpty())
        return;
    // Far shifts: modulo the size with wrap, else at most the size (all clear).
    dx = wrap ? dx % width_ : std::clamp(dx, -width_, width_);
    // The remainder keeps its sign, and GetPixel wraps negative positions: in a height of 10, a
    // shift of 13 becomes 3 and row 0 reads row 7.
    dy = wrap ? dy % height_ : std::clamp(dy, -height_, height_);
    Bitmap result(width_, height_);
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
            result.Row(y)[x] = ImagePixelWord(GetPixel(x - dx, y - dy, wrap));
    Swap(result);
}

// Directions holds count triples of x, y, z. A null pointer counts as no directions and makes the
// colour black.
void Bitmap::NormalsToBasisWeights(int32_t count, const float* directions, bool square, bool unsignedZ)
{
    count = directions ? std::clamp(count, 0, 4) : 0;
    for (int32_t y = 0; y < height_; ++y) {
        uint32_t* row = Row(y);
        for (int32_t x = 0; x < width_; ++x) {
            const uint32_t pixel = row[x];
            float n[3] = {float(FilterChannel(pixel, 0)) / 255.0f * 2.0f - 1.0f,
                          float(FilterChannel(pixel, 1)) / 255.0f * 2.0f - 1.0f,
                          unsignedZ ? float(FilterChannel(pixel, 2)) / 255.0f : float(FilterChannel(pixel, 2)) / 255.0f * 2.0f - 1.0f};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length != 0.0f)
                for (float& v : n)
                    v /= length;
            float weights[4] = {};
            float sum = 0.0f;
            for (int32_t i = 0; i < count; ++i) {
                const float* d = directions + 3 * i;
                // Directions facing away from the normal contribute nothing.
                const float w = std::max(0.0f, n[0] * d[0] + n[1] * d[1] + n[2] * d[2]);
                weights[i] = square ? w * w : w;
                sum += weights[i];
            }
            // Scales the weights to a total of 1: dots 0.6 and 0.2 become 0.75 and 0.25, or 0.9
            // and 0.1 when squared. If no direction faces the normal they stay 0.
            if (sum != 0.0f)
                for (float& w : weights)
                    w /= sum;
            // Alpha carries the fourth weight when there is one, otherwise the pixel's own alpha
            // survives.
            const uint32_t alpha = count == 4 ? Image::RoundToByte(255.0f * weights[3]) : FilterChannel(pixel, 3);
            row[x] = alpha << 24 | uint32_t(Image::RoundToByte(255.0f * weights[0])) << 16 |
                     uint32_t(Image::RoundToByte(255.0f * weights[1])) << 8 | Image::RoundToByte(255.0f * weights[2]);
        }
    }
}
