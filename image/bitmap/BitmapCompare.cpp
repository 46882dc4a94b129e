/*
 * Measures how far two bitmaps differ, in colour as a signal-to-noise ratio and in alpha as a mean
 * difference. The alpha measure also drives a small search for the offset at which two equally
 * sized bitmaps match best.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "image/bitmap/Bitmap.h"

namespace {

constexpr double kPeakSquared = 65025.0;   // 255 squared

// Signed, so that the callers' differences can go below zero.
int32_t CompareChannel(uint32_t pixel, int32_t shift) { return int32_t((pixel >> shift) & 0xFFu); }

}  // namespace

// The result is in decibels and ignores alpha; bitmaps of different size give 0.
double Bitmap::Psnr(const Bitmap& other, bool weighted) const
{
    if (width_ != other.width_ || height_ != other.height_)
        return 0.0;
    const double weights[3] = {weighted ? 0.3 : 1.0, weighted ? 0.59 : 1.0, weighted ? 0.11 : 1.0};
    const int32_t shifts[3] = {16, 8, 0};
    double sum = 0.0;
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                const double d = CompareChannel(Row(y)[x], shifts[c]) - CompareChannel(other.Row(y)[x], shifts[c]);
                sum += weights[c] * d * d;
            }
        }
    }
    // Equal (or empty) bitmaps have no noise at all.
    if (sum == 0.0)
        return std::numeric_limits<double>::infinity();
    const double pixels = double(width_) * double(height_);
    // The weights add up to 1, so the weighted sum is already one value a pixel. Channels all off
    // by 1 give a mean of 1 either way, about 48.13 dB.
    const double mean = sum / (weighted ? pixels : 3.0 * pixels);
    return 10.0 * std::log10(kPeakSquared / mean);
}

double Bitmap::AlphaDifference(const Bitmap& other, int32_t dx, int32_t dy) const
{
    if (IsEmpty())
        return 0.0;
    double sum = 0.0;
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            // Widened first, so a large offset cannot overflow; pixels outside the other bitmap
            // count as alpha 0.
            const int64_t ox = int64_t(x) + dx, oy = int64_t(y) + dy;
            const bool inside = ox >= 0 && oy >= 0 && ox < other.width_ && oy < other.height_;
            const int32_t theirs = inside ? CompareChannel(other.Row(int32_t(oy))[ox], 24) : 0;
            sum += std::abs(CompareChannel(Row(y)[x], 24) - theirs) / 255.0;
        }
    }
    return sum / (double(width_) * double(height_));
}

void Bitmap::FindAlphaOffset(const Bitmap& other, int32_t& dx, int32_t& dy, double tolerance) const
{
    dx = 0;
    dy = 0;
    if (width_ != other.width_ || height_ != other.height_)
        return;
    constexpr int32_t kOffsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    double best = 1e307;
    for (const auto& offset : kOffsets) {
        const double difference = AlphaDifference(other, offset[0], offset[1]);
        // A later offset must win by at least tolerance. With 0.01, differences of 0.20, 0.195 and
        // 0.15 keep the first, refuse the second and take the third.
        if (difference < best && best - difference >= tolerance) {
            best = difference;
            dx = offset[0];
            dy = offset[1];
        }
    }
}

// A plain sum, not divided by the pixel count: alphas 10 and 14 around 12 give 8.
double Bitmap::AlphaSquaredError(int32_t mean) const
{
    double sum = 0.0;
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            const double d = double(CompareChannel(Row(y)[x], 24)) - double(mean);
            sum += d * d;
        }
    }
    return sum;
}
