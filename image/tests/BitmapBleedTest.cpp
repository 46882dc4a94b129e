/*
 * Checks how colour spreads from opaque pixels into the transparent ones around them, while alpha
 * there stays 0. The first test runs hand-made cases, mostly on a 5 x 5 picture with one red pixel
 * in the middle. The second gives the same random picture and settings to the bitmap and to a
 * plain model that rescans everything on each pass, and requires the same return value and
 * identical pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "image/bitmap/Bitmap.h"

namespace {

constexpr uint32_t kOpaqueRed = 0xFFFF0000u;
// The same red with alpha 0: a bled pixel takes over the colour but stays transparent.
constexpr uint32_t kBleedRed = 0x00FF0000u;

// 5 x 5, transparent green (alpha 0) around an opaque red centre.
Bitmap BleedCentre()
{
    // The green tells three outcomes apart: left alone it stays green, cleared it is 0, and
    // reached by the bleed it is red.
    Bitmap bitmap(5, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            bitmap.Row(y)[x] = 0x0000FF00u;
    bitmap.Row(2)[2] = kOpaqueRed;
    return bitmap;
}

// Which pixels hold the bled red (true) and which are cleared (false).
void ExpectRing(const Bitmap& b, const std::function<bool(int32_t dx, int32_t dy)>& red)
{
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            // Offsets count from the centre (2, 2), which must keep its opaque red whatever the
            // callback says. Pixels not reached are expected to be 0, so partial bleeds have to
            // run without keeping colour.
            const int32_t dx = x - 2, dy = y - 2;
            const uint32_t expected = dx == 0 && dy == 0 ? kOpaqueRed : red(dx, dy) ? kBleedRed : 0u;
            EXPECT_EQ(b.Row(y)[x], expected) << x << ", " << y;
        }
    }
}

// The square of side 2r + 1 around the centre, diagonals included.
bool Within(int32_t dx, int32_t dy, int32_t r) { return dx >= -r && dx <= r && dy >= -r && dy <= r; }

struct BleedCase {
    const char* name;
    std::function<void()> check;
};

const BleedCase kBleedCases[] = {
    {"nothing above the threshold: false, everything cleared",
     [] {
         Bitmap b = BleedCentre();
         // Alpha must be greater than the threshold, and none exceeds 255, so even the red centre
         // counts as transparent and is cleared.
         EXPECT_FALSE(b.BleedEdges(255, -1, false, false));
         for (int32_t y = 0; y < 5; ++y)
             for (int32_t x = 0; x < 5; ++x)
                 EXPECT_EQ(b.Row(y)[x], 0u);
         Bitmap keep = BleedCentre();
         EXPECT_FALSE(keep.BleedEdges(255, -1, false, true));
         EXPECT_EQ(keep.Row(0)[0], 0x0000FF00u);
         // With colour kept, just the alpha is dropped, from 0xFFFF0000 to 0x00FF0000.
         EXPECT_EQ(keep.Row(2)[2], 0x00FF0000u);
     }},
    {"one pass colours the eight neighbours",
     [] {
         Bitmap b = BleedCentre();
         EXPECT_TRUE(b.BleedEdges(0, 1, false, false));
         ExpectRing(b, [](int32_t dx, int32_t dy) { return Within(dx, dy, 1); });
     }},
    {"edge-only: the edge neighbours first, the diagonals next",
     [] {
         Bitmap b = BleedCentre();
         EXPECT_TRUE(b.BleedEdges(0, 1, true, false));
         // Exactly one of dx and dy is 0: the four pixels that share an edge with the centre.
         ExpectRing(b, [](int32_t dx, int32_t dy) { return (dx == 0) != (dy == 0) && Within(dx, dy, 1); });
         Bitmap two = BleedCentre();
         // A diagonal pixel shares no edge with the centre, so it gets its colour in the second
         // pass, from the edge neighbours filled in the first.
         EXPECT_TRUE(two.BleedEdges(0, 2, true, false));
         for (int32_t y : {1, 3})
             for (int32_t x : {1, 3})
                 EXPECT_EQ(two.Row(y)[x], kBleedRed) << x << ", " << y;
     }},
    {"until done colours everything in both modes",
     [] {
         for (bool edgeOnly : {false, true}) {
             Bitmap b = BleedCentre();
             // A negative pass count means no limit. Keeping colour makes no difference to the end
             // result here, as every transparent pixel gets overwritten.
             EXPECT_TRUE(b.BleedEdges(0, -1, edgeOnly, false));
             ExpectRing(b, [](int32_t, int32_t) { return true; });
             Bitmap keep = BleedCentre();
             EXPECT_TRUE(keep.BleedEdges(0, -1, edgeOnly, true));
             ExpectRing(keep, [](int32_t, int32_t) { return true; });
         }
     }},
    {"valid neighbours average by integer division",
     [] {
         Bitmap b(3, 1);
         b.Row(0)[0] = kOpaqueRed;
         b.Row(0)[1] = 0;
         b.Row(0)[2] = 0xFF000000u;
         EXPECT_TRUE(b.BleedEdges(0, -1, false, false));
         // Red is (255 + 0) / 2 = 127 = 0x7F; the opaque black on the right counts as a full
         // neighbour.
         EXPECT_EQ(b.Row(0)[1], 0x007F0000u);
     }},
    {"an empty bitmap and an all-opaque one colour nothing",
     [] {
         Bitmap empty;
         EXPECT_FALSE(empty.BleedEdges(0, -1, false, false));
         Bitmap opaque(3, 3);
         // There is colour to spread but no pixel to take it; the result says whether anything was
         // coloured, not whether a source exists.
         EXPECT_FALSE(opaque.BleedEdges(0, -1, false, false));
         EXPECT_EQ(opaque.Row(1)[1], 0xFF000000u);
     }},
};

TEST(BitmapBleed, Cases)
{
    for (const BleedCase& c : kBleedCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// Bleeding as rings over the whole picture: each pass colours every
// transparent pixel beside the coloured area (its edge neighbours only, or
// all eight) with the mean of those neighbours, which count from the next
// pass on. The work lists must colour exactly these.
struct BleedModel {
    // Pixels and flags lie row by row, so the pixel vector must hold w * h entries before Run is
    // called.
    int32_t w, h;
    std::vector<uint32_t> pixels;
    std::vector<bool> valid;

    // Changes the pixels in place and returns true if at least one pass coloured something; with 0
    // passes it still clears, but returns false.
    bool Run(int32_t threshold, int32_t passes, bool edgeOnly, bool keepColour)
    {
        valid.assign(pixels.size(), false);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The comparison is signed so that a threshold of -1 works: then even alpha 0 is above
            // it and the whole picture is valid.
            valid[i] = int32_t(pixels[i] >> 24) > threshold;
            if (!valid[i])
                pixels[i] &= keepColour ? 0x00FFFFFFu : 0u;
        }
        bool any = false;
        // Without a limit the loop still ends: each pass either makes at least one more pixel
        // valid or breaks.
        for (int32_t pass = 0; passes < 0 || pass < passes; ++pass) {
            // Results go into a copy, so all pixels of a pass read the state before it. Written in
            // place, a colour could run along a whole row in one pass.
            std::vector<uint32_t> next = pixels;
            std::vector<bool> added(pixels.size(), false);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    ColourFromNeighbours(x, y, edgeOnly, next, added);
            if (std::find(added.begin(), added.end(), true) == added.end())
                break;
            pixels.swap(next);
            // The flags change after the full scan for the same reason: a pixel coloured in this
            // pass becomes a source in the next.
            for (size_t i = 0; i < added.size(); ++i)
                valid[i] = valid[i] || added[i];
            any = true;
        }
        return any;
    }

    void ColourFromNeighbours(int32_t x, int32_t y, bool edgeOnly, std::vector<uint32_t>& next,
                              std::vector<bool>& added) const
    {
        const size_t index = size_t(y) * size_t(w) + size_t(x);
        if (valid[index])
            return;
        uint32_t sums[3] = {};
        uint32_t count = 0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                // Skips the pixel itself, diagonals in edge-only mode, and positions off the
                // picture. The bounds must be tested before the index is formed, as a negative
                // coordinate would turn into a huge size_t.
                if ((dx == 0 && dy == 0) || (edgeOnly && dx != 0 && dy != 0) || nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                const size_t n = size_t(ny) * size_t(w) + size_t(nx);
                if (!valid[n])
                    continue;
                // Channels 0, 1 and 2 are read with shifts of 16, 8 and 0: red, green, blue.
                for (int32_t c = 0; c < 3; ++c)
                    sums[c] += (pixels[n] >> (16 - 8 * c)) & 0xFFu;
                ++count;
            }
        }
        // Without a valid neighbour the pixel waits for a later pass; this also keeps the division
        // below from dividing by 0.
        if (count == 0)
            return;
        // Each channel is divided on its own and rounds down. The alpha carried over is 0, since
        // Run cleared it for pixels that aren't valid.
        next[index] = (pixels[index] & 0xFF000000u) | (sums[0] / count) << 16 | (sums[1] / count) << 8 | sums[2] / count;
        added[index] = true;
    }
};

TEST(BitmapBleed, RandomPicturesBleedRingByRing)
{
    std::mt19937 random(4);
    for (int32_t n = 0; n < 600; ++n) {
        const int32_t w = 1 + int32_t(random() % 9), h = 1 + int32_t(random() % 9);
        // Gives -1, 99 or 199: everything valid, or a cut among the random alphas.
        const int32_t threshold = int32_t(random() % 3) * 100 - 1;
        // Gives -1 to 3, so runs without a limit and runs with no pass at all both occur.
        const int32_t passes = int32_t(random() % 5) - 1;
        const bool edgeOnly = random() % 2 != 0, keepColour = random() % 2 != 0;
        SCOPED_TRACE(testing::Message() << w << " x " << h << " threshold " << threshold << " passes " << passes
                                        << " edge-only " << edgeOnly << " keep " << keepColour);
        Bitmap bitmap(w, h);
        // The flags start empty, as Run sizes and fills them itself.
        BleedModel model{w, h, std::vector<uint32_t>(size_t(w) * size_t(h)), {}};
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Mostly clear, so that the rings have room.
                const uint32_t alpha = random() % 4 == 0 ? random() % 256 : 0;
                // One value goes to both pictures, so any later difference comes from the
                // bleeding.
                bitmap.Row(y)[x] = model.pixels[size_t(y) * size_t(w) + size_t(x)] = alpha << 24 | (random() & 0xFFFFFFu);
            }
        }
        // Both sides work on their own copy and must run before the pixels are compared. A
        // mismatch ends the test at the first differing picture, whose settings are in the trace.
        ASSERT_EQ(bitmap.BleedEdges(threshold, passes, edgeOnly, keepColour),
                  model.Run(threshold, passes, edgeOnly, keepColour));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(bitmap.Row(y)[x], model.pixels[size_t(y) * size_t(w) + size_t(x)]) << x << ", " << y;
    }
}

}  // namespace
