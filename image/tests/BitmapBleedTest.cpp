#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "image/bitmap/Bitmap.h"

namespace {

constexpr uint32_t kOpaqueRed = 0xFFFF0000u;
constexpr uint32_t kBleedRed = 0x00FF0000u;

// 5 x 5, transparent green (alpha 0) around an opaque red centre.
Bitmap BleedCentre()
{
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
            const int32_t dx = x - 2, dy = y - 2;
            const uint32_t expected = dx == 0 && dy == 0 ? kOpaqueRed : red(dx, dy) ? kBleedRed : 0u;
            EXPECT_EQ(b.Row(y)[x], expected) << x << ", " << y;
        }
    }
}

bool Within(int32_t dx, int32_t dy, int32_t r) { return dx >= -r && dx <= r && dy >= -r && dy <= r; }

struct BleedCase {
    const char* name;
    std::function<void()> check;
};

const BleedCase kBleedCases[] = {
    {"nothing above the threshold: false, everything cleared",
     [] {
         Bitmap b = BleedCentre();
         EXPECT_FALSE(b.BleedEdges(255, -1, false, false));
         for (int32_t y = 0; y < 5; ++y)
             for (int32_t x = 0; x < 5; ++x)
                 EXPECT_EQ(b.Row(y)[x], 0u);
         Bitmap keep = BleedCentre();
         EXPECT_FALSE(keep.BleedEdges(255, -1, false, true));
         EXPECT_EQ(keep.Row(0)[0], 0x0000FF00u);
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
         ExpectRing(b, [](int32_t dx, int32_t dy) { return (dx == 0) != (dy == 0) && Within(dx, dy, 1); });
         Bitmap two = BleedCentre();
         EXPECT_TRUE(two.BleedEdges(0, 2, true, false));
         for (int32_t y : {1, 3})
             for (int32_t x : {1, 3})
                 EXPECT_EQ(two.Row(y)[x], kBleedRed) << x << ", " << y;
     }},
    {"until done colours everything in both modes",
     [] {
         for (bool edgeOnly : {false, true}) {
             Bitmap b = BleedCentre();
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
         EXPECT_EQ(b.Row(0)[1], 0x007F0000u);
     }},
    {"an empty bitmap and an all-opaque one colour nothing",
     [] {
         Bitmap empty;
         EXPECT_FALSE(empty.BleedEdges(0, -1, false, false));
         Bitmap opaque(3, 3);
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

}  // namespace
