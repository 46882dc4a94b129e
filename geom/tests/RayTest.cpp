#include "geom/Ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace Geom;

TEST(RayTest, NoHitIsTheAgreedFloat)
{
    uint32_t bits;
    std::memcpy(&bits, &NoHit, 4);
    EXPECT_EQ(bits, 0x7cf0bdc2u);
}

TEST(RayTest, DistanceToPointModes)
{
    const Ray3 ray({0, 0, 0}, {2, 0, 0});
    struct Case {
        Vec3 p;
        RayMode mode;
        float distance;
    };
    const Case cases[] = {
        {{1, 3, 0}, RayMode::Segment, 3},
        {{5, 0, 4}, RayMode::Segment, NoHit},  // beyond c + d
        {{5, 0, 4}, RayMode::Ray, 4},
        {{5, 0, 4}, RayMode::Line, 4},
        {{-1, 0, 4}, RayMode::Ray, NoHit},     // behind the origin
        {{-1, 0, 4}, RayMode::Segment, NoHit},
        {{-1, 3, 4}, RayMode::Line, 5},
        {{2, 1, 0}, RayMode::Segment, 1},      // foot exactly at c + d
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ray.DistanceToPoint(c.p, c.mode), c.distance) << c.p.x << " " << int(c.mode);
        const float squared = c.distance == NoHit ? NoHit : c.distance * c.distance;
        EXPECT_FLOAT_EQ(ray.DistanceSqToPoint(c.p, c.mode), squared);
    }
    EXPECT_FLOAT_EQ(Ray2({0, 0}, {0, 2}).DistanceToPoint({3, 1}, RayMode::Segment), 3);
    EXPECT_EQ(Ray2({0, 0}, {0, 2}).DistanceToPoint({3, 3}, RayMode::Segment), NoHit);
    EXPECT_FLOAT_EQ(Ray2({0, 0}, {0, 2}).DistanceToPoint({3, -3}, RayMode::Line), 3);
}

TEST(RayTest, IntersectTriangle)
{
    const Vec3 a(0, 0, 0), b(1, 0, 0), e(0, 1, 0);
    float u = -7, v = -7;

    // Through the corner b: u exactly 1, v exactly 0.
    float t = Ray3({1, 0, 1}, {0, 0, -1}).IntersectTriangle(a, b, e, u, v, 0.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(u, 1.0f);
    EXPECT_EQ(v, 0.0f);

    // Through the corner a from below; both faces count and t is not limited.
    t = Ray3({0, 0, -2}, {0, 0, 1}).IntersectTriangle(a, b, e, u, v, 0.0f);
    EXPECT_EQ(t, 2.0f);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(Ray3({0.25f, 0.25f, 3}, {0, 0, 1}).IntersectTriangle(a, b, e, u, v, 0.0f), -3.0f);

    // Parallel: no hit and u, v untouched.
    u = v = -7;
    EXPECT_EQ(Ray3({0, 0, 1}, {1, 0, 0}).IntersectTriangle(a, b, e, u, v, 0.1f), NoHit);
    EXPECT_EQ(u, -7.0f);
    EXPECT_EQ(v, -7.0f);

    // A near miss by less than the tolerance still hits; by more it does not.
    EXPECT_NE(Ray3({-0.001f, 0.5f, 1}, {0, 0, -1}).IntersectTriangle(a, b, e, u, v, 0.01f), NoHit);
    EXPECT_EQ(Ray3({-0.001f, 0.5f, 1}, {0, 0, -1}).IntersectTriangle(a, b, e, u, v, 0.0f), NoHit);
    EXPECT_NEAR(u, -0.001f, 1e-6f);  // written even on a miss
    EXPECT_EQ(Ray3({0.6f, 0.6f, 1}, {0, 0, -1}).IntersectTriangle(a, b, e, u, v, 0.1f), NoHit);
}

// The edge form answers IntersectTriangle's t bit for bit: rays aimed at a
// point around the triangle (weights from -0.2 to 1.2, so inside, on the
// tolerance band and outside), from both sides, at several tolerances, and
// rays parallel to the face.
TEST(RayTest, IntersectTriangleEdgesMatchesIntersectTriangle)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f), weight(-0.2f, 1.2f), along(-2.0f, 2.0f);
    const float tolerances[] = {0.0f, 0.0001f, 1.0f / 1152.0f};
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    int32_t hits = 0, misses = 0;
    for (int32_t i = 0; i < 20000; ++i) {
        const Vec3 a(coordinate(random), coordinate(random), coordinate(random));
        const Vec3 b(coordinate(random), coordinate(random), coordinate(random));
        const Vec3 e(coordinate(random), coordinate(random), coordinate(random));
        const float wb = weight(random), we = weight(random);
        const Vec3 target = a + (b - a) * wb + (e - a) * we;
        const Vec3 from(coordinate(random), coordinate(random), coordinate(random));
        // Every eighth ray runs along an edge, parallel to the face.
        const Vec3 d = i % 8 == 7 ? (b - a) * along(random) : target - from;
        const float eps = tolerances[i % 3];
        const Ray3 ray(from, d);
        float u, v;
        const float want = ray.IntersectTriangle(a, b, e, u, v, eps);
        const float got = ray.IntersectTriangleEdges(a, b - a, e - a, eps);
        ASSERT_EQ(bits(got), bits(want)) << "ray " << i;
        ++(want == NoHit ? misses : hits);
    }
    EXPECT_GT(hits, 3000);
    EXPECT_GT(misses, 3000);
}

TEST(RayTest, IntersectSphere)
{
    const Vec4 sphere(0, 0, 0, 2);
    EXPECT_EQ(Ray3({0, 0, 0}, {1, 0, 0}).IntersectSphere(sphere), -2.0f);  // from the centre
    EXPECT_EQ(Ray3({-5, 0, 0}, {1, 0, 0}).IntersectSphere(sphere), 3.0f);
    EXPECT_EQ(Ray3({-5, 0, 0}, {2, 0, 0}).IntersectSphere(sphere), 1.5f);
    EXPECT_EQ(Ray3({5, 0, 0}, {1, 0, 0}).IntersectSphere(sphere), -7.0f);  // sphere behind
    EXPECT_EQ(Ray3({-5, 3, 0}, {1, 0, 0}).IntersectSphere(sphere), NoHit);
    EXPECT_EQ(Ray3({-5, 0, 0}, {0, 0, 0}).IntersectSphere(sphere), NoHit);
}
