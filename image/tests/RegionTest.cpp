/*
 * Runs a table of named checks on Region, each a small hand-worked case with exact expected bands,
 * ids or bounds. The cases build their own regions through RegionOf or HundredPixels and share no
 * state, so they may run in any order. Many compare whole band lists from BandsOf, which also
 * shows the empty bands that stand for gaps; the id cases read Rects() directly, because slot
 * numbers are what they test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "image/Region.h"
#include "image/tests/RegionChecks.h"

namespace {

// Adds in list order. When no pieces merge or split, the ids follow that order, which the GetRects
// case relies on.
Region RegionOf(std::initializer_list<Rect> rects)
{
    Region region;
    for (const Rect& rect : rects)
        region.Add(rect);
    return region;
}

// Ids 0 .. 99: one-pixel pieces at x = 0, 2, ..., 198 of row 0.
Region HundredPixels()
{
    // The one-pixel gaps keep the pieces from merging, so piece i keeps id i and x = 2i.
    Region region;
    for (int32_t i = 0; i < 100; ++i)
        region.Add(Rect(2 * i, 0, 1, 1));
    return region;
}

struct RegionCase {
    const char* name;
    std::function<void()> check;
};

// An ASSERT inside a check leaves that lambda only, so the remaining cases still run.
const RegionCase kRegionCases[] = {
    {"touching pieces of one band merge, and so do equal bands",
     [] {
         Region region = RegionOf({{0, 0, 10, 10}, {10, 0, 10, 10}});
         EXPECT_EQ(BandsOf(region), (std::vector<BandView>{{0, 10, {{0, 0, 20, 10}}}}));
         // The new band has the same span, x 0 to 20, as the one above it and touches it, so both
         // become one band of height 20.
         region.Add(Rect(0, 10, 20, 10));
         EXPECT_EQ(BandsOf(region), (std::vector<BandView>{{0, 20, {{0, 0, 20, 20}}}}));
         EXPECT_EQ(region.Count(), 1);
         EXPECT_EQ(region.Bounds(), Rect(0, 0, 20, 20));
     }},
    {"a gap between pieces is an empty band",
     [] {
         const Region region = RegionOf({{0, 0, 10, 10}, {0, 20, 10, 10}});
         EXPECT_EQ(BandsOf(region), (std::vector<BandView>{
                                        {0, 10, {{0, 0, 10, 10}}}, {10, 10, {}}, {20, 10, {{0, 20, 10, 10}}}}));
         // Built from the bottom up, the result must be the same: the order of adding may not show
         // in the bands.
         const Region upwards = RegionOf({{0, 20, 10, 10}, {0, 0, 10, 10}});
         EXPECT_EQ(BandsOf(upwards), BandsOf(region));
     }},
    {"pieces a column apart stay two",
     [] {
         const Region region = RegionOf({{0, 0, 10, 10}, {11, 0, 10, 10}});
         EXPECT_EQ(BandsOf(region), (std::vector<BandView>{{0, 10, {{0, 0, 10, 10}, {11, 0, 10, 10}}}}));
     }},
    {"subtracting a hole cuts three bands; a covering rectangle clears",
     [] {
         Region region = RegionOf({{0, 0, 10, 10}});
         // The hole covers rows 5 and 6. The middle band keeps x 0..4 and 7..9, and the full rows
         // above and below stay whole.
         region.Subtract(Rect(5, 5, 2, 2));
         EXPECT_EQ(BandsOf(region), (std::vector<BandView>{{0, 5, {{0, 0, 10, 5}}},
                                                           {5, 2, {{0, 5, 5, 2}, {7, 5, 3, 2}}},
                                                           {7, 3, {{0, 7, 10, 3}}}}));
         ExpectNormalForm(region);
         region.Subtract(Rect(-1, -1, 12, 12));
         EXPECT_TRUE(region.IsEmpty());
         EXPECT_TRUE(region.Bands().IsEmpty());
         EXPECT_EQ(region.Bounds(), Rect());
         region.Add(Rect(3, 3, 1, 1));
         EXPECT_EQ(region.Rects()[0], Rect(3, 3, 1, 1)) << "a cleared region starts from id 0";
     }},
    {"ContainsRect across adjacent pieces",
     [] {
         Region region = RegionOf({{0, 0, 10, 5}, {0, 5, 4, 5}});
         ASSERT_EQ(region.Count(), 2);
         // Rows 3 to 6 cross from the wide piece into the one 4 wide, so the answer has to be put
         // together from both. The width of 5 further down fails on the lower piece.
         EXPECT_TRUE(region.ContainsRect(Rect(0, 3, 4, 4)));
         EXPECT_TRUE(region.ContainsRect(Rect(1, 1, 2, 2)));
         EXPECT_FALSE(region.ContainsRect(Rect(0, 3, 5, 4)));
         EXPECT_FALSE(region.ContainsRect(Rect(1, 1, 0, 2)));
         // Takes out pixel (3, 6), the last corner of the rectangle that was contained before.
         region.Subtract(Rect(3, 6, 1, 1));
         EXPECT_FALSE(region.ContainsRect(Rect(0, 3, 4, 4)));
         EXPECT_TRUE(region.ContainsPoint(3, 5));
         EXPECT_FALSE(region.ContainsPoint(3, 6));
         EXPECT_FALSE(region.ContainsPoint(10, 0));
         EXPECT_FALSE(region.ContainsRect(Rect(INT32_MAX - 5, 0, 10, 5))) << "far away, its right edge past int32";
     }},
    {"ids are freed and compacted in the allocator's order",
     [] {
         const Region hundred = HundredPixels();
         for (int32_t id = 0; id < 100; ++id)
             ASSERT_EQ(hundred.Rects()[id], Rect(2 * id, 0, 1, 1));

         Region kept = hundred;
         // x 0 to 126 covers ids 0 to 63. These 64 slots stay as empty ones and the other 36 keep
         // their ids.
         kept.Subtract(Rect(0, 0, 127, 1));
         ASSERT_EQ(kept.Rects().count, 100);
         EXPECT_EQ(kept.Count(), 36);
         for (int32_t id = 0; id < 64; ++id)
             EXPECT_EQ(kept.Rects()[id], Rect());
         ExpectNormalForm(kept);
         kept.Add(Rect(0, 0, 1, 1));
         // The new piece takes the slot just below the lowest live id, 64, although slot 0 is free
         // too.
         EXPECT_EQ(kept.Rects()[63], Rect(0, 0, 1, 1)) << "low - 1 comes before the smallest free id";

         Region compacted = hundred;
         // Two columns more than above also removes id 64. With 65 slots freed the array is
         // compacted: the 35 survivors keep their order, and old id 65 (x = 130) becomes 0.
         compacted.Subtract(Rect(0, 0, 129, 1));
         ASSERT_EQ(compacted.Rects().count, 35);
         for (int32_t id = 0; id < 35; ++id)
             EXPECT_EQ(compacted.Rects()[id], Rect(2 * (id + 65), 0, 1, 1));
         compacted.Add(Rect(0, 0, 1, 1));
         EXPECT_EQ(compacted.Rects()[35], Rect(0, 0, 1, 1)) << "fresh ids follow the compacted ones";
     }},
    {"GetRects copies a full array, else the live pieces in id order",
     [] {
         Array<Rect> out;
         // A leftover element, which GetRects must replace rather than append to.
         out.Add(Rect(9, 9, 9, 9));
         const Region full = RegionOf({{0, 0, 1, 1}, {5, 0, 1, 1}, {0, 5, 1, 1}});
         full.GetRects(out);
         EXPECT_EQ(std::vector<Rect>(out.begin(), out.end()),
                   (std::vector<Rect>{{0, 0, 1, 1}, {5, 0, 1, 1}, {0, 5, 1, 1}}));
         Region holed = HundredPixels();
         // x 10 to 14 removes ids 5, 6 and 7, so 97 remain and out[5] is the piece from x = 16.
         holed.Subtract(Rect(10, 0, 5, 1));
         holed.GetRects(out);
         ASSERT_EQ(out.count, 97);
         EXPECT_EQ(out[4], Rect(8, 0, 1, 1));
         EXPECT_EQ(out[5], Rect(16, 0, 1, 1));
         EXPECT_EQ(out.Last(), Rect(198, 0, 1, 1));
     }},
    {"reverse subtraction is other minus this in every case",
     [] {
         const Region other = RegionOf({{20, 20, 5, 5}});
         Region disjoint = RegionOf({{0, 0, 5, 5}});
         disjoint.ReverseSubtractRegion(other);
         EXPECT_EQ(disjoint, other);
         Region empty;
         empty.ReverseSubtractRect(Rect(20, 20, 5, 5));
         EXPECT_EQ(empty, other);
         // Covers x up to 21, so columns 20 and 21 of the other rectangle go and 22 to 24 remain.
         Region overlapping = RegionOf({{0, 0, 22, 30}});
         overlapping.ReverseSubtractRect(Rect(20, 20, 5, 5));
         EXPECT_EQ(overlapping, RegionOf({{22, 20, 3, 5}}));
         Region self = other;
         // The argument is the object being changed, so its pieces must be read before they are
         // overwritten.
         self.ReverseSubtractRegion(self);
         EXPECT_TRUE(self.IsEmpty());
     }},
    {"an empty rectangle changes nothing",
     [] {
         Region region = RegionOf({{0, 0, 4, 4}});
         const std::vector<BandView> before = BandsOf(region);
         // Zero width, negative height and the default rectangle.
         for (const Rect& empty : {Rect(1, 1, 0, 5), Rect(1, 1, 5, -1), Rect()}) {
             region.Add(empty);
             region.Subtract(empty);
             region.XorRect(empty);
             EXPECT_EQ(BandsOf(region), before);
         }
         Region none;
         none.Add(Rect(2, 2, 0, 0));
         EXPECT_TRUE(none.IsEmpty());
         EXPECT_TRUE(none.Bands().IsEmpty());
     }},
    {"Offset moves pieces, bands and bounds",
     [] {
         Region region = RegionOf({{0, 0, 2, 2}, {5, 5, 1, 1}});
         // Cutting the corner leaves three pieces and an empty band, so the offset has to move a
         // gap as well. The bounds go from (0, 0, 6, 6) to (-3, 7, 6, 6).
         region.Subtract(Rect(0, 0, 1, 1));
         region.Offset(-3, 7);
         EXPECT_EQ(region, RegionOf({{-2, 7, 1, 1}, {-3, 8, 2, 1}, {2, 12, 1, 1}}));
         EXPECT_EQ(region.Bounds(), Rect(-3, 7, 6, 6));
         ExpectNormalForm(region);
     }},
    {"set operations with itself",
     [] {
         const Region original = RegionOf({{0, 0, 4, 4}, {6, 1, 3, 9}});
         Region region = original;
         // Operand and target are the same object here and in the two calls below.
         region.IntersectRegion(region);
         EXPECT_EQ(region, original);
         region.XorRegion(region);
         EXPECT_TRUE(region.IsEmpty());
         region = original;
         region.SubtractRegion(region);
         EXPECT_TRUE(region.IsEmpty());
     }},
    {"Clear keeps storage, ClearAndRelease frees it; Swap exchanges all",
     [] {
         Region a = HundredPixels();
         Region b = RegionOf({{1, 1, 1, 1}});
         a.Swap(b);
         EXPECT_EQ(a.Count(), 1);
         EXPECT_EQ(b.Count(), 100);
         b.Clear();
         EXPECT_TRUE(b.IsEmpty());
         // The storage stays after Clear, and the next Add must still behave as on a new region.
         EXPECT_GT(b.Rects().capacity, 0);
         b.Add(Rect(4, 4, 4, 4));
         EXPECT_EQ(BandsOf(b), (std::vector<BandView>{{4, 4, {{4, 4, 4, 4}}}}));
         b.ClearAndRelease();
         EXPECT_EQ(b.Rects().capacity, 0);
         EXPECT_EQ(b.Bands().capacity, 0);
         EXPECT_EQ(b, Region());
         EXPECT_NE(a, b);
     }},
};

TEST(Region, Cases)
{
    for (const RegionCase& c : kRegionCases) {
        // Names the failing case, since the checks all run from the same line.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
