/*
 * Checks the integer rectangle's geometry, ordering and stream form, partly with literal cases and
 * partly with random trials against independent models. Rectangles are half-open: x + w is the
 * first column outside, and a side of 0 or less makes them empty. One random test compares the
 * answers with 64-bit formulas near the ends of the int32 range, where x + w no longer fits in 32
 * bits; the other compares Subtract with sets of pixels on small rectangles. The seeds are fixed,
 * so a failing trial repeats in the same build. The tests share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/io/MemoryStream.h"
#include "image/Rect.h"
#include "image/tests/RectPrinter.h"
#include "image/tests/TestStreams.h"

namespace {

// The pieces are compared as a sequence, so their order is part of what is expected, not just the
// area they cover.
struct SubtractCase {
    Rect rect;
    Rect cutter;
    std::vector<Rect> pieces;
};

TEST(Rect, SubtractCases)
{
    // Pieces come as top, bottom, left, right. Top and bottom take the full width; left and right
    // span the rows in between. In the first case that is 50 + 30 + 10 + 6 = 96 pixels, the 100 of
    // the rectangle less the 4 of the cutter. A side the cutter reaches or passes yields no piece,
    // so a covered corner leaves two.
    const SubtractCase kCases[] = {
        {{0, 0, 10, 10}, {5, 5, 2, 2}, {{0, 0, 10, 5}, {0, 7, 10, 3}, {0, 5, 5, 2}, {7, 5, 3, 2}}},
        {{0, 0, 10, 10}, {-1, -1, 20, 20}, {}},                     // contained
        {{0, 0, 10, 10}, {0, 0, 10, 10}, {}},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {{0, 0, 10, 10}}},          // disjoint
        {{0, 0, 10, 10}, {10, 0, 5, 10}, {{0, 0, 10, 10}}},          // touching only
        {{0, 0, 10, 10}, {-5, 4, 30, 2}, {{0, 0, 10, 4}, {0, 6, 10, 4}}},
        {{0, 0, 10, 10}, {3, -5, 4, 30}, {{0, 0, 3, 10}, {7, 0, 3, 10}}},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {{0, 0, 10, 5}, {0, 5, 5, 5}}},
    };
    for (const SubtractCase& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.cutter));
        // Four is the most a cut can leave, one for each side of the cutter.
        Rect pieces[4];
        const int32_t count = c.rect.Subtract(c.cutter, pieces);
        EXPECT_EQ(std::vector<Rect>(pieces, pieces + count), c.pieces);
    }
}

TEST(Rect, MergeSplitDistanceAreaCases)
{
    // The merges build on one another: each check starts from the rectangle the previous one left,
    // so their order matters.
    Rect merged(0, 0, 10, 10);
    // Shifted down by 5, the two cover 200 pixels of a 20 x 15 bounding box of 300, so no single
    // rectangle equals their union. Level with each other, as below, they fill 20 x 10 exactly.
    EXPECT_FALSE(merged.MergeExactly(Rect(10, 5, 10, 10)));
    EXPECT_EQ(merged, Rect(0, 0, 10, 10)) << "unchanged after a failed merge";
    EXPECT_TRUE(merged.MergeExactly(Rect(10, 0, 10, 10)));
    EXPECT_EQ(merged, Rect(0, 0, 20, 10));
    EXPECT_FALSE(merged.MergeExactly(Rect(2, 2, 3, 3))) << "already contained";
    EXPECT_TRUE(merged.MergeExactly(Rect(-1, -1, 30, 30)));
    EXPECT_EQ(merged, Rect(-1, -1, 30, 30)) << "takes a containing rectangle";
    EXPECT_FALSE(merged.MergeExactly(Rect(0, 0, 0, 5))) << "empty";

    // The odd values in rest show that the split really writes it.
    Rect split(0, 0, 10, 10), rest(-9, -9, -9, -9);
    // A cut is accepted right of the left edge up to and including the right edge. So 10 works and
    // leaves a remainder of width 0, while 0 and 11 are refused. The remainder may be null when it
    // is not wanted.
    EXPECT_TRUE(split.SplitAtX(10, &rest));
    EXPECT_EQ(split, Rect(0, 0, 10, 10));
    EXPECT_EQ(rest, Rect(10, 0, 0, 10)) << "width 0 at the right edge";
    EXPECT_FALSE(split.SplitAtX(0, &rest));
    EXPECT_FALSE(split.SplitAtX(11, nullptr));
    EXPECT_TRUE(split.SplitAtX(4, nullptr));
    EXPECT_EQ(split, Rect(0, 0, 4, 10));
    // True cuts across the height: 3 rows stay and 7 go to rest.
    EXPECT_TRUE(split.Split(true, 3, &rest));
    EXPECT_EQ(split, Rect(0, 0, 4, 3));
    EXPECT_EQ(rest, Rect(0, 3, 4, 7));

    const Rect r(0, 0, 10, 10);
    // Beside one side the distance runs to the edge line, so (12, 5) gives 2 squared = 4 and (10,
    // 5) gives 0. Beyond a corner it runs to the corner pixel (9, 9), so (10, 10) gives 1 + 1 = 2.
    const struct {
        int32_t x, y;
        int64_t d;
    } kDistances[] = {{10, 5, 0}, {10, 10, 2}, {5, 5, 0}, {-1, -1, 2}, {12, 5, 4}, {5, -3, 9}, {20, 20, 11 * 11 * 2}};
    for (const auto& row : kDistances)
        EXPECT_EQ(r.DistanceSquared(row.x, row.y), row.d) << row.x << "," << row.y;

    // 2^32 does not fit in 32 bits, so the product must be formed in 64.
    EXPECT_EQ(Rect(0, 0, 65536, 65536).Area(), 4294967296LL);
    // A negative product is raised to 0. The sign of the product decides, not that of the sides,
    // hence the 12 below.
    EXPECT_EQ(Rect(0, 0, -3, 4).Area(), 0);
    EXPECT_EQ(Rect(0, 0, -3, -4).Area(), 12) << "a positive product of two negative sides";
}

TEST(Rect, QueriesOnEmptyRectangles)
{
    const Rect empty(0, 0, 0, 5), box(0, 0, 10, 10);
    EXPECT_FALSE(empty.Contains(0, 0));
    EXPECT_FALSE(box.ContainsRect(empty));
    EXPECT_FALSE(box.Intersects(empty));
    EXPECT_FALSE(box.IsAdjacent(empty));
    EXPECT_TRUE(box.IsAdjacent(Rect(10, 50, 5, 5))) << "the other axis is not tested";
    // An empty rectangle is neither moved nor grown, so inflating cannot bring pixels into being.
    Rect moved = empty;
    moved.Offset(3, 3);
    EXPECT_EQ(moved, empty);
    moved.Inflate(1, 1);
    EXPECT_EQ(moved, empty);
    Rect grown = box;
    grown.Inflate(1, 2);
    // The amounts apply to both sides of an axis: x falls by 1 and the width grows by 2, y falls
    // by 2 and the height grows by 4.
    EXPECT_EQ(grown, Rect(-1, -2, 12, 14));
    Rect joined = empty;
    // An empty side adds nothing to a union; otherwise its corner would stretch the result.
    joined.Union(box);
    EXPECT_EQ(joined, box);
    joined.Union(Rect(20, 20, 1, 1));
    // Union is the bounding box, so it includes the gap between the two.
    EXPECT_EQ(joined, Rect(0, 0, 21, 21));
    Rect cut = box;
    cut.Intersect(Rect(5, 5, 10, 10));
    EXPECT_EQ(cut, Rect(5, 5, 5, 5));
    cut.Intersect(Rect(50, 50, 1, 1));
    // Without overlap all four fields become 0, whatever the position was.
    EXPECT_EQ(cut, Rect(0, 0, 0, 0));
    // Edges past the int32 range: the overlap is still exact.
    Rect far(INT32_MAX - 4, 3, INT32_MAX, INT32_MAX);
    // The columns run from INT32_MAX - 4 to the other's right edge at INT32_MAX - 2, and the rows
    // from 3 to 5, hence 2 x 2.
    far.Intersect(Rect(INT32_MAX - 10, 0, 8, 5));
    EXPECT_EQ(far, Rect(INT32_MAX - 4, 3, 2, 2));
    Rect wide(10, 0, INT32_MAX, 4);
    wide.Intersect(Rect(0, 1, 20, 4));
    EXPECT_EQ(wide, Rect(10, 1, 10, 3));
}

// Edges past the int32 range: the tests answer for the pixels a rectangle
// covers, as its far edges were whole numbers.
TEST(Rect, TestsOfFarRectanglesAnswerForTheirPixels)
{
    const Rect far(INT32_MAX - 5, 0, 10, 1);              // right edge 2^31 + 4
    struct Case {
        const char* name;
        bool answer, expected;
    };
    // These cases fail if far edges are added in 32 bits. The right edge 2^31 + 4 would wrap to
    // INT32_MIN + 4, which is less than 256, so the page would seem to contain the rectangle, and
    // the last case would seem to touch it.
    const Case cases[] = {
        {"Contains a pixel before the int32 end", far.Contains(INT32_MAX - 1, 0), true},
        {"Contains the last int32 column", far.Contains(INT32_MAX, 0), true},
        {"a page does not contain it", Rect(0, 0, 256, 256).ContainsRect(far), false},
        {"a page does not contain a tall one", Rect(0, 0, 256, 256).ContainsRect(Rect(0, INT32_MAX - 1, 4, 4)), false},
        {"it contains its int32 part", far.ContainsRect(Rect(INT32_MAX - 2, 0, 3, 1)), true},
        {"it meets a pixel inside it", far.Intersects(Rect(INT32_MAX - 1, 0, 1, 1)), true},
        {"a pixel inside it meets it", Rect(INT32_MAX - 1, 0, 1, 1).Intersects(far), true},
        {"no rectangle starts at its right edge", far.IsAdjacent(Rect(INT32_MIN + 4, 5, 1, 1)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, c.expected) << c.name;

    Rect left = far;
    Rect rest;
    ASSERT_TRUE(left.SplitAtX(INT32_MAX, &rest));
    EXPECT_EQ(left, Rect(INT32_MAX - 5, 0, 5, 1));
    EXPECT_EQ(rest, Rect(INT32_MAX, 0, 5, 1));
    Rect top(0, INT32_MAX - 1, 1, 3);
    ASSERT_TRUE(top.SplitAtY(INT32_MAX, &rest));
    EXPECT_EQ(rest, Rect(0, INT32_MAX, 1, 2));
    // Below the rectangle within its columns: the distance to its bottom edge line.
    EXPECT_EQ(far.DistanceSquared(INT32_MAX, 5), 16);

    // Against the definitions in 64 bits, on starts and sides near the ends
    // of the int32 range and near 0.
    const int32_t starts[] = {INT32_MIN, INT32_MIN + 1, -5, -1, 0, 1, 3, INT32_MAX - 5, INT32_MAX - 1, INT32_MAX};
    // -1 and 0 are included so that empty rectangles turn up often, on either side of a pair.
    const int32_t sides[] = {-1, 0, 1, 2, 6, INT32_MAX - 1, INT32_MAX};
    std::mt19937 random(4);
    const auto pick = [&random](const auto& values) { return values[random() % std::size(values)]; };
    for (int32_t trial = 0; trial < 20000; ++trial) {
        const Rect a(pick(starts), pick(starts), pick(sides), pick(sides));
        const Rect b(pick(starts), pick(starts), pick(sides), pick(sides));
        // The start is widened before the addition; widening the sum would come too late.
        const int64_t ar = int64_t(a.x) + a.w, ab = int64_t(a.y) + a.h, br = int64_t(b.x) + b.w,
                      bb = int64_t(b.y) + b.h;
        const bool empty = a.IsEmpty() || b.IsEmpty();
        ASSERT_EQ(a.Contains(b.x, b.y), !a.IsEmpty() && b.x >= a.x && b.x < ar && b.y >= a.y && b.y < ab)
            << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
        ASSERT_EQ(a.ContainsRect(b), !empty && b.x >= a.x && b.y >= a.y && br <= ar && bb <= ab)
            << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
        ASSERT_EQ(a.Intersects(b), !empty && b.x < ar && a.x < br && b.y < ab && a.y < bb)
            << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
        // A shared edge line is enough, even where the two lie far apart on the other axis.
        ASSERT_EQ(a.IsAdjacent(b), !empty && (ar == b.x || ab == b.y || br == a.x || bb == a.y))
            << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
        Rect pieces[4];
        // An empty rectangle comes back whole, as a single empty piece.
        const int32_t count = a.IsEmpty() ? 0 : a.Subtract(b, pieces);
        // Each extent is raised to 0 on its own, or two negative gaps would multiply to a positive
        // overlap. The edges are not clipped to the int32 range here, as Area, used with this
        // below, is not clipped either.
        const int64_t overlap = std::max<int64_t>(0, std::min(ar, br) - std::max(a.x, b.x)) *
                                std::max<int64_t>(0, std::min(ab, bb) - std::max(a.y, b.y));
        // Only pixels with int32 coordinates can be kept as pieces.
        const int64_t end = int64_t(INT32_MAX) + 1;
        // Counts the positions from start to stop that an int32 can name: from INT32_MAX - 1 to
        // INT32_MAX + 4 there are 2.
        const auto pixelsUpTo = [end](int64_t start, int64_t stop) { return std::max<int64_t>(0, std::min(stop, end) - start); };
        const int64_t addressable = pixelsUpTo(a.x, ar) * pixelsUpTo(a.y, ab);
        const int64_t cutAway = pixelsUpTo(std::max(a.x, b.x), std::min(ar, br)) * pixelsUpTo(std::max(a.y, b.y), std::min(ab, bb));
        int64_t covered = 0;
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_TRUE(a.ContainsRect(pieces[i])) << ::testing::PrintToString(a) << " minus " << ::testing::PrintToString(b);
            ASSERT_FALSE(pieces[i].Intersects(b)) << ::testing::PrintToString(a) << " minus " << ::testing::PrintToString(b);
            for (int32_t j = 0; j < i; ++j)
                ASSERT_FALSE(pieces[i].Intersects(pieces[j]));
            covered += pixelsUpTo(pieces[i].x, int64_t(pieces[i].x) + pieces[i].w) *
                       pixelsUpTo(pieces[i].y, int64_t(pieces[i].y) + pieces[i].h);
        }
        // The pieces lie inside a, miss b and do not overlap one another, so an equal pixel count
        // proves that nothing was left out.
        ASSERT_EQ(covered, a.IsEmpty() ? 0 : addressable - cutAway)
            << ::testing::PrintToString(a) << " minus " << ::testing::PrintToString(b);
        const int64_t left = std::min(a.x, b.x), top = std::min(a.y, b.y);
        const int64_t right = std::max(ar, br), bottom = std::max(ab, bb);
        // A bounding area past the int64 range is more than the two can cover.
        const bool boundsFit = right - left <= INT64_MAX / std::max<int64_t>(1, bottom - top);
        // Two rectangles merge exactly when the pixels they cover fill their bounding box.
        // boundsFit stands before the product so that it is not formed when it would overflow. A
        // contained b passes this test, although MergeExactly returns false for one.
        ASSERT_EQ(a.CanMergeExactly(b), (a.IsAdjacent(b) || a.Intersects(b)) && boundsFit &&
                                            a.Area() + b.Area() - overlap == (right - left) * (bottom - top))
            << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
        Rect united = a;
        united.Union(b);
        // A union wider or taller than INT32_MAX has no exact Rect, so its value is not checked.
        if (!empty && right - left <= INT32_MAX && bottom - top <= INT32_MAX)
            ASSERT_EQ(united, Rect(int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)))
                << ::testing::PrintToString(a) << " " << ::testing::PrintToString(b);
        Rect cut = a, cutRest;
        // The height plays no part, so a rectangle of height 0 still splits. A width of 0 or less
        // leaves no column that satisfies both conditions.
        const bool splits = b.x > a.x && b.x <= ar;
        ASSERT_EQ(cut.SplitAtX(b.x, &cutRest), splits) << ::testing::PrintToString(a) << " at " << b.x;
        if (splits) {
            ASSERT_EQ(cut, Rect(a.x, a.y, int32_t(int64_t(b.x) - a.x), a.h));
            ASSERT_EQ(cutRest, Rect(b.x, a.y, int32_t(ar - b.x), a.h));
        }
    }
}

struct FarCutCase {
    const char* name;
    Rect rect;
    Rect cutter;
    std::vector<Rect> pieces;
};

TEST(Rect, CutsAndUnionsNearTheEndOfTheRange)
{
    const int32_t m = INT32_MAX;
    // In the first case the far edge is m + 5, beyond int32, yet the right-hand piece from m - 2
    // must be 7 wide. The pieces make 20 + 70 + 2 + 7 = 99 pixels, all but the one cut out.
    const FarCutCase cases[] = {
        {"a pixel out of a far-right rectangle", {m - 5, 0, 10, 10}, {m - 3, 2, 1, 1},
         {{m - 5, 0, 10, 2}, {m - 5, 3, 10, 7}, {m - 5, 2, 2, 1}, {m - 2, 2, 7, 1}}},
        {"a pixel out of a far-bottom rectangle", {0, m - 5, 10, 10}, {2, m - 3, 1, 1},
         {{0, m - 5, 10, 2}, {0, m - 2, 10, 7}, {0, m - 3, 2, 1}, {3, m - 3, 7, 1}}},
        {"a cutter reaching past the end", {m - 20, 0, 15, 3}, {m - 10, -5, 100, 100}, {{m - 20, 0, 10, 3}}},
    };
    for (const FarCutCase& c : cases) {
        Rect pieces[4];
        const int32_t count = c.rect.Subtract(c.cutter, pieces);
        EXPECT_EQ(std::vector<Rect>(pieces, pieces + count), c.pieces) << c.name;
    }
    // From m - 8 to the far edge m + 5 is 13 columns, though that edge itself has no int32 value.
    Rect united(m - 5, 0, 10, 10);
    united.Union(Rect(m - 8, 0, 2, 2));
    EXPECT_EQ(united, Rect(m - 8, 0, 13, 10));
    Rect merged(m - 5, 0, 10, 10);
    EXPECT_TRUE(merged.MergeExactly(Rect(m - 8, 0, 3, 10)));
    EXPECT_EQ(merged, Rect(m - 8, 0, 13, 10));
}

TEST(Rect, OrderIsYThenXThenHeightThenWidth)
{
    // In each neighbouring pair a field that ranks lower points the other way or is equal: {1, 1,
    // 9, 1} comes before {1, 1, 1, 2} because height is compared before width.
    const Rect sorted[] = {{9, 0, 9, 9}, {0, 1, 9, 9}, {1, 1, 9, 1}, {1, 1, 1, 2}, {1, 1, 2, 2}};
    for (size_t i = 0; i + 1 < std::size(sorted); ++i) {
        EXPECT_TRUE(sorted[i] < sorted[i + 1]) << i;
        EXPECT_FALSE(sorted[i + 1] < sorted[i]) << i;
    }
    // A rectangle is not less than itself, which sorting and ordered sets require.
    EXPECT_FALSE(sorted[0] < sorted[0]);
}

TEST(Rect, StreamFormIsSixteenLittleEndianBytes)
{
    MemoryStream out;
    ASSERT_TRUE(Rect(1, -2, 0x01020304, 5).Write(out));
    // x, y, width and height in turn, low byte first; -2 is FE FF FF FF in two's complement.
    const uint8_t kBytes[16] = {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 5, 0, 0, 0};
    ASSERT_EQ(out.GetSize(), 16);
    EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + 16), std::vector<uint8_t>(kBytes, kBytes + 16));

    MemoryStream in = MemoryStream::FromBuffer(kBytes, 16);
    Rect read;
    ASSERT_TRUE(read.Read(in));
    EXPECT_EQ(read, Rect(1, -2, 0x01020304, 5));
    // Cuts the input within each of the four fields and between them. The rectangle must change
    // after all 16 bytes have arrived or not at all.
    for (int32_t n = 0; n < 16; ++n) {
        MemoryStream shortStream = MemoryStream::FromBuffer(kBytes, n);
        Rect kept(7, 7, 7, 7);
        EXPECT_FALSE(kept.Read(shortStream)) << n << " bytes";
        EXPECT_EQ(kept, Rect(7, 7, 7, 7)) << "no half-read rectangle";
    }
    for (int32_t n = 0; n < 16; ++n) {
        RefusingStream shortOutput(n);
        EXPECT_FALSE(Rect(1, -2, 0x01020304, 5).Write(shortOutput)) << n << " bytes of room";
    }
}

// Subtract against a pixel-set oracle: the pieces are disjoint, inside the
// rectangle, outside the cutter, and cover every pixel of the rectangle that
// the cutter misses.
TEST(Rect, SubtractCoversExactlyThePixelsOutsideTheCutter)
{
    std::mt19937 random(4102);
    // The ranges are small so that overlaps, shared edges and containment are common, and sizes of
    // -1 and 0 bring in empty cutters.
    std::uniform_int_distribution<int32_t> coordinate(-2, 9), size(-1, 8);
    using Pixel = std::pair<int32_t, int32_t>;
    // A side of 0 or less gives an empty set, as the loops do not run.
    auto pixelsOf = [](const Rect& r) {
        std::set<Pixel> pixels;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x)
                pixels.insert({x, y});
        return pixels;
    };
    for (int trial = 0; trial < 20000; ++trial) {
        const Rect rect(coordinate(random), coordinate(random), size(random), size(random));
        const Rect cutter(coordinate(random), coordinate(random), size(random), size(random));
        // Subtract hands an empty rectangle back as one empty piece, which the checks below would
        // reject.
        if (rect.IsEmpty())
            continue;
        Rect pieces[4];
        const int32_t count = rect.Subtract(cutter, pieces);
        std::set<Pixel> expected;
        for (const Pixel& p : pixelsOf(rect))
            if (!cutter.Contains(p.first, p.second))
                expected.insert(p);
        std::set<Pixel> covered;
        // Counts pixels piece by piece, repeats included, while the set keeps one of each; a
        // difference between the two means that pieces overlap.
        size_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_FALSE(pieces[i].IsEmpty());
            ASSERT_TRUE(rect.ContainsRect(pieces[i]));
            ASSERT_FALSE(pieces[i].Intersects(cutter));
            const std::set<Pixel> piece = pixelsOf(pieces[i]);
            total += piece.size();
            covered.insert(piece.begin(), piece.end());
        }
        ASSERT_EQ(total, covered.size()) << "pieces overlap";
        ASSERT_EQ(covered, expected) << ::testing::PrintToString(rect) << " minus " << ::testing::PrintToString(cutter);
    }
}

}  // namespace
