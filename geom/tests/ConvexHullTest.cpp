/*
 * Builds convex hulls from hand-made and seeded random point clouds and checks them against
 * evidence worked out separately. The usual flow is to fill an array, call Build, then run one or
 * both shared checks: one recomputes face planes in rational arithmetic and looks for input points
 * outside them, the other pairs up directed edges to confirm a closed surface. One test compares
 * the vertex set with the external qconvex program and is skipped without it. Two tests bypass
 * Build and fill the hull's points by hand, so that a single face can be examined.
 */
#include "geom/ConvexHull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/random/Random.h"
#include "core/tests/TestFolder.h"

using namespace Geom;

namespace {

// Shifting a 32-bit draw right by 8 leaves a 24-bit integer, which a float holds exactly. Dividing
// by 16777216, which is 2^24, gives a fraction from 0 to just under 1, and that fraction is
// stretched over lo to hi.
float Uniform(Random& random, float lo, float hi) { return lo + (hi - lo) * float(random.Next() >> 8) / 16777216.0f; }

// A braced list is evaluated left to right, so x, y and z take three successive draws in that
// order.
Vec3 RandomPoint(Random& random, float extent)
{
    return {Uniform(random, -extent, extent), Uniform(random, -extent, extent), Uniform(random, -extent, extent)};
}

Array<Vec3> CubeCorners()
{
    Array<Vec3> points;
    // Bits 0, 1 and 2 of i pick the sign of x, y and z: i = 3 has bits 0 and 1 set and gives (1,
    // 1, -1).
    for (int32_t i = 0; i < 8; ++i)
        points.Add(Vec3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    return points;
}

using PointKey = std::tuple<float, float, float>;

// Tuples compare component by component, which gives the points an order for sorting and an
// equality without any tolerance.
PointKey Key(const Vec3& p) { return {p.x, p.y, p.z}; }

// Every face's plane is the canonical exact plane of its corners, and every
// given point lies on or behind every face: checked with the general
// Rational arithmetic, not the hull's integer shortcut.
void ExpectContainsExactly(const ConvexHull3& hull, const Array<Vec3>& input)
{
    // Converted once up front, because the loops below test each of these points against each
    // face.
    std::vector<RationalVec3> exact;
    for (const Vec3& p : input)
        exact.push_back(RationalVec3::FromVec3(p));
    for (const auto& entry : hull.faces) {
        const ConvexHull3::Face* face = entry.key;
        // The plane is rebuilt from hull.points through the corner indices, so this also catches
        // indices that no longer match the point array. The order of the corners decides which way
        // the normal faces.
        RationalPlane plane = RationalPlane::FromPoints(RationalVec3::FromVec3(hull.points[face->corner0]),
                                                        RationalVec3::FromVec3(hull.points[face->corner1]),
                                                        RationalVec3::FromVec3(hull.points[face->corner2]));
        // An ASSERT that fails leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_FALSE(plane.IsDegenerate());
        EXPECT_TRUE(plane == face->plane);
        // A distance of zero is allowed, since corners and other coplanar input lie exactly on the
        // plane. The comparison is exact, so no tolerance can hide a point that is slightly
        // outside.
        for (size_t i = 0; i < exact.size(); ++i)
            ASSERT_LE(plane.Distance(exact[i]).Compare(Rational()), 0) << "point " << i << " is outside a face";
    }
}

// Each directed edge appears once and its reverse once: a closed surface.
void ExpectClosedSurface(const ConvexHull3& hull)
{
    // Maps (from, to) to the number of faces that walk the edge in that direction. Neighbouring
    // faces with the same orientation walk their shared edge in opposite directions.
    std::map<std::pair<int32_t, int32_t>, int32_t> directed;
    for (const auto& entry : hull.faces) {
        const ConvexHull3::Face* f = entry.key;
        const int32_t c[3] = {f->corner0, f->corner1, f->corner2};
        // The modulo closes the triangle: the edges are c0 to c1, c1 to c2 and c2 back to c0.
        for (int32_t i = 0; i < 3; ++i)
            ++directed[{c[i], c[(i + 1) % 3]}];
    }
    for (const auto& [edge, count] : directed) {
        // A count of 2 would mean that two faces use the edge in the same direction, so one is
        // flipped or the surface overlaps itself. A missing reverse edge would mean a hole.
        EXPECT_EQ(count, 1);
        auto reverse = directed.find({edge.second, edge.first});
        EXPECT_TRUE(reverse != directed.end() && reverse->second == 1);
    }
    // Euler's formula for a closed surface without handles, V - E + F = 2. A triangulated cube has
    // 36 directed edges, hence 18 edges, and 8 - 18 + 12 = 2. A point left in hull.points that no
    // face uses would also break the sum.
    int32_t v = hull.points.count;
    int32_t e = int32_t(directed.size()) / 2;
    EXPECT_EQ(v - e + hull.faces.Count(), 2);
}

// The shell's own lookup is used, so the exit status is 0 only when the program can be found; the
// redirections keep the test output quiet.
bool HasQconvex() { return std::system("command -v qconvex >/dev/null 2>&1") == 0; }

// The vertex set qconvex reports (option Fx: count, then input indices).
std::vector<PointKey> QconvexVertices(const Array<Vec3>& points)
{
    TestFolder folder;
    // The input format is the dimension, then the number of points, then one point per line.
    std::string input = "3\n" + std::to_string(points.count) + "\n";
    char line[96];
    for (const Vec3& p : points) {
        // Nine significant digits are enough to bring a float back unchanged, so qconvex works on
        // the same coordinates as the hull.
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z));
        input += line;
    }
    folder.Write("in.txt", input);
    std::string command = "qconvex Fx < '" + folder / "in.txt" + "' > '" + folder / "out.txt" + "'";
    std::vector<PointKey> vertices;
    // An empty result stands for a failed run; the caller asserts that the list is not empty
    // before comparing.
    if (std::system(command.c_str()) != 0)
        return vertices;
    std::ifstream out(folder / "out.txt");
    int count = 0;
    out >> count;
    // Stops at the announced count or at the first index that cannot be read. The indices refer to
    // the input order, so the keys come from the original floats and not from printed text.
    for (int i = 0, index; i < count && out >> index; ++i)
        vertices.push_back(Key(points[index]));
    std::sort(vertices.begin(), vertices.end());
    return vertices;
}

}  // namespace

TEST(ConvexHullTest, CubeCornersGiveTwelveAxisAlignedFaces)
{
    Array<Vec3> points = CubeCorners();
    points.Add(points[3]);  // a duplicate changes nothing
    ConvexHull3 hull;
    ASSERT_TRUE(hull.Build(points));
    // Six square sides, each split into two triangles.
    EXPECT_EQ(hull.faces.Count(), 12);
    EXPECT_EQ(hull.points.count, 8);
    // The exact coordinates are expected to be gone once Build has succeeded; only the float
    // points and the faces remain.
    EXPECT_TRUE(hull.exactPoints.IsEmpty());
    const Rational one = Rational::FromInt(1);
    for (const auto& entry : hull.faces) {
        const RationalPlane& plane = entry.key->plane;
        const Rational* n[3] = {&plane.n.x, &plane.n.y, &plane.n.z};
        int32_t units = 0;
        int32_t zeros = 0;
        for (const Rational* c : n) {
            // The comparison adds 0 or 1. Abs is needed because the normals of opposite sides
            // differ in sign: x = 1 has normal (1, 0, 0) and x = -1 has (-1, 0, 0).
            units += c->Abs().Compare(one) == 0;
            zeros += c->IsZero();
        }
        EXPECT_EQ(units, 1);
        EXPECT_EQ(zeros, 2);
        EXPECT_EQ(plane.d.Compare(Rational::FromInt(-1)), 0);  // outward, one unit from the centre
    }
    ExpectContainsExactly(hull, points);
    ExpectClosedSurface(hull);
}

TEST(ConvexHullTest, InteriorAndOnFacePointsAreDropped)
{
    Array<Vec3> points = CubeCorners();
    Random random;
    random.Seed(142);
    // With an extent of 0.99 these points stay strictly inside the cube, whose sides are at -1 and
    // 1.
    for (int32_t i = 0; i < 40; ++i)
        points.Add(RandomPoint(random, 0.99f));
    // Face centres, edge midpoints and points scattered over the faces.
    for (int32_t axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f}) {
            Vec3 p(0, 0, 0);
            p[axis] = side;
            points.Add(p);
            // Two coordinates are random and the third is then pinned to the side, so the point
            // lies exactly on a face without being a corner.
            Vec3 q = RandomPoint(random, 1.0f);
            q[axis] = side;
            points.Add(q);
            Vec3 edge(side, side, 0);
            edge[axis] = 0;
            points.Add(edge);
        }
    ConvexHull3 hull;
    ASSERT_TRUE(hull.Build(points));
    ASSERT_EQ(hull.points.count, 8);
    for (const Vec3& p : hull.points)
        EXPECT_TRUE(std::fabs(p.x) == 1 && std::fabs(p.y) == 1 && std::fabs(p.z) == 1);
    // Still two triangles per side: a point kept on a face or an edge would have split it into
    // more.
    EXPECT_EQ(hull.faces.Count(), 12);
    ExpectContainsExactly(hull, points);
}

TEST(ConvexHullTest, DegenerateInputFails)
{
    ConvexHull3 hull;
    Array<Vec3> three;
    // Nine points but only three distinct positions, x = 0, 1 and 2, so the number of inputs alone
    // must not be taken as enough for a hull.
    for (int32_t i = 0; i < 9; ++i)
        three.Add(Vec3(float(i % 3), 1, 2));
    EXPECT_FALSE(hull.Build(three));
    EXPECT_TRUE(hull.faces.IsEmpty());
    EXPECT_TRUE(hull.points.IsEmpty());

    Array<Vec3> collinear;
    for (int32_t i = 0; i < 12; ++i)
        collinear.Add(Vec3(float(i), 2.0f * float(i), -float(i)));
    // The same hull object is used again; after a failed Build it must hold no faces.
    EXPECT_FALSE(hull.Build(collinear));
    EXPECT_TRUE(hull.faces.IsEmpty());

    // Coplanar input: either no hull or one whose faces all lie in the plane.
    Array<Vec3> flat;
    Random random;
    random.Seed(7);
    for (int32_t i = 0; i < 20; ++i)
        flat.Add(Vec3(Uniform(random, -1, 1), Uniform(random, -1, 1), 0.5f));
    if (hull.Build(flat))
        for (const auto& entry : hull.faces) {
            EXPECT_TRUE(entry.key->plane.n.x.IsZero());
            EXPECT_TRUE(entry.key->plane.n.y.IsZero());
        }
}

TEST(ConvexHullTest, NearlyCoplanarCloudsStayConsistent)
{
    Random random;
    random.Seed(3142);
    // Odd rounds lift the thin slab from z = 0 to z = 1, where neighbouring floats are further
    // apart.
    for (int32_t round = 0; round < 6; ++round) {
        Array<Vec3> points;
        for (int32_t i = 0; i < 40; ++i) {
            Vec3 p = RandomPoint(random, 2.0f);
            // Slabs one or two millionths thick, and points on a coarse grid
            // so that many are exactly coplanar or collinear.
            if (i % 3 == 0)
                p.z = float(int32_t(random.Next() % 3)) * 1e-6f + (round % 2 ? 1.0f : 0.0f);
            // This replaces the slab point when both conditions hold, as for i = 9. The grid has
            // only 27 positions, so repeats are likely as well.
            if (i % 4 == 1)
                p = Vec3(float(int32_t(random.Next() % 3)), float(int32_t(random.Next() % 3)), float(int32_t(random.Next() % 3)));
            points.Add(p);
            if (i % 5 == 0)
                points.Add(p);  // duplicates
            if (i % 7 == 0)
                points.Add(p + Vec3(2e-7f, 0, 0));  // rounds onto the same millionth
        }
        ConvexHull3 hull;
        ASSERT_TRUE(hull.Build(points)) << "round " << round;
        ExpectContainsExactly(hull, points);
        ExpectClosedSurface(hull);
    }
    // Points of a small integer grid: every face plane holds many of them.
    Array<Vec3> grid;
    // Ninety draws over 5 x 5 x 5 = 125 positions, so repeated points can occur here too.
    for (int32_t i = 0; i < 90; ++i)
        grid.Add(Vec3(float(random.Next() % 5), float(random.Next() % 5), float(random.Next() % 5)));
    ConvexHull3 hull;
    ASSERT_TRUE(hull.Build(grid));
    ExpectContainsExactly(hull, grid);
    ExpectClosedSurface(hull);
}

TEST(ConvexHullTest, MatchesQconvexVerticesInGeneralPosition)
{
    if (!HasQconvex())
        GTEST_SKIP() << "qconvex (Debian package qhull-bin) is not installed";
    Random random;
    random.Seed(99);
    for (int32_t round = 0; round < 4; ++round) {
        Array<Vec3> points;
        for (int32_t i = 0; i < 150; ++i) {
            Vec3 p = RandomPoint(random, 10.0f);
            // In rounds 1 and 3 every second point is moved out to radius 10; rounds 0 and 2 keep
            // the plain box cloud.
            if (round % 2 && i % 2)  // many on a sphere, so most are vertices
                p = p.Normalized() * 10.0f;
            points.Add(p);
        }
        ConvexHull3 hull;
        ASSERT_TRUE(hull.Build(points));
        std::vector<PointKey> ours;
        for (const Vec3& p : hull.points)
            ours.push_back(Key(p));
        // Both lists are sorted because the two programs may report the vertices in different
        // orders.
        std::sort(ours.begin(), ours.end());
        std::vector<PointKey> expected = QconvexVertices(points);
        ASSERT_FALSE(expected.empty());
        // Exact float equality works only if the hull keeps the input coordinates as they were
        // given, not rounded ones.
        EXPECT_EQ(ours, expected) << "round " << round;
        ExpectClosedSurface(hull);
    }
}

TEST(ConvexHullTest, RebuildAndClear)
{
    ConvexHull3 hull;
    ASSERT_TRUE(hull.Build(CubeCorners()));
    Array<Vec3> tetra;
    tetra.Add(Vec3(0, 0, 0));
    tetra.Add(Vec3(1, 0, 0));
    tetra.Add(Vec3(0, 1, 0));
    tetra.Add(Vec3(0, 0, 1));
    // Building again on a filled hull must replace the cube: 4 points and 4 faces, with nothing
    // left of the earlier 8 and 12.
    ASSERT_TRUE(hull.Build(tetra));
    EXPECT_EQ(hull.faces.Count(), 4);
    EXPECT_EQ(hull.points.count, 4);
    hull.CompactPoints();  // already compact: nothing changes
    EXPECT_EQ(hull.points.count, 4);
    ExpectContainsExactly(hull, tetra);
    hull.Clear();
    EXPECT_TRUE(hull.faces.IsEmpty());
    EXPECT_TRUE(hull.points.IsEmpty());
}

TEST(ConvexHullTest, FacePlaneFollowsItsExactCorners)
{
    struct Case {
        Vec3 a, b, c;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
        {{1.5f, -2, 0.25f}, {-3, 0.125f, 4}, {0.5f, 7, -1}},
        {{0.000001f, 0, 0}, {0, 0.000002f, 0}, {0, 0, 0.000003f}},
        {{100, 200, 300}, {-50, 25, 12.5f}, {3, -4, 5}},
    };
    // The hull is assembled by hand, with the float and the exact form of each corner at the same
    // index, because a face refers to its corners by index.
    for (const Case& c : cases) {
        ConvexHull3 hull;
        for (const Vec3& p : {c.a, c.b, c.c}) {
            hull.points.Add(p);
            // The hull's quantisation: integer millionths of each coordinate.
            hull.exactPoints.Resize(hull.exactPoints.count + 1);
            ConvexHull3::ExactPoint& exact = hull.exactPoints.Last();
            for (int32_t i = 0; i < 3; ++i) {
                // Adding 0.5 before floor rounds to the nearest integer, with halves going up. The
                // float 0.000001f gives about 0.99999999 millionths and so becomes 1, where plain
                // truncation would give 0.
                const double millionths = std::floor(double(p[i]) * 1e6 + 0.5);
                exact.k[i] = BigInt::FromInt(int64_t(millionths));
                exact.approx[i] = millionths;
            }
        }
        const RationalVec3 ra = RationalVec3::FromVec3(c.a), rb = RationalVec3::FromVec3(c.b),
                           rc = RationalVec3::FromVec3(c.c);
        const RationalPlane expected = RationalPlane::FromPoints(ra, rb, rc);
        ASSERT_FALSE(expected.IsDegenerate());

        // The face is given the hull's address and three indices, so the hull has to outlive it
        // and the corners must be in place before UpdatePlane reads them.
        ConvexHull3::Face face(&hull, 0, 1, 2);
        face.UpdatePlane();
        EXPECT_TRUE(face.plane == expected);
        EXPECT_FALSE(face.exact.degenerate);
        for (const RationalVec3& corner : {ra, rb, rc})
            EXPECT_TRUE(face.plane.Distance(corner).IsZero());

        // Flipping and recomputing agree: both give the opposite orientation.
        face.Flip();
        // Flip has to negate the stored plane itself, as UpdatePlane is not called until after
        // these checks. Swapping corners 0 and 2 reverses the winding, so the later recomputation
        // must reach the same negated plane.
        EXPECT_TRUE(face.plane == expected.Negated());
        EXPECT_EQ(face.corner0, 2);
        EXPECT_EQ(face.corner2, 0);
        face.UpdatePlane();
        EXPECT_TRUE(face.plane == expected.Negated());

        const Vec3 centroid = face.Centroid();
        const Vec3 mean = (c.a + c.b + c.c) / 3.0f;
        EXPECT_EQ(centroid, mean);
    }
}

TEST(ConvexHullTest, FaceOfCollinearCornersIsDegenerate)
{
    ConvexHull3 hull;
    // The corners are n times (1, 2, 3) in millionths: the origin, (1, 2, 3) and (2, 4, 6), all on
    // one line. Only exactPoints is filled, so UpdatePlane has to work without hull.points.
    for (int32_t n = 0; n < 3; ++n) {
        hull.exactPoints.Resize(n + 1);
        ConvexHull3::ExactPoint& exact = hull.exactPoints.Last();
        for (int32_t i = 0; i < 3; ++i) {
            exact.k[i] = BigInt::FromInt(int64_t(n) * (i + 1) * 1000000);
            exact.approx[i] = double(n) * (i + 1) * 1e6;
        }
    }
    ConvexHull3::Face face(&hull, 0, 1, 2);
    face.UpdatePlane();
    EXPECT_TRUE(face.exact.degenerate);
    EXPECT_TRUE(face.plane.IsDegenerate());
}

// Clouds from millionths to the float range, and with axes of very different
// scale: the exact decisions must not depend on the size of the numbers.
TEST(ConvexHullTest, ExtremeAndMixedScalesStayConsistent)
{
    struct Case {
        Vec3 scale;
        Vec3 offset;
    };
    // At 3e38 the difference of two coordinates can pass the largest float, about 3.4e38. Near 1e7
    // neighbouring floats are 1 apart, so offsets between -1 and 1 collapse onto whole numbers and
    // many points coincide.
    const Case cases[] = {
        {{1e-4f, 1e-4f, 1e-4f}, {0, 0, 0}},
        {{1e12f, 1e12f, 1e12f}, {0, 0, 0}},
        {{1e30f, 1e30f, 1e30f}, {0, 0, 0}},
        {{3e38f, 3e38f, 3e38f}, {0, 0, 0}},
        {{1e30f, 1e-3f, 1.0f}, {0, 0, 0}},
        {{1.0f, 1.0f, 1.0f}, {1e7f, -1e7f, 1e7f}},  // far from the origin: coarse float steps
        {{1e-3f, 1e-3f, 1e-3f}, {1e3f, 1e3f, 1e3f}},
    };
    Random random;
    random.Seed(3142);
    for (const Case& c : cases) {
        Array<Vec3> points;
        for (int32_t i = 0; i < 60; ++i) {
            Vec3 p = RandomPoint(random, 1.0f);
            // Every third point falls on the 27 positions with coordinates -1, 0 or 1, which
            // brings in duplicates and exactly coplanar points at each scale.
            if (i % 3 == 0)
                p = Vec3(float(int32_t(random.Next() % 3)) - 1, float(int32_t(random.Next() % 3)) - 1, float(int32_t(random.Next() % 3)) - 1);
            points.Add(Vec3(p.x * c.scale.x, p.y * c.scale.y, p.z * c.scale.z) + c.offset);
        }
        ConvexHull3 hull;
        ASSERT_TRUE(hull.Build(points)) << c.scale.x << " " << c.offset.x;
        ExpectContainsExactly(hull, points);
        ExpectClosedSurface(hull);
    }
}
