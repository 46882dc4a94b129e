/*
 * Sweeps spheres, circles and upright capsules against points, segments, planes and triangles, and
 * checks the time of first contact and the normal. Times are fractions of the motion vector, and a
 * contact normal points from the obstacle towards the moving shape. Cases worked out by hand fix
 * the exact times and the rules for flags and starting overlaps. Randomised cases compare the
 * float code with a separate double-precision distance model, sampled along the motion up to the
 * reported time. Those tests seed their own generator with a constant, so a failing round comes
 * back on the next run.
 */
#include "geom/Sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/random/Random.h"

using namespace Geom;

namespace {

constexpr float kEps = 1e-5f;

void ExpectVec(const Vec3& v, const Vec3& expected, float tolerance = kEps)
{
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

// Corners together with the plane built from them. The sweeps take both as separate arguments, so
// a changed corner needs a new plane: build through MakeTriangle rather than editing a corner.
struct SweptTriangle {
    Vec3 a, b, c;
    Plane3 plane;
};

SweptTriangle MakeTriangle(const Vec3& a, const Vec3& b, const Vec3& c) { return {a, b, c, Plane3::FromPoints(a, b, c)}; }

// A large horizontal triangle at height z, around the origin.
SweptTriangle Floor(float z) { return MakeTriangle(Vec3(-10, -10, z), Vec3(10, -10, z), Vec3(0, 10, z)); }

// Closest point of a triangle, in double precision, by the triangle's Voronoi
// regions: independent of the sweep code.
struct D3 {
    // Doubles keep the model's own rounding far below the 1e-3 margins the tests allow, so a
    // mismatch points at the float code.
    double x, y, z;
    D3 operator-(const D3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
};
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Widening a float to double is exact, so the model measures the very coordinates the sweep was
// given.
D3 ToD(const Vec3& v) { return {v.x, v.y, v.z}; }

D3 ClosestOnTriangle(const D3& p, const D3& a, const D3& b, const D3& c)
{
    D3 ab = b - a, ac = c - a, ap = p - a;
    // d1 to d6 project p, as seen from a, b and c in turn, onto the edges ab and ac. Their signs
    // tell which corner, edge or face region holds p.
    double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    D3 bp = p - b;
    double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // Edge ab owns p when p projects between a and b and lies on the outer side of ab. With a (0,
    // 0, 0), b (4, 0, 0), c (0, 4, 0) and p (2, -3, 0): d1 = 8, d3 = -8, d2 = d4 = -12, so vc =
    // -192 and the answer is a + ab * 8/16 = (2, 0, 0).
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    D3 cp = p - c;
    double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Over the face, vb and vc are the shares of b and c in the total and a takes the rest. The
    // total is the squared length of the triangle's normal, which is why the randomised tests
    // leave out very thin triangles.
    double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

double DistanceToTriangle(const D3& p, const SweptTriangle& t)
{
    D3 q = p - ClosestOnTriangle(p, ToD(t.a), ToD(t.b), ToD(t.c));
    return std::sqrt(Dot(q, q));
}

D3 Cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Distance between the segments p0-p1 and q0-q1: the closest pair by
// clamped parameters (Ericson, Real-Time Collision Detection 5.1.9).
double SegmentDistance(const D3& p0, const D3& p1, const D3& q0, const D3& q1)
{
    D3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    double a = Dot(d1, d1), e = Dot(d2, d2), f = Dot(d2, r), c = Dot(d1, r), b = Dot(d1, d2);
    double s = 0, t = 0;
    // Squared lengths this small count as points. With two points s and t stay 0 and the gap is p0
    // - q0; the branches below divide by a or e only when that one is above the threshold.
    if (a <= 1e-30 && e <= 1e-30) {
    } else if (a <= 1e-30) {
        t = Clamp01(f / e);
    } else if (e <= 1e-30) {
        s = Clamp01(-c / a);
    } else {
        // Zero for parallel segments, where no single pair is closest. s = 0 is then as good a
        // start as any other, and the clamping of t below corrects it if needed.
        double denom = a * e - b * b;
        s = denom > 0 ? Clamp01((b * f - c * e) / denom) : 0;
        t = (b * s + f) / e;
        // Clamping t moves the point on the second segment, so s has to be solved again for that
        // end. For (0, 0, 0)-(4, 0, 0) against (1, 1, 0)-(1, 3, 0), t comes out as -0.5 and
        // becomes 0, s = 4/16 = 0.25, and the distance is 1.
        if (t < 0) {
            t = 0;
            s = Clamp01(-c / a);
        } else if (t > 1) {
            t = 1;
            s = Clamp01((b - c) / a);
        }
    }
    D3 gap = (p0 + d1 * s) - (q0 + d2 * t);
    return std::sqrt(Dot(gap, gap));
}

// Distance between a segment and a triangle: 0 when the segment pierces it,
// else the least of its ends against the triangle and it against the edges.
double SegmentToTriangle(const D3& p0, const D3& p1, const SweptTriangle& t)
{
    const D3 a = ToD(t.a), b = ToD(t.b), c = ToD(t.c);
    // Not normalised: s0 and s1 serve for their signs and their ratio alone, and the length of n
    // cancels out of both.
    const D3 n = Cross(b - a, c - a);
    const double s0 = Dot(p0 - a, n), s1 = Dot(p1 - a, n);
    if ((s0 <= 0 && s1 >= 0) || (s0 >= 0 && s1 <= 0)) {
        // Equal values here mean both are 0, a segment lying in the plane. There is no single
        // crossing then, and the distances of ends and edges below give the answer.
        if (s0 != s1) {
            // Where the segment meets the plane: s0 = 3 and s1 = -1 put it at 3/4 of the way.
            const D3 x = p0 + (p1 - p0) * (s0 / (s0 - s1));
            const D3 q = x - ClosestOnTriangle(x, a, b, c);
            // The crossing carries rounding, so it counts as inside the triangle when within 1e-9
            // of it (1e-18 squared).
            if (Dot(q, q) < 1e-18)
                return 0;
        }
    }
    double best = std::min(DistanceToTriangle(p0, t), DistanceToTriangle(p1, t));
    best = std::min(best, SegmentDistance(p0, p1, a, b));
    best = std::min(best, SegmentDistance(p0, p1, b, c));
    return std::min(best, SegmentDistance(p0, p1, c, a));
}

// The shift leaves 24 bits of a 32-bit draw, which a float holds exactly; dividing by 2^24 gives a
// fraction from 0 to just below 1.
float UniformFloat(Random& random, float lo, float hi) { return lo + (hi - lo) * float(random.Next() >> 8) / 16777216.0f; }

Vec3 RandomVec(Random& random, float extent)
{
    // Braces evaluate their entries from left to right, so x, y and z take successive draws.
    // Arguments in parentheses would leave that order to the compiler.
    return {UniformFloat(random, -extent, extent), UniformFloat(random, -extent, extent), UniformFloat(random, -extent, extent)};
}

}  // namespace

TEST(SweepTest, SpherePointHitAndRange)
{
    // A value no contact could give, so a write to the normal, or a missing one, shows up.
    Vec3 normal(9, 9, 9);
    Ray3 motion(Vec3(-3, 0, 0), Vec3(4, 0, 0));
    // The centre stops at x = -1, one radius short of the point: 2 of 4 units, time 0.5. The last
    // argument is the latest time accepted, so 0.4 below turns the same contact into NoHit.
    EXPECT_FLOAT_EQ(SweepSpherePoint(Vec3(0, 0, 0), motion, 1.0f, normal, 1.0f), 0.5f);
    ExpectVec(normal, Vec3(-1, 0, 0));
    normal = Vec3(9, 9, 9);
    EXPECT_EQ(SweepSpherePoint(Vec3(0, 0, 0), motion, 1.0f, normal, 0.4f), NoHit);
    ExpectVec(normal, Vec3(9, 9, 9));  // untouched without a hit

    // Already overlapping: time 0 and a zero normal; the circle form says no hit.
    EXPECT_EQ(SweepSpherePoint(Vec3(0.5f, 0, 0), Ray3(Vec3(0, 0, 0), Vec3(1, 0, 0)), 1.0f, normal, 1.0f), 0.0f);
    ExpectVec(normal, Vec3(0, 0, 0));
    Vec2 normal2;
    EXPECT_EQ(SweepCirclePoint(Vec2(0.5f, 0), Ray2(Vec2(0, 0), Vec2(1, 0)), 1.0f, normal2, 1.0f), NoHit);
    EXPECT_FLOAT_EQ(SweepCirclePoint(Vec2(0, 0), Ray2(Vec2(-3, 0), Vec2(4, 0)), 1.0f, normal2, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(normal2.x, -1.0f);
    // Receding circles never hit.
    EXPECT_EQ(SweepCirclePoint(Vec2(0, 0), Ray2(Vec2(-3, 0), Vec2(-4, 0)), 1.0f, normal2, 1.0f), NoHit);
}

TEST(SweepTest, SphereSegmentAndPlane)
{
    Vec3 normal;
    // Down onto a segment along x at the origin.
    EXPECT_FLOAT_EQ(SweepSphereSegment(Vec3(-1, 0, 0), Vec3(1, 0, 0), Ray3(Vec3(0.5f, 0, 3), Vec3(0, 0, -4)), 1.0f,
                                       normal, 1.0f),
                    0.5f);
    // The centre comes down from z = 3 to z = 1, half of its 4 units, and the normal points back
    // up at it.
    ExpectVec(normal, Vec3(0, 0, 1));
    // Passing beyond the segment's end: no hit from the segment itself.
    EXPECT_EQ(SweepSphereSegment(Vec3(-1, 0, 0), Vec3(1, 0, 0), Ray3(Vec3(2.5f, 0, 3), Vec3(0, 0, -4)), 1.0f, normal,
                                 1.0f),
              NoHit);
    // Starting within the segment's cylinder: no hit.
    EXPECT_EQ(SweepSphereSegment(Vec3(-1, 0, 0), Vec3(1, 0, 0), Ray3(Vec3(5, 0, 0.5f), Vec3(-4, 0, 0)), 1.0f, normal,
                                 1.0f),
              NoHit);

    Plane3 ground(Vec3(0, 0, 1), 0);
    EXPECT_FLOAT_EQ(SweepSpherePlane(ground, Ray3(Vec3(0, 0, -3), Vec3(0, 0, 4)), 1.0f, normal, 1.0f), 0.5f);
    ExpectVec(normal, Vec3(0, 0, -1));  // turned towards the start below
    EXPECT_EQ(SweepSpherePlane(ground, Ray3(Vec3(0, 0, 3), Vec3(5, 0, 0)), 1.0f, normal, 1.0f), NoHit);  // parallel
    // The centre starts 0.5 from the plane, less than the radius, so there is no first contact to
    // report even though it moves closer.
    EXPECT_EQ(SweepSpherePlane(ground, Ray3(Vec3(0, 0, 0.5f), Vec3(0, 0, -1)), 1.0f, normal, 1.0f), NoHit);

    Vec2 normal2;
    Plane2 wall(Vec2(1, 0), -2);  // x = 2
    EXPECT_FLOAT_EQ(SweepCircleLine(wall, Ray2(Vec2(0, 0), Vec2(2, 0)), 1.0f, normal2, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(normal2.x, -1.0f);
    EXPECT_EQ(SweepCircleLine(wall, Ray2(Vec2(0, 0), Vec2(-2, 0)), 1.0f, normal2, 1.0f), NoHit);
    // Starts outside 0 to 1, so a result left unwritten is noticed. The circle touches the segment
    // at y = 0, which is 1 of the 4 units from y = -1 to y = 3, hence 0.25.
    float foot = -1;
    EXPECT_FLOAT_EQ(SweepCircleSegment(Vec2(2, -1), Vec2(2, 3), Ray2(Vec2(0, 0), Vec2(2, 0)), 1.0f, normal2, 1.0f, foot),
                    0.5f);
    EXPECT_FLOAT_EQ(foot, 0.25f);
}

TEST(SweepTest, TriangleFeaturesFollowTheFlags)
{
    SweptTriangle t = MakeTriangle(Vec3(0, 0, 0), Vec3(4, 0, 0), Vec3(0, 4, 0));
    Vec3 normal;
    // Sliding parallel to the plane, touching only edge ab (y = 0) from -y.
    Ray3 slide(Vec3(2, -3, 0.5f), Vec3(0, 4, 0));
    // Without flags no edge or corner is tried, and a motion parallel to the plane cannot land on
    // the face.
    EXPECT_EQ(SweepSphereTriangle(t.plane, t.a, t.b, t.c, slide, 1.0f, normal, 1.0f, 0), NoHit);
    float hit = SweepSphereTriangle(t.plane, t.a, t.b, t.c, slide, 1.0f, normal, 1.0f, kFeatureEdgeAB);
    // At height 0.5 a unit sphere reaches the edge from sqrt(1 - 0.25) = 0.866 away. The centre
    // thus travels 3 - 0.866 = 2.134 of its 4 units, time 0.533, and the normal is the centre
    // minus the touched point.
    float expected = (3.0f - std::sqrt(0.75f)) / 4.0f;
    EXPECT_NEAR(hit, expected, 1e-6f);
    ExpectVec(normal, Vec3(0, -std::sqrt(0.75f), 0.5f), 1e-5f);
    // The same line of motion from beyond corner b hits only with b's flag.
    Ray3 towardsCorner(Vec3(7, 0, 0), Vec3(-4, 0, 0));
    EXPECT_FLOAT_EQ(SweepSphereTriangle(t.plane, t.a, t.b, t.c, towardsCorner, 1.0f, normal, 1.0f, kFeatureCornerB),
                    0.5f);
    ExpectVec(normal, Vec3(1, 0, 0));
    // Corner a lies at x = 0 and would be met at centre x = 1, time 1.5, past the limit of 1. A
    // hit here could only come from a feature whose flag is off.
    EXPECT_EQ(SweepSphereTriangle(t.plane, t.a, t.b, t.c, towardsCorner, 1.0f, normal, 1.0f, kFeatureCornerA), NoHit);
    // Face contact from above.
    EXPECT_FLOAT_EQ(SweepSphereTriangle(t.plane, t.a, t.b, t.c, Ray3(Vec3(1, 1, 3), Vec3(0, 0, -4)), 1.0f, normal,
                                        1.0f, kFeatureAll),
                    0.5f);
    ExpectVec(normal, Vec3(0, 0, 1));
}

TEST(SweepTest, StartTouchingTheFaceIsNoHit)
{
    SweptTriangle t = Floor(0);
    Vec3 normal;
    // The sphere already reaches into the face: the face gives nothing and
    // the far corners and edges are not in the way.
    EXPECT_EQ(SweepSphereTriangle(t.plane, t.a, t.b, t.c, Ray3(Vec3(0, 0, 0.5f), Vec3(0, 0, -1)), 1.0f, normal, 1.0f,
                                  kFeatureAll),
              NoHit);
    // The face itself is tested whatever the flags say: 0 switches off edges and corners only.
    EXPECT_TRUE(SphereTouchesTriangle(t.plane, t.a, t.b, t.c, Vec3(0, 0, 0.5f), 1.0f, 0));
    EXPECT_FALSE(SphereTouchesTriangle(t.plane, t.a, t.b, t.c, Vec3(0, 0, 1.5f), 1.0f, kFeatureAll));
    // Near enough to the plane but far outside the triangle, which ends at x = 10: distance to the
    // plane alone must not count as touching.
    EXPECT_FALSE(SphereTouchesTriangle(t.plane, t.a, t.b, t.c, Vec3(30, 0, 0.5f), 1.0f, kFeatureAll));
}

TEST(SweepTest, SphereTriangleAgreesWithDenseSampling)
{
    Random random;
    random.Seed(144);
    // Enough steps along the motion that a skipped contact shows as a sample closer to the
    // triangle than the radius.
    constexpr int32_t kSamples = 2000;
    int32_t hits = 0;
    for (int32_t round = 0; round < 150; ++round) {
        SweptTriangle t = MakeTriangle(RandomVec(random, 3), RandomVec(random, 3), RandomVec(random, 3));
        // The squared cross product is four times the squared area, so this drops areas below
        // about 0.35.
        if (Dot(Cross(t.b - t.a, t.c - t.a), Cross(t.b - t.a, t.c - t.a)) < 0.5f)
            continue;  // too thin to matter
        float radius = UniformFloat(random, 0.3f, 1.5f);
        Vec3 start;
        // Draws again until the sphere starts clear of the triangle by more than 0.01. A starting
        // overlap may rightly give NoHit, as the face test above shows, and the samples below
        // would then take it for a missed contact.
        do
            start = RandomVec(random, 6);
        while (DistanceToTriangle(ToD(start), t) < radius + 0.01);
        Vec3 aim = (t.a + t.b + t.c) * (1.0f / 3.0f) + RandomVec(random, 3);
        // Two rounds in three aim near the centroid and overshoot by half, so that many of them
        // hit. The third goes in a random direction and mostly exercises misses.
        Vec3 d = round % 3 ? (aim - start) * 1.5f : RandomVec(random, 8);
        Ray3 motion(start, d);
        Vec3 normal(0, 0, 0);
        float hit = SweepSphereTriangle(t.plane, t.a, t.b, t.c, motion, radius, normal, 1.0f, kFeatureAll);

        // Penetration at a sample before the reported time (or anywhere,
        // without a hit) means a missed contact.
        float limit = hit == NoHit ? 1.0f : hit - 1e-3f;
        // Samples stop 1e-3 before the reported time, and the distance check allows another 1e-3,
        // so float rounding at the contact does not count as penetration.
        for (int32_t k = 0; k <= kSamples; ++k) {
            double s = double(k) / kSamples;
            if (s > limit)
                break;
            D3 centre = ToD(start) + ToD(d) * s;
            ASSERT_GT(DistanceToTriangle(centre, t), radius - 1e-3) << "round " << round << " missed contact at " << s;
        }
        if (hit == NoHit)
            continue;
        ++hits;
        ASSERT_GE(hit, 0.0f);
        ASSERT_LE(hit, 1.0f);
        D3 centre = ToD(start) + ToD(d) * double(hit);
        D3 closest = ClosestOnTriangle(centre, ToD(t.a), ToD(t.b), ToD(t.c));
        // The samples catch a time that is too late; this catches one that is too early, where the
        // sphere would still be short of the triangle.
        EXPECT_NEAR(DistanceToTriangle(centre, t), radius, 2e-3) << "round " << round;
        // Unit vector from the closest point to the centre, the model's contact normal. An offset
        // of 2e-3 at the smallest radius, 0.3, already turns it by about 0.007, so the normal gets
        // the wider tolerance of 1e-2.
        D3 away = (centre - closest) * (1.0 / std::sqrt(Dot(centre - closest, centre - closest)));
        EXPECT_NEAR(away.x, normal.x, 1e-2) << "round " << round;
        EXPECT_NEAR(away.y, normal.y, 1e-2) << "round " << round;
        EXPECT_NEAR(away.z, normal.z, 1e-2) << "round " << round;
    }
    // Keeps the checks after a hit from passing merely because no round got that far.
    EXPECT_GT(hits, 30);  // the aimed motions mostly hit
}

TEST(SweepTest, CapsuleLandsOnFloor)
{
    SweptTriangle t = Floor(0);
    Vec3 normal;
    // The capsule's centre moves while its axis stays along z. The arguments 1 and 2 are the
    // radius and the half height of the axis, so it reaches 2 + 1 = 3 below the centre.
    Ray3 drop(Vec3(0.5f, 0.25f, 5), Vec3(0, 0, -4));
    float hit = Capsule::SweepTriangle(t.plane, t.a, t.b, t.c, drop, 1.0f, 2.0f, normal, 1.0f, kFeatureAll);
    EXPECT_FLOAT_EQ(hit, 0.5f);  // the lower cap's bottom, 5 - 2 - 1 above the floor, covers 2 of 4
    ExpectVec(normal, Vec3(0, 0, 1));
    Vec3 contact;
    EXPECT_FLOAT_EQ(Capsule::SweepPlane(t.plane, drop, 1.0f, 2.0f, normal, contact, 1.0f), 0.5f);
    // At time 0.5 the centre is at z = 3 and the contact is the lowest point of the lower cap,
    // straight below it on the plane.
    ExpectVec(contact, Vec3(0.5f, 0.25f, 0));
    // Already across the plane: no hit.
    EXPECT_EQ(Capsule::SweepPlane(t.plane, Ray3(Vec3(0, 0, 1), Vec3(0, 0, -1)), 1.0f, 2.0f, normal, contact, 1.0f),
              NoHit);
}

// The capsule against a double-precision model: its axis segment's distance
// to the triangle, sampled along the motion.
TEST(SweepTest, CapsuleTriangleAgreesWithDenseSampling)
{
    Random random;
    random.Seed(1441);
    constexpr int32_t kSamples = 1000;
    int32_t hits = 0;
    for (int32_t round = 0; round < 150; ++round) {
        SweptTriangle t = MakeTriangle(RandomVec(random, 3), RandomVec(random, 3), RandomVec(random, 3));
        // The capsule's axis is vertical, so shapes exactly parallel or perpendicular to it are
        // special cases that random corners practically never give. These rounds supply them.
        if (round % 5 == 0)  // a vertical wall, a floor, a short vertical edge
            t = MakeTriangle(Vec3(0, -2, -3), Vec3(0, 2, -3), Vec3(0, 0, 3));
        if (round % 5 == 1)
            t = MakeTriangle(Vec3(-3, -3, 0), Vec3(3, -3, 0), Vec3(0, 3, 0));
        if (round % 5 == 2)
            t = MakeTriangle(Vec3(0.5f, 0, -0.3f), Vec3(0.5f, 0, 0.3f), Vec3(2, 1.5f, 0));
        if (Dot(Cross(t.b - t.a, t.c - t.a), Cross(t.b - t.a, t.c - t.a)) < 0.5f)
            continue;  // too thin to matter
        const float radius = UniformFloat(random, 0.3f, 1.2f);
        const float h = UniformFloat(random, 0.2f, 2.0f);
        // A capsule is the set of points within radius of its axis, so it first touches when the
        // distance from axis to triangle falls to the radius. That turns the capsule check into
        // the sphere check with a segment in place of the centre.
        auto axisDistance = [&](const D3& centre) {
            return SegmentToTriangle(centre - D3{0, 0, h}, centre + D3{0, 0, h}, t);
        };
        Vec3 start;
        // As for the sphere, a start in overlap would make the samples report a contact the sweep
        // need not give.
        do
            start = RandomVec(random, 6);
        while (axisDistance(ToD(start)) < radius + 0.01);
        Vec3 aim = (t.a + t.b + t.c) * (1.0f / 3.0f) + RandomVec(random, 3);
        Vec3 d = round % 3 ? (aim - start) * 1.5f : RandomVec(random, 8);
        Ray3 motion(start, d);
        Vec3 normal(0, 0, 0);
        float hit = Capsule::SweepTriangle(t.plane, t.a, t.b, t.c, motion, radius, h, normal, 1.0f, kFeatureAll);

        float limit = hit == NoHit ? 1.0f : hit - 1e-3f;
        for (int32_t k = 0; k <= kSamples; ++k) {
            double s = double(k) / kSamples;
            if (s > limit)
                break;
            ASSERT_GT(axisDistance(ToD(start) + ToD(d) * s), radius - 1e-3)
                << "round " << round << " missed contact at " << s << " (hit " << hit << ")";
        }
        if (hit == NoHit)
            continue;
        ++hits;
        ASSERT_GE(hit, 0.0f);
        ASSERT_LE(hit, 1.0f);
        EXPECT_NEAR(axisDistance(ToD(start) + ToD(d) * double(hit)), radius, 2e-3) << "round " << round;
        // The model yields a distance but no closest points, so the direction is not compared
        // here, just the unit length.
        EXPECT_NEAR(normal.Length(), 1.0f, 1e-3f) << "round " << round;
    }
    EXPECT_GT(hits, 30);
}

// Overlap tests against the double-precision distance of the axis segment
// (a point for the sphere) to the triangle; contacts within a small margin
// of the surface are not judged.
TEST(SweepTest, TouchTestsAgreeWithDistances)
{
    Random random;
    random.Seed(1442);
    int32_t touching = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        SweptTriangle t = MakeTriangle(RandomVec(random, 3), RandomVec(random, 3), RandomVec(random, 3));
        // An edge parallel to the capsule's axis, which random corners would practically never
        // produce.
        if (round % 4 == 0)  // a vertical edge from a to b
            t = MakeTriangle(Vec3(0.5f, 0, -0.4f), Vec3(0.5f, 0, 0.4f), Vec3(2, 1.5f, 0));
        if (Dot(Cross(t.b - t.a, t.c - t.a), Cross(t.b - t.a, t.c - t.a)) < 0.5f)
            continue;
        const float radius = UniformFloat(random, 0.3f, 1.2f);
        // Even rounds have no height: the axis shrinks to a point and the capsule is judged as a
        // sphere.
        const float h = round % 2 ? UniformFloat(random, 0.2f, 2.0f) : 0.0f;
        const Vec3 centre = RandomVec(random, 3);
        const double distance =
            SegmentToTriangle(ToD(centre) - D3{0, 0, h}, ToD(centre) + D3{0, 0, h}, t);
        // This close to the surface the float test may fall on either side of the model without
        // being wrong.
        if (std::fabs(distance - radius) < 1e-3)
            continue;
        const bool expected = distance < radius;
        // Adds 1 for each overlap; the count at the end makes sure the rounds are not nearly all
        // misses.
        touching += expected;
        EXPECT_EQ(Capsule::TestTriangle(t.plane, t.a, t.b, t.c, centre, radius, h, kFeatureAll), expected)
            << "round " << round << " distance " << distance << " radius " << radius << " h " << h;
    }
    EXPECT_GT(touching, 300);
}

TEST(SweepTest, CapsuleWithoutHeightIsTheSphere)
{
    Random random;
    random.Seed(1440);
    // Starts in overlap and thin triangles are kept here: both functions get the same input, and
    // agreement is what counts, not the answer itself.
    for (int32_t round = 0; round < 50; ++round) {
        SweptTriangle t = MakeTriangle(RandomVec(random, 3), RandomVec(random, 3), RandomVec(random, 3));
        Ray3 motion(RandomVec(random, 6), RandomVec(random, 8));
        float radius = UniformFloat(random, 0.3f, 1.5f);
        Vec3 sphereNormal(0, 0, 0), capsuleNormal(0, 0, 0);
        float sphere = SweepSphereTriangle(t.plane, t.a, t.b, t.c, motion, radius, sphereNormal, 1.0f, kFeatureAll);
        float capsule =
            Capsule::SweepTriangle(t.plane, t.a, t.b, t.c, motion, radius, 0.0f, capsuleNormal, 1.0f, kFeatureAll);
        // Compared exactly, without tolerance. Both normals start at zero, so they also match when
        // neither sweep writes one.
        EXPECT_EQ(sphere, capsule);
        EXPECT_TRUE(sphereNormal == capsuleNormal);
        Vec3 centre = RandomVec(random, 4);
        EXPECT_EQ(SphereTouchesTriangle(t.plane, t.a, t.b, t.c, centre, radius, kFeatureAll),
                  Capsule::TestTriangle(t.plane, t.a, t.b, t.c, centre, radius, 0.0f, kFeatureAll));
    }
}

TEST(SweepTest, CapsuleSideAndCaps)
{
    Vec3 normal;
    // Side against a vertical post's point at mid height.
    EXPECT_FLOAT_EQ(Capsule::SweepPoint(Vec3(0, 0, 1), Ray3(Vec3(-3, 0, 0), Vec3(4, 0, 0)), 1.0f, 2.0f, normal, 1.0f),
                    0.5f);
    // The point's height, 1, lies within the axis's range of -2 to 2, so the side meets it: the
    // centre stops at x = -1, 2 of 4 units.
    ExpectVec(normal, Vec3(-1, 0, 0));
    // Upper cap rising into a point above.
    EXPECT_FLOAT_EQ(Capsule::SweepPoint(Vec3(0, 0, 7), Ray3(Vec3(0, 0, 0), Vec3(0, 0, 8)), 1.0f, 2.0f, normal, 1.0f),
                    0.5f);
    // The top of the upper cap starts at 2 + 1 = 3 and rises 4 of its 8 units to the point at 7.
    ExpectVec(normal, Vec3(0, 0, -1));
    // A horizontal segment met by the side, and one above met by the top cap.
    EXPECT_FLOAT_EQ(Capsule::SweepSegment(Vec3(2, -5, 1), Vec3(2, 5, 1), Ray3(Vec3(-1, 0, 0), Vec3(4, 0, 0)), 1.0f, 2.0f,
                                          normal, 1.0f),
                    0.5f);
    ExpectVec(normal, Vec3(-1, 0, 0));
    EXPECT_FLOAT_EQ(Capsule::SweepSegment(Vec3(-5, 0, 7), Vec3(5, 0, 7), Ray3(Vec3(0, 0, 0), Vec3(0, 0, 8)), 1.0f, 2.0f,
                                          normal, 1.0f),
                    0.5f);
    ExpectVec(normal, Vec3(0, 0, -1));

    // Vertical segments: the side meets a post wherever its height range
    // reaches the axis's; a post wholly above the axis is left to its corners.
    struct Post {
        float zLow, zHigh;
        float hit;
    };
    // The centre stays at z = 0, so the axis spans -2 to 2. A post from 1.5 to 2 overlaps that
    // range and is hit at centre x = 1, time 0.5; one from 2.5 to 3 does not. The second entry
    // swaps the ends, whose order must not matter.
    const Post posts[] = {{-0.3f, 0.3f, 0.5f}, {0.3f, -0.3f, 0.5f}, {1.5f, 2.0f, 0.5f}, {-2.0f, -1.9f, 0.5f},
                          {2.5f, 3.0f, NoHit}, {-3.0f, -2.1f, NoHit}};
    for (const Post& post : posts) {
        // Cleared so that a normal left over from the previous post cannot pass for this one's.
        normal = Vec3(0, 0, 0);
        EXPECT_EQ(Capsule::SweepSegment(Vec3(2, 0, post.zLow), Vec3(2, 0, post.zHigh), Ray3(Vec3(-1, 0, 0), Vec3(4, 0, 0)),
                                        1.0f, 2.0f, normal, 1.0f),
                  post.hit)
            << post.zLow << " " << post.zHigh;
        if (post.hit != NoHit)
            ExpectVec(normal, Vec3(-1, 0, 0));
    }

    Vec3 second;
    // Takes the capsule's centre relative to the point. At time 0.5 that offset is (-1, 0, 1), and
    // second returns its opposite, the point as seen from the centre.
    float t = Capsule::SweepRelativePoint(Vec3(-3, 0, 1), Vec3(4, 0, 0), 1.0f, 2.0f, normal, second);
    EXPECT_FLOAT_EQ(t, 0.5f);
    ExpectVec(second, Vec3(1, 0, -1));
}

TEST(SweepTest, CapsuleRecord)
{
    Capsule capsule{Vec3(1, 2, 3), 1.0f, 2.0f};
    // The half height adds to the radius along z alone: 3 - 2 - 1 = 0 up to 3 + 2 + 1 = 6, against
    // one radius either way in x and y.
    Box3 bounds = capsule.Bounds();
    ExpectVec(bounds.minv, Vec3(0, 1, 0));
    ExpectVec(bounds.maxv, Vec3(2, 3, 6));
    EXPECT_FALSE(capsule.ContainsPoint(Vec3(1, 2, 6)));  // exactly on the surface
    // Inside the upper cap: the axis ends at z = 5, and the offset (0.5, 0, 0.5) from there is
    // about 0.71 long, below the radius.
    EXPECT_TRUE(capsule.ContainsPoint(Vec3(1.5f, 2, 5.5f)));
    EXPECT_FALSE(capsule.ContainsPoint(Vec3(2, 2, 3)));
    // Two capsules overlap when their axes are closer than the sum of the radii, 2. Side by side
    // they are 1.5 apart; in the next case the axes end at z = 5 and z = 9, a gap of 4.
    EXPECT_TRUE(capsule.IntersectsCapsule(Capsule{Vec3(2.5f, 2, 3), 1.0f, 0.5f}));
    EXPECT_FALSE(capsule.IntersectsCapsule(Capsule{Vec3(1, 2, 9.5f), 1.0f, 0.5f}));
    // The offset from the centre to the point furthest against the direction: -2 - 1 = -3 along z.
    // The direction need not have unit length, and a horizontal one, which favours neither cap,
    // takes the upper, z = 2. A zero direction gives a zero offset.
    ExpectVec(capsule.SupportOffset(Vec3(0, 0, 1)), Vec3(0, 0, -3));
    ExpectVec(capsule.SupportOffset(Vec3(2, 0, 0)), Vec3(-1, 0, 2));
    ExpectVec(capsule.SupportOffset(Vec3(0, 0, 0)), Vec3(0, 0, 0));

    SweptTriangle t = Floor(0);
    // The capsule reaches 3 below its centre: from 2.5 it crosses the floor, from 3.5 it stays 0.5
    // above.
    EXPECT_TRUE(Capsule::TestTriangle(t.plane, t.a, t.b, t.c, Vec3(0, 0, 2.5f), 1.0f, 2.0f, kFeatureAll));
    EXPECT_FALSE(Capsule::TestTriangle(t.plane, t.a, t.b, t.c, Vec3(0, 0, 3.5f), 1.0f, 2.0f, kFeatureAll));
    EXPECT_FALSE(Capsule::TestTriangle(t.plane, t.a, t.b, t.c, Vec3(40, 0, 0), 1.0f, 2.0f, kFeatureAll));
    // Axis lying in the plane of a vertical wall triangle.
    SweptTriangle wall = MakeTriangle(Vec3(0, 0, -5), Vec3(0, 5, 5), Vec3(0, -5, 5));
    // Both ends of the axis are at distance 0 from the plane, so there is no change of side to
    // detect; with the flags at 0 the face test has to find this overlap by itself.
    EXPECT_TRUE(Capsule::TestTriangle(wall.plane, wall.a, wall.b, wall.c, Vec3(0, 0, 0), 0.5f, 1.0f, 0));
    EXPECT_FLOAT_EQ(Capsule::SegmentParameter(Vec3(-3, 0, 0), Vec3(4, 0, 0), 1.0f, 2.0f), 0.5f);
    // Passing 5 to the side leaves the line of motion further from the axis than the radius, so it
    // never meets the capsule.
    EXPECT_EQ(Capsule::SegmentParameter(Vec3(-3, 5, 0), Vec3(4, 0, 0), 1.0f, 2.0f), NoHit);
}
