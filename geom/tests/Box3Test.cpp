/*
 * Checks boxes in three and two dimensions, mainly through tables of cases: union and overlap,
 * containment, planes and corners, ray hits, edits, transforms and stream form. The canonical
 * empty box, min 0 and max -1 on each axis, runs through the tests, because operations without a
 * result must give exactly that box. The ray test is checked twice over, by hand-written cases and
 * by a grid of rays compared with a plain double-precision slab test kept here as the reference.
 */
#include "geom/Box3.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/io/MemoryStream.h"
#include "geom/Box2.h"
#include "geom/Mat4.h"
#include "geom/Ray.h"

using namespace Geom;

namespace {

const Box3 kEmpty;  // canonical empty box
const Box3 kUnit({0, 0, 0}, {1, 1, 1});

// Corners are compared without a tolerance, so callers need expected values that come out exact in
// floats.
void ExpectBox(const Box3& actual, const Box3& expected)
{
    EXPECT_EQ(actual.minv, expected.minv) << actual.minv.x << " " << actual.minv.y << " " << actual.minv.z;
    EXPECT_EQ(actual.maxv, expected.maxv) << actual.maxv.x << " " << actual.maxv.y << " " << actual.maxv.z;
}

}  // namespace

TEST(Box3Test, DefaultIsCanonicalEmpty)
{
    EXPECT_TRUE(kEmpty.IsEmpty());
    ExpectBox(kEmpty, Box3({0, 0, 0}, {-1, -1, -1}));
    EXPECT_FALSE(Box3({1, 2, 3}, {1, 2, 3}).IsEmpty());  // a point box
    // Since x alone is looked at, code that produces an empty box has to invert x; a box inverted
    // just in y or z would pass as a real one.
    EXPECT_FALSE(Box3({0, 5, 5}, {1, 0, 0}).IsEmpty());  // only x decides
}

TEST(Box3Test, UnionAndIntersectionTable)
{
    struct Case {
        Box3 a, b;
        Box3 sum, overlap;
    };
    const Box3 box12({1, 1, 1}, {2, 2, 2});
    // An empty side adds nothing to the union and makes the overlap empty. Boxes apart in z alone
    // matter most: their raw overlap still has a valid x range, so IsEmpty would not notice it,
    // and Intersect has to put the canonical empty box there itself.
    const Case cases[] = {
        {kEmpty, box12, box12, kEmpty},
        {box12, kEmpty, box12, kEmpty},
        {kEmpty, kEmpty, kEmpty, kEmpty},
        // Touching boxes: the union spans both, the overlap is the flat shared face.
        {kUnit, Box3({1, 0, 0}, {2, 1, 1}), Box3({0, 0, 0}, {2, 1, 1}), Box3({1, 0, 0}, {1, 1, 1})},
        {kUnit, Box3({0.5f, -1, 0.25f}, {3, 0.5f, 0.75f}), Box3({0, -1, 0}, {3, 1, 1}),
         Box3({0.5f, 0, 0.25f}, {1, 0.5f, 0.75f})},
        {kUnit, Box3({2, 0, 0}, {3, 1, 1}), Box3({0, 0, 0}, {3, 1, 1}), kEmpty},
        {kUnit, Box3({0, 0, 2}, {1, 1, 3}), Box3({0, 0, 0}, {1, 1, 3}), kEmpty},  // apart in z only
        {kUnit, Box3({0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}), kUnit, Box3({0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f})},
    };
    for (const Case& c : cases) {
        // Both operations change the box in place, so each starts from a fresh copy of a.
        Box3 sum = c.a;
        sum.AddBox(c.b);
        ExpectBox(sum, c.sum);
        Box3 overlap = c.a;
        overlap.Intersect(c.b);
        ExpectBox(overlap, c.overlap);
    }
}

TEST(Box3Test, Box2IntersectOfTouchingBoxesIsEmpty)
{
    struct Case {
        Box2 a, b, overlap;
    };
    const Box2 empty;
    const Box2 unit({0, 0}, {1, 1});
    // A shared edge gives the empty box here, whereas Box3 keeps the flat shared face. Code moved
    // from one type to the other must mind this difference.
    const Case cases[] = {
        {unit, Box2({1, 0}, {2, 1}), empty},
        {unit, Box2({0, 1}, {1, 2}), empty},
        {unit, Box2({0.5f, -1}, {2, 0.5f}), Box2({0.5f, 0}, {1, 0.5f})},
        {unit, empty, empty},
        {empty, unit, empty},
    };
    for (const Case& c : cases) {
        Box2 overlap = c.a;
        overlap.Intersect(c.b);
        EXPECT_EQ(overlap.minv, c.overlap.minv);
        EXPECT_EQ(overlap.maxv, c.overlap.maxv);
    }
    // The default box is empty, so the first AddBox yields unit itself and the second stretches it
    // to x from -1 to 1 and y from 0 to 4.
    Box2 sum;
    sum.AddBox(unit);
    sum.AddBox(Box2({-1, 3}, {0, 4}));
    EXPECT_EQ(sum.minv, Vec2(-1, 0));
    EXPECT_EQ(sum.maxv, Vec2(1, 4));
}

TEST(Box3Test, AddPoint)
{
    Box3 box;
    // The first point replaces the empty box. Taking a plain minimum and maximum with the
    // canonical corners would leave min x at 0 instead of 1.
    box.AddPoint({1, 2, 3});
    ExpectBox(box, Box3({1, 2, 3}, {1, 2, 3}));
    box.AddPoint({-1, 5, 3});
    box.AddPoint({0, 0, 4});
    ExpectBox(box, Box3({-1, 0, 3}, {1, 5, 4}));
}

TEST(Box3Test, CornersRunFromMaxToMin)
{
    const Box3 box({0, 0, 0}, {1, 2, 3});
    Vec3 corners[8];
    ASSERT_EQ(box.GetCorners(corners), 8);
    // The index works as bits: bit 0 picks min x, bit 1 min y, bit 2 min z, and a clear bit picks
    // the max. Corner 5, binary 101, is therefore (min x, max y, min z) = (0, 2, 0).
    const Vec3 expected[8] = {{1, 2, 3}, {0, 2, 3}, {1, 0, 3}, {0, 0, 3}, {1, 2, 0}, {0, 2, 0}, {1, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << i;

    Vec3 untouched[8] = {};
    // The nines show whether an empty box writes to the first slot.
    untouched[0] = {9, 9, 9};
    EXPECT_EQ(kEmpty.GetCorners(untouched), 0);
    EXPECT_EQ(untouched[0], Vec3(9, 9, 9));
}

TEST(Box3Test, ClassifyPlane)
{
    // The tolerance is about 0.00087, so the box at height 0.0005 still counts as lying on the
    // plane.
    const float eps = 1.0f / 1152.0f;
    const Plane3 z0({0, 0, 1}, 0);
    struct Case {
        Box3 box;
        Plane3 plane;
        int expected;
    };
    // The result is 1 in front, -1 behind and 0 for touching or crossing. The slanted planes take
    // the corner nearest the plane: with normal (-1, -1, 0) and offset 3 the corner (1, 1) gives
    // -1 - 1 + 3 = 1, in front; with offset 2 it gives 0, a touch.
    const Case cases[] = {
        {Box3({0, 0, 0}, {1, 1, 0}), z0, 0},             // flat on the plane
        {Box3({0, 0, 0.0005f}, {1, 1, 0.0005f}), z0, 0}, // within the tolerance
        {Box3({0, 0, 1}, {1, 1, 2}), z0, 1},
        {Box3({0, 0, -2}, {1, 1, -1}), z0, -1},
        {Box3({0, 0, -1}, {1, 1, 1}), z0, 0},            // across
        {Box3({0, 0, 1}, {1, 1, 2}), Plane3({0, 0, -1}, 0), -1},
        {Box3({2, 2, 2}, {3, 3, 3}), Plane3({-1, -1, 0}, 1), -1},
        {Box3({0, 0, 0}, {1, 1, 1}), Plane3({-1, -1, 0}, 3), 1},
        {Box3({0, 0, 0}, {1, 1, 1}), Plane3({-1, -1, 0}, 2), 0},  // touches at an edge
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.box.ClassifyPlane(c.plane, eps), c.expected);
}

TEST(Box3Test, ExtremeCornersTreatNegativeZeroAsNegative)
{
    const Box3 box({0, 0, 0}, {1, 2, 3});
    Vec3 lo, hi;
    // lo is the corner least far along the direction and hi the farthest. For z the sign bit of -0
    // decides, so lo gets the max 3; a test for less than zero would treat -0 as positive and swap
    // the two.
    box.GetExtremeCorners({1, -1, -0.0f}, lo, hi);
    EXPECT_EQ(lo, Vec3(0, 2, 3));
    EXPECT_EQ(hi, Vec3(1, 0, 0));
}

TEST(Box3Test, PlanesFaceOutward)
{
    const Box3 box({0, 0, 0}, {1, 2, 3});
    Plane3 planes[6];
    ASSERT_EQ(box.GetPlanes(planes), 6);
    // Planes run z, x, y with the max face before the min face. A point on a plane satisfies n * p
    // + d = 0, so the top face at z = 3 has d = -3.
    const Plane3 expected[6] = {{{0, 0, 1}, -3}, {{0, 0, -1}, 0}, {{1, 0, 0}, -1},
                                {{-1, 0, 0}, 0}, {{0, 1, 0}, -2}, {{0, -1, 0}, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(planes[i], expected[i]) << i;
        // The longest half extent is 1.5, so ten units from the centre along the normal is well
        // outside the face.
        EXPECT_GT(planes[i].Distance(box.Center() + planes[i].n * 10.0f), 0.0f) << i;
    }
    // Float equality takes -0 and 0 as equal, so the comparison above cannot show this and the
    // sign bit is read directly.
    EXPECT_TRUE(std::signbit(planes[1].n.x));  // exact negation of +z: zero components are -0
    EXPECT_EQ(kEmpty.GetPlanes(planes), 0);

    Plane3 facing[3];
    // A component of the direction brings in the face it runs against: z is -1 and meets the top,
    // x is 1 and meets the min face, and y is 0 and adds none.
    ASSERT_EQ(box.GetFacingPlanes({1, 0, -1}, facing), 2);
    EXPECT_EQ(facing[0], Plane3({0, 0, 1}, -3));  // z first, against the direction
    EXPECT_EQ(facing[1], Plane3({-1, 0, 0}, 0));
    EXPECT_EQ(box.GetFacingPlanes({0, 0, 0}, facing), 0);
}

TEST(Box3Test, IntersectsRay)
{
    struct Case {
        Ray3 ray;
        float tMax;
        bool hit;
    };
    // The limit counts in multiples of the ray direction and is itself excluded: from x = -2 with
    // direction 1 the face x = 0 is reached at 2, which a limit of 2 does not allow. A start
    // inside the box hits even with a tiny limit.
    const Case cases[] = {
        {Ray3({0.5f, 0.5f, 0.5f}, {1, 0, 0}), 0.001f, true},     // from inside
        {Ray3({0.5f, 0.5f, 0.5f}, {0, 0, -3}), 0.001f, true},
        {Ray3({-2, 0.5f, 0.5f}, {-1, 0, 0}), 100.0f, false},     // pointing away
        {Ray3({-2, 0.5f, 0.5f}, {1, 0, 0}), 100.0f, true},
        {Ray3({-2, 0.5f, 0.5f}, {1, 0, 0}), 2.0f, false},        // stops short
        {Ray3({-2, 2, 0.5f}, {1, 0, 0}), 100.0f, false},         // passes beside
        {Ray3({-1, -1, -1}, {1, 1, 1}), 100.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnit.IntersectsRay(c.ray, c.tMax), c.hit) << c.ray.c.x << " " << c.ray.d.x;
}

namespace {

// The closed box in double precision: an axis the ray does not move along
// holds the ray wholly (the origin within the bounds, faces included) or
// not at all.
bool ClosedBoxMeetsRay(const Box3& box, const Ray3& ray, double tMax)
{
    // Starting at 0 cuts off the part of the line behind the origin of the ray.
    double entry = 0.0;
    double exit = INFINITY;
    for (int32_t i = 0; i < 3; ++i) {
        const double lo = box.minv[i], hi = box.maxv[i], c = ray.c[i], d = ray.d[i];
        // With an origin on a face, the division below would be 0 / 0. Comparing with 0.0 catches
        // -0 as well, and the inclusive bounds make the box closed.
        if (d == 0.0) {
            if (c < lo || c > hi)
                return false;
            continue;
        }
        // For a negative d the max face comes first, so the smaller time is the entry and the
        // larger the exit.
        const double t1 = (lo - c) / d, t2 = (hi - c) / d;
        entry = std::fmax(entry, std::fmin(t1, t2));
        exit = std::fmin(exit, std::fmax(t1, t2));
    }
    // Both comparisons are strict. A ray that starts on the max face and moves outward has entry 0
    // and exit 0 and so misses, and a limit equal to the entry time is too short.
    return exit > entry && tMax > entry;
}

}  // namespace

// Rays moving along one axis with the other two still (+0 or -0): the still
// coordinates run below, on the min face, through the middle, on the max
// face and above, so that the rays pass through the box, along each of its
// six faces and twelve edges, or beside it; the moving coordinate starts
// before the box, on a face (from an edge or a corner), inside and beyond.
TEST(Box3Test, IntersectsRayAlongFacesEdgesAndCornersAsAClosedBox)
{
    // Three different extents expose mixed-up axes. As powers of two, together with halves as
    // places, they keep the products below exact, so a coordinate meant for a face lies precisely
    // on it.
    const Box3 box({0, 0, 0}, {1, 2, 4});
    const float stillPlaces[] = {-0.5f, 0.0f, 0.5f, 1.0f, 1.5f};  // as fractions of the extent
    const float startPlaces[] = {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f};
    const float speeds[] = {1.0f, -1.0f};
    const float stillZeros[] = {0.0f, -0.0f};
    // The large limit reaches the box from both outer starts, while 0.5 stops halfway there,
    // because those rays need a time of 1 to arrive.
    const float limits[] = {1e30f, 0.5f};
    int32_t hits = 0, misses = 0, facesAndEdgesHit = 0;
    for (int32_t moving = 0; moving < 3; ++moving) {
        // The two axes other than the moving one: moving 0 gives 1 and 2, moving 1 gives 0 and 2,
        // moving 2 gives 0 and 1.
        const int32_t still1 = moving == 0 ? 1 : 0, still2 = moving == 2 ? 1 : 2;
        for (float a : stillPlaces)
            for (float b : stillPlaces)
                for (float start : startPlaces)
                    for (float speed : speeds)
                        for (float zero : stillZeros)
                            for (float limit : limits) {
                                Vec3 c(0, 0, 0), d(0, 0, 0);
                                // The min corner is the origin, so a fraction times the max is the
                                // place itself.
                                c[moving] = box.maxv[moving] * start;
                                c[still1] = box.maxv[still1] * a;
                                c[still2] = box.maxv[still2] * b;
                                // Speed scales with the extent, so the box is crossed in a time of
                                // 1 on whichever axis the ray moves.
                                d[moving] = speed * box.maxv[moving];
                                // Inverting +0 and -0 gives opposite infinities, which turns the
                                // order of the two slab times around; both signs must lead to the
                                // same answer.
                                d[still1] = zero;
                                d[still2] = zero;
                                const Ray3 ray(c, d);
                                const bool want = ClosedBoxMeetsRay(box, ray, limit);
                                ASSERT_EQ(box.IntersectsRay(ray, limit), want)
                                    << "c " << c.x << " " << c.y << " " << c.z << ", d " << d.x << " " << d.y << " "
                                    << d.z << ", limit " << limit;
                                ++(want ? hits : misses);
                                const bool onBoundary = a == 0.0f || a == 1.0f || b == 0.0f || b == 1.0f;
                                facesAndEdgesHit += want && onBoundary;
                            }
    }
    // These totals keep the grid honest, as two tests that always said no would agree too. 9 of
    // the 25 still places are in the closed box and 10 of the 20 choices of start, speed and limit
    // hit, so 3 * 9 * 10 * 2 = 540 of the 3000 rays do. Of these, 480 touch a face or an edge.
    EXPECT_GT(hits, 200);
    EXPECT_GT(misses, 200);
    EXPECT_GT(facesAndEdgesHit, 100);
}

// The two faces of each axis answer alike for a ray along them (the slab
// time there is 0 * infinity), and a flat box meets a ray in its plane.
TEST(Box3Test, IntersectsRayAlongMinAndMaxFacesAlike)
{
    struct Case {
        const char* what;
        Box3 box;
        Ray3 ray;
    };
    const Box3 unit({0, 0, 0}, {1, 1, 1});
    // Zero times infinity is NaN, and comparisons with it are false, so a careless slab test can
    // accept one face and reject its opposite. The flat box has this on both y bounds at once.
    const Case cases[] = {
        {"min x face, moving y", unit, Ray3({0, -1, 0.5f}, {0, 1, 0})},
        {"max x face, moving y", unit, Ray3({1, -1, 0.5f}, {0, 1, 0})},
        {"min y face, moving x", unit, Ray3({-1, 0, 0.5f}, {1, 0, 0})},
        {"max y face, moving x", unit, Ray3({-1, 1, 0.5f}, {1, 0, 0})},
        {"min z face, moving x backwards", unit, Ray3({2, 0.5f, 0}, {-1, -0.0f, -0.0f})},
        {"max z face, moving x backwards", unit, Ray3({2, 0.5f, 1}, {-1, -0.0f, -0.0f})},
        {"min x min y edge, moving z", unit, Ray3({0, 0, -1}, {0, 0, 1})},
        {"max x max y edge, moving z", unit, Ray3({1, 1, -1}, {0, 0, 1})},
        {"from the min corner along x", unit, Ray3({0, 0, 0}, {1, 0, 0})},
        {"from the max corner along -x", unit, Ray3({1, 1, 1}, {-1, 0, 0})},
        {"in the plane of a flat box", Box3({0, 0, 0}, {1, 0, 1}), Ray3({-1, 0, 0.5f}, {1, 0, 0})},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.box.IntersectsRay(c.ray, 1e30f)) << c.what;
}

TEST(Box3Test, IntersectRayHit)
{
    Vec3 hit, normal;
    // A value that no hit can return, so the 0 below proves that t was written.
    float t = -1;
    // From inside, the hit is the origin of the ray itself, and the zero normal tells that no face
    // was crossed.
    ASSERT_TRUE(kUnit.IntersectRayHit(Ray3({0.5f, 0.5f, 0.5f}, {1, 0, 0}), hit, normal, t, 1.0f));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(hit, Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(normal, Vec3(0, 0, 0));

    // Time is in multiples of the direction: the face is 1 away and the direction has length 4,
    // hence 0.25. The normal faces back toward the ray.
    ASSERT_TRUE(kUnit.IntersectRayHit(Ray3({-1, 0.5f, 0.25f}, {4, 0, 0}), hit, normal, t, 1.0f));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_EQ(hit, Vec3(0, 0.5f, 0.25f));
    EXPECT_EQ(normal, Vec3(-1, 0, 0));

    ASSERT_TRUE(kUnit.IntersectRayHit(Ray3({0.5f, 0.5f, 3}, {0, 0, -1}), hit, normal, t, 5.0f));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_EQ(normal, Vec3(0, 0, 1));

    EXPECT_FALSE(kUnit.IntersectRayHit(Ray3({-1, 0.5f, 0.5f}, {1, 0, 0}), hit, normal, t, 0.5f));  // short
    EXPECT_FALSE(kUnit.IntersectRayHit(Ray3({-1, 3, 0.5f}, {1, 0, 0}), hit, normal, t, 5.0f));     // beside
    // This ray passes through the origin, the min corner of the canonical empty box, and must
    // still miss.
    EXPECT_FALSE(kEmpty.IntersectRayHit(Ray3({-1, 0, 0}, {1, 0, 0}), hit, normal, t, 5.0f));
}

TEST(Box3Test, SphereAndPointContainment)
{
    // The centre is 1 from the face and the radius is 1, so plain touching counts.
    EXPECT_TRUE(kUnit.IntersectsSphere({2, 0.5f, 0.5f, 1.0f}));    // touches the face
    // Growing the box by the radius on each axis would wrongly accept this sphere; the distance to
    // the nearest corner is what counts.
    EXPECT_FALSE(kUnit.IntersectsSphere({2, 2, 0.5f, 1.0f}));      // corner region, √2 away
    EXPECT_TRUE(kUnit.IntersectsSphere({0.5f, 0.5f, 0.5f, 0.0f})); // centre inside
    EXPECT_TRUE(kUnit.ContainsPoint({1, 1, 1}, 0.0f));
    EXPECT_FALSE(kUnit.ContainsPoint({1.01f, 1, 1}, 0.0f));
    EXPECT_TRUE(kUnit.ContainsPoint({1.01f, 1, 1}, 0.02f));
    // Widened by 10, the bounds 0 and -1 would become -10 and 9 and take the point in, so
    // emptiness has to be handled before the tolerance.
    EXPECT_FALSE(kEmpty.ContainsPoint({0, 0, 0}, 10.0f));
    EXPECT_TRUE(kUnit.ContainsBox(Box3({0, 0, 0}, {1, 0.5f, 1})));
    EXPECT_FALSE(kUnit.ContainsBox(Box3({0, 0, 0}, {1, 1.5f, 1})));
    // An empty box is not treated as part of another box, nor as a container for one.
    EXPECT_FALSE(kUnit.ContainsBox(kEmpty));
    EXPECT_FALSE(kEmpty.ContainsBox(kUnit));
}

TEST(Box3Test, EditsLeaveAnEmptyBoxAlone)
{
    Box3 box;
    EXPECT_FALSE(box.Translate({1, 1, 1}));
    EXPECT_FALSE(box.TranslateUniform(1));
    EXPECT_FALSE(box.Inflate(1));
    EXPECT_FALSE(box.InflateVec3({1, 1, 1}));
    // Expand answers true for an empty box, unlike the four edits above, though it leaves the box
    // alone just the same.
    EXPECT_TRUE(box.Expand(1));
    ExpectBox(box, kEmpty);
    EXPECT_EQ(box.Volume(), 0.0f);

    // In y the steps give 2 to 3, then 1.5 to 3.5, then 0.5 to 4.5, and the negative Expand pulls
    // it in to 0.75 to 4.25.
    box = kUnit;
    EXPECT_TRUE(box.Translate({1, 2, 3}));
    EXPECT_TRUE(box.Inflate(0.5f));
    EXPECT_TRUE(box.InflateVec3({0, 1, 0}));
    EXPECT_TRUE(box.Expand(-0.25f));
    ExpectBox(box, Box3({0.75f, 0.75f, 2.75f}, {2.25f, 4.25f, 4.25f}));
    EXPECT_FLOAT_EQ(box.Volume(), 1.5f * 3.5f * 1.5f);
}

TEST(Box3Test, Box2EditsContainmentAndStreamForm)
{
    const Box2 unit({0, 0}, {1, 1});
    Box2 box;
    EXPECT_FALSE(box.Translate({1, 1}));
    EXPECT_FALSE(box.TranslateUniform(1));
    EXPECT_FALSE(box.Inflate(1));
    EXPECT_FALSE(box.InflateVec2({1, 1}));
    EXPECT_EQ(box, Box2());

    box = unit;
    EXPECT_TRUE(box.Translate({1, 2}));
    EXPECT_EQ(box, Box2({1, 2}, {2, 3}));
    EXPECT_TRUE(box.TranslateUniform(-0.5f));
    EXPECT_EQ(box, Box2({0.5f, 1.5f}, {1.5f, 2.5f}));
    EXPECT_TRUE(box.Inflate(0.25f));
    EXPECT_EQ(box, Box2({0.25f, 1.25f}, {1.75f, 2.75f}));
    EXPECT_TRUE(box.InflateVec2({-0.25f, 1}));  // a negative margin shrinks
    EXPECT_EQ(box, Box2({0.5f, 0.25f}, {1.5f, 3.75f}));
    box.Clear();
    EXPECT_EQ(box, Box2({0, 0}, {-1, -1}));

    struct Case {
        Box2 outer, inner;
        bool contains;
    };
    // Two empty boxes do not contain each other either, although their bounds are equal and the
    // bounds test is inclusive.
    const Case cases[] = {
        {unit, unit, true},                              // bounds inclusive
        {unit, Box2({0.25f, 0}, {1, 0.5f}), true},
        {unit, Box2({0, 0}, {1, 1.5f}), false},          // out in y only
        {unit, Box2({-0.5f, 0}, {1, 1}), false},         // out in x only
        {unit, Box2(), false},
        {Box2(), unit, false},
        {Box2(), Box2(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.outer.ContainsBox(c.inner), c.contains) << c.inner.minv.x << " " << c.inner.maxv.y;

    MemoryStream stream;
    ASSERT_TRUE(Box2({1, 2}, {3, 4}).Write(stream));
    ASSERT_EQ(stream.GetSize(), 16);
    // Four floats, the min corner before the max; the first and the last are enough to show the
    // order.
    const float* written = reinterpret_cast<const float*>(stream.GetData());
    EXPECT_EQ(written[0], 1.0f);
    EXPECT_EQ(written[3], 4.0f);
    stream.Rewind();
    Box2 back;
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back, Box2({1, 2}, {3, 4}));
}

TEST(Box3Test, Transform)
{
    const Box3 box({1, 2, 3}, {3, 6, 5});
    Box3 same = box;
    same.Transform(Mat4::Identity);
    ExpectBox(same, box);

    // The turn of 90 degrees is about z and takes (x, y) to (-y, x); the translation comes after
    // it.
    Mat4 m = Mat4::FromMat3Translation(Mat3::FromAngles(90, 0, 0), {10, 0, 0});
    Box3 turned = box;
    turned.Transform(m);
    // Centre (2, 4, 4) turns to (-4, 2, 4) and moves by 10 in x; the x and y extents swap.
    const Box3 expected({6 - 2, 2 - 1, 3}, {6 + 2, 2 + 1, 5});
    // The sine and cosine of the turn need not be exact in floats, hence a tolerance instead of
    // ExpectBox.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(turned.minv[i], expected.minv[i], 1e-5f) << i;
        EXPECT_NEAR(turned.maxv[i], expected.maxv[i], 1e-5f) << i;
    }
}

TEST(Box3Test, StreamForm)
{
    const Box3 box({1, 2, 3}, {4, 5, 6});
    MemoryStream stream;
    ASSERT_TRUE(box.Write(stream));
    ASSERT_EQ(stream.GetSize(), 24);
    stream.Rewind();
    Box3 back;
    ASSERT_TRUE(back.Read(stream));
    ExpectBox(back, box);

    // 20 of the 24 bytes hold five floats, so the read fails at the last one. The box is changed
    // all the same, with the max z still -1 from the empty box, so a caller must not rely on its
    // old value after a failed read.
    MemoryStream shortStream = MemoryStream::FromBuffer(stream.GetData(), 20);
    Box3 partial;
    EXPECT_FALSE(partial.Read(shortStream));
    EXPECT_EQ(partial.minv, box.minv);
    EXPECT_EQ(partial.maxv, Vec3(4, 5, -1));  // the first five components were read
}
