/*
 * Checks the bitmap operations that read or write alpha, then picture comparison and filters,
 * against results small enough to work out by hand. Inputs are mostly transparent bitmaps with a
 * few opaque pixels, built by one helper, and the results are read back as raw 32-bit pixels with
 * alpha in the top byte. The table cases run one after another in a single test, each on its own
 * bitmaps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/containers/Array.h"
#include "image/Rect.h"
#include "image/Region.h"
#include "image/bitmap/Bitmap.h"
#include "image/tests/RectPrinter.h"

namespace {

// w x h, transparent black, with the listed pixels opaque white.
Bitmap AlphaBitmap(int32_t w, int32_t h, const std::vector<std::pair<int32_t, int32_t>>& opaque)
{
    Bitmap bitmap(w, h);
    // A new bitmap starts out opaque, so without this Fill the listed pixels wouldn't stand out.
    // Those pixels must lie inside the bitmap, as they are written straight into the rows.
    bitmap.Fill(Image::Color(0, 0, 0, 0));
    for (const auto& [x, y] : opaque)
        bitmap.Row(y)[x] = 0xFFFFFFFFu;
    return bitmap;
}

uint32_t AlphaAt(const Bitmap& b, int32_t x, int32_t y) { return b.Row(y)[x] >> 24; }

struct AlphaCase {
    const char* name;
    std::function<void()> check;
};

const AlphaCase kAlphaCases[] = {
    {"FillAlphaCorners fills inner corners, in row order",
     [] {
         // (1, 0) has (0, 0) left and (1, 1) below: a corner. (2, 1) then has
         // (1, 1) left and, once filled, nothing above: (2, 0) is transparent.
         Bitmap b = AlphaBitmap(3, 2, {{0, 0}, {1, 1}});
         b.FillAlphaCorners(200);
         EXPECT_EQ(AlphaAt(b, 1, 0), 200u);
         // (0, 1) has (0, 0) above and (1, 1) to its right, which makes it a corner too.
         EXPECT_EQ(AlphaAt(b, 0, 1), 200u);
         EXPECT_EQ(AlphaAt(b, 2, 0), 0u);
         // A filled pixel of 128 or more counts as opaque for later ones.
         Bitmap chain = AlphaBitmap(3, 3, {{0, 0}, {1, 1}, {2, 2}});
         chain.FillAlphaCorners(128);
         EXPECT_EQ(AlphaAt(chain, 1, 0), 128u);
         // When (2, 0) is visited, (2, 1) below it is still transparent; it is filled one row
         // later, too late to make (2, 0) a corner.
         EXPECT_EQ(AlphaAt(chain, 2, 0), 0u);
         EXPECT_EQ(AlphaAt(chain, 2, 1), 128u);
     }},
    {"AlphaToDistanceField of a single opaque centre",
     [] {
         Bitmap b = AlphaBitmap(9, 9, {{4, 4}});
         b.AlphaToDistanceField(10.0f);
         // The edge lies at 128 and each pixel of distance counts 10: the centre is one step
         // inside, 128 + 10, and its side neighbour one step outside, 128 - 10.
         EXPECT_EQ(AlphaAt(b, 4, 4), 138u);
         EXPECT_EQ(AlphaAt(b, 5, 4), 118u);
         EXPECT_EQ(AlphaAt(b, 5, 5), 114u);
         EXPECT_EQ(AlphaAt(b, 6, 4), 108u);
         // Distance is summed over straight and diagonal steps: 1 + 1.414 = 2.414, so 128 - 24.14
         // rounds to 104. The true distance, 2.236, would give 106.
         EXPECT_EQ(AlphaAt(b, 6, 5), 104u);
         EXPECT_EQ(AlphaAt(b, 2, 2), 100u);
         EXPECT_EQ(b.Row(0)[0] & 0xFFFFFFu, 0u);
     }},
    {"AlphaToDistanceField clamps far values",
     [] {
         Bitmap b = AlphaBitmap(9, 9, {{4, 4}});
         // The huge scale takes the values far outside a byte, so they must be clamped before they
         // are converted.
         b.AlphaToDistanceField(1e30f);
         EXPECT_EQ(AlphaAt(b, 4, 4), 255u);
         EXPECT_EQ(AlphaAt(b, 0, 0), 0u);
         Bitmap none = AlphaBitmap(4, 4, {});
         none.AlphaToDistanceField(1e30f);
         EXPECT_EQ(AlphaAt(none, 1, 1), 0u);
         Bitmap all(4, 4);
         // With no transparent pixel to measure from, even a scale of 10 ends at 255.
         all.AlphaToDistanceField(10.0f);
         EXPECT_EQ(AlphaAt(all, 1, 1), 255u);
     }},
    {"AlphaToRegion takes runs above the threshold",
     [] {
         Bitmap b = AlphaBitmap(4, 1, {{0, 0}, {1, 0}, {3, 0}});
         Region region;
         // This rect must be gone afterwards: AlphaToRegion replaces what the region held.
         region.Add(Rect(10, 10, 2, 2));
         b.AlphaToRegion(region, 0);
         Array<Rect> rects;
         region.GetRects(rects);
         ASSERT_EQ(rects.count, 2);
         EXPECT_EQ(rects[0], Rect(0, 0, 2, 1));
         EXPECT_EQ(rects[1], Rect(3, 0, 1, 1));
     }},
    {"GetTrimRect grows by the margin and clips",
     [] {
         // Around (0, 5) the margin spans x -2 to 2 and y 3 to 7; clipping at x 0 leaves a width
         // of 3.
         EXPECT_EQ(AlphaBitmap(10, 10, {{0, 5}}).GetTrimRect(2), Rect(0, 3, 3, 5));
         EXPECT_EQ(AlphaBitmap(10, 10, {}).GetTrimRect(2), Rect());
         EXPECT_EQ(AlphaBitmap(10, 10, {{2, 2}, {7, 8}}).GetTrimRect(0), Rect(2, 2, 6, 7));
         // Adding this margin to 9 would overflow 32 bits, yet the result must be the whole
         // bitmap.
         EXPECT_EQ(AlphaBitmap(10, 10, {{9, 9}}).GetTrimRect(0x7FFFFFFF), Rect(0, 0, 10, 10));
     }},
    {"HasAlphaAround and ExtendLastRow",
     [] {
         Bitmap b = AlphaBitmap(5, 5, {{2, 1}});
         // The opaque pixel (2, 1) touches (1, 2) diagonally, but is two columns and two rows away
         // from (0, 3).
         EXPECT_TRUE(b.HasAlphaAround(1, 2, 0));
         EXPECT_FALSE(b.HasAlphaAround(0, 3, 0));
         EXPECT_FALSE(b.HasAlphaAround(2, 0, 3));
         EXPECT_FALSE(b.HasAlphaAround(2, 1, 100));
         // Row 1 is the last one with an opaque pixel; it is carried down to the bottom, and row 0
         // stays as it was.
         b.ExtendLastRow();
         for (int32_t y = 2; y < 5; ++y)
             EXPECT_EQ(AlphaAt(b, 2, y), 255u);
         EXPECT_EQ(AlphaAt(b, 2, 0), 0u);
     }},
};

TEST(BitmapAlpha, Cases)
{
    for (const AlphaCase& c : kAlphaCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(BitmapCompare, PsnrAlphaDifferenceAndOffset)
{
    Bitmap a(4, 4);
    a.Fill(Image::Color(100, 100, 100, 255));
    Bitmap b = a;
    EXPECT_TRUE(std::isinf(a.Psnr(b, false)));
    EXPECT_TRUE(std::isinf(a.Psnr(b, true)));
    b.Fill(Image::Color(101, 99, 101, 255));
    // Each colour channel is off by 1, so the mean squared error is 1 and the result is 10 *
    // log10(255 * 255) = 48.13. Equal pictures have no error, hence the infinity above.
    EXPECT_NEAR(a.Psnr(b, false), 48.13, 0.005);
    EXPECT_NEAR(a.Psnr(b, true), 48.13, 0.005);
    EXPECT_EQ(a.Psnr(Bitmap(3, 4), false), 0.0);

    Bitmap shape = AlphaBitmap(6, 6, {{2, 2}, {3, 2}, {2, 3}});
    Bitmap shifted = AlphaBitmap(6, 6, {{3, 2}, {4, 2}, {3, 3}});
    // Starting at -1 shows that both outputs are written, even when the offset found is 0.
    int32_t dx = -1, dy = -1;
    shape.FindAlphaOffset(shifted, dx, dy, 0.0);
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, 0);
    EXPECT_EQ(shape.AlphaDifference(shifted, 1, 0), 0.0);
    // Unshifted, the shapes share just (3, 2); two pixels on each side have no partner, which
    // makes 4 of 36.
    EXPECT_NEAR(shape.AlphaDifference(shifted, 0, 0), 4.0 / 36.0, 1e-12);
    shape.FindAlphaOffset(shifted, dx, dy, 1.0);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    EXPECT_EQ(shape.AlphaSquaredError(0), 3.0 * 255 * 255);
}

TEST(BitmapFilters, ConvolveShiftAndNormals)
{
    Bitmap b(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            b.Row(y)[x] = 0x01020304u * uint32_t(1 + x + 3 * y);
    const float identity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    for (int32_t blend : {0, 255}) {
        Bitmap c = b;
        c.Convolve(identity, 3, false, blend);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(c.Row(y)[x], b.Row(y)[x]) << blend << " at " << x << ", " << y;
    }
    const float box[1] = {2.0f};
    Bitmap doubled = b;
    doubled.Convolve(box, 1, false, 255);
    EXPECT_EQ(doubled.Row(0)[0], 0x02040608u);

    Bitmap shifted = b;
    shifted.Shift(1, 0, false);
    EXPECT_EQ(shifted.Row(0)[0], 0u);
    EXPECT_EQ(shifted.Row(0)[1], b.Row(0)[0]);
    Bitmap rotated = b;
    rotated.Shift(1, 0, true);
    EXPECT_EQ(rotated.Row(0)[0], b.Row(0)[2]);
    EXPECT_EQ(rotated.Row(1)[1], b.Row(1)[0]);
    Bitmap far = b;
    // The largest and smallest 32-bit values: negating the second or adding a coordinate to the
    // first would overflow. All pixels leave the bitmap, so it ends up clear.
    far.Shift(0x7FFFFFFF, -0x7FFFFFFF - 1, false);
    EXPECT_EQ(far.Row(1)[2], 0u);

    Bitmap normal(1, 1);
    // A normal pointing straight along z, with alpha 77. Its weight for the one basis vector, 255,
    // goes to red; green and blue become 0 and alpha is kept.
    normal.Row(0)[0] = 77u << 24 | 128u << 16 | 128u << 8 | 255u;
    const float up[3] = {0, 0, 1};
    normal.NormalsToBasisWeights(1, up, false, false);
    EXPECT_EQ(normal.Row(0)[0], 77u << 24 | 255u << 16);
}

}  // namespace
