/*
 * Checks Mat2 construction, arithmetic, covariance and its stream form. Vectors multiply from the
 * left as rows, while MulColumn takes a column on the right. Most inputs are small numbers with
 * exact results, so plain equality works.
 */
#include "geom/Mat2.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/io/MemoryStream.h"

using namespace Geom;

TEST(Mat2Test, FromAngleAndDirection)
{
    EXPECT_EQ(Mat2::FromAngle(0), Mat2::Identity);
    // Angles are in degrees and turn x towards y.
    const Vec2 turned = Vec2(1, 0) * Mat2::FromAngle(90);
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6f);

    const Mat2 zero = Mat2::FromDirection({0, 0});
    EXPECT_EQ(zero.rows[0], Vec2(0, 0));
    EXPECT_EQ(zero.rows[1], Vec2(0, 0));
    // The second row is (-y, x), so its first entry is -0. Equality treats -0 and 0 alike, which
    // is why the sign is read separately.
    EXPECT_TRUE(std::signbit(zero.rows[1].x));
    EXPECT_FALSE(std::signbit(zero.rows[1].y));

    const Mat2 d = Mat2::FromDirection({3, 4});
    EXPECT_EQ(d.rows[0], Vec2(0.6f, 0.8f));
    EXPECT_EQ(d.rows[1], Vec2(-0.8f, 0.6f));
}

TEST(Mat2Test, Arithmetic)
{
    EXPECT_EQ(Mat2::FromScale({2, 4}).Inverted(), Mat2::FromScale({0.5f, 0.25f}));
    const Mat2 a({1, 2}, {3, 4});
    EXPECT_EQ(a.Determinant(), -2.0f);
    EXPECT_EQ(a.Trace(), 5.0f);
    EXPECT_EQ(a.Transposed(), Mat2({1, 3}, {2, 4}));
    EXPECT_EQ(a.Adjugated(), Mat2({4, -2}, {-3, 1}));
    EXPECT_EQ(a.Mul(a.Inverted()), Mat2::Identity);
    EXPECT_EQ(a.Mul(Mat2({0, 1}, {1, 0})), Mat2({2, 1}, {4, 3}));
    EXPECT_EQ(a.MulColumn({1, 1}), Vec2(3, 7));
    EXPECT_EQ(a.Add(a).Sub(a), a);
    Mat2 b = a;
    // Dividing by zero leaves the matrix unchanged.
    b.Divide(0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b.Divide(2), a.Scaled(0.5f));
    EXPECT_EQ(a.Divided(0.5f), a.Scaled(2));
}

TEST(Mat2Test, Covariance)
{
    const Vec2 points[4] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    EXPECT_EQ(Mat2::Covariance(points, 4), Mat2::FromScale({4.0f / 3.0f, 4.0f / 3.0f}));
    const Vec2 line[3] = {{0, 0}, {1, 2}, {2, 4}};
    // Divides by n - 1: deviations (-1, -2), (0, 0), (1, 2) give 2/2, 4/2 and 8/2.
    EXPECT_EQ(Mat2::Covariance(line, 3), Mat2({1, 2}, {2, 4}));
}

TEST(Mat2Test, StreamForm)
{
    MemoryStream stream;
    ASSERT_TRUE(Mat2({1, 2}, {3, 4}).Write(stream));
    EXPECT_EQ(stream.GetSize(), 16);
    stream.Rewind();
    Mat2 back = Mat2::Identity;
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back, Mat2({1, 2}, {3, 4}));
}
