/*
 * Checks a box given by a centre, three half extents and three axes stored as matrix rows.
 * Hand-made boxes with a quarter turn give exact expected values, and random rotations are
 * compared with a brute force search over the eight corners. The order of those corners matters
 * throughout: it has to agree with the axis-aligned box, and it decides which corner wins a tie.
 * An empty box, with all extents 0, is refused by the editing methods, which report this by
 * returning false.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/io/MemoryStream.h"
#include "geom/Mat4.h"
#include "geom/OrientedBox.h"
#include "geom/Quat.h"

namespace {

using namespace Geom;

// size holds half extents, measured from the centre along each axis, so an extent of 2 makes the
// box 4 long.
OrientedBox3 MakeBox(const Vec3& center, const Vec3& size, const Mat3& axes)
{
    OrientedBox3 box;
    box.center = center;
    box.size = size;
    box.axes = axes;
    return box;
}

// A quarter turn about z: axis 0 points along +y, axis 1 along -x.
const Mat3 kQuarterTurnZ{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};

// The axis is passed on as drawn, without being brought to unit length first.
Mat3 RandomRotation(std::mt19937& random)
{
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    Vec3 axis(coordinate(random), coordinate(random), coordinate(random));
    return Quat::FromAxisAngle(angle(random), axis).ToMat3();
}

TEST(OrientedBox, IdentityAxesGiveTheCornersOfTheAxisAlignedBox)
{
    OrientedBox3 box = MakeBox({1, 2, 3}, {0.5f, 1, 2}, Mat3::Identity);
    // Centre plus and minus half extent: 1 -+ 0.5, 2 -+ 1 and 3 -+ 2.
    Box3 aligned({0.5f, 1, 1}, {1.5f, 3, 5});
    Vec3 corners[8], expected[8];
    ASSERT_EQ(box.GetCorners(corners), 8);
    ASSERT_EQ(aligned.GetCorners(expected), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(corners[k], expected[k]) << k;
    // Corner 0 takes all axes in the positive direction and corner 7 all in the negative one.
    EXPECT_EQ(corners[0], box.center + box.size);
    EXPECT_EQ(corners[7], box.center - box.size);
}

TEST(OrientedBox, EmptyBoxes)
{
    OrientedBox3 box = MakeBox({1, 2, 3}, {0, 0, 0}, kQuarterTurnZ);
    EXPECT_TRUE(box.IsEmpty());
    Vec3 corners[8];
    // A marker value, to show that GetCorners leaves the array alone when it returns 0. Callers
    // must therefore go by the count.
    corners[0] = Vec3(9, 9, 9);
    EXPECT_EQ(box.GetCorners(corners), 0);
    EXPECT_EQ(corners[0], Vec3(9, 9, 9)) << "nothing written";
    EXPECT_EQ(box.Volume(), 0.0f);
    EXPECT_FALSE(box.Translate({1, 1, 1}));
    EXPECT_FALSE(box.TranslateUniform(1));
    EXPECT_FALSE(box.Inflate(1));
    EXPECT_FALSE(box.InflateVec3({1, 1, 1}));
    // The four refused edits above must have left both the centre and the extents as they were.
    EXPECT_EQ(box.center, Vec3(1, 2, 3));
    EXPECT_EQ(box.size, Vec3(0, 0, 0));
    EXPECT_EQ(box.GetBox3(), Box3({1, 2, 3}, {1, 2, 3})) << "the point box at the centre";
    EXPECT_EQ(box.SupportMin({1, 0, 0}), box.center);
    // A flat box is not empty.
    EXPECT_FALSE(MakeBox({0, 0, 0}, {1, 0, 0}, Mat3::Identity).IsEmpty());
}

TEST(OrientedBox, EditsOfANonEmptyBox)
{
    OrientedBox3 box = MakeBox({1, 2, 3}, {1, 2, 3}, kQuarterTurnZ);
    // Eight times the product of the half extents: 8 * 1 * 2 * 3 = 48.
    EXPECT_EQ(box.Volume(), 48.0f);
    EXPECT_TRUE(box.Translate({1, -1, 0.5f}));
    EXPECT_EQ(box.center, Vec3(2, 1, 3.5f));
    EXPECT_TRUE(box.TranslateUniform(-1));
    EXPECT_EQ(box.center, Vec3(1, 0, 2.5f));
    EXPECT_TRUE(box.Inflate(0.5f));
    EXPECT_EQ(box.size, Vec3(1.5f, 2.5f, 3.5f));
    // A negative amount shrinks its axis: 1.5 - 0.5 = 1. The amounts go along the box's own axes,
    // so the quarter turn plays no part.
    EXPECT_TRUE(box.InflateVec3({-0.5f, 0, 1}));
    EXPECT_EQ(box.size, Vec3(1, 2.5f, 4.5f));
}

TEST(OrientedBox, GetBox3OfARotatedBox)
{
    OrientedBox3 box = MakeBox({1, 2, 3}, {1, 2, 3}, kQuarterTurnZ);
    // The turn carries extent 1 to y and extent 2 to x, so the world half extents are (2, 1, 3)
    // and x runs from 1 - 2 = -1 to 1 + 2 = 3.
    EXPECT_EQ(box.GetBox3(), Box3({-1, 1, 0}, {3, 3, 6}));
}

TEST(OrientedBox, GetBox3EnclosesEveryCornerTightly)
{
    std::mt19937 random(109);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    std::uniform_real_distribution<float> extent(0.1f, 3.0f);
    for (int i = 0; i < 200; ++i) {
        OrientedBox3 box = MakeBox({coordinate(random), coordinate(random), coordinate(random)},
                                   {extent(random), extent(random), extent(random)}, RandomRotation(random));
        Box3 bounds = box.GetBox3();
        Vec3 corners[8];
        ASSERT_EQ(box.GetCorners(corners), 8);
        // Starts out empty and grows by each corner, which gives the smallest enclosing box.
        // Matching it on both sides rules out bounds that are too loose as well as too tight.
        Box3 brute;
        for (const Vec3& corner : corners)
            brute.AddPoint(corner);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(bounds.minv[axis], brute.minv[axis], 1e-4f);
            EXPECT_NEAR(bounds.maxv[axis], brute.maxv[axis], 1e-4f);
        }
    }
}

TEST(OrientedBox, SupportPointsAgainstBruteForce)
{
    std::mt19937 random(1090);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    std::uniform_real_distribution<float> extent(0.1f, 3.0f);
    for (int i = 0; i < 300; ++i) {
        OrientedBox3 box = MakeBox({coordinate(random), coordinate(random), coordinate(random)},
                                   {extent(random), extent(random), extent(random)}, RandomRotation(random));
        Vec3 dir(coordinate(random), coordinate(random), coordinate(random));
        Vec3 corners[8];
        box.GetCorners(corners);
        // Strict comparisons keep the earlier corner on a tie, the same rule the support methods
        // follow.
        int lowest = 0, highest = 0;
        for (int k = 1; k < 8; ++k) {
            if (Dot(corners[k], dir) < Dot(corners[lowest], dir))
                lowest = k;
            if (Dot(corners[k], dir) > Dot(corners[highest], dir))
                highest = k;
        }
        Vec3 minCorner, maxCorner;
        box.GetExtremeCorners(dir, minCorner, maxCorner);
        // Compared without a tolerance, so the support methods must arrive at a corner by
        // arithmetic that rounds as in GetCorners.
        EXPECT_EQ(minCorner, corners[lowest]);
        EXPECT_EQ(maxCorner, corners[highest]);
        EXPECT_EQ(box.SupportMin(dir), corners[lowest]);
        EXPECT_EQ(box.SupportMax(dir), corners[highest]);
    }
}

TEST(OrientedBox, SupportTiesKeepTheEarlierCorner)
{
    OrientedBox3 box = MakeBox({0, 0, 0}, {1, 1, 1}, Mat3::Identity);
    // Along +x, corners 0, 2, 4 and 6 share the largest value and 1, 3, 5, 7 the smallest.
    EXPECT_EQ(box.SupportMax({1, 0, 0}), Vec3(1, 1, 1));
    // Corner 1 is the first of the four with x = -1, hence y and z stay positive.
    EXPECT_EQ(box.SupportMin({1, 0, 0}), Vec3(-1, 1, 1));
}

TEST(OrientedBox, ClassifyPlane)
{
    // About 0.00087. The row at height 1.0005 has a gap of 0.0005 and still counts as touching,
    // while the one at 1.01 has a gap of 0.01 and lies above.
    const float kEpsilon = 1.0f / 1152.0f;
    // Centred on the plane, so it straddles it whatever its rotation.
    const OrientedBox3 across = MakeBox({0, 0, 0}, {1, 2, 3}, Quat::FromAxisAngle(37, {1, 2, 3}).ToMat3());
    const struct {
        OrientedBox3 box;
        Plane3 plane;
        // 1 for wholly in front of the plane, -1 for wholly behind, 0 for crossing or touching.
        int32_t side;
    } kRows[] = {
        {MakeBox({0, 0, 0}, {1, 1, 1}, kQuarterTurnZ), {{0, 0, 1}, 0}, 0},   // across z = 0
        {MakeBox({0, 0, 5}, {1, 1, 1}, kQuarterTurnZ), {{0, 0, 1}, 0}, 1},   // wholly above
        {MakeBox({0, 0, -5}, {1, 1, 1}, kQuarterTurnZ), {{0, 0, 1}, 0}, -1}, // wholly below
        {MakeBox({0, 0, 1}, {1, 1, 1}, kQuarterTurnZ), {{0, 0, 1}, 0}, 0},   // touching from above
        {MakeBox({0, 0, 0}, {1, 1, 0}, Mat3::Identity), {{0, 0, 1}, 0}, 0},  // lying on the plane
        {MakeBox({0, 0, 1.0005f}, {1, 1, 1}, Mat3::Identity), {{0, 0, 1}, 0}, 0},  // within the tolerance
        {MakeBox({0, 0, 1.01f}, {1, 1, 1}, Mat3::Identity), {{0, 0, 1}, 0}, 1},
        {across, {{0, 0, 1}, 0}, 0},
    };
    for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i)
        EXPECT_EQ(kRows[i].box.ClassifyPlane(kRows[i].plane, kEpsilon), kRows[i].side) << i;
}

TEST(OrientedBox, TransformMovesTheCornersAlong)
{
    std::mt19937 random(11);
    OrientedBox3 box = MakeBox({1, 2, 3}, {1, 2, 0.5f}, RandomRotation(random));
    Mat4 m = Mat4::FromMat3Translation(RandomRotation(random), {4, -5, 6});
    Vec3 before[8], after[8];
    box.GetCorners(before);
    OrientedBox3 moved = box;
    moved.Transform(m);
    moved.GetCorners(after);
    for (int k = 0; k < 8; ++k) {
        // Moving the finished corners must agree with moving the box and taking its corners
        // afterwards.
        Vec3 expected = Vec4::FromVec3(before[k], 1).MulMat4(m).Xyz();
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(after[k][axis], expected[axis], 1e-4f) << k;
    }
    // Transform changes the centre and the axes only. A scale in the matrix therefore ends up in
    // the length of the axes, as the next check shows.
    EXPECT_EQ(moved.size, box.size);
    // Axes are carried as directions and not renormalised.
    OrientedBox3 scaled = box;
    scaled.Transform(Mat4::FromMat3(Mat3::FromScale({2, 2, 2})));
    EXPECT_NEAR(scaled.axes.rows[0].Length(), 2.0f, 1e-5f);
}

TEST(OrientedBox, StreamFormIs60Bytes)
{
    OrientedBox3 box = MakeBox({1, 2, 3}, {4, 5, 6}, kQuarterTurnZ);
    MemoryStream stream;
    ASSERT_TRUE(box.Write(stream));
    // 15 floats: 3 for the centre, 3 for the extents and 9 for the axes, row by row.
    ASSERT_EQ(stream.GetSize(), 60);
    const float* floats = reinterpret_cast<const float*>(stream.GetData());
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[3], 4.0f);
    EXPECT_EQ(floats[7], 1.0f);   // axes row 0 = (0, 1, 0)
    EXPECT_EQ(floats[9], -1.0f);  // axes row 1 = (-1, 0, 0)
    ASSERT_TRUE(stream.Rewind());
    OrientedBox3 read = MakeBox({0, 0, 0}, {0, 0, 0}, Mat3::Identity);
    ASSERT_TRUE(read.Read(stream));
    EXPECT_EQ(read.center, box.center);
    EXPECT_EQ(read.size, box.size);
    EXPECT_EQ(read.axes, box.axes);
    // A truncated stream fails in the axes and keeps what it read.
    MemoryStream shortStream;
    // 40 bytes hold 10 floats: the centre and the extents take 24 bytes, which leaves 4 of the 9
    // axis values. Read must return false, yet the first two fields are already set, so a caller
    // can't count on the old box after a failure.
    shortStream.SetExternal(stream.GetData(), 40);
    OrientedBox3 partial = MakeBox({0, 0, 0}, {0, 0, 0}, Mat3::Identity);
    EXPECT_FALSE(partial.Read(shortStream));
    EXPECT_EQ(partial.center, box.center);
    EXPECT_EQ(partial.size, box.size);
}

}  // namespace
