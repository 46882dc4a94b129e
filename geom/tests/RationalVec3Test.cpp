/*
 * Checks exact rational vectors and planes by comparing their base-10 text, so an expected value
 * is one exact fraction and needs no tolerance. Float inputs such as 0.5 and -1.5 are exact in
 * binary and convert without rounding. The plane test relies on the same kind of scaling that the
 * first test pins down: coinciding planes compare equal because their normals share one scale.
 */
#include "geom/RationalVec3.h"

#include <gtest/gtest.h>

#include <string>

#include "geom/tests/RationalTestSupport.h"

using namespace Geom;

TEST(RationalVec3Test, NormalizeMaxComponent)
{
    struct Row {
        RationalVec3 v;
        const char* m;
        const char* x;
        const char* y;
        const char* z;
    };
    // m is the largest magnitude and divides the vector with signs kept: for (2, -4, 1) it is 4,
    // giving 1/2, -1 and 1/4. The zero vector returns 0 and its components become NaN.
    const Row rows[] = {
        {{Q(2, 1), Q(-4, 1), Q(1, 1)}, "4", "1/2", "-1", "1/4"},
        {{Q(-3, 2), Q(1, 2), Q(3, 2)}, "3/2", "-1", "1/3", "1"},  // ties go to x
        {{Q(0, 1), Q(0, 1), Q(-5, 7)}, "5/7", "0", "0", "-1"},
        {{Q(0, 1), Q(0, 1), Q(0, 1)}, "0", "NaN", "NaN", "NaN"},
    };
    for (const Row& row : rows) {
        RationalVec3 v = row.v;
        EXPECT_EQ(Text(v.NormalizeMaxComponent()), row.m);
        EXPECT_EQ(Text(v.x), row.x);
        EXPECT_EQ(Text(v.y), row.y);
        EXPECT_EQ(Text(v.z), row.z);
    }
}

TEST(RationalVec3Test, PlaneFromPointsIsCanonical)
{
    RationalVec3 a = RationalVec3::FromVec3(Vec3(0, 0, 0.5f));
    RationalVec3 b = RationalVec3::FromVec3(Vec3(1, 0, 0.5f));
    RationalVec3 c = RationalVec3::FromVec3(Vec3(0, 1, 0.5f));
    RationalPlane plane = RationalPlane::FromPoints(a, b, c);
    // (c - a) × (b - a) points down; scaled to a unit largest component.
    EXPECT_EQ(Text(plane.n.z), "-1");
    EXPECT_TRUE(plane.n.x.IsZero() && plane.n.y.IsZero());
    // Points on the plane satisfy n · p + d = 0: at z = 1/2 that is -1/2 + 1/2.
    EXPECT_EQ(Text(plane.d), "1/2");
    EXPECT_EQ(Text(plane.Distance(RationalVec3::FromVec3(Vec3(5, 5, 0)))), "1/2");
    EXPECT_TRUE(plane.Distance(RationalVec3::FromVec3(Vec3(5, -2, 0.5f))).IsZero());

    // A larger triangle in the same plane gives the same plane exactly.
    RationalPlane same = RationalPlane::FromPoints(RationalVec3::FromVec3(Vec3(-3, 7, 0.5f)),
                                                   RationalVec3::FromVec3(Vec3(9, 7, 0.5f)),
                                                   RationalVec3::FromVec3(Vec3(-3, 20, 0.5f)));
    EXPECT_TRUE(same == plane);
    EXPECT_EQ(same.n.Hash(), plane.n.Hash());
    RationalPlane flipped = plane.Negated();
    EXPECT_EQ(Text(flipped.n.z), "1");
    EXPECT_EQ(Text(flipped.d), "-1/2");

    // Three points on one line have a zero cross product, so scaling it gives NaN, as for the zero
    // vector above.
    RationalPlane line = RationalPlane::FromPoints(a, b, RationalVec3::FromVec3(Vec3(2, 0, 0.5f)));
    EXPECT_TRUE(line.IsDegenerate());
    EXPECT_TRUE(line.n.x.IsNaN());
}

TEST(RationalVec3Test, Constructors)
{
    RationalVec3 v = RationalVec3::FromVec2AndZ(0.25f, -1.5f, Q(1, 3));
    EXPECT_EQ(Text(v.x), "1/4");
    EXPECT_EQ(Text(v.y), "-3/2");
    EXPECT_EQ(Text(v.z), "1/3");
    RationalVec3 w = RationalVec3::FromXY(Q(2, 5), Q(-1, 1));
    EXPECT_TRUE(w.z.IsZero());
    EXPECT_EQ(Text(v.Dot(w)), "8/5");  // 1/10 + 3/2
}
