/*
 * Checks the ways a bitmap is shrunk, grown and sampled against pixel values worked out by hand,
 * against reference models written out in the tests, and against pinned checksums. The small cases
 * sit in a table of named lambdas that a single test runs in order. The larger tests draw source
 * pixels from a generator with a fixed seed, compute the expected picture with plain loops, and
 * compare it with what the bitmap returns. Bitmaps are filled and read back through their rows, so
 * the comparisons concern the logical picture and not the storage behind it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "image/Color.h"
#include "image/bitmap/Bitmap.h"

namespace {

using Pixels = std::vector<uint32_t>;

// The pixels run row by row from the top and must number at least w * h, since nothing here checks
// the length. The index is widened to size_t before the multiplication.
Bitmap BitmapOfPixels(int32_t w, int32_t h, const Pixels& pixels)
{
    Bitmap bitmap(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.Row(y)[x] = pixels[size_t(y) * w + x];
    return bitmap;
}

// Walks the rows by the logical width, so storage beyond the end of a row stays out of the result.
// An empty bitmap gives an empty list, which is why the cases can expect {}.
Pixels PixelsOf(const Bitmap& bitmap)
{
    Pixels pixels;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            pixels.push_back(bitmap.Row(y)[x]);
    return pixels;
}

// With one value in all three colour channels, a case can be followed as plain arithmetic on one
// number: Grey(9) is 0xFF090909. Both arguments must be at most 255, because a larger value would
// spill into the neighbouring channel.
uint32_t Grey(uint32_t v, uint32_t a = 255) { return a << 24 | v << 16 | v << 8 | v; }

// The sides are compared as well as the list, because a 2 x 1 and a 1 x 2 picture have the same
// flat pixels. A mismatch does not stop the case, so the checks after it still report.
void ExpectBitmap(const Bitmap& bitmap, int32_t w, int32_t h, const Pixels& pixels)
{
    EXPECT_EQ(bitmap.Width(), w);
    EXPECT_EQ(bitmap.Height(), h);
    EXPECT_EQ(PixelsOf(bitmap), pixels);
}

// A case builds its own bitmaps inside the lambda and shares nothing with the others, so rows can
// be added or reordered freely.
struct ResampleCase {
    const char* name;
    std::function<void()> check;
};

const ResampleCase kResampleCases[] = {
    {"Downsample of 5 x 3 by one level ignores the last column and row",
     [] {
         // Blocks are 2 x 2 and 5 x 3 holds two of them. The first is (10 + 20 + 11 + 21) / 4 =
         // 15.5, floored to 15, the second 142 / 4 = 35.5, floored to 35. The 99s would lift
         // either mean if the leftover column or row leaked in.
         Bitmap b = BitmapOfPixels(5, 3, {Grey(10), Grey(20), Grey(30), Grey(40), Grey(99),
                                          Grey(11), Grey(21), Grey(31), Grey(41), Grey(99),
                                          Grey(99), Grey(99), Grey(99), Grey(99), Grey(99)});
         b.Downsample(1, 1.0f);
         ExpectBitmap(b, 2, 1, {Grey(15), Grey(35)});
     }},
    {"Downsample of 1 x 8 uses blocks one pixel wide",
     [] {
         // Half of a width of 1 is 0, so the block takes the whole width instead and stays two
         // pixels high. The means 1.5, 4, 8.5 and 254.5 are floored.
         Bitmap b = BitmapOfPixels(1, 8, {Grey(0), Grey(3), Grey(4), Grey(4), Grey(8), Grey(9), Grey(255), Grey(254)});
         b.Downsample(1, 1.0f);
         ExpectBitmap(b, 1, 4, {Grey(1), Grey(4), Grey(8), Grey(254)});
     }},
    {"Downsample of black and white at gamma 2.2 and 1",
     [] {
         Bitmap b = BitmapOfPixels(2, 1, {Grey(0), Grey(255)});
         Bitmap linear;
         // At gamma 2.2 the mean is taken of linear light: 255 * 0.5^(1 / 2.2) is about 186.1. At
         // gamma 1 the plain mean 127.5 is floored to 127.
         b.DownsampleInto(linear, 1, 2.2f);
         ExpectBitmap(linear, 1, 1, {Grey(186)});
         b.DownsampleInto(linear, 1, 1.0f);
         ExpectBitmap(linear, 1, 1, {Grey(127)});
         // Forty levels exceed the width of a 32-bit shift, so the level count has to be bounded
         // before it becomes a block side. The expected result is the mean of the whole bitmap.
         b.DownsampleInto(linear, 40, 1.0f);
         ExpectBitmap(linear, 1, 1, {Grey(127)});
     }},
    {"HalveBox of 1 x 1, 3 x 1 and a 2 x 2 block",
     [] {
         // A single pixel halves to nothing here, unlike in Downsample, which keeps at least one
         // block per side.
         Bitmap one = BitmapOfPixels(1, 1, {Grey(9)});
         one.HalveBox();
         ExpectBitmap(one, 0, 0, {});
         // The height of 1 stays although the width halves. Columns 0 and 1 give (10 + 21) / 2 =
         // 15.5, floored to 15, and the odd third column is dropped.
         Bitmap row = BitmapOfPixels(3, 1, {Grey(10), Grey(21), Grey(200)});
         row.HalveBox();
         ExpectBitmap(row, 1, 1, {Grey(15)});
         // Alpha is averaged like the colours: (1 + 2 + 2 + 2) / 4 = 1.75 becomes 1 in all four
         // channels, where rounding to nearest would give 2.
         Bitmap block = BitmapOfPixels(2, 2, {Grey(1, 1), Grey(2, 2), Grey(2, 2), Grey(2, 2)});
         block.HalveBox();
         ExpectBitmap(block, 1, 1, {Grey(1, 1)});
     }},
    {"HalveTent of 1 x 1, 3 x 1 and 4 x 2",
     [] {
         Bitmap one = BitmapOfPixels(1, 1, {Grey(9)});
         one.HalveTent();
         ExpectBitmap(one, 0, 0, {});
         // Columns -1, 0, 1 clamped: (10 + 2 * 10 + 30) / 4 = 15.
         Bitmap row = BitmapOfPixels(3, 1, {Grey(10), Grey(30), Grey(200)});
         row.HalveTent();
         ExpectBitmap(row, 1, 1, {Grey(15)});
         // Rows 0, 1 (row -1 clamped to 0): row values 3 and 1, (3 + 6 + 1) / 4 = 2.
         Bitmap two = BitmapOfPixels(4, 2, {Grey(3), Grey(3), Grey(0), Grey(0), Grey(1), Grey(1), Grey(0), Grey(0)});
         two.HalveTent();
         EXPECT_EQ(two.Width(), 2);
         EXPECT_EQ(two.Height(), 1);
         // One channel of the first pixel is enough here, since the source is grey and the worked
         // value belongs to output column 0, which source columns 2 and 3 do not reach.
         EXPECT_EQ(two.Row(0)[0] & 0xFF, 2u);
     }},
    {"SampleBilinear rounds, clamps and extrapolates",
     [] {
         Bitmap b = BitmapOfPixels(2, 1, {Grey(0), Grey(255)});
         // Pixel centres lie at whole coordinates, so 0.5 is halfway between 0 and 255. The 127.5
         // rounds up to 128, unlike the floored means of the box filters.
         EXPECT_EQ(Image::PackedColor(b.SampleBilinear(0.5f, 0.0f)).packed, Grey(128));
         Bitmap w = BitmapOfPixels(2, 1, {Grey(255), Grey(0)});
         // The line from 255 at x = 0 to 0 at x = 1, continued back to -0.5, would reach 382.5, so
         // the result has to be held at 255.
         EXPECT_EQ(Image::PackedColor(w.SampleBilinear(-0.5f, 0.0f)).packed, Grey(255));
         // Coordinates this large do not fit an int32_t, and converting such a float to an integer
         // is undefined in C++, so they must be limited first.
         EXPECT_EQ(Image::PackedColor(w.SampleBilinear(-1e30f, 1e30f)).packed, Grey(255));
         EXPECT_EQ(Image::PackedColor(w.SampleBilinear(1e30f, -1e30f)).packed, Grey(0));
         // NaN fails every ordered comparison, so a plain range check can let it through. The
         // expected answer is the first pixel.
         EXPECT_EQ(Image::PackedColor(w.SampleBilinear(NAN, 0.0f)).packed, Grey(255));
         EXPECT_EQ(Image::PackedColor(Bitmap().SampleBilinear(0.0f, 0.0f)).packed, 0u);
     }},
    {"ResizeFiltered of black and white to 4 x 1",
     [] {
         Bitmap b = BitmapOfPixels(2, 1, {Grey(0), Grey(255)});
         b.ResizeFiltered(4, 1);
         // Output column x samples the source at x * 2 / 4, that is 0, 0.5, 1 and 1.5. The last
         // lies beyond the final pixel and keeps its value.
         ExpectBitmap(b, 4, 1, {Grey(0), Grey(128), Grey(255), Grey(255)});
         b.ResizeFiltered(0, 3);
         EXPECT_TRUE(b.IsEmpty());
     }},
    {"ResampleInto averages into 16.16 cells",
     [] {
         Bitmap b = BitmapOfPixels(3, 1, {Grey(10), Grey(21), Grey(200)});
         Bitmap out;
         // The step is (2 << 16) / 3 = 43690, so columns 0, 1 and 2 stand at 0, 43690 and 87380
         // and fall into cells 0, 0 and 1. Cell 0 is the floored mean of 10 and 21.
         b.ResampleInto(out, 2, 1, 1.0f, 0, 0);
         ExpectBitmap(out, 2, 1, {Grey(15), Grey(200)});
         Bitmap one = BitmapOfPixels(1, 1, {Grey(7)});
         // Enlarging does not repeat pixels: the single source pixel feeds cell 0, and cells that
         // receive nothing become 0, with alpha 0 too.
         one.ResampleInto(out, 2, 2, 1.0f, 0, 0);
         ExpectBitmap(out, 2, 2, {Grey(7), 0, 0, 0});
         // The accumulators start at the first column: pixels 1 and 2 share cell 0.
         b.ResampleInto(out, 2, 1, 1.0f, 1, 0);
         // (21 + 200) / 2 = 110.5 is floored to 110, and nothing reaches cell 1.
         ExpectBitmap(out, 2, 1, {Grey(110), 0});
     }},
    {"ResampleInto mends: empty source, sizes below 1, negative start",
     [] {
         Bitmap out;
         // An empty source still gives the requested size, with every pixel 0.
         Bitmap().ResampleInto(out, 2, 3, 1.0f, 0, 0);
         ExpectBitmap(out, 2, 3, Pixels(6, 0));
         Bitmap b = BitmapOfPixels(3, 1, {Grey(10), Grey(21), Grey(200)});
         // The output holds a 2 x 3 picture at this point, so the check shows that it is emptied
         // and not merely left alone.
         b.ResampleInto(out, 0, 1, 1.0f, 0, 0);
         EXPECT_TRUE(out.IsEmpty());
         b.ResampleInto(out, 2, -1, 1.0f, 0, 0);
         EXPECT_TRUE(out.IsEmpty());
         // A negative start counts as 0, so the result equals the one from the plain call at 0, 0.
         b.ResampleInto(out, 2, 1, 1.0f, -5, -5);
         ExpectBitmap(out, 2, 1, {Grey(15), Grey(200)});
         b.ResampleInto(out, 1, 1, 2.2f, 0, 0);
         EXPECT_EQ(out.Width(), 1);
         // The plain mean is 231 / 3 = 77. Averaging in linear light weighs the bright pixel more,
         // so the result must lie above it.
         EXPECT_GT(out.Row(0)[0] & 0xFF, (10u + 21 + 200) / 3);
     }},
    {"Premultiply",
     [] {
         // Colours are scaled by 128 / 255 and alpha stays: 200 gives 100.4, 100 gives 50.2 and 50
         // gives 25.1, stored as 100, 50 and 25.
         Bitmap b = BitmapOfPixels(1, 1, {128u << 24 | 200u << 16 | 100u << 8 | 50u});
         b.Premultiply();
         ExpectBitmap(b, 1, 1, {128u << 24 | 100u << 16 | 50u << 8 | 25u});
     }},
};

TEST(BitmapResample, Cases)
{
    for (const ResampleCase& c : kResampleCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The gamma path against the same float table and powf, and against doubles.
TEST(BitmapResample, DownsampleAtGammaMatchesReferences)
{
    const float gamma = 2.2f;
    float table[256];
    // The reference must add the same float table entries as the code under test, since the
    // comparison below is exact.
    Image::BuildGammaTable(table, gamma);
    // The standard fixes the output of mt19937 for a given seed, so every run sees the same
    // pictures.
    std::mt19937 random(7);
    for (int32_t round = 0; round < 4; ++round) {
        const int32_t w = 1 + int32_t(random() % 17), h = 1 + int32_t(random() % 17);
        const int32_t levels = int32_t(random() % 3);
        Pixels pixels(size_t(w) * h);
        for (uint32_t& p : pixels)
            p = random();
        Bitmap source = BitmapOfPixels(w, h, pixels);
        Bitmap out;
        source.DownsampleInto(out, levels, gamma);
        const int32_t f = 1 << levels;
        // A side shorter than f becomes the block side itself: with f = 4, a width of 3 gives one
        // block 3 wide, while a width of 17 gives four blocks and drops a column.
        const int32_t bw = w / f == 0 ? w : f, bh = h / f == 0 ? h : f;
        ASSERT_EQ(out.Width(), w / bw);
        ASSERT_EQ(out.Height(), h / bh);
        for (int32_t by = 0; by < out.Height(); ++by) {
            for (int32_t bx = 0; bx < out.Width(); ++bx) {
                for (int32_t shift : {16, 8, 0, 24}) {
                    float sum = 0.0f;
                    double exact = 0.0;
                    for (int32_t y = by * bh; y < (by + 1) * bh; ++y) {
                        for (int32_t x = bx * bw; x < (bx + 1) * bw; ++x) {
                            const uint32_t v = (pixels[size_t(y) * w + x] >> shift) & 0xFF;
                            // Float addition depends on its order, so the pixels are added row by
                            // row. Another order could move a value across a rounding limit and
                            // break the exact comparison.
                            sum += table[v];
                            exact += std::pow(v / 255.0, double(gamma));
                        }
                    }
                    // Adding 0.5 before the truncation rounds to nearest, and the limit on the
                    // next line keeps a full block at 255.
                    const float value = 255.0f * powf(sum / float(bw * bh), 1.0f / gamma) + 0.5f;
                    const uint32_t expected = value >= 255.0f ? 255u : uint32_t(value);
                    const uint32_t got = (out.Row(by)[bx] >> shift) & 0xFF;
                    EXPECT_EQ(got, expected);
                    const double precise = 255.0 * std::pow(exact / (bw * bh), 1.0 / gamma);
                    // Doubles judge the accuracy independently of the float table. A difference of
                    // one step is allowed for rounding.
                    EXPECT_LE(std::fabs(double(got) - precise), 1.0);
                }
            }
        }
    }
}


// Without gamma every block's channels are the floor of their mean, whatever
// the block: powers of two up to 256 pixels and beyond, and whole sides of
// any length.
TEST(BitmapResample, DownsampleWithoutGammaIsTheFlooredMean)
{
    struct Case {
        int32_t w, h, levels;
    };
    // For example, 5 x 7 by 3 levels is a single block of 35 pixels, 2 x 64 by 6 one of 2 x 64,
    // and 1 x 100 by 3 gives twelve blocks of 1 x 8 and drops four rows.
    const Case cases[] = {{256, 256, 1}, {33, 17, 1}, {64, 48, 2}, {40, 40, 3}, {32, 32, 4},
                          {64, 64, 5}, {3, 40, 1}, {5, 7, 3}, {48, 1, 2}, {1, 1, 1}, {20, 20, 0},
                          {30, 6, 1}, {14, 4, 1}, {17, 2, 1}, {6, 2, 1}, {1, 100, 3}, {100, 1, 4}, {2, 64, 6}};
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " by " << c.levels);
        Pixels pixels(size_t(c.w) * c.h);
        for (uint32_t& p : pixels)
            p = random();
        Bitmap out;
        BitmapOfPixels(c.w, c.h, pixels).DownsampleInto(out, c.levels, 1.0f);
        const int32_t f = 1 << c.levels;
        const int32_t bw = c.w / f == 0 ? c.w : f, bh = c.h / f == 0 ? c.h : f;
        ASSERT_EQ(out.Width(), c.w / bw);
        ASSERT_EQ(out.Height(), c.h / bh);
        for (int32_t by = 0; by < out.Height(); ++by) {
            for (int32_t bx = 0; bx < out.Width(); ++bx) {
                uint32_t expected = 0;
                for (int32_t shift : {16, 8, 0, 24}) {
                    uint32_t sum = 0;
                    for (int32_t y = by * bh; y < (by + 1) * bh; ++y)
                        for (int32_t x = bx * bw; x < (bx + 1) * bw; ++x)
                            sum += (pixels[size_t(y) * c.w + x] >> shift) & 0xFF;
                    // A floored mean is at most 255, so the channels can be joined without
                    // carrying into each other.
                    expected |= (sum / uint32_t(bw * bh)) << shift;
                }
                ASSERT_EQ(out.Row(by)[bx], expected) << bx << ", " << by;
            }
        }
    }
}


// Resample in place against a plain model of the 16.16 cell walk: every
// source pixel from (x0, y0) on feeds one cell, each cell its floored mean.
TEST(BitmapResample, ResampleInPlaceIsTheCellAverage)
{
    struct Case {
        int32_t w, h, nw, nh, x0, y0;
    };
    // In 13 x 1 from column 12 a single pixel feeds cell 0 and cell 1 stays 0. In 5 x 5 from
    // column 5 no source pixel is left, so the whole result is 0.
    const Case cases[] = {{7, 5, 3, 2, 0, 0}, {16, 16, 5, 7, 0, 0}, {9, 4, 9, 4, 0, 0}, {10, 6, 4, 3, 3, 2},
                          {3, 3, 6, 5, 0, 0}, {13, 1, 2, 1, 12, 0}, {5, 5, 2, 2, 5, 0},
                          // Extreme ratios: single rows and columns, far down and far up.
                          {1, 100, 1, 7, 0, 0}, {100, 1, 7, 1, 0, 0}, {1, 7, 1, 50, 0, 0}, {7, 1, 200, 1, 0, 0},
                          {1, 1, 9, 9, 0, 0}, {64, 2, 1, 1, 0, 0}, {1, 64, 3, 1, 0, 5}};
    std::mt19937 random(23);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " to " << c.nw << " x " << c.nh << " from "
                                        << c.x0 << ", " << c.y0);
        Pixels pixels(size_t(c.w) * c.h);
        for (uint32_t& p : pixels)
            p = random();
        std::vector<uint64_t> sums(size_t(c.nw) * c.nh * 4, 0), counts(size_t(c.nw) * c.nh, 0);
        // Flooring the step keeps the last column inside the output: from 7 to 3 the step is
        // 28086, and column 6 stands at 168516, which is cell 2.
        const uint64_t stepX = (uint64_t(c.nw) << 16) / uint64_t(c.w), stepY = (uint64_t(c.nh) << 16) / uint64_t(c.h);
        for (int32_t y = c.y0; y < c.h; ++y) {
            for (int32_t x = c.x0; x < c.w; ++x) {
                const size_t cell = size_t((uint64_t(y - c.y0) * stepY) >> 16) * c.nw + size_t((uint64_t(x - c.x0) * stepX) >> 16);
                ++counts[cell];
                for (int32_t k = 0; k < 4; ++k)
                    sums[cell * 4 + k] += (pixels[size_t(y) * c.w + x] >> (8 * k)) & 0xFF;
            }
        }
        Pixels expected(size_t(c.nw) * c.nh, 0);
        // A cell without pixels skips the division and keeps the 0 it started with.
        for (size_t cell = 0; cell < expected.size(); ++cell)
            for (int32_t k = 0; k < 4 && counts[cell] > 0; ++k)
                expected[cell] |= uint32_t(sums[cell * 4 + k] / counts[cell]) << (8 * k);
        Bitmap bitmap = BitmapOfPixels(c.w, c.h, pixels);
        // Source and result are the same object here, so pixels must not be lost before they have
        // been added up.
        bitmap.Resample(c.nw, c.nh, 1.0f, c.x0, c.y0);
        ExpectBitmap(bitmap, c.nw, c.nh, expected);
    }
    Bitmap bitmap = BitmapOfPixels(2, 1, {Grey(1), Grey(2)});
    bitmap.Resample(0, 4, 1.0f, 0, 0);
    EXPECT_TRUE(bitmap.IsEmpty());
}

// FNV-1a over a bitmap's pixel words, row by row.
uint64_t ChecksumOfPixels(const Bitmap& bitmap)
{
    uint64_t hash = 14695981039346656037ull;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            // Taking the bytes by shifts, lowest first, makes the hash independent of the
            // machine's byte order. The sides are not hashed, so two shapes with the same words in
            // the same order get the same value.
            for (int32_t shift = 0; shift < 32; shift += 8) {
                hash ^= (bitmap.Row(y)[x] >> shift) & 0xFF;
                hash *= 1099511628211ull;
            }
        }
    }
    return hash;
}

// Both checksums belong to the same random source, which is shrunk once by blocks and once by
// cells.
struct GammaChecksumCase {
    int32_t w, h, levels;
    float gamma;
    uint64_t downsampled;
    uint64_t resampled;   // to half width and height
};

// Large outputs at several gammas, pinned: every byte of them is the encode by
// powf of the averages, however the encode is searched.
TEST(BitmapResample, GammaOutputsOfLargeBitmapsArePinned)
{
    // With one level and even sides both routes average the same 2 x 2 blocks, so the two
    // checksums agree. The middle row differs because two levels give 75 x 50 and half size gives
    // 150 x 100.
    const GammaChecksumCase cases[] = {
        {512, 512, 1, 2.2f, 16305038849181742294ull, 16305038849181742294ull},
        {300, 200, 2, 1.8f, 13720251381400821265ull, 7990597497616673057ull},
        {256, 130, 1, 0.45f, 5273736873538296949ull, 5273736873538296949ull},
    };
    // One generator runs through all the cases, so adding, removing or reordering a row changes
    // the pixels, and with them the checksums, of the rows after it.
    std::mt19937 random(21);
    for (const GammaChecksumCase& c : cases) {
        SCOPED_TRACE(c.gamma);
        Bitmap source(c.w, c.h);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                source.Row(y)[x] = random();
        Bitmap out;
        source.DownsampleInto(out, c.levels, c.gamma);
        EXPECT_EQ(ChecksumOfPixels(out), c.downsampled);
        source.ResampleInto(out, c.w / 2, c.h / 2, c.gamma, 0, 0);
        EXPECT_EQ(ChecksumOfPixels(out), c.resampled);
    }
}

}  // namespace
