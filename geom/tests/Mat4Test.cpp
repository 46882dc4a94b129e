/*
 * Checks the 4x4 matrix against values worked out by hand, against its own general routines and
 * against random input. Vectors are rows multiplied from the left, so translation sits in row 3
 * and a projection takes its clip w from column 3. One helper compares matrices element by
 * element, another projects a point and divides by w, and the projection tests build on both.
 * Results that must come out exactly use EXPECT_EQ, those subject to rounding a tolerance. Random
 * input comes from fixed seeds, so a failure repeats on the next run.
 */
#include "geom/Mat4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/io/MemoryStream.h"

using namespace Geom;

namespace {

// A tolerance of 0 demands equal elements; the oblique plane test uses that to show that both
// signs of a plane give one matrix.
void ExpectMatNear(const Mat4& a, const Mat4& b, float tolerance)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.rows[i][j], b.rows[i][j], tolerance) << i << "," << j;
    }
}

// Divides x, y and z by the clip w but returns w itself undivided, so a test can still read the
// view depth from it. The clip w must not be 0.
Vec4 Project(const Mat4& m, const Vec4& p)
{
    const Vec4 clip = p.MulMat4(m);
    return {clip.x / clip.w, clip.y / clip.w, clip.z / clip.w, clip.w};
}

}  // namespace

TEST(Mat4Test, SetOrtho)
{
    Mat4 m;
    // The arguments run left, top, right, bottom, near, far. With top 0 and bottom 480, y is
    // flipped: 0 maps to 1 and 480 to -1, while depth 0..1 maps to -1..1.
    m.SetOrtho(0, 0, 640, 480, 0, 1);
    EXPECT_EQ(Vec4(0, 0, 0, 1).MulMat4(m), Vec4(-1, 1, -1, 1));
    EXPECT_EQ(Vec4(640, 480, 1, 1).MulMat4(m), Vec4(1, -1, 1, 1));
    EXPECT_EQ(Vec4(320, 240, 0.5f, 1).MulMat4(m), Vec4(0, 0, 0, 1));

    const float degenerate[][6] = {{5, 0, 5, 480, 0, 1}, {0, 7, 640, 7, 0, 1}, {0, 0, 640, 480, 2, 2}};
    for (const auto& a : degenerate) {
        // Start from something other than identity, so the check below proves that SetOrtho wrote
        // the matrix instead of leaving it alone. The three rows have equal left and right, top
        // and bottom, near and far.
        m = Mat4::Identity.Scaled(3);
        m.SetOrtho(a[0], a[1], a[2], a[3], a[4], a[5]);
        EXPECT_EQ(m, Mat4::Identity);
    }
}

TEST(Mat4Test, SetPerspective)
{
    Mat4 m;
    // The angle spans the width here: the x scale is 1 / tan(45 degrees) = 1, and the aspect of 2
    // doubles it for y.
    m.SetPerspective(90, 2, 1, 100);
    EXPECT_NEAR(m.rows[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(m.rows[1].y, 2.0f, 1e-6f);
    EXPECT_EQ(m.rows[2].w, 1.0f);
    EXPECT_EQ(m.rows[3].w, 0.0f);
    EXPECT_NEAR(Project(m, {0, 0, 1, 1}).z, -1.0f, 1e-6f);
    EXPECT_NEAR(Project(m, {0, 0, 100, 1}).z, 1.0f, 1e-6f);
    EXPECT_EQ(Project(m, {0, 0, 100, 1}).w, 100.0f);  // clip w is the view z
    const Vec4 edge = Project(m, {10, 5, 10, 1});      // 90 degrees across: x = z and y = z/2 are the edges
    EXPECT_NEAR(edge.x, 1.0f, 1e-6f);
    EXPECT_NEAR(edge.y, 1.0f, 1e-6f);

    // Now the angle spans the height, so y gets the scale 1 and x is divided by the aspect: 1 / 2
    // = 0.5.
    m.SetPerspectiveVertical(90, 2, 1, 100);
    EXPECT_NEAR(m.rows[0].x, 0.5f, 1e-6f);
    EXPECT_NEAR(m.rows[1].y, 1.0f, 1e-6f);
}

TEST(Mat4Test, SetFrustumDegenerateGivesIdentity)
{
    // In order: near 0, far 0, far negative, left equal to right, top equal to bottom, near equal
    // to far. Each would divide by zero or put a plane at or behind the eye.
    const float degenerate[][6] = {{-1, 1, 1, -1, 0, 10}, {-1, 1, 1, -1, 1, 0}, {-1, 1, 1, -1, 1, -5},
                                   {1, 1, 1, -1, 1, 10},  {-1, 1, 1, 1, 1, 10}, {-1, 1, 1, -1, 3, 3}};
    for (const auto& a : degenerate) {
        Mat4 m = Mat4::Identity.Scaled(2);
        m.SetFrustum(a[0], a[1], a[2], a[3], a[4], a[5]);
        EXPECT_EQ(m, Mat4::Identity);
    }
    Mat4 m;
    // The bounds hold at the near distance 1 and grow with depth: at z = 10 the right edge is 3 *
    // 10 = 30, which must still project to x = 1.
    m.SetFrustum(-1, 2, 3, -2, 1, 10);
    EXPECT_NEAR(Project(m, {-1, 2, 1, 1}).x, -1.0f, 1e-6f);
    EXPECT_NEAR(Project(m, {3, -2, 1, 1}).y, -1.0f, 1e-6f);
    EXPECT_NEAR(Project(m, {30, 20, 10, 1}).x, 1.0f, 1e-6f);
}

TEST(Mat4Test, ObliqueNearPlaneClipsAtThePlane)
{
    Mat4 projection;
    projection.SetPerspective(90, 1, 1, 100);
    // Clip plane z = 5 tilted by y, with the camera behind it: 0.2y + z - 5 = 0.
    const Plane3 clip({0, 0.2f, 1}, -5);
    const Mat4 m = projection.ObliqueNearPlaneFromPlane(clip);
    // All three points solve the plane equation, for example 0.2 * 5 + 4 - 5 = 0 for the second,
    // so each must land on the near depth -1.
    for (const Vec3 p : {Vec3(0, 0, 5), Vec3(1, 5, 4), Vec3(-2, -5, 6)}) {
        ASSERT_NEAR(clip.Distance(p), 0.0f, 1e-6f);
        EXPECT_NEAR(Project(m, Vec4::FromVec3(p, 1)).z, -1.0f, 1e-4f);
    }
    // Only column 2 changes.
    for (int i = 0; i < 4; ++i) {
        // Column 2 feeds only the clip z. With x, y and w untouched, points keep their place on
        // screen and only their depth moves.
        EXPECT_EQ(m.rows[i].x, projection.rows[i].x);
        EXPECT_EQ(m.rows[i].y, projection.rows[i].y);
        EXPECT_EQ(m.rows[i].w, projection.rows[i].w);
    }
    // A plane given with a positive w is flipped to the same clipping.
    ExpectMatNear(projection.ObliqueNearPlane({0, -0.2f, -1, 5}), m, 0.0f);
}

// The replaced far plane must not cut into the view volume: every corner of
// the frustum on the visible side of the clip plane keeps a depth of at most
// 1 (depth over the clipped volume peaks at one of its corners), and the far
// plane runs through one of them. Off-centre frustums shift the corner the
// far plane is aimed at.
TEST(Mat4Test, ObliqueNearPlaneKeepsTheOffCentreViewVolume)
{
    // The first frustum is symmetric, the next three lean to one side, and the last lies wholly to
    // the right of the view axis.
    const struct {
        float left, top, right, bottom;
    } kFrustums[] = {{-1, 1, 1, -1}, {-1, 1, 3, -1}, {-3, 1, 1, -1}, {-1, 3, 1, -1}, {0.5f, 1, 2, -1}};
    // With w positive, the camera at the origin gets a positive dot product, so points of the
    // visible side are the ones at or below 0.
    const Vec4 kClips[] = {{0.3f, 0, -1, 5}, {-0.3f, 0.2f, -1, 5}, {0, -0.4f, -1, 3}, {0.5f, 0.5f, -1, 2}};
    constexpr float kNear = 1, kFar = 100;
    for (const auto& f : kFrustums) {
        Mat4 projection;
        projection.SetFrustum(f.left, f.top, f.right, f.bottom, kNear, kFar);
        for (const Vec4& clip : kClips) {
            SCOPED_TRACE(testing::Message() << "frustum " << f.left << " " << f.top << " " << f.right << " "
                                            << f.bottom << ", plane " << clip.x << " " << clip.y);
            const Mat4 m = projection.ObliqueNearPlane(clip);
            // Lower than the near depth of -1, so the first corner kept replaces it. If no corner
            // were kept, the check after the loop would fail.
            float deepest = -2;
            // Bit 0 picks right or left, bit 1 top or bottom, bit 2 far or near. Corner 5 of the
            // first frustum is right, bottom, far: (100, -100, 100).
            for (int corner = 0; corner < 8; ++corner) {
                const float z = corner & 4 ? kFar : kNear;
                const Vec4 p((corner & 1 ? f.right : f.left) * z / kNear, (corner & 2 ? f.top : f.bottom) * z / kNear,
                             z, 1);
                if (Dot(clip, p) > 0)
                    continue;  // on the camera's side of the clip plane
                deepest = std::max(deepest, Project(m, p).z);
            }
            // Tested from both sides: above 1 the far plane would cut into the volume, below 1 it
            // would miss the corner and waste depth range.
            EXPECT_NEAR(deepest, 1.0f, 1e-4f);
        }
    }
}

TEST(Mat4Test, AffineInverses)
{
    const Mat4 m = Mat4::FromMat3Translation(Mat3::FromAngles(90, 0, 0), {1, 2, 3});
    ExpectMatNear(m.InvertedAffine().Mul(m), Mat4::Identity, 1e-6f);
    ExpectMatNear(m.Mul(m.InvertedAffine()), Mat4::Identity, 1e-6f);
    ExpectMatNear(m.InvertedAffine(), m.Inverted(), 1e-6f);

    // Inverting a transpose equals transposing the inverse, so the column form can be checked
    // against the row form.
    const Mat4 column = m.Transposed();  // translation in column 3
    ExpectMatNear(column.InvertedAffineColumn(), m.InvertedAffine().Transposed(), 1e-6f);
    Mat4 inPlace = column;
    inPlace.InvertAffineColumn();
    ExpectMatNear(inPlace.Mul(column), Mat4::Identity, 1e-6f);
}

TEST(Mat4Test, ComposeDecompose)
{
    const Quat q = Quat::FromAxisAngle(40, {1, 2, 3});
    const Mat4 m = Mat4::Compose(q, {4, 5, 6}, {2, 3, 4});
    EXPECT_EQ(m.rows[3], Vec4(4, 5, 6, 1));
    Quat r;
    Vec3 t, s;
    m.Decompose(r, t, s);
    EXPECT_EQ(t, Vec3(4, 5, 6));
    EXPECT_NEAR(s.x, 2.0f, 1e-5f);
    EXPECT_NEAR(s.y, 3.0f, 1e-5f);
    EXPECT_NEAR(s.z, 4.0f, 1e-5f);
    // q and -q are the same rotation, and Decompose may return either, hence the absolute value of
    // the dot product.
    EXPECT_NEAR(std::fabs(Dot(r, q)), 1.0f, 1e-5f);
}

TEST(Mat4Test, ComposeDecomposeRandomRoundTrips)
{
    std::mt19937 random(9);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.1f, 10.0f);
    for (int i = 0; i < 300; ++i) {
        // Every third rotation is a half turn (trace -1), which takes the non-trace branches.
        Quat q = i % 3 == 0 ? Quat(gauss(random), gauss(random), gauss(random), 0.0f)
                            : Quat(gauss(random), gauss(random), gauss(random), gauss(random));
        q.Normalize();
        const Vec3 t(gauss(random) * 100, gauss(random), gauss(random));
        // Scales stay positive, because a pair of negative ones could equally be read as part of
        // the rotation and would not come back.
        const Vec3 s(scale(random), scale(random), scale(random));
        Quat r;
        Vec3 t2, s2;
        Mat4::Compose(q, t, s).Decompose(r, t2, s2);
        EXPECT_EQ(t2, t);
        // The tolerance follows the scale: 2e-5 at a scale of 10, but only 2e-7 at 0.1.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(s2[k], s[k], 2e-6f * s[k]) << i;
        EXPECT_NEAR(std::fabs(Dot(r, q)), 1.0f, 1e-5f) << i;
    }
}

TEST(Mat4Test, ElementwiseAndBasics)
{
    Mat4 m = Mat4::Identity.Scaled(2);
    m.Divide(0);
    EXPECT_EQ(m, Mat4::Identity.Scaled(2));
    m.Divide(2);
    EXPECT_EQ(m, Mat4::Identity);
    EXPECT_EQ(Mat4::Identity.Add(Mat4::Identity).Sub(Mat4::Identity), Mat4::Identity);
    // Scaled multiplies all 16 elements, the last diagonal one included, so the trace is 4 * 4 =
    // 16 and the determinant below 2 to the power 4.
    EXPECT_EQ(Mat4::Identity.Scaled(4).Trace(), 16.0f);
    EXPECT_EQ(Mat4::Identity.Scaled(2).Determinant(), 16.0f);
    EXPECT_EQ(Mat4::FromAngles(0, 0, 0), Mat4::Identity);

    const Mat4 a = Mat4::FromAngles(30, 45, 60);
    const Mat4 fromMat3 = Mat4::FromMat3(Mat3::FromAngles(30, 45, 60));
    ExpectMatNear(a, fromMat3, 1e-6f);
    EXPECT_EQ(a.rows[3], Vec4(0, 0, 0, 1));
    EXPECT_EQ(a.ToMat3().rows[1], a.rows[1].Xyz());

    Mat4 moved = Mat4::Identity;
    moved.SetTranslation({1, 2, 3});
    EXPECT_EQ(moved.TransformPoint({1, 1, 1}), Vec3(2, 3, 4));
    EXPECT_EQ(moved.TransformDirection({1, 1, 1}), Vec3(1, 1, 1));
    // MulColumn treats the vector as a column, so a translation held in row 3 can reach only w.
    // Transposing moves it to column 3, and the next check gives 1 + 1, 1 + 2, 1 + 3.
    EXPECT_EQ(moved.MulColumn({0, 0, 0, 1}), Vec4(0, 0, 0, 1));
    EXPECT_EQ(moved.Transposed().MulColumn({1, 1, 1, 1}), Vec4(2, 3, 4, 1));

    MemoryStream stream;
    ASSERT_TRUE(a.Write(stream));
    // 16 floats of 4 bytes, with no header.
    EXPECT_EQ(stream.GetSize(), 64);
    stream.Rewind();
    Mat4 back;
    ASSERT_TRUE(back.Read(stream));
    EXPECT_EQ(back, a);
}

TEST(Mat4Test, TransformsRoundAsMulMat4)
{
    std::mt19937 random(4);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    for (int n = 0; n < 200; ++n) {
        Mat4 m;
        for (Vec4& row : m.rows)
            row = {value(random), value(random), value(random), value(random)};
        const Vec3 p(value(random), value(random), value(random));
        // Compared exactly below: the short forms must round just like the full product with w = 1
        // for a point and w = 0 for a direction, so reordering their additions can break this
        // test.
        const Vec3 point = m.TransformPoint(p), direction = m.TransformDirection(p);
        const Vec4 fullPoint = Vec4::FromVec3(p, 1).MulMat4(m), fullDirection = Vec4::FromVec3(p, 0).MulMat4(m);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(point[j], fullPoint[j]);
            EXPECT_EQ(direction[j], fullDirection[j]);
        }
    }
}

TEST(Mat4Test, FieldOfView)
{
    EXPECT_NEAR(FovFromRatio(4, 3), 90.0f, 1e-4f);
    EXPECT_NEAR(FovFromScale(123, 0.75f), 90.0f, 1e-4f);
}
