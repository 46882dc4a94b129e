/*
 * Checks convex polygon operations: plane fitting, clipping, cleaning, splitting, merging and the
 * stream form, along with two free functions for chords and triangle bounds. Most polygons come
 * from a helper that fits the plane to the points in the order given, so the listing order decides
 * which way the normal faces: clockwise points look at the viewer. Clipping works in place and
 * keeps the part behind the plane, where n·p + d is negative. Passing one welder to several clips
 * lets them agree on shared points.
 */
#include "geom/Polygon3.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "core/io/MemoryStream.h"
#include "core/random/Random.h"
#include "geom/PointWelder.h"

using namespace Geom;

namespace {

// About 0.00087, the distance up to which a point counts as lying on a plane or a line. It is
// twice the 1/2304 weld tolerance used below.
constexpr float kPlaneEps = 1.0f / 1152.0f;

// The plane is computed once, from the order of the points. Code that changes the points
// afterwards has to set the plane itself.
Polygon3 MakePolygon(std::initializer_list<Vec3> points)
{
    Polygon3 polygon;
    for (const Vec3& p : points)
        polygon.points.Add(p);
    polygon.plane = polygon.ComputePlane();
    return polygon;
}

// Shows the sign of a zero, which == hides. The copy through memcpy avoids reading a float through
// a pointer to another type, which is undefined behaviour.
uint32_t FloatBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

bool SameBits(const Vec3& a, const Vec3& b)
{
    return FloatBits(a.x) == FloatBits(b.x) && FloatBits(a.y) == FloatBits(b.y) && FloatBits(a.z) == FloatBits(b.z);
}

// Twice the signed area in the xy plane of the polygon's points at indices.
double PieceArea2(const Polygon3& polygon, const int32_t* indices, int32_t count)
{
    // The shoelace sum: the modulo closes the ring from the last index to the first.
    // Counter-clockwise pieces come out positive, a unit square as 2, and a piece with all its
    // points on one line as 0.
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const Vec3& a = polygon.points[indices[i]];
        const Vec3& b = polygon.points[indices[(i + 1) % count]];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return sum;
}

}  // namespace

TEST(Polygon3Test, PlaneFitFacesTheClockwiseSideWithPositiveZeroDistance)
{
    const Polygon3 square = MakePolygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    EXPECT_EQ(square.plane.n, Vec3(0, 0, 1));
    EXPECT_EQ(FloatBits(square.plane.d), 0u);  // +0, not -0
    EXPECT_EQ(FloatBits(square.plane.n.x), 0u);
    EXPECT_EQ(FloatBits(square.plane.n.y), 0u);

    // The same corners listed the other way turn the normal round, yet d must still be +0 and not
    // the -0 that a plain negation would leave.
    const Polygon3 reversed = MakePolygon({{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    EXPECT_EQ(reversed.plane.n, Vec3(0, 0, -1));
    EXPECT_EQ(FloatBits(reversed.plane.d), 0u);

    const Polygon3 raised = MakePolygon({{0, 0, 5}, {0, 1, 5}, {1, 1, 5}, {1, 0, 5}});
    EXPECT_EQ(raised.plane.d, -5.0f);
    // Without points there is nothing to fit, and the result is the all-zero plane.
    EXPECT_EQ(Polygon3().ComputePlane(), Plane3(Vec3(0, 0, 0), 0));
}

TEST(Polygon3Test, ClipOutcomes)
{
    const Plane3 z0(Vec3(0, 0, 1), 0);
    // False is returned just for the polygon wholly behind, which needs no cut. True does not mean
    // that something was removed: the polygon within eps of the plane returns true with its four
    // points intact. The one wholly in front loses its points and its user values.
    struct Case {
        const char* name;
        float zLow, zHigh;    // the square spans z from zLow (first two points) to zHigh
        bool result;
        int32_t points;       // afterwards
        bool usersKept;
    } cases[] = {
        {"within eps of the plane", -kPlaneEps, kPlaneEps, true, 4, true},
        {"wholly in front, touching", 0.0f, 1.0f, true, 0, false},
        {"wholly behind", -2.0f, -1.0f, false, 4, true},
        {"spanning", -1.0f, 1.0f, true, 4, true},
    };
    for (const Case& c : cases) {
        // The square stands upright in the xz plane, so zLow and zHigh are directly the distances
        // of its two point pairs from z0.
        Polygon3 polygon = MakePolygon({{0, 0, c.zLow}, {1, 0, c.zLow}, {1, 0, c.zHigh}, {0, 0, c.zHigh}});
        polygon.user0 = 7, polygon.user1 = 8, polygon.user2 = 9;
        const Array<Vec3> before = polygon.points;
        EXPECT_EQ(polygon.ClipByPlane(z0, nullptr, kPlaneEps), c.result) << c.name;
        EXPECT_EQ(polygon.points.count, c.points) << c.name;
        EXPECT_EQ(polygon.user0 == 7 && polygon.user1 == 8 && polygon.user2 == 9, c.usersKept) << c.name;
        // The spanning square also ends with four points, but two of them are new crossings, so it
        // is left out of the comparison with the old points.
        if (std::string(c.name) != "spanning" && c.points == 4) {
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_EQ(polygon.points[i], before[i]) << c.name;
        }
    }

    // The spanning square keeps its lower half with the crossings at z = 0.
    Polygon3 spanning = MakePolygon({{0, 0, -1}, {1, 0, -1}, {1, 0, 1}, {0, 0, 1}});
    ASSERT_TRUE(spanning.ClipByPlane(z0, nullptr, kPlaneEps));
    // The first two points stay. The edges running up at x = 1 and down at x = 0 each cross
    // halfway, from -1 to 1, and add one point at z = 0.
    ASSERT_EQ(spanning.points.count, 4);
    EXPECT_EQ(spanning.points[1], Vec3(1, 0, -1));
    EXPECT_EQ(spanning.points[2], Vec3(1, 0, 0));
    EXPECT_EQ(spanning.points[3], Vec3(0, 0, 0));
}

TEST(Polygon3Test, ClipToASinglePointEmptiesButKeepsUserFields)
{
    // The apex is the only point behind; a welder that holds it snaps both
    // crossings onto it, so the no-repeat rule leaves a single point.
    const Vec3 apex(0, 0, -0.002f);
    // Both edges from the apex cross z = 0 about 0.002 sideways and 0.002 above it, some 0.0028
    // away and well within the weld tolerance of 0.01. The apex itself is deeper than the eps of
    // 0.001, so it counts as behind.
    Polygon3 triangle = MakePolygon({apex, {1, 0, 1}, {-1, 0, 1}});
    triangle.user1 = 5;
    PointWelder welder(1.0f, 0.01f);
    // Weld may overwrite its argument, so it gets a copy and the apex stays constant.
    Vec3 stored = apex;
    ASSERT_TRUE(welder.Weld(stored));
    ASSERT_TRUE(triangle.ClipByPlane(Plane3(Vec3(0, 0, 1), 0), &welder, 0.001f));
    EXPECT_EQ(triangle.points.count, 0);
    // Unlike a polygon wholly in front of the plane, one that collapses during the cut keeps its
    // user values.
    EXPECT_EQ(triangle.user1, 5u);
}

TEST(Polygon3Test, PointExactlyEpsFromThePlaneIsOnIt)
{
    Polygon3 polygon = MakePolygon({{0, 0, 0.5f}, {1, 0, 0.5f}, {1, 0, 2}});
    // The results read 1 for in front, -1 for behind, 2 for spanning and 0 for an empty polygon.
    // Here two points lie at exactly 0.5 and count as on the plane, leaving the one at 2 to
    // decide.
    EXPECT_EQ(polygon.ClassifyPlane(Plane3(Vec3(0, 0, 1), 0), 0.5f), 1);
    // The distances are now -0.7, -0.7 and 0.8, beyond eps on both sides.
    EXPECT_EQ(polygon.ClassifyPlane(Plane3(Vec3(0, 0, 1), -1.2f), 0.5f), 2);
    EXPECT_TRUE(polygon.SpansPlane(Plane3(Vec3(0, 0, 1), -1.2f), 0.5f));
    EXPECT_EQ(polygon.ClassifyPlane(Plane3(Vec3(0, 0, 1), -5), 0.5f), -1);
    EXPECT_EQ(Polygon3().ClassifyPlane(Plane3(Vec3(0, 0, 1), 0), 0.5f), 0);
}

TEST(Polygon3Test, RemoveDegeneratePoints)
{
    // (1, 0, 0) lies on the chord between its neighbours and goes; (2, 0, 0) is a real corner and
    // stays.
    Polygon3 line = MakePolygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}});
    EXPECT_TRUE(line.RemoveDegeneratePoints(kPlaneEps));
    ASSERT_EQ(line.points.count, 3);
    EXPECT_EQ(line.points[0], Vec3(0, 0, 0));
    EXPECT_EQ(line.points[1], Vec3(2, 0, 0));
    EXPECT_EQ(line.points[2], Vec3(2, 1, 0));

    // Two distinct points are left alone, while a single point is dropped; the result tells
    // whether anything was removed.
    Polygon3 two = MakePolygon({{0, 0, 0}, {1, 0, 0}});
    EXPECT_FALSE(two.RemoveDegeneratePoints(kPlaneEps));
    EXPECT_EQ(two.points.count, 2);

    Polygon3 one = MakePolygon({{3, 0, 0}});
    EXPECT_TRUE(one.RemoveDegeneratePoints(kPlaneEps));
    EXPECT_EQ(one.points.count, 0);

    // Equal neighbours are also found across the wrap, where the last point repeats the first.
    Polygon3 repeats = MakePolygon({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
    EXPECT_TRUE(repeats.RemoveDegeneratePoints(kPlaneEps));
    EXPECT_EQ(repeats.points.count, 3);
}

TEST(Polygon3Test, AreaCentroidFlip)
{
    Polygon3 square = MakePolygon({{0, 0, 0}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0}});
    EXPECT_EQ(square.Area(), 4.0f);
    EXPECT_EQ(square.Centroid(), Vec3(1, 1, 0));
    // Flipping reverses the points, so the former last one comes first, and negates the plane to
    // match the new order.
    square.Flip();
    EXPECT_EQ(square.points[0], Vec3(2, 0, 0));
    EXPECT_EQ(square.plane.n.z, -1.0f);
    EXPECT_EQ(FloatBits(square.plane.d), 0x80000000u);  // sign bit inverted: -0
    EXPECT_EQ(Polygon3().Centroid(), Vec3(0, 0, 0));
    EXPECT_EQ(MakePolygon({{0, 0, 0}, {1, 0, 0}}).Area(), 0.0f);
}

TEST(Polygon3Test, ChordTestNeverHoldsForAZeroLengthChord)
{
    // The middle point is 0.0005 off the chord, inside the eps of about 0.00087; the next one, at
    // 0.01, is outside.
    EXPECT_TRUE(PointNearLine({0, 0, 0}, {1, 0.0005f, 0}, {2, 0, 0}, kPlaneEps));
    EXPECT_FALSE(PointNearLine({0, 0, 0}, {1, 0.01f, 0}, {2, 0, 0}, kPlaneEps));
    // All three points coincide, so the distance would be 0, but a chord without length gives no
    // line to be near.
    EXPECT_FALSE(PointNearLine({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, kPlaneEps));
}

TEST(Polygon3Test, ContainsProjectedPoint)
{
    const Polygon3 square = MakePolygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    // The height above the plane plays no part: the point is dropped along the normal before the
    // test.
    EXPECT_TRUE(square.ContainsProjectedPoint({0.5f, 0.5f, 10}));
    EXPECT_TRUE(square.ContainsProjectedPoint({0.25f, 0.75f, -3}));
    EXPECT_FALSE(square.ContainsProjectedPoint({1.5f, 0.5f, 0}));
    // Fewer than three points enclose nothing, not even a point equal to one of the corners.
    EXPECT_FALSE(MakePolygon({{0, 0, 0}, {1, 0, 0}}).ContainsProjectedPoint({0, 0, 0}));
}

TEST(Polygon3Test, StreamFormAndOlderFormat)
{
    Polygon3 polygon = MakePolygon({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
    polygon.user0 = 11, polygon.user1 = 12, polygon.user2 = 13;
    MemoryStream stream;
    ASSERT_TRUE(polygon.Write(stream));
    // The point count, three points of 12 bytes, the plane, then user0 and the other two user
    // words: 68 bytes.
    EXPECT_EQ(stream.GetSize(), 4 + 36 + 16 + 4 + 8);

    stream.Rewind();
    Polygon3 copy;
    ASSERT_TRUE(copy.Read(stream, false));
    EXPECT_EQ(copy.points.count, 3);
    EXPECT_EQ(copy.points[2], Vec3(7, 8, 10));
    EXPECT_EQ(copy.plane, polygon.plane);
    EXPECT_EQ(copy.user2, 13u);

    // The older form ends after one trailing word: user1, and user2 becomes 0.
    stream.Rewind();
    Polygon3 older;
    // A value other than 0 beforehand proves that the read resets the field.
    older.user2 = 99;
    ASSERT_TRUE(older.Read(stream, true));
    EXPECT_EQ(stream.Tell(), stream.GetSize() - 4);
    EXPECT_EQ(older.user1, 12u);
    EXPECT_EQ(older.user2, 0u);

    // Short and hostile streams fail.
    const int32_t hostile[2] = {0x7FFFFFFF, 0};
    MemoryStream huge = MemoryStream::FromBuffer(hostile, int32_t(sizeof(hostile)));
    EXPECT_FALSE(Polygon3().Read(huge, false));
    // One byte short: everything but the last user word is complete, and the read must still
    // report failure.
    MemoryStream cut = MemoryStream::FromBuffer(stream.GetData(), stream.GetSize() - 1);
    EXPECT_FALSE(Polygon3().Read(cut, false));
}

TEST(Polygon3Test, SplitTriangleBounds)
{
    // Far larger than the triangle, so the clamp box does not shape any of the results below.
    const Box3 clamp(Vec3(-100, -100, -100), Vec3(100, 100, 100));
    const Vec3 a(0, 0, 0), b(2, 0, 0), c(1, 2, 0);
    Box3 out[2];
    SplitTriangleBounds(&a, &b, &c, 1.0f, 0, clamp, out);
    EXPECT_EQ(out[0], Box3(Vec3(0, 0, 0), Vec3(1, 2, 0)));  // the corner at x = 1 lies on the plane: both
    EXPECT_EQ(out[1], Box3(Vec3(1, 0, 0), Vec3(2, 2, 0)));

    // The plane lies beyond every corner: the lower side takes the whole triangle and the upper
    // box stays empty.
    SplitTriangleBounds(&a, &b, &c, 5.0f, 0, clamp, out);
    EXPECT_EQ(out[0], Box3(Vec3(0, 0, 0), Vec3(2, 2, 0)));
    EXPECT_TRUE(out[1].IsEmpty());

    // A crossing edge adds its crossing point (axis coordinate exact) to both.
    SplitTriangleBounds(&a, &b, &c, 0.5f, 1, clamp, out);
    // From b (2, 0) to c (1, 2) the height 0.5 is reached after a quarter, at x = 1.75; from c
    // back to a (0, 0) after three quarters, at x = 0.25.
    EXPECT_EQ(out[0].maxv.y, 0.5f);
    EXPECT_EQ(out[1].minv.y, 0.5f);
    EXPECT_EQ(out[1].minv.x, 0.25f);  // where the edge from c back to a crosses
    EXPECT_EQ(out[1].maxv.x, 1.75f);  // where the edge from b to c crosses
}

TEST(Polygon3Test, ClipsFromBothEndsOfAnEdgeMeetInOnePointWithAWelder)
{
    // The shared edge runs from (0,0,0) to (1,0.3,0.7); one polygon lists it
    // forwards, its neighbour backwards, so each clip starts the crossing from
    // a different end.
    const Vec3 p(0, 0, 0), q(1, 0.3f, 0.7f);
    const Plane3 plane = Plane3(Vec3(0.6f, 0.0f, 0.8f), -0.3337f);
    Polygon3 left = MakePolygon({p, q, {0, 1, 0}});
    Polygon3 right = MakePolygon({q, p, {1, -1, 0.2f}});

    // One welder has to serve both clips. Computed from p the crossing lies about 0.288 along the
    // edge, from q about 0.712, and rounding may make the two results differ; the second clip then
    // takes the point the first one stored.
    PointWelder welder(1.0f, 1.0f / 2304.0f);
    ASSERT_TRUE(left.ClipByPlane(plane, &welder, kPlaneEps));
    ASSERT_TRUE(right.ClipByPlane(plane, &welder, kPlaneEps));
    // Both polygons also keep p, which is behind the plane, so p is left out and the crossing must
    // be the single point they share.
    int32_t shared = 0;
    for (const Vec3& a : left.points)
        for (const Vec3& b : right.points)
            if (a != p && b != p && a == b && SameBits(a, b))
                ++shared;
    EXPECT_EQ(shared, 1);
}

TEST(Polygon3Test, RandomSplitsKeepTheArea)
{
    Random random;
    random.Seed(7);
    const auto unit = [&] { return float(random.Next() >> 8) / float(1 << 24); };
    for (int32_t round = 0; round < 300; ++round) {
        // A random convex polygon in a random plane through the origin; now
        // and then one with more points than the clip's inline scratch holds.
        const int32_t n = round % 25 == 0 ? 600 : 3 + int32_t(random.Next() % 10);
        Array<float> angles;
        for (int32_t i = 0; i < n; ++i)
            angles.Add(unit() * 6.2831853f);
        // In order of angle, points on a circle form a convex ring; unsorted, the edges would
        // cross and the areas would mean nothing.
        std::sort(angles.begin(), angles.end());
        Polygon3 polygon;
        for (float angle : angles)
            polygon.points.Add(Vec3(std::cos(angle) * 10.0f, std::sin(angle) * 10.0f, 0.0f));
        polygon.plane = polygon.ComputePlane();
        const float original = polygon.Area();

        const Vec3 normal = Vec3(unit() - 0.5f, unit() - 0.5f, unit() - 0.5f).Normalized();
        const Plane3 cut(normal, (unit() - 0.5f) * 8.0f);
        Polygon3 back = polygon, front = polygon;
        back.ClipByPlane(cut, nullptr, kPlaneEps);
        // Negating the plane swaps its sides, so the two clips keep complementary parts of the
        // same polygon.
        front.ClipByPlane(-cut, nullptr, kPlaneEps);
        // A part with fewer than three points counts as no area. Points within eps of the cut are
        // taken as on it, so the parts cannot add up exactly; the fixed 0.05 covers small
        // polygons, where the relative share is tiny.
        const float sum = (back.points.count > 2 ? back.Area() : 0.0f) + (front.points.count > 2 ? front.Area() : 0.0f);
        EXPECT_NEAR(sum, original, original * 1e-4f + 0.05f) << "round " << round;
    }
}

TEST(Polygon3Test, SplitAtCollinearVertices)
{
    const Polygon3 rectangle = MakePolygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}});
    Array<PolygonPiece> pieces;
    // Vertices 1 and 4 lie in the middle of opposite sides. The cut joins them, and both pieces
    // list these two.
    rectangle.SplitAtCollinearVertices(pieces, kPlaneEps);
    ASSERT_EQ(pieces.count, 2);
    const int32_t first[] = {0, 1, 4, 5}, second[] = {1, 2, 3, 4};
    ASSERT_EQ(pieces[0].count, 4);
    ASSERT_EQ(pieces[1].count, 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pieces[0][i], first[i]);
        EXPECT_EQ(pieces[1][i], second[i]);
    }

    const Polygon3 square = MakePolygon({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    square.SplitAtCollinearVertices(pieces, kPlaneEps);
    // The array still held two pieces from the call before, so a count of 1 shows that the results
    // replace its contents.
    ASSERT_EQ(pieces.count, 1);
    EXPECT_EQ(pieces[0].count, 4);

    // Neighbouring collinear vertices are never joined to each other; every
    // piece keeps at least 3 indices.
    const Polygon3 run = MakePolygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}});
    // Vertices 1 and 2 are both collinear and adjacent. How the polygon is divided is left open;
    // the loop checks just the size of the pieces and that their indices ascend.
    run.SplitAtCollinearVertices(pieces, kPlaneEps);
    EXPECT_GE(pieces.count, 1);
    for (const PolygonPiece& piece : pieces) {
        EXPECT_GE(piece.count, 3);
        for (int32_t i = 1; i < piece.count; ++i)
            EXPECT_LT(piece[i - 1], piece[i]);
    }
}

// Collinear vertices on one straight edge across the wrap of the indices
// (..., n - 1, 0, 1, ...) are not joined along that edge: every piece keeps
// an area, and the pieces share the polygon's.
TEST(Polygon3Test, SplitAtCollinearVerticesAcrossTheWrapLeavesNoFlatPiece)
{
    // In both rows three neighbouring vertices lie inside the bottom edge, with the wrap between
    // them. Joining the outer two would cut off a piece with no area.
    const struct Row {
        const char* name;
        Polygon3 polygon;
    } rows[] = {
        {"one before the wrap, two after",
         MakePolygon({{4, 0, 0}, {6, 0, 0}, {8, 0, 0}, {8, 4, 0}, {0, 4, 0}, {0, 0, 0}, {2, 0, 0}})},
        {"two before the wrap, one after",
         MakePolygon({{3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}})},
    };
    for (const Row& row : rows) {
        Array<PolygonPiece> pieces;
        row.polygon.SplitAtCollinearVertices(pieces, kPlaneEps);
        double total = 0.0;
        for (const PolygonPiece& piece : pieces) {
            const double area = PieceArea2(row.polygon, piece.items, piece.count);
            // The rings run counter-clockwise, so a flat piece gives 0 and a reversed one a
            // negative value; both fail here.
            EXPECT_GT(area, 0.0) << row.name;
            total += area;
        }
        Array<int32_t> all;
        for (int32_t i = 0; i < row.polygon.points.count; ++i)
            all.Add(i);
        // The inner cuts are walked once each way and cancel. Coordinates are small whole numbers,
        // exact in double, so no tolerance is needed.
        EXPECT_EQ(total, PieceArea2(row.polygon, all.items, all.count)) << row.name;
    }
}

TEST(Polygon3Test, TryMerge)
{
    const Polygon3 a = MakePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const Polygon3 b = MakePolygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
    Polygon3 merged;
    ASSERT_TRUE(a.TryMerge(merged, b));
    // The points of b go in between the ends of the shared edge. Both ends stay, although they now
    // lie on straight sides.
    const Vec3 expected[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}};
    ASSERT_EQ(merged.points.count, 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(merged.points[i], expected[i]);
    EXPECT_EQ(merged.plane, a.plane);

    Polygon3 nudged = b;
    // Flipping the lowest bit is the smallest change d can have, and it already prevents the
    // merge: the planes must match exactly, not within an eps.
    uint32_t bits = FloatBits(nudged.plane.d) ^ 1u;
    std::memcpy(&nudged.plane.d, &bits, 4);
    EXPECT_FALSE(a.TryMerge(merged, nudged));

    // Sharing two edges (a triangle against its own reverse) does not merge.
    const Polygon3 t = MakePolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    Polygon3 reverse = t;
    reverse.points.Reverse();
    // The plane is copied so that it matches; the refusal then comes from the shared edges and not
    // from a normal facing the other way.
    reverse.plane = t.plane;
    EXPECT_FALSE(t.TryMerge(merged, reverse));

    // A concave junction does not merge.
    const Polygon3 l = MakePolygon({{1, 0, 0}, {3, -1, 0}, {2, 1, 0}, {1, 1, 0}});
    EXPECT_FALSE(a.TryMerge(merged, l));
}

// Wherever the shared edge lies in either point list (also across the wrap
// from the last point to the first), the merge gives the same ring, and a
// triangle merges as well as a square.
TEST(Polygon3Test, TryMergeAtEveryRotation)
{
    const Vec3 left[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vec3 right[] = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
    const Vec3 ring[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vec3 roof[] = {{1, 0, 0}, {2, 0.5f, 0}, {1, 1, 0}};
    const Vec3 roofRing[] = {{0, 0, 0}, {1, 0, 0}, {2, 0.5f, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const Vec3* other;
        int32_t otherCount;
        const Vec3* expected;
        int32_t expectedCount;
    };
    const Case cases[] = {{right, 4, ring, 6}, {roof, 3, roofRing, 5}};
    for (const Case& c : cases) {
        for (int32_t ra = 0; ra < 4; ++ra) {
            for (int32_t rb = 0; rb < c.otherCount; ++rb) {
                Polygon3 a, b;
                for (int32_t i = 0; i < 4; ++i)
                    a.points.Add(left[(i + ra) % 4]);
                for (int32_t i = 0; i < c.otherCount; ++i)
                    b.points.Add(c.other[(i + rb) % c.otherCount]);
                // Both polygons get the identical plane, so no rotation of the points can fail
                // through a rounding difference in a fit.
                a.plane = b.plane = Plane3(Vec3(0, 0, -1), 0);
                a.user0 = 7;
                Polygon3 merged;
                ASSERT_TRUE(a.TryMerge(merged, b)) << ra << " " << rb;
                ASSERT_EQ(merged.points.count, c.expectedCount) << ra << " " << rb;
                // Only a was given the value 7, so the merged polygon takes it from the one the
                // merge is called on.
                EXPECT_EQ(merged.user0, 7u);
                // The same cyclic order, starting anywhere.
                int32_t start = 0;
                // The first merged point depends on the rotations, so its place in the expected
                // ring is looked up first. A point found nowhere leaves start at the count, which
                // the next check rejects.
                while (start < c.expectedCount && !(merged.points[0] == c.expected[start]))
                    ++start;
                ASSERT_LT(start, c.expectedCount) << ra << " " << rb;
                for (int32_t i = 0; i < c.expectedCount; ++i)
                    EXPECT_EQ(merged.points[i], c.expected[(start + i) % c.expectedCount]) << ra << " " << rb << " " << i;
            }
        }
    }
}
