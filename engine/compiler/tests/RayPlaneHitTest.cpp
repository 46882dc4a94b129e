/*
 * Checks RayPlaneHit on hand-worked rays and then on random ones, comparing results exactly rather
 * than within a tolerance. A plane holds the points where Dot(n, p) + d is 0, so the expected
 * parameter is (-Dot(n, c) - d) / Dot(n, d of the ray), negative when the plane lies behind the
 * origin.
 */
#include "engine/compiler/RayPlaneHit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

using Geom::Plane3;
using Geom::Ray3;
using Geom::Vec3;

TEST(RayPlaneHit, Cases)
{
    // Worked for "onto x = 3 from the back": the dot products are -1 at the origin and -4 along
    // the ray, so t = (1 - 3) / -4 = 0.5.
    struct Case {
        const char* name;
        Ray3 ray;
        Plane3 plane;
        float t;
    } cases[] = {
        {"down onto z = 0", {{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, -2.0f}}, {{0.0f, 0.0f, 1.0f}, 0.0f}, 5.0f},
        {"behind the origin", {{0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 2.0f}}, {{0.0f, 0.0f, 1.0f}, 0.0f}, -5.0f},
        {"onto x = 3 from the back", {{1.0f, 7.0f, -4.0f}, {4.0f, 1.0f, 0.0f}}, {{-1.0f, 0.0f, 0.0f}, 3.0f}, 0.5f},
        {"origin on the plane", {{2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}, {{1.0f, 0.0f, 0.0f}, -2.0f}, 0.0f},
        {"parallel", {{0.0f, 0.0f, 10.0f}, {1.0f, 2.0f, 0.0f}}, {{0.0f, 0.0f, 1.0f}, 0.0f}, Geom::NoHit},
        {"parallel, in the plane", {{4.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 0.0f}}, {{0.0f, 0.0f, 1.0f}, 0.0f}, Geom::NoHit},
        {"zero direction", {{4.0f, 1.0f, 3.0f}, {0.0f, 0.0f, 0.0f}}, {{0.0f, 0.0f, 1.0f}, 0.0f}, Geom::NoHit},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RayPlaneHit(c.ray, c.plane), c.t) << c.name;
}

TEST(RayPlaneHit, RoundsOnceAfterTheDivision)
{
    // The dot products stay single precision; the rest is one double
    // expression. Float arithmetic throughout rounds twice and differs on
    // some of these rays.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    int32_t differsFromFloat = 0;
    for (int32_t i = 0; i < 2000; ++i) {
        const Ray3 ray({coordinate(random), coordinate(random), coordinate(random)},
                       {coordinate(random), coordinate(random), coordinate(random)});
        Plane3 plane({coordinate(random), coordinate(random), coordinate(random)}, coordinate(random) * 1000.0f);
        plane.Normalize();
        const float along = Geom::Dot(plane.n, ray.d), atOrigin = Geom::Dot(plane.n, ray.c);
        // Widening both operands before the subtraction leaves the outer cast as the one rounding
        // to float.
        const float once = float((-double(atOrigin) - double(plane.d)) / double(along));
        const float twice = (-atOrigin - plane.d) / along;
        ASSERT_EQ(RayPlaneHit(ray, plane), once) << i;
        differsFromFloat += once != twice;
    }
    // Without a ray on which the two forms differ, the loop could not tell them apart.
    EXPECT_GT(differsFromFloat, 0);
}

}  // namespace
