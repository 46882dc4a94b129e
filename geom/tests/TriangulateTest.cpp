/*
 * Exercises TriangulatePolygon, Polygon3::Triangulate and PointInPolygon2 on fixed shapes and on
 * seeded random star polygons. Apart from one square whose indices are spelled out, a
 * triangulation is judged by its triangle count, its winding and whether the triangle areas add up
 * to the polygon's area. TriangleArea2 and PolygonArea2 both return twice the signed area in
 * double, so their results compare directly without halving. The random shapes come from
 * StarPolygon, whose integer coordinates keep those sums exact until a test scales the points.
 */
#include "geom/Triangulate.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

#include "core/random/Random.h"

using namespace Geom;

namespace {

Array<Vec2> Points(std::initializer_list<Vec2> list)
{
    Array<Vec2> points;
    for (const Vec2& p : list)
        points.Add(p);
    return points;
}

double TriangleArea2(const Array<Vec2>& p, const PolygonPiece& t)
{
    // The cross product of the two edges leaving a: positive when a, b, c run counter-clockwise.
    // Casting one operand of each subtraction lifts the whole expression to double. For (0,1),
    // (0,0), (1,0) it gives 0 * -1 - (-1 * 1) = 1, twice the area of half a unit square.
    const Vec2 &a = p[t[0]], &b = p[t[1]], &c = p[t[2]];
    return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

double PolygonArea2(const Array<Vec2>& p)
{
    // Shoelace sum over the edges, negative for a clockwise polygon and 0 for an empty one. The
    // modulo joins the last point to the first; the counter-clockwise unit square adds 0 + 1 + 1 +
    // 0 = 2.
    double sum = 0.0;
    for (int32_t i = 0; i < p.count; ++i) {
        const Vec2& a = p[i];
        const Vec2& b = p[(i + 1) % p.count];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return sum;
}

// A star-shaped polygon around the origin on an integer grid, counter-
// clockwise, with every angular gap below 180 degrees. With collinear, exact
// midpoints are inserted on some edges (coordinates are doubled first so the
// midpoints stay on the grid).
Array<Vec2> StarPolygon(Random& random, int32_t corners, bool collinear, bool clockwise)
{
    // Draws whole polygons until one passes the gap test. A failed attempt has advanced the
    // generator, so the next one differs while the sequence stays repeatable for a seed. corners
    // must be at least 3, or no attempt can pass.
    for (;;) {
        struct Corner {
            double angle;
            Vec2 p;
        };
        Array<Corner> list;
        for (int32_t i = 0; i < corners; ++i) {
            const double angle = (random.Next() % 100000) * (6.283185307179586 / 100000.0);
            const double radius = 5 + random.Next() % 60;
            const Vec2 p(float(std::lround(std::cos(angle) * radius)), float(std::lround(std::sin(angle) * radius)));
            if (p.x == 0.0f && p.y == 0.0f)
                continue;
            // Rounding to the grid moves a corner off the angle it was drawn at, so the sort key
            // is taken again from the rounded point.
            list.Add(Corner{std::atan2(double(p.y), double(p.x)), p});
        }
        std::sort(list.begin(), list.end(), [](const Corner& a, const Corner& b) { return a.angle < b.angle; });
        Array<Vec2> points;
        bool ok = list.count >= 3;
        for (int32_t i = 0; i < list.count && ok; ++i) {
            const Corner& a = list[i];
            const Corner& b = list[(i + 1) % list.count];
            // The last corner wraps to the first, whose angle is smaller by almost a turn: from
            // 3.0 to -3.0 the difference is -6.0, and adding a full turn gives about 0.283.
            double gap = b.angle - a.angle;
            if (i + 1 == list.count)
                gap += 6.283185307179586;
            // The lower bound rejects corners on the same ray from the origin, duplicates
            // included. The upper bound, a little under pi, keeps the origin strictly inside, so
            // joining the corners in angle order cannot make edges cross.
            ok = gap > 1e-9 && gap < 3.1;
            points.Add(a.p * (collinear ? 2.0f : 1.0f));
            // The corners (3,0) and (0,5) are stored as (6,0) and (0,10), whose midpoint (3,5) is
            // simply the sum of the undoubled points.
            if (ok && collinear && random.Next() % 2)
                points.Add((a.p + b.p));  // the midpoint of the doubled edge
        }
        if (!ok)
            continue;
        if (clockwise)
            points.Reverse();
        return points;
    }
}

}  // namespace

TEST(TriangulateTest, WorkedExamples)
{
    Array<PolygonPiece> triangles;
    TriangulatePolygon(Points({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), triangles, true);
    ASSERT_EQ(triangles.count, 2);
    // Fixes the choice of triangles, their order and the starting index of each, so a change in
    // any of these fails here even if the area still matches.
    const int32_t expected[2][3] = {{3, 0, 1}, {3, 1, 2}};
    for (int32_t t = 0; t < 2; ++t)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(triangles[t][k], expected[t][k]);

    // A polygon of n vertices gives n - 2 triangles, collinear vertices counted: 6 give 4 for the
    // L, and 5 give 3 in the last case. Input without area gives none.
    struct Case {
        const char* name;
        Array<Vec2> points;
        int32_t triangles;
    } cases[] = {
        {"L-shaped hexagon", Points({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}), 4},
        {"collinear", Points({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), 0},
        {"clockwise square", Points({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), 2},
        {"two points", Points({{0, 0}, {1, 1}}), 0},
        // Its first vertex of smallest x sits between two others on the left
        // edge (turn 0 there): the orientation comes from the area.
        {"collinear vertex on the left edge", Points({{0, 1}, {0, 0}, {2, 0}, {2, 2}, {0, 2}}), 3},
    };
    for (Case& c : cases) {
        // The two modes may cut a shape differently, yet count, winding and total area have to
        // agree.
        for (bool bestEar : {false, true}) {
            Array<PolygonPiece> out;
            TriangulatePolygon(c.points, out, bestEar);
            EXPECT_EQ(out.count, c.triangles) << c.name;
            double sum = 0.0;
            for (const PolygonPiece& t : out) {
                EXPECT_GT(TriangleArea2(c.points, t), 0.0) << c.name;  // counter-clockwise
                sum += TriangleArea2(c.points, t);
            }
            if (c.triangles > 0) {
                // The clockwise square has a signed double area of -2 while its triangles sum to
                // +2, hence the absolute value.
                EXPECT_DOUBLE_EQ(sum, std::fabs(PolygonArea2(c.points))) << c.name;
            }
        }
    }
}

TEST(TriangulateTest, AppendsWithoutClearing)
{
    Array<PolygonPiece> triangles;
    TriangulatePolygon(Points({{0, 0}, {1, 0}, {0, 1}}), triangles, false);
    TriangulatePolygon(Points({{0, 0}, {1, 0}, {0, 1}}), triangles, false);
    EXPECT_EQ(triangles.count, 2);
}

TEST(TriangulateTest, RandomStarPolygonsOnAGrid)
{
    Random random;
    random.Seed(42);
    for (int32_t round = 0; round < 400; ++round) {
        // The moduli 2, 4 and 3 combine so that every mix of midpoints, winding and mode turns up
        // within 12 rounds; corner counts run from 4 to 43.
        const bool collinear = round % 2 == 1;
        const Array<Vec2> points = StarPolygon(random, 4 + round % 40, collinear, round % 4 >= 2);
        Array<PolygonPiece> triangles;
        TriangulatePolygon(points, triangles, round % 3 != 0);
        ASSERT_EQ(triangles.count, points.count - 2) << "round " << round;
        double sum = 0.0;
        for (const PolygonPiece& t : triangles) {
            // Zero is accepted because three collinear points, such as two corners and their
            // midpoint, can form a triangle without area. The exact count above still demands n -
            // 2 triangles.
            ASSERT_GE(TriangleArea2(points, t), 0.0) << "round " << round;
            sum += TriangleArea2(points, t);
        }
        EXPECT_DOUBLE_EQ(sum, std::fabs(PolygonArea2(points))) << "round " << round;
    }
}

TEST(TriangulateTest, NearCollinearRoundedPointsKeepTheArea)
{
    Random random;
    random.Seed(9);
    for (int32_t round = 0; round < 200; ++round) {
        Array<Vec2> points = StarPolygon(random, 5 + round % 30, true, false);
        for (Vec2& p : points)
            p = p * 0.1f;  // no longer exact: collinear points are now slightly off their lines
        Array<PolygonPiece> triangles;
        TriangulatePolygon(points, triangles, true);
        // Once scaling has disturbed the collinear points, the count is only bounded from above
        // and single windings go unchecked; the total area, within one part in ten thousand, is
        // what must hold.
        EXPECT_LE(triangles.count, points.count - 2);
        double sum = 0.0;
        for (const PolygonPiece& t : triangles)
            sum += TriangleArea2(points, t);
        const double area = std::fabs(PolygonArea2(points));
        EXPECT_NEAR(sum, area, area * 1e-4) << "round " << round;
    }
}

TEST(TriangulateTest, PolygonInThreeDimensionsWindsLikeItsPoints)
{
    for (bool reversed : {false, true}) {
        Polygon3 polygon;
        const Vec3 square[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0.5f, -0.5f, 0}};
        for (const Vec3& p : square)
            polygon.points.Add(p);
        if (reversed)
            polygon.points.Reverse();
        const Vec3 normal = polygon.ComputePlane().n;
        Array<PolygonPiece> triangles;
        polygon.Triangulate(triangles);
        ASSERT_EQ(triangles.count, 3);
        for (const PolygonPiece& t : triangles) {
            const Vec3& o = polygon.points[t[0]];
            // The edge to the third vertex comes first, so the product points toward a viewer who
            // sees the triangle clockwise: (0,0,0), (0,1,0), (1,1,0) gives (0,0,1). Reversing the
            // points must flip the plane normal and the triangles together.
            const Vec3 c = Cross(polygon.points[t[2]] - o, polygon.points[t[1]] - o);
            EXPECT_GT(Dot(c, normal), 0.0f);
        }
    }
}

TEST(TriangulateTest, PointInPolygonEvenOdd)
{
    const Array<Vec2> l = Points({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    EXPECT_TRUE(PointInPolygon2(l, {0.5f, 1.5f}));
    EXPECT_TRUE(PointInPolygon2(l, {1.5f, 0.5f}));
    // This point lies in the notch of the L, inside its bounding box but outside the shape.
    EXPECT_FALSE(PointInPolygon2(l, {1.5f, 1.5f}));
    EXPECT_FALSE(PointInPolygon2(l, {-1, 0.5f}));
    EXPECT_FALSE(PointInPolygon2(Array<Vec2>(), {0, 0}));
}
