/*
 * Works on the alpha channel alone: it fills notches in an edge, turns coverage into a distance
 * field, and finds where visible pixels lie. The functions reach pixels through the row table and
 * the logical size, so they also work on cropped or flipped bitmaps. AlphaToDistanceField prepares
 * two maps, runs SweepDistanceMap over each in both directions and writes their difference back as
 * alpha; the colour bits survive.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/containers/Array.h"
#include "image/ColorRounding.h"
#include "image/Rect.h"
#include "image/Region.h"
#include "image/bitmap/Bitmap.h"

namespace {

// Means that no such pixel has been found. It is so large that adding a step of 1 or 1.41 leaves
// the float unchanged, yet it stays finite.
constexpr float kFarDistance = 1e37f;

uint32_t AlphaOf(uint32_t pixel) { return pixel >> 24; }

uint32_t WithAlpha(uint32_t pixel, uint32_t alpha) { return (pixel & 0x00FFFFFFu) | alpha << 24; }

// One chamfer sweep over the map, in place: forward from the top left, or
// backward from the bottom right.
void SweepDistanceMap(Array<float>& map, int32_t w, int32_t h, bool forward)
{
    static const float kDiagonal = std::sqrt(2.0f);
    for (int32_t step = 0; step < w * h; ++step) {
        // The backward sweep carries distances up and to the left, which the forward one cannot do
        // in a single pass; it must run on the forward result.
        const int32_t index = forward ? step : w * h - 1 - step;
        const int32_t x = index % w, y = index / w;
        float best = map[index];
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                const float value = nx < 0 || ny < 0 || nx >= w || ny >= h ? kFarDistance : map[ny * w + nx];
                // Neighbours beyond the edge count as far away, so the border itself is never a
                // source of distance. The centre adds 0 and keeps its own value.
                best = std::min(best, value + (dx != 0 && dy != 0 ? kDiagonal : dx != 0 || dy != 0 ? 1.0f : 0.0f));
            }
        }
        map[index] = best;
    }
}

}  // namespace

void Bitmap::FillAlphaCorners(int32_t a)
{
    // Only the low eight bits of a count, so 256 acts as 0, and with 0 no pixel is below the
    // limit.
    const uint32_t alpha = uint8_t(a);
    const auto opaque = [this](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < width_ && y < height_ && AlphaOf(Row(y)[x]) >= 128;
    };
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            uint32_t& pixel = Row(y)[x];
            if (AlphaOf(pixel) >= alpha)
                continue;
            // True when exactly one side is opaque; positions outside the bitmap count as not
            // opaque. A pixel in a straight gap, opaque on both left and right, is therefore left
            // alone.
            const bool horizontal = opaque(x - 1, y) != opaque(x + 1, y);
            const bool vertical = opaque(x, y - 1) != opaque(x, y + 1);
            if (horizontal && vertical)
                pixel = WithAlpha(pixel, alpha);
        }
    }
}

void Bitmap::AlphaToDistanceField(float scale)
{
    if (IsEmpty())
        return;
    const int32_t w = width_, h = height_;
    Array<float> outside, inside;
    if (!outside.Resize(w * h) || !inside.Resize(w * h))
        return;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool opaque = AlphaOf(Row(y)[x]) >= 128;
            // Each map is 0 at its own target pixels: outside measures the way to the nearest
            // opaque pixel, inside the way to the nearest transparent one.
            outside[y * w + x] = opaque ? 0.0f : kFarDistance;
            inside[y * w + x] = opaque ? kFarDistance : 0.0f;
        }
    }
    for (Array<float>* map : {&outside, &inside}) {
        SweepDistanceMap(*map, w, h, true);
        SweepDistanceMap(*map, w, h, false);
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // With scale 16, an opaque pixel beside a transparent one gets (1 - 0) * 16 + 128 =
            // 144, and its transparent neighbour gets 112. If all pixels are opaque, inside stays
            // at the far value and a positive scale gives 255.
            const float field = (inside[y * w + x] - outside[y * w + x]) * scale + 128.0f;
            Row(y)[x] = WithAlpha(Row(y)[x], Image::RoundToByte(field));
        }
    }
}

void Bitmap::AlphaToRegion(Region& region, int32_t threshold) const
{
    region.Clear();
    for (int32_t y = 0; y < height_; ++y) {
        const uint32_t* row = Row(y);
        for (int32_t x = 0; x < width_;) {
            if (int32_t(AlphaOf(row[x])) <= threshold) {
                ++x;
                continue;
            }
            const int32_t start = x;
            while (x < width_ && int32_t(AlphaOf(row[x])) > threshold)
                ++x;
            // The run ends before x: alphas 0, 200, 200, 0 with threshold 128 give start 1, x 3
            // and a width of 2.
            region.Add(Rect(start, y, x - start, 1));
        }
    }
    region.CompactIds();
}

Rect Bitmap::GetTrimRect(int32_t margin) const
{
    int32_t left = width_, right = -1, top = height_, bottom = -1;
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            if (AlphaOf(Row(y)[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // right is still -1 only if no pixel had alpha, and then the margin is not applied either.
    if (right < 0)
        return Rect();
    margin = std::max(margin, 0);
    // The 64-bit sums keep a huge margin from overflowing. With width 10, columns 2 to 5 and
    // margin 3, x is 0 and r is 8, so the rectangle is 9 wide.
    const int32_t x = int32_t(std::max<int64_t>(0, int64_t(left) - margin));
    const int32_t y = int32_t(std::max<int64_t>(0, int64_t(top) - margin));
    const int32_t r = int32_t(std::min<int64_t>(width_ - 1, int64_t(right) + margin));
    const int32_t b = int32_t(std::min<int64_t>(height_ - 1, int64_t(bottom) + margin));
    return Rect(x, y, r - x + 1, b - y + 1);
}

bool Bitmap::HasAlphaAround(int32_t x, int32_t y, int32_t b) const
{
    for (int64_t dy = -1; dy <= 1; ++dy) {
        // Low bound first: with b past the middle the bounds cross.
        const int64_t row = std::min(std::max(int64_t(y) + dy, int64_t(b)), int64_t(height_) - b);
        for (int64_t column = int64_t(x) - 1; column <= int64_t(x) + 1; ++column) {
            // The clamp alone does not keep the row inside: with b = 0 its upper bound is height_,
            // one past the last row.
            if (row >= 0 && row < height_ && column >= 0 && column < width_ &&
                AlphaOf(Row(int32_t(row))[column]) != 0)
                return true;
        }
    }
    return false;
}

void Bitmap::ExtendLastRow()
{
    int32_t last = height_ - 1;
    while (last >= 0 && IsRowClear(last))
        --last;
    // Without any visible row there is nothing to copy, and the bitmap stays unchanged.
    if (last < 0)
        return;
    for (int32_t y = last + 1; y < height_; ++y)
        std::copy(Row(last), Row(last) + width_, Row(y));
}
