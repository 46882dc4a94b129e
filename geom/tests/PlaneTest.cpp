/*
 * Checks how planes are fitted, transformed, combined, hashed and streamed, in 3D and 2D, with a
 * point p on the plane when n·p + d = 0. The tests share no state beyond a comparison helper.
 * Exact comparison is kept for cases whose arithmetic does not round; results that pass through a
 * sine or a square root get a tolerance.
 */
#include "geom/Plane.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/io/MemoryStream.h"
#include "geom/Mat2.h"
#include "geom/Mat4.h"
#include "geom/Plane2.h"

using namespace Geom;

namespace {

// Compares component by component, so a plane and its negation count as different although they
// hold the same points; a caller with an open sign must settle it first.
void ExpectPlaneNear(const Plane3& actual, const Plane3& expected, float tolerance)
{
    EXPECT_NEAR(actual.n.x, expected.n.x, tolerance);
    EXPECT_NEAR(actual.n.y, expected.n.y, tolerance);
    EXPECT_NEAR(actual.n.z, expected.n.z, tolerance);
    EXPECT_NEAR(actual.d, expected.d, tolerance);
}

}  // namespace

TEST(PlaneTest, FitPoints)
{
    const Vec3 square[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Starts from values unlike the answer, so a component the fit fails to write shows up.
    Plane3 plane({9, 9, 9}, 9);
    ASSERT_TRUE(plane.FitPoints(square, 4));
    EXPECT_NEAR(std::fabs(plane.n.z), 1.0f, 1e-6f);
    EXPECT_NEAR(plane.n.x, 0.0f, 1e-6f);
    EXPECT_NEAR(plane.n.y, 0.0f, 1e-6f);
    EXPECT_NEAR(plane.d, 0.0f, 1e-6f);

    // A tilted plane through (0, 0, 2): z = 2 + x, sampled at more than four points.
    Vec3 tilted[7];
    for (int i = 0; i < 7; ++i) {
        const float x = float(i % 3) - 1.0f, y = float(i) * 0.5f - 1.0f;
        tilted[i] = {x, y, 2 + x};
    }
    ASSERT_TRUE(plane.FitPoints(tilted, 7));
    // The fit may return either orientation. Flipping n and d together keeps the same plane and
    // makes it comparable with z - x = 2, which is n = (-r, 0, r), d = -2r.
    const float s = plane.n.z > 0 ? 1.0f : -1.0f;
    const float r = 1.0f / std::sqrt(2.0f);
    ExpectPlaneNear(Plane3(plane.n * s, plane.d * s), Plane3({-r, 0, r}, -2 * r), 1e-5f);

    // Two points do not determine a plane: the fit must refuse and leave the old values alone.
    Plane3 unchanged({1, 2, 3}, 4);
    EXPECT_FALSE(unchanged.FitPoints(square, 2));
    EXPECT_EQ(unchanged, Plane3({1, 2, 3}, 4));
}

TEST(PlaneTest, TransformByTranslationAndRotation)
{
    Plane3 plane({0, 0, 1}, 0);
    Mat4 move = Mat4::Identity;
    move.SetTranslation({0, 0, 5});
    plane.Transform(move);
    // Points at z = 0 move to z = 5, and 5 + d = 0 gives d = -5.
    EXPECT_EQ(plane, Plane3({0, 0, 1}, -5));

    // 90 degrees about x: the normal turns into ±y, d is kept.
    const Mat4 turn = Mat4::FromMat3(Quat::FromAxisAngle(90, {1, 0, 0}).ToMat3());
    const Plane3 turned = Plane3({0, 0, 1}, -3).Transformed(turn);
    EXPECT_NEAR(std::fabs(turned.n.y), 1.0f, 1e-6f);
    EXPECT_NEAR(turned.n.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.n.z, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.d, -3.0f, 1e-5f);

    // A point on the plane stays on it after the same transform.
    const Mat4 both = Mat4::FromMat3Translation(Mat3::FromAngles(30, 20, 10), {1, -2, 3});
    const Plane3 p = Plane3::FromPointNormal({1, 1, 1}, Vec3(1, 2, 2) / 3.0f);
    const Vec3 onPlane = both.TransformPoint({1, 1, 1});
    EXPECT_NEAR(p.Transformed(both).Distance(onPlane), 0.0f, 1e-5f);
    // Column form with the transposed matrix is the same map.
    ExpectPlaneNear(p.TransformedTranspose(both.Transposed()), p.Transformed(both), 1e-5f);
}

TEST(PlaneTest, Plane2TransformByRotation)
{
    // The line y = 1, turned by 90 degrees about the origin, becomes x = -1.
    Plane2 line({0, 1}, -1);
    const Mat2 r = Mat2::FromAngle(90);
    // The rotation fills the upper left block and the last row stays (0, 0, 1), so nothing is
    // translated.
    const Mat3 m({r.rows[0].x, r.rows[0].y, 0}, {r.rows[1].x, r.rows[1].y, 0}, {0, 0, 1});
    line.Transform(m);
    EXPECT_NEAR(line.n.x, -1.0f, 1e-6f);
    EXPECT_NEAR(line.n.y, 0.0f, 1e-6f);
    EXPECT_NEAR(line.d, -1.0f, 1e-6f);
    EXPECT_NEAR(line.Distance({-1, 7}), 0.0f, 1e-6f);

    // The translation sits in the third row: y = 1 moves up by 2 to y = 3, hence d = -3.
    const Plane2 moved = Plane2({0, 1}, -1).Transformed(Mat3({1, 0, 0}, {0, 1, 0}, {0, 2, 1}));
    EXPECT_EQ(moved, Plane2({0, 1}, -3));
    EXPECT_EQ(Plane2({1, 0}, 2).Rotated(r).d, 2.0f);
    // A scaling matrix shows that the normal is not renormalised and d is left as it was.
    EXPECT_EQ(Plane2({0, 1}, 2).MulMat2(Mat2({1, 0}, {0, 3})), Plane2({0, 3}, 2));
}

TEST(PlaneTest, RotationsOfTheNormal)
{
    const Mat3 m({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    // With n = (1, 0, 0) one product picks the first row of m, the other its first column; they
    // differ in sign, so swapped conventions would fail.
    EXPECT_EQ(Plane3({1, 0, 0}, 4).MulMat3(m), Plane3({0, 1, 0}, 4));   // n × M
    EXPECT_EQ(Plane3({1, 0, 0}, 4).Rotated(m), Plane3({0, -1, 0}, 4));  // M·n
}

TEST(PlaneTest, FromPointsAndAddNormalized)
{
    // (c − a) × (b − a): counter-clockwise points seen from +z give the normal -z.
    const Plane3 p = Plane3::FromPoints({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    EXPECT_EQ(p, Plane3({0, 0, -1}, 1));
    // Two equal points make one edge zero, so the cross product is zero and must stay so instead
    // of becoming NaN.
    const Plane3 degenerate = Plane3::FromPoints({1, 1, 1}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(degenerate.n, Vec3(0, 0, 0));

    const Plane3 sum = Plane3({1, 0, 0}, 1).AddNormalized(Plane3({0, 1, 0}, 1));
    const float r = 1.0f / std::sqrt(2.0f);
    ExpectPlaneNear(sum, Plane3({r, r, 0}, 2 * r), 1e-6f);
    // Opposite normals cancel; with no length to divide by, the summed d = 2 stays as it is.
    EXPECT_EQ(Plane3({1, 0, 0}, 1).AddNormalized(Plane3({-1, 0, 0}, 1)), Plane3({0, 0, 0}, 2));
}

TEST(PlaneTest, HashAndStreamForm)
{
    // +0 and -0 compare equal, so equal planes must hash alike whichever zero they hold.
    EXPECT_EQ(Plane3({0, -0.0f, 1}, 0).Hash(), Plane3({0, 0, 1}, 0).Hash());
    EXPECT_EQ(Plane3({0, 0, 1}, -0.0f).Hash(), Plane3({0, 0, 1}, 0).Hash());
    EXPECT_NE(Plane3({0, 0, 1}, 1).Hash(), Plane3({0, 0, 1}, 0).Hash());
    EXPECT_EQ(Plane2({-0.0f, 1}, 0).Hash(), Plane2({0, 1}, 0).Hash());

    MemoryStream stream;
    ASSERT_TRUE(Plane3({1, 2, 3}, 4).Write(stream));
    ASSERT_TRUE(Plane2({5, 6}, 7).Write(stream));
    // Four floats and three floats, 7 * 4 bytes, with no header or padding.
    EXPECT_EQ(stream.GetSize(), 28);
    stream.Rewind();
    Plane3 p3;
    Plane2 p2;
    ASSERT_TRUE(p3.Read(stream));
    ASSERT_TRUE(p2.Read(stream));
    EXPECT_EQ(p3, Plane3({1, 2, 3}, 4));
    EXPECT_EQ(p2, Plane2({5, 6}, 7));
    EXPECT_FALSE(p2.Read(stream));
}
