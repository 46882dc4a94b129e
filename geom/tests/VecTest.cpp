/*
 * Pins down the numeric behaviour of the float vector types: hashing and comparison of signed
 * zeros and NaN, normalising, axis removal, angles, stream transfer, matrix products and narrowing
 * from double. The tests share no state, and the random matrices come from a fixed seed.
 * Comparisons are exact except for the angles, so a change in rounding or evaluation order can
 * fail a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/io/MemoryStream.h"
#include "geom/DVec2.h"
#include "geom/DVec3.h"
#include "geom/DVec4.h"
#include "geom/Mat2.h"
#include "geom/Mat3.h"
#include "geom/Mat4.h"

using namespace Geom;

TEST(VecTest, HashFoldsNegativeZero)
{
    // -0.0f and 0.0f compare equal but differ in their sign bit. Hashing the raw bits would give
    // equal vectors different hashes and break hashed look-up.
    EXPECT_EQ(Vec3(0, -0.0f, 1).Hash(), Vec3(0, 0, 1).Hash());
    EXPECT_EQ(Vec2(-0.0f, -0.0f).Hash(), Vec2(0, 0).Hash());
    EXPECT_EQ(Vec4(-0.0f, 2, -0.0f, 3).Hash(), Vec4(0, 2, 0, 3).Hash());
    EXPECT_NE(Vec3(0, 1, 1).Hash(), Vec3(0, 0, 1).Hash());
    EXPECT_NE(Vec3(1, 0, 0).Hash(), Vec3(0, 1, 0).Hash());
}

TEST(VecTest, InequalityIsFloatComparison)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A bytewise comparison would get both of these wrong: it would separate the two zeros and
    // call identical NaNs equal.
    EXPECT_FALSE(Vec2(-0.0f, 1) != Vec2(0, 1));
    EXPECT_TRUE(Vec2(nan, 1) != Vec2(nan, 1));
    EXPECT_TRUE(Vec2(1, 2) != Vec2(1, 3));
    EXPECT_FALSE(Vec3(nan, 0, 0) == Vec3(nan, 0, 0));
}

TEST(VecTest, NormalizeXyzKeepsW)
{
    Vec4 zero(0, 0, 0, 5);
    // With x, y and z all zero there is no direction to scale, so the call reports length 0 and
    // leaves the vector as it was.
    EXPECT_EQ(zero.NormalizeXyz(), 0.0f);
    EXPECT_EQ(zero, Vec4(0, 0, 0, 5));
    EXPECT_EQ(Vec4(0, 0, 0, 5).NormalizedXyz(), Vec4(0, 0, 0, 5));

    Vec4 v(3, 0, 4, 7);
    // The returned length covers x, y and z alone: sqrt(9 + 0 + 16) = 5, with w = 7 playing no
    // part.
    EXPECT_EQ(v.NormalizeXyz(), 5.0f);
    EXPECT_EQ(v, Vec4(0.6f, 0, 0.8f, 7));
    EXPECT_EQ(Vec4(3, 0, 4, 7).NormalizedXyz(), Vec4(0.6f, 0, 0.8f, 7));
}

TEST(VecTest, DropAndInsertAxis)
{
    const Vec3 v(1, 2, 3);
    const Vec2 dropped[3] = {{2, 3}, {1, 3}, {1, 2}};
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(v.DropAxis(axis), dropped[axis]);
        // Inserting the removed component at the same axis restores the vector: axis 1 of (1,2,3)
        // leaves (1,3), and putting 2 back gives (1,2,3).
        EXPECT_EQ(v.DropAxis(axis).InsertAxis(axis, v[axis]), v);
    }
}

TEST(VecTest, ToAngles)
{
    struct Case {
        Vec3 v;
        float yaw, pitch;
    };
    // Angles are in degrees: yaw turns from +x toward +y, and pitch rises toward +z. The zero
    // vector and the vertical one, which have no heading, are expected to give yaw 0.
    const Case cases[] = {
        {{0, 0, 0}, 0, 0}, {{0, 0, 5}, 0, 90}, {{0, 1, 0}, 90, 0}, {{-1, 0, 0}, 180, 0},
        {{1, 0, -1}, 0, -45}, {{0, -2, 0}, -90, 0},
    };
    for (const Case& c : cases) {
        const Vec2 angles = c.v.ToAngles();
        EXPECT_NEAR(angles.x, c.yaw, 1e-4f) << c.v.x << " " << c.v.y << " " << c.v.z;
        EXPECT_NEAR(angles.y, c.pitch, 1e-4f) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

TEST(VecTest, ShortReadKeepsWhatArrived)
{
    const float bytes[2] = {1.5f, -2.5f};
    // Eight bytes hold two of the three floats, so the read fails, x and y are replaced and z
    // keeps its 9.
    MemoryStream stream = MemoryStream::FromBuffer(bytes, 8);
    Vec3 v(7, 8, 9);
    EXPECT_FALSE(v.Read(stream));
    EXPECT_EQ(v, Vec3(1.5f, -2.5f, 9));

    MemoryStream out;
    ASSERT_TRUE(Vec4(1, 2, 3, 4).Write(out));
    ASSERT_EQ(out.GetSize(), 16);
    const float expected[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(out.GetData(), expected, 16), 0);
    // Writing leaves the position at the end, so reading back needs the rewind.
    out.Rewind();
    Vec4 back(0, 0, 0, 0);
    ASSERT_TRUE(back.Read(out));
    EXPECT_EQ(back, Vec4(1, 2, 3, 4));
}

// The four-wide product must round exactly as the scalar order it documents.
TEST(VecTest, MulMat4MatchesScalarOrder)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    for (int n = 0; n < 200; ++n) {
        Mat4 m;
        for (Vec4& row : m.rows)
            row = {value(random), value(random), value(random), value(random)};
        const Vec4 v(value(random), value(random), value(random), value(random));
        const Vec4 r = v.MulMat4(m);
        for (int j = 0; j < 4; ++j) {
            // Float addition is not associative, so the order counts: row 1 plus row 0, then row
            // 2, then row 3. Storing each step in a volatile forces it to be rounded to float and
            // keeps the compiler from fusing a multiply with an add.
            volatile float a = m.rows[1][j] * v.y;
            volatile float b = m.rows[0][j] * v.x;
            volatile float s = a + b;
            volatile float c = m.rows[2][j] * v.z;
            s = s + c;
            volatile float d = m.rows[3][j] * v.w;
            s = s + d;
            EXPECT_EQ(r[j], s) << n << " " << j;
        }
    }
}

TEST(VecTest, RowTimesMatrix)
{
    const Mat3 m({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    Vec3 v(1, 0, -1);
    // The vector is a row, so the result is the sum of the matrix rows weighted by its components:
    // (1,2,3) - (7,8,9) = (-6,-6,-6). Treating it as a column would give (-2,-2,-2).
    v.MulMat3(m);
    EXPECT_EQ(v, Vec3(-6, -6, -6));
    Vec3 w(0, 1, 0);
    w *= m;
    EXPECT_EQ(w, Vec3(4, 5, 6));

    const Mat2 m2({1, 2}, {3, 4});
    Vec2 u(1, 1);
    u.MulMat2(m2);
    EXPECT_EQ(u, Vec2(4, 6));
    Vec2 u2(0, 1);
    u2 *= m2;
    EXPECT_EQ(u2, Vec2(3, 4));
}

TEST(VecTest, Constructors)
{
    EXPECT_EQ(Vec3::FromVec2({1, 2}, 3), Vec3(1, 2, 3));
    EXPECT_EQ(Vec3::FromVec4({1, 2, 3, 4}), Vec3(1, 2, 3));
    EXPECT_EQ(Vec4::FromVec2({1, 2}, 3, 4), Vec4(1, 2, 3, 4));
    EXPECT_EQ(Vec4::FromVec3({1, 2, 3}, 4), Vec4(1, 2, 3, 4));
    Vec2 a(0, 0);
    EXPECT_EQ(&a.Assign({5, 6}), &a);
    EXPECT_EQ(a, Vec2(5, 6));

    DVec3 d;
    d.x = 0.1;
    // Far beyond the float range, this must narrow to infinity and not to the largest float.
    d.y = 1e300;
    d.z = -2.5;
    const Vec3 narrowed = Vec3::FromDVec3(d);
    EXPECT_EQ(narrowed.x, 0.1f);
    EXPECT_TRUE(std::isinf(narrowed.y));
    EXPECT_EQ(narrowed.z, -2.5f);
    DVec2 d2;
    d2.x = 1.0 / 3.0;
    d2.y = 2;
    EXPECT_EQ(Vec2::FromDVec2(d2), Vec2(1.0f / 3.0f, 2));
    DVec4 d4;
    d4.x = 1;
    d4.y = 2;
    d4.z = 3;
    d4.w = 0.2;
    EXPECT_EQ(Vec4::FromDVec4(d4), Vec4(1, 2, 3, 0.2f));
}
