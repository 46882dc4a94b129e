/*
 * Tests ray against sphere and circle, Plücker lines against triangles, bounding boxes, and circle
 * against circle. Tables of hand-worked rows pin down the special cases, and random inputs are
 * compared with an independent double-precision calculation. The random tests leave out borderline
 * inputs, where float rounding may tip the answer either way. They also count the outcomes, so a
 * run that hardly reaches one of the branches fails instead of passing unnoticed.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "geom/Intersect.h"

namespace {

using namespace Geom;

TEST(Intersect, NoHitIsTheFloat1e37)
{
    // Pins the bit pattern, not just a nearby value. It is a large finite number, so ordinary
    // comparisons work on it and a miss sorts behind nearer hits.
    EXPECT_EQ(std::bit_cast<uint32_t>(NoHit), 0x7cf0bdc2u);
}

// The sphere is centred on the origin and a root is a t with |start + t·dir| = radius. For start x
// = 4 and dir x = -2, 4 - 2t = ±1 gives t = 1.5 and 2.5. Roots behind the start are reported as
// negative values, and a miss sets both outputs to NoHit.
TEST(Intersect, RaySphereRootsRows)
{
    const struct {
        Vec3 start;
        Vec3 dir;
        float radius;
        float first;
        float second;
    } kRows[] = {
        {{-2, 0, 0}, {1, 0, 0}, 1, 1, 3},
        {{-2, 0, 0}, {0, 0, 0}, 1, NoHit, NoHit},     // no direction
        {{0, 2, 0}, {1, 0, 0}, 1, NoHit, NoHit},      // a miss
        {{0, 0, 0}, {1, 0, 0}, 2, -2, 2},             // from the centre
        {{0.5f, 0, 0}, {1, 0, 0}, 1, -1.5f, 0.5f},    // inside: negative first, positive second
        {{4, 0, 0}, {-2, 0, 0}, 1, 1.5f, 2.5f},       // direction not unit: parameters scale
        {{-3, 1, 0}, {1, 0, 0}, 1, 3, 3},             // grazing: one double root
        {{-2, 0, 0}, {1, 0, 0}, -1, 1, 3},            // only r² counts
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(testing::Message() << row.start.x << "," << row.start.y << " dir " << row.dir.x << " r " << row.radius);
        // No row expects 0, so an output left unwritten would show up.
        float first = 0, second = 0;
        RaySphereRoots(row.start, row.dir, row.radius, first, second);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(second, row.second);
        EXPECT_EQ(RaySphereFirstRoot(row.start, row.dir, row.radius), row.first);
        // The circle versions in the xy plane give the same roots.
        float c1 = 0, c2 = 0;
        // Dropping z loses nothing because start and dir have z = 0 in all rows: the ray stays in
        // the plane where the sphere's outline is the circle.
        RayCircleRoots(row.start.Xy(), row.dir.Xy(), row.radius, c1, c2);
        EXPECT_EQ(c1, row.first);
        EXPECT_EQ(c2, row.second);
        EXPECT_EQ(RayCircleFirstRoot(row.start.Xy(), row.dir.Xy(), row.radius), row.first);
    }
}

// Random rays against a double-precision solution of |P + tD|² = r².
TEST(Intersect, RaySphereRootsAgainstDoubleSolution)
{
    // A fixed seed repeats the same rays from run to run, so a failure can be reproduced.
    std::mt19937 random(145);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    std::uniform_real_distribution<float> radius(0.1f, 4.0f);
    int hits = 0, misses = 0;
    for (int i = 0; i < 2000; ++i) {
        Vec3 p(coordinate(random), coordinate(random), coordinate(random));
        Vec3 d(coordinate(random), coordinate(random), coordinate(random));
        float r = radius(random);
        // Coefficients of a·t² + b·t + c = 0, with a = D·D, b = 2P·D and c = P·P - r². The
        // operands are widened before multiplying so that the products are not rounded to float.
        // For P = (-2, 0, 0), D = (1, 0, 0), r = 1 they are 1, -4 and 3; the discriminant is 4 and
        // the roots are 1 and 3.
        double a = double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
        double b = 2.0 * (double(p.x) * d.x + double(p.y) * d.y + double(p.z) * d.z);
        double c = double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z - double(r) * r;
        double discriminant = b * b - 4.0 * a * c;
        float first, second;
        RaySphereRoots(p, d, r, first, second);
        // The relative part of the limit follows the size of b², from which 4ac is subtracted; the
        // constant part covers a b near zero.
        if (std::fabs(discriminant) < 1e-3 * b * b + 1e-3)
            continue;  // near-tangent: either answer is within rounding
        if (discriminant < 0.0) {
            ++misses;
            EXPECT_EQ(first, NoHit);
            EXPECT_EQ(second, NoHit);
            continue;
        }
        ++hits;
        double t0 = (-b - std::sqrt(discriminant)) / (2.0 * a);
        double t1 = (-b + std::sqrt(discriminant)) / (2.0 * a);
        // A short direction makes the roots large, so the allowed error grows with them: roots 1
        // and 3 allow 0.005.
        double tolerance = 1e-3 * (1.0 + std::fabs(t0) + std::fabs(t1));
        EXPECT_NEAR(first, t0, tolerance);
        EXPECT_NEAR(second, t1, tolerance);
        EXPECT_LE(first, second);
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

// The order of the corners gives the edges their direction, and so decides which face is the
// front.
struct Triangle {
    Vec3 a, b, c;
};

// The edges are passed head to tail, a to b, b to c, c to a. The crossing test compares on which
// side of each edge the line passes, so turning a single edge round would spoil the comparison.
bool LineCrosses(const PluckerLine& line, const Triangle& t)
{
    return line.CrossesTriangle(PluckerLine::FromPoints(t.a, t.b), PluckerLine::FromPoints(t.b, t.c),
                                PluckerLine::FromPoints(t.c, t.a));
}

TEST(Intersect, PluckerLineThroughTriangleExamples)
{
    const Triangle t{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Swapping b and c runs all the edges the other way and flips all the side signs; the answer
    // must stay the same.
    const Triangle reversed{t.a, t.c, t.b};
    // The triangle lies in z = 0 with its hypotenuse on x + y = 1, so a row can be checked from
    // the point where its line meets that plane. The slanted line arrives at (0.3, 0.3), whose sum
    // 0.6 is inside; (0.75, 0.75) sums to 1.5 and is outside.
    const struct {
        Vec3 origin;
        Vec3 dir;
        bool crosses;
    } kRows[] = {
        {{0.25f, 0.25f, 1}, {0, 0, -1}, true},
        {{0.25f, 0.25f, 1}, {0, 0, 1}, true},     // the reverse direction too
        {{2, 2, 1}, {0, 0, -1}, false},
        {{0.25f, 0.25f, -5}, {0, 0, 3}, true},    // from below, the ray's extent does not matter
        {{0.75f, 0.75f, 1}, {0, 0, -1}, false},   // beyond the hypotenuse
        {{-0.1f, 0.5f, 1}, {0, 0, -1}, false},    // beside the x = 0 edge
        {{0.2f, 0.2f, 1}, {0.1f, 0.1f, -1}, true},  // slanted
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(testing::Message() << row.origin.x << "," << row.origin.y << "," << row.origin.z);
        PluckerLine line = PluckerLine::FromRay(Ray3(row.origin, row.dir));
        EXPECT_EQ(LineCrosses(line, t), row.crosses);
        EXPECT_EQ(LineCrosses(line, reversed), row.crosses) << "either face";
    }
}

TEST(Intersect, PluckerLineAlongTheTrianglePlaneIsNotACrossing)
{
    const Triangle t{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // A line in the plane that meets no edge: every side value is 0.
    PluckerLine line = PluckerLine::FromPoints({0.2f, 0.2f, 0}, {0.3f, 0.2f, 0});
    // A set of zeros has no differing signs, so it must be ruled out explicitly or it would pass
    // for a line on one side of all edges.
    EXPECT_FALSE(LineCrosses(line, t));
}

TEST(Intersect, PluckerFromPointsDependsOnlyOnTheOrderOfEnds)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    for (int i = 0; i < 100; ++i) {
        Vec3 a(coordinate(random), coordinate(random), coordinate(random));
        Vec3 b(coordinate(random), coordinate(random), coordinate(random));
        PluckerLine ab = PluckerLine::FromPoints(a, b);
        PluckerLine ba = PluckerLine::FromPoints(b, a);
        EXPECT_EQ(ba.direction, -ab.direction);
        // Exact equality holds because both calls pick the same end. With a different end for each
        // order, rounding could make the two moments differ slightly, and an edge shared by two
        // triangles would not be the same line for both.
        EXPECT_EQ(ba.moment, -ab.moment) << "the moment is taken about the same end";
        EXPECT_EQ(ab.direction, b - a);
    }
    // Lexicographic: x first, then y, then z.
    PluckerLine line = PluckerLine::FromPoints({1, 5, 0}, {1, 2, 7});
    // x ties at 1 and y decides, 2 before 5, so the reference end is (1, 2, 7). The expected
    // moment is (-35, 7, 3).
    EXPECT_EQ(line.moment, Cross(Vec3(0, -3, 7), Vec3(1, 2, 7)));
}

// Random lines against the barycentric coordinates of the line's crossing
// with the triangle's plane, in double precision.
TEST(Intersect, PluckerCrossingAgainstBarycentricBruteForce)
{
    std::mt19937 random(1450);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    int inside = 0, outside = 0;
    for (int i = 0; i < 3000; ++i) {
        Triangle t{{coordinate(random), coordinate(random), coordinate(random)},
                   {coordinate(random), coordinate(random), coordinate(random)},
                   {coordinate(random), coordinate(random), coordinate(random)}};
        Ray3 ray({coordinate(random), coordinate(random), coordinate(random)},
                 {coordinate(random), coordinate(random), coordinate(random)});
        // Double-precision crossing: c + s·d = a + u·(b - a) + v·(c - a).
        double e1[3], e2[3], d[3], w[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = double(t.b[k]) - t.a[k];
            e2[k] = double(t.c[k]) - t.a[k];
            d[k] = ray.d[k];
            w[k] = double(ray.c[k]) - t.a[k];
        }
        auto cross = [](const double* x, const double* y, double* out) {
            out[0] = x[1] * y[2] - x[2] * y[1];
            out[1] = x[2] * y[0] - x[0] * y[2];
            out[2] = x[0] * y[1] - x[1] * y[0];
        };
        auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
        double pv[3], qv[3];
        cross(d, e2, pv);
        // Solves the crossing by Cramer's rule. The determinant e1·(d × e2) falls to zero when the
        // line runs parallel to the triangle's plane, and u and v divide by it.
        double det = dot(e1, pv);
        // The product of the three lengths makes the limit below independent of size. It also
        // drops slivers, whose two edges are almost parallel.
        double scale = std::sqrt(dot(d, d) * dot(e1, e1) * dot(e2, e2));
        if (std::fabs(det) < 1e-3 * scale)
            continue;  // nearly parallel to the plane
        // The ray parameter s is not computed, because a Plücker line extends both ways and a
        // crossing behind the origin counts.
        double u = dot(w, pv) / det;
        cross(w, e1, qv);
        double v = dot(d, qv) / det;
        double margin = 1e-4;
        // Points within the margin of an edge are neither clearly inside nor clearly outside, and
        // nothing is asserted for them.
        bool clearlyInside = u > margin && v > margin && u + v < 1.0 - margin;
        bool clearlyOutside = u < -margin || v < -margin || u + v > 1.0 + margin;
        bool crosses = LineCrosses(PluckerLine::FromRay(ray), t);
        if (clearlyInside) {
            ++inside;
            EXPECT_TRUE(crosses) << i;
        } else if (clearlyOutside) {
            ++outside;
            EXPECT_FALSE(crosses) << i;
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
}

// The last component is the radius and its sign is ignored; otherwise a negative one would swap
// the corners of the box. Centre (1, 2) with radius 3 or -3 spans -2 to 4 in x and -1 to 5 in y.
TEST(Intersect, SphereAndCircleBounds)
{
    EXPECT_EQ(SphereBounds({1, 2, 3, -1}), Box3({0, 1, 2}, {2, 3, 4}));
    EXPECT_EQ(SphereBounds({1, 2, 3, 0.5f}), Box3({0.5f, 1.5f, 2.5f}, {1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(SphereBounds({0, 0, 0, 0}), Box3({0, 0, 0}, {0, 0, 0}));
    EXPECT_EQ(CircleBounds({1, 2, 3}), Box2({-2, -1}, {4, 5}));
    EXPECT_EQ(CircleBounds({1, 2, -3}), Box2({-2, -1}, {4, 5}));
}

// The first circle sits at the origin and the second at centre. For radii 5 and 5 with centre (0,
// 6), the chord lies 3 up and reaches √(25 - 9) = 4 to either side. The point on the left, seen
// from the origin towards centre, comes first: (-4, 3), then (4, 3).
TEST(Intersect, CircleCircleRows)
{
    const float kHalfRoot3 = 0.8660254f;
    const struct {
        float r1, r2;
        Vec2 centre;
        int32_t count;
        Vec2 first, second;
    } kRows[] = {
        {1, 1, {2, 0}, 1, {1, 0}, {0, 0}},                           // touching from outside
        {1, 1, {1, 0}, 2, {0.5f, kHalfRoot3}, {0.5f, -kHalfRoot3}},
        {1, 1, {3, 0}, 0, {0, 0}, {0, 0}},                           // apart
        {3, 1, {1, 0}, 0, {0, 0}, {0, 0}},                           // one inside the other
        {2, 1, {1, 0}, 1, {2, 0}, {0, 0}},                           // touching from inside
        {5, 5, {0, 6}, 2, {-4, 3}, {4, 3}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(testing::Message() << row.r1 << " " << row.r2 << " at " << row.centre.x << "," << row.centre.y);
        // 99 lies far from any expected point, so it reveals whether an element was written.
        Vec2 points[2] = {{99, 99}, {99, 99}};
        ASSERT_EQ(CircleCircleIntersect(row.r1, row.r2, row.centre, points), row.count);
        if (row.count >= 1) {
            EXPECT_NEAR(points[0].x, row.first.x, 1e-6f);
            EXPECT_NEAR(points[0].y, row.first.y, 1e-6f);
        }
        if (row.count == 2) {
            EXPECT_NEAR(points[1].x, row.second.x, 1e-6f);
            EXPECT_NEAR(points[1].y, row.second.y, 1e-6f);
        } else {
            EXPECT_EQ(points[1], Vec2(99, 99)) << "the second point is written only for two crossings";
        }
    }
}

TEST(Intersect, CircleCircleAgainstDistances)
{
    std::mt19937 random(2);
    std::uniform_real_distribution<float> coordinate(-4.0f, 4.0f);
    std::uniform_real_distribution<float> radius(0.2f, 3.0f);
    int two = 0, none = 0;
    for (int i = 0; i < 2000; ++i) {
        float r1 = radius(random), r2 = radius(random);
        Vec2 centre(coordinate(random), coordinate(random));
        double distance = std::hypot(double(centre.x), double(centre.y));
        // Nearly concentric circles have no well-defined direction between their centres.
        if (distance < 1e-2)
            continue;
        Vec2 points[2];
        int32_t count = CircleCircleIntersect(r1, r2, centre, points);
        // Circles miss each other when too far apart or when one lies inside the other. For radii
        // 1 and 2 a crossing is demanded between distances 1.001 and 2.999; the thin bands around
        // 1 and 3 are left unchecked.
        bool apart = distance > r1 + r2 + 1e-3 || distance < std::fabs(r1 - r2) - 1e-3;
        bool crossing = distance < r1 + r2 - 1e-3 && distance > std::fabs(r1 - r2) + 1e-3;
        if (apart) {
            ++none;
            EXPECT_EQ(count, 0);
        }
        if (crossing) {
            ++two;
            ASSERT_EQ(count, 2);
            for (const Vec2& p : points) {
                // The error grows as the centres move together, hence r1 / distance: radius 3 at
                // distance 0.1 allows 0.062.
                EXPECT_NEAR(std::hypot(double(p.x), double(p.y)), r1, 2e-3 * (1 + r1 / distance));
                EXPECT_NEAR(std::hypot(double(p.x - centre.x), double(p.y - centre.y)), r2,
                            2e-3 * (1 + r1 / distance));
            }
        }
    }
    EXPECT_GT(two, 200);
    EXPECT_GT(none, 200);
}

}  // namespace
