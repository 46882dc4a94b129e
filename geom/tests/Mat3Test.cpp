/*
 * Checks Mat3 rotations, arithmetic, eigenvalues and eigenvectors of symmetric matrices,
 * covariance and the stream form. The eigenvector tests pass the result of SymmetricEigenvalues on
 * to SymmetricEigenvectors, so the order of the values decides the order of the vectors. Rotated
 * or iterated results are compared with a tolerance, simple arithmetic exactly.
 */
#include "geom/Mat3.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/io/MemoryStream.h"
#include "geom/Quat.h"

using namespace Geom;

namespace {

void ExpectVecNear(const Vec3& a, const Vec3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

TEST(Mat3Test, FromAngles)
{
    EXPECT_EQ(Mat3::FromAngles(0, 0, 0), Mat3::Identity);
    ExpectVecNear(Vec3(1, 0, 0) * Mat3::FromAngles(90, 0, 0), {0, 1, 0}, 1e-6f);
    // b turns about the turned y axis in the negative sense: x tips up toward +z.
    ExpectVecNear(Vec3(1, 0, 0) * Mat3::FromAngles(0, 90, 0), {0, 0, 1}, 1e-6f);
    // c turns about the resulting x axis: y goes to z.
    ExpectVecNear(Vec3(0, 1, 0) * Mat3::FromAngles(0, 0, 90), {0, 0, 1}, 1e-6f);
    // Composition: yaw 90 then pitch 90 sends x (now y) up.
    const Mat3 m = Mat3::FromAngles(90, 90, 0);
    ExpectVecNear(m.rows[0], {0, 0, 1}, 1e-6f);
    EXPECT_NEAR(m.Determinant(), 1.0f, 1e-6f);
}

TEST(Mat3Test, FromAxesXZ)
{
    // The x axis keeps its direction and is scaled to unit length. z gives way: (1, 0, 3) loses
    // its part along x, leaving (0, 0, 3), which becomes (0, 0, 1).
    const Mat3 m = Mat3::FromAxesXZ({2, 0, 0}, {1, 0, 3});
    EXPECT_EQ(m.rows[0], Vec3(1, 0, 0));
    EXPECT_EQ(m.rows[2], Vec3(0, 0, 1));
    EXPECT_EQ(m.rows[1], Vec3(0, 1, 0));  // z × x
    const Mat3 skew = Mat3::FromAxesXZ({1, 1, 0}, {0, 1, 1});
    // A matrix times its transpose is the identity exactly when its rows are unit length and
    // perpendicular.
    const Mat3 product = skew.Mul(skew.Transposed());
    for (int i = 0; i < 3; ++i)
        ExpectVecNear(product.rows[i], Mat3::Identity.rows[i], 1e-6f);
}

TEST(Mat3Test, ArithmeticAndInverse)
{
    const Mat3 a({2, 0, 1}, {1, 3, 0}, {0, 1, 4});
    EXPECT_EQ(a.Determinant(), 2 * 12 + 1 * 1);
    EXPECT_EQ(a.Trace(), 9.0f);
    const Mat3 product = a.Mul(a.Inverted());
    for (int i = 0; i < 3; ++i)
        ExpectVecNear(product.rows[i], Mat3::Identity.rows[i], 1e-6f);
    // The product with the adjugate is the determinant, 25, times the identity.
    EXPECT_EQ(a.Mul(a.Adjugate()), Mat3::Identity.Scaled(25));
    EXPECT_EQ(a.Transposed().rows[0], Vec3(2, 1, 0));
    EXPECT_EQ(a.MulColumn({1, 0, 0}), Vec3(2, 1, 0));
    EXPECT_EQ(Vec3(1, 0, 0) * a, Vec3(2, 0, 1));

    Mat3 b = a;
    // A zero divisor is ignored, so b still equals a for the next check.
    b.Divide(0);
    EXPECT_EQ(b, a);
    b.Divide(2).Scale(2);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a.Add(a).Sub(a), a);
    EXPECT_EQ(Mat3::FromScale({1, 2, 3}).rows[1], Vec3(0, 2, 0));
}

TEST(Mat3Test, SymmetricEigenvalues)
{
    // Eigenvalues come back largest first, whatever their order on the diagonal.
    EXPECT_EQ(Mat3::FromScale({1, 3, 2}).SymmetricEigenvalues(), Vec3(3, 2, 1));
    EXPECT_EQ(Mat3::FromScale({1, 2, 3}).SymmetricEigenvalues(), Vec3(3, 2, 1));
    EXPECT_EQ(Mat3::FromScale({5, 2, 2}).SymmetricEigenvalues(), Vec3(5, 2, 2));

    const Vec3 values = Mat3({0, 1, 1}, {1, 0, 1}, {1, 1, 0}).SymmetricEigenvalues();
    ExpectVecNear(values, {2, -1, -1}, 1e-5f);
}

TEST(Mat3Test, SymmetricEigenvectors)
{
    const Mat3 diag = Mat3::FromScale({1, 3, 2});
    Vec3 vectors[3];
    EXPECT_EQ(diag.SymmetricEigenvectors(diag.SymmetricEigenvalues(), vectors), 3);
    // The values are 3, 2, 1, so the vectors are the y, z and x axes. An eigenvector's sign is
    // arbitrary, hence Abs.
    EXPECT_EQ(Abs(vectors[0]), Vec3(0, 1, 0));
    EXPECT_EQ(Abs(vectors[1]), Vec3(0, 0, 1));
    EXPECT_EQ(Abs(vectors[2]), Vec3(1, 0, 0));

    const Mat3 m({4, 1, 0}, {1, 3, 1}, {0, 1, 2});
    const Vec3 values = m.SymmetricEigenvalues();
    m.SymmetricEigenvectors(values, vectors);
    for (int e = 0; e < 3; ++e) {
        EXPECT_NEAR(vectors[e].Length(), 1.0f, 1e-5f);
        // The defining property, m·v = λ·v, also proves that vector e belongs to value e.
        ExpectVecNear(m.MulColumn(vectors[e]), vectors[e] * values[e], 1e-4f);
    }
}

TEST(Mat3Test, Covariance)
{
    const Vec3 points[5] = {{1, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 0}};
    const Mat3 c = Mat3::Covariance(points, 5);
    // Five points divide by 4: x gives 2/4 and y gives 8/4.
    EXPECT_EQ(c, Mat3::FromScale({0.5f, 2, 0}));

    const Vec4 weighted[3] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {5, 5, 5, 0}};  // zero weight drops out
    const Mat3 w = Mat3::WeightedCovariance(weighted, 3);
    // The weighted squares in x sum to 2 and the expected entry is 2, so the sum is not divided by
    // the total weight, also 2.
    EXPECT_EQ(w, Mat3::FromScale({2, 0, 0}));
    // No points give a zero matrix instead of a division by zero.
    EXPECT_EQ(Mat3::WeightedCovariance(weighted, 0), Mat3::FromScale({0, 0, 0}));
}

TEST(Mat3Test, StreamForm)
{
    const Mat3 a({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    MemoryStream stream;
    ASSERT_TRUE(a.Write(stream));
    EXPECT_EQ(stream.GetSize(), 36);
    stream.Rewind();
    // Starts from other contents, so a Read that changed nothing would fail.
    Mat3 b = Mat3::Identity;
    ASSERT_TRUE(b.Read(stream));
    EXPECT_EQ(b, a);
}
