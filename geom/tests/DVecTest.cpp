/*
 * Checks the double-precision vectors, quaternions and planes against their float counterparts,
 * the matrix types and the memory stream. Inputs are either small values whose results can be
 * worked out by hand or random values from fixed seeds. Exact equality is used where rounding is
 * part of what is checked, and a tolerance where trigonometry or square roots come in. Vectors
 * multiply matrices as rows, and the quaternion and plane tests build on that convention.
 * RandomUnit supplies unit quaternions to the quaternion tests, and ExpectSameRotation compares
 * them without regard to overall sign.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "core/io/MemoryStream.h"
#include "geom/DMat2.h"
#include "geom/DMat4.h"
#include "geom/DPlane2.h"
#include "geom/DPlane3.h"
#include "geom/Vec4.h"

namespace {

using namespace Geom;

TEST(DVec, WideningAndNarrowingRoundTrip)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    for (int i = 0; i < 100; ++i) {
        Vec3 v(value(random), value(random), value(random));
        // Exact equality is right here: every float has an exact double, so narrowing must give
        // back the same float.
        EXPECT_EQ(Vec3::FromDVec3(DVec3::FromVec3(v)), v);
        Vec2 v2(value(random), value(random));
        EXPECT_EQ(Vec2::FromDVec2(DVec2::FromVec2(v2)), v2);
        Vec4 v4(value(random), value(random), value(random), value(random));
        EXPECT_EQ(Vec4::FromDVec4(DVec4::FromVec4(v4)), v4);
    }
    // 0.1f widens to about 0.10000000149, not to the double 0.1, so the expected value has to go
    // through float as well.
    EXPECT_EQ(DVec3::FromVec3({0.1f, 0, 0}).x, double(0.1f)) << "exact widening";
}

TEST(DVec, HashReadsNegativeZeroAsZero)
{
    // -0.0 and 0.0 compare equal but differ in their sign bit. Hashing the raw bits would give
    // equal values different hashes and break lookups in hashed containers.
    EXPECT_EQ(DVec3(-0.0, 0, 1).Hash(), DVec3(0, 0, 1).Hash());
    EXPECT_EQ(DVec2(-0.0, -0.0).Hash(), DVec2(0, 0).Hash());
    EXPECT_EQ(DVec4(0, -0.0, 0, -0.0).Hash(), DVec4(0, 0, 0, 0).Hash());
    EXPECT_EQ(DPlane3({0, -0.0, 1}, 0).Hash(), DPlane3({0, 0, 1}, 0).Hash());
    EXPECT_EQ(DPlane2({-0.0, 1}, -0.0).Hash(), DPlane2({0, 1}, 0).Hash());
    EXPECT_NE(DVec3(1, 0, 0).Hash(), DVec3(0, 1, 0).Hash());
    EXPECT_NE(DVec2(1, 2).Hash(), DVec2(2, 1).Hash());
}

TEST(DVec, AxesAndAngles)
{
    DVec3 v(1.5, -2.5, 3.5);
    // For axis 1, DropAxis leaves (1.5, 3.5) and InsertAxis puts -2.5 back between them.
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(v.DropAxis(axis).InsertAxis(axis, v[axis]), v) << axis;
    EXPECT_EQ(v.DropAxis(1), DVec2(1.5, 3.5));
    EXPECT_EQ(DVec3::FromDVec2({1, 2}, 3), DVec3(1, 2, 3));
    EXPECT_EQ(DVec4::FromDVec2({1, 2}, 3, 4), DVec4(1, 2, 3, 4));

    // The angles are in degrees: x is the heading from +x towards +y, y the elevation towards +z.
    // The zero vector has no direction and is expected to give (0, 0).
    EXPECT_EQ(DVec3(0, 0, 0).ToAngles(), DVec2(0, 0));
    EXPECT_EQ(DVec3(0, 0, 5).ToAngles().y, 90.0);
    EXPECT_EQ(DVec3(0, 1, 0).ToAngles().x, 90.0);
    DVec2 down = DVec3(1, 0, -1).ToAngles();
    EXPECT_NEAR(down.x, 0.0, 1e-15);
    EXPECT_NEAR(down.y, -45.0, 1e-12);
}

TEST(DVec, NormalizeXyzKeepsW)
{
    // With x, y and z all zero there is no length to divide by: the vector stays as it is and the
    // returned length is 0.
    DVec4 zero(0, 0, 0, 5);
    EXPECT_EQ(zero.NormalizedXyz(), DVec4(0, 0, 0, 5));
    EXPECT_EQ(zero.NormalizeXyz(), 0.0);
    EXPECT_EQ(zero, DVec4(0, 0, 0, 5));
    // The length is sqrt(9 + 16) = 5; the 7 in w neither counts towards it nor gets scaled.
    DVec4 v(3, 0, 4, 7);
    EXPECT_EQ(v.NormalizedXyz(), DVec4(0.6, 0, 0.8, 7));
    EXPECT_EQ(v.NormalizeXyz(), 5.0);
    EXPECT_EQ(v, DVec4(0.6, 0, 0.8, 7));
}

TEST(DVec, ProductsWithMatrices)
{
    DMat3 m{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    DVec3 v(1, -1, 2);
    // A row vector times the matrix: x takes the first column, 1 - 4 + 14 = 11. MulColumn below
    // takes rows instead, 1 - 2 + 6 = 5. The matrix is not symmetric, so mixing up the two shows.
    DVec3 expected(1 * 1 - 4 + 2 * 7, 2 - 5 + 2 * 8, 3 - 6 + 2 * 10);
    EXPECT_EQ(DVec3(v).MulMat3(m), expected);
    DVec3 viaOperator = v;
    viaOperator *= m;
    EXPECT_EQ(viaOperator, expected);
    EXPECT_EQ(m.MulColumn(v), DVec3(1 - 2 + 6, 4 - 5 + 12, 7 - 8 + 20));
    DMat2 m2{{1, 2}, {3, 4}};
    DVec2 w(1, 1);
    w *= m2;
    EXPECT_EQ(w, DVec2(4, 6));
    DMat4 translation = DMat4::FromMat3Translation(DMat3::Identity, {1, 2, 3});
    EXPECT_EQ(DVec4(1, 1, 1, 1).MulMat4(translation), DVec4(2, 3, 4, 1));
    EXPECT_EQ(DVec4(1, 1, 1, 0).MulMat4(translation), DVec4(1, 1, 1, 0)) << "directions do not move";
}

TEST(DVec, StreamFormsAndShortReads)
{
    MemoryStream stream;
    ASSERT_TRUE(DVec2(1, 2).Write(stream));
    EXPECT_EQ(stream.GetSize(), 16);
    ASSERT_TRUE(DVec3(3, 4, 5).Write(stream));
    ASSERT_TRUE(DVec4(6, 7, 8, 9).Write(stream));
    ASSERT_TRUE(DQuat(0, 0, 0, 1).Write(stream));
    ASSERT_TRUE(DPlane2({1, 0}, -2).Write(stream));
    ASSERT_TRUE(DPlane3({0, 1, 0}, -3).Write(stream));
    // The sum is 160 bytes, eight for each component, which leaves no room for padding, tags or
    // counts.
    EXPECT_EQ(stream.GetSize(), 16 + 24 + 32 + 32 + 24 + 32);
    double first;
    std::memcpy(&first, stream.GetData(), 8);
    EXPECT_EQ(first, 1.0) << "raw little-endian doubles in member order";

    ASSERT_TRUE(stream.Rewind());
    DVec2 v2(0, 0);
    DVec3 v3(0, 0, 0);
    DVec4 v4(0, 0, 0, 0);
    DQuat q(1, 1, 1, 1);
    DPlane2 p2({0, 0}, 0);
    DPlane3 p3({0, 0, 0}, 0);
    // With no type tags in the stream, reads must follow the order of the writes. The && chain
    // fixes that order and stops at the first failure.
    ASSERT_TRUE(v2.Read(stream) && v3.Read(stream) && v4.Read(stream) && q.Read(stream) && p2.Read(stream) &&
                p3.Read(stream));
    EXPECT_EQ(v2, DVec2(1, 2));
    EXPECT_EQ(v3, DVec3(3, 4, 5));
    EXPECT_EQ(v4, DVec4(6, 7, 8, 9));
    EXPECT_EQ(q, DQuat(0, 0, 0, 1));
    EXPECT_EQ(p2, DPlane2({1, 0}, -2));
    EXPECT_EQ(p3, DPlane3({0, 1, 0}, -3));

    // Twelve bytes: x is read, the short y fails and stays as it was.
    MemoryStream twelve;
    twelve.SetExternal(stream.GetData(), 12);
    DVec2 partial(-1, -1);
    EXPECT_FALSE(partial.Read(twelve));
    // A failed Read can leave a half-updated value: x has already changed from -1 to 1.
    EXPECT_EQ(partial, DVec2(1, -1));
}

TEST(DQuat, NormalizeLimits)
{
    // The squared length 1e-200 still fits a double, so this normalizes. The square of 1e-300
    // below does not.
    DQuat tiny(1e-100, 0, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny, DQuat(1, 0, 0, 0));
    DQuat underflow(1e-300, 0, 0, 0);
    underflow.Normalize();
    EXPECT_EQ(underflow, DQuat(1e-300, 0, 0, 0)) << "its squared length underflows to 0";
    DQuat zero(0, 0, 0, 0);
    zero.Normalize();
    EXPECT_EQ(zero, DQuat(0, 0, 0, 0));
    DQuat q(0, 3, 0, 4);
    q.Normalize();
    // The reciprocal 0.2 is itself rounded, so 3 * 0.2 gives 0.6000000000000001 where 3 / 5 gives
    // 0.6.
    EXPECT_EQ(q, DQuat(0, 0.6000000000000001, 0, 0.8)) << "times the reciprocal of the length";
}

TEST(DQuat, AxisAngle)
{
    // The axis has length 5 on purpose: z comes out as sin 45° only if the axis is normalized
    // first.
    DQuat q = DQuat::FromAxisAngle(90, {0, 0, 5});
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_NEAR(q.z, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-15);
    // A zero axis leaves x, y and z at zero while w is still cos 45°, so the result is not a unit
    // quaternion.
    DQuat noAxis = DQuat::FromAxisAngle(90, {0, 0, 0});
    EXPECT_EQ(noAxis.z, 0.0);
    EXPECT_NEAR(noAxis.w, std::sqrt(0.5), 1e-15);
    double degrees;
    DVec3 axis;
    q.ToAxisAngle(degrees, axis);
    EXPECT_NEAR(degrees, 90.0, 1e-12);
    EXPECT_EQ(axis, DVec3(0, 0, 1));
    DVec3 turned = DVec3(1, 0, 0).MulMat3(q.ToMat3());
    EXPECT_NEAR(turned.x, 0.0, 1e-15);
    EXPECT_NEAR(turned.y, 1.0, 1e-15);
}

// Normalize leaves a zero quaternion alone, so the unit length relies on a nonzero draw. Scaling
// points of a cube does not spread the rotations evenly, which the round trips here do not need.
DQuat RandomUnit(std::mt19937& random)
{
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    DQuat q(value(random), value(random), value(random), value(random));
    q.Normalize();
    return q;
}

// q and -q are the same rotation, so actual is flipped when it points away from expected. A test
// that cares about the sign must check it separately, as Nlerp does with Dot.
void ExpectSameRotation(const DQuat& actual, const DQuat& expected, double tolerance)
{
    double sign = Dot(actual, expected) < 0.0 ? -1.0 : 1.0;
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c] * sign, expected[c], tolerance) << c;
}

TEST(DQuat, MatrixRoundTripIncludingHalfTurns)
{
    std::mt19937 random(104);
    // All but the identity have w = 0, a half turn. The matrix's off-diagonal differences are then
    // zero, so FromMat3 cannot get the axis by dividing by w and has to start from another
    // component.
    std::vector<DQuat> cases = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.6, 0.8, 0, 0},
                                {0, 0.6, 0.8, 0}, {-0.6, 0, 0.8, 0}};
    for (int i = 0; i < 200; ++i)
        cases.push_back(RandomUnit(random));
    for (const DQuat& q : cases) {
        SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        ExpectSameRotation(DQuat::FromMat3(q.ToMat3()), q, 1e-14);
    }
}

TEST(DQuat, Nlerp)
{
    DQuat q = DQuat::FromAxisAngle(40, {1, 2, 3});
    DQuat start = q;
    // Dot(q, -q) is negative, so the start is negated before blending, and even a fraction of 0
    // returns -q rather than q.
    start.Nlerp(-q, 0.0);
    ExpectSameRotation(start, -q, 1e-15);
    EXPECT_LT(Dot(start, q), 0.0) << "negated first: the result is -q";
    DQuat a = DQuat::FromAxisAngle(0, {0, 0, 1});
    // Halfway, the normalized blend lands exactly on 45 degrees by symmetry; at other fractions
    // the angle would not be proportional.
    a.Nlerp(DQuat::FromAxisAngle(90, {0, 0, 1}), 0.5);
    ExpectSameRotation(a, DQuat::FromAxisAngle(45, {0, 0, 1}), 1e-15);
    EXPECT_NEAR(a.Length(), 1.0, 1e-15);
}

TEST(DQuat, PackedForms)
{
    DQuat identity(0, 0, 0, 1);
    uint32_t packed32 = identity.Pack32();
    // The top two bits hold the index of the largest component, 3 for w. The other three follow in
    // ten bits each, with zero stored as 512.
    EXPECT_EQ(packed32, (3u << 30) | (512u << 20) | (512u << 10) | 512u);
    EXPECT_EQ(DQuat::Unpack32(packed32), identity);
    uint64_t packed64 = identity.Pack64();
    EXPECT_EQ(packed64, (3ull << 62) | (32768ull << 46) | (32768ull << 30) | (32768ull << 14));
    EXPECT_EQ(DQuat::Unpack64(packed64), identity);
    uint16_t packed48[3];
    // Pack48 stores no w, so the signs are flipped to make it non-negative and -identity comes
    // back as identity.
    DQuat(0, 0, 0, -1).Pack48(packed48);
    EXPECT_EQ(packed48[0], 32768);
    EXPECT_EQ(packed48[1], 32768);
    EXPECT_EQ(packed48[2], 32768);
    EXPECT_EQ(DQuat::Unpack48(packed48), identity);
    // The largest component's index; ties go to the first, a negative one flips the signs.
    EXPECT_EQ(DQuat(0.5, -0.5, 0.5, 0.5).Pack32() >> 30, 0u);
    EXPECT_EQ(DQuat(0, -0.8, 0.6, 0).Pack32() >> 30, 1u);
    // The other components are stored as ratios to the largest: z / y = -0.75 survives ten bits
    // exactly, and y is rebuilt as 1 / sqrt(1.5625) = 0.8, now positive.
    EXPECT_EQ(DQuat::Unpack32(DQuat(0, -0.8, 0.6, 0).Pack32()).y, 1.0 / std::sqrt(1.0 + 0.75 * 0.75 + 0.0));

    std::mt19937 random(1040);
    for (int i = 0; i < 200; ++i) {
        DQuat q = RandomUnit(random);
        SCOPED_TRACE(i);
        ExpectSameRotation(DQuat::Unpack32(q.Pack32()), q, 2.0 / 512.0);
        ExpectSameRotation(DQuat::Unpack64(q.Pack64()), q, 2.0 / 32768.0);
        // Pack48 keeps x, y, z to 1/32768 with w made non-negative; w is rebuilt
        // from the unit length, coarsely where it is small.
        q.Pack48(packed48);
        DQuat unpacked = DQuat::Unpack48(packed48);
        DQuat positive = q.w < 0.0 ? -q : q;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(unpacked[c], positive[c], 1.0 / 32768.0);
        // Errors of 1/32768 in x, y and z can shift the sum of their squares by about 0.0001. Near
        // w = 0 the square root turns that into about 0.01, hence the wide tolerance.
        EXPECT_NEAR(unpacked.w, positive.w, 0.02);
        EXPECT_EQ(q.Pack64() & 0x3FFFu, 0u) << "bits 0-13 stay zero";
    }
}

TEST(DPlane, FitPoints)
{
    const DVec3 square[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    DPlane3 plane({9, 9, 9}, 9);
    ASSERT_TRUE(plane.FitPoints(square, 4));
    EXPECT_EQ(std::fabs(plane.n.z), 1.0);
    EXPECT_EQ(plane.n.x, 0.0);
    EXPECT_EQ(plane.n.y, 0.0);
    EXPECT_EQ(plane.d, 0.0);
    DPlane3 kept({9, 9, 9}, 9);
    // Two points do not fix a plane: the fit fails and must leave the old value in place.
    EXPECT_FALSE(kept.FitPoints(square, 2));
    EXPECT_EQ(kept, DPlane3({9, 9, 9}, 9));
    // A tilted plane through noisy-free points is found exactly up to sign.
    const DVec3 tilted[] = {{0, 0, 2}, {1, 0, 3}, {0, 1, 2}, {2, 3, 4}, {-1, 5, 1}};
    // All five points satisfy z = x + 2.
    ASSERT_TRUE(plane.FitPoints(tilted, 5));
    for (const DVec3& p : tilted)
        EXPECT_NEAR(plane.Distance(p), 0.0, 1e-12);
    EXPECT_NEAR(plane.n.Length(), 1.0, 1e-14);
}

TEST(DPlane, Transforms)
{
    DPlane3 ground({0, 0, 1}, 0);
    // A point's distance is n·p + d, so raising z = 0 to z = 5 makes d = -5.
    EXPECT_EQ(ground.Transformed(DMat4::FromMat3Translation(DMat3::Identity, {0, 0, 5})).d, -5.0);
    DPlane3 turned = ground.Transformed(DMat4::FromAngles(0, 0, 90));  // a quarter turn about x
    EXPECT_NEAR(std::fabs(turned.n.y), 1.0, 1e-15);
    EXPECT_NEAR(turned.n.z, 0.0, 1e-15);
    EXPECT_NEAR(turned.d, 0.0, 1e-15);
    // The transpose form with the transposed matrix is the same map.
    DMat4 m = DMat4::FromMat3Translation(DMat3::FromAngles(20, 30, 40), {1, -2, 3});
    DPlane3 p({1, 2, 2}, -3);
    DPlane3 a = p.Transformed(m);
    DPlane3 b = p.TransformedTranspose(m.Transposed());
    EXPECT_NEAR(a.n.x, b.n.x, 1e-14);
    EXPECT_NEAR(a.d, b.d, 1e-13);
    DPlane3 inPlace = p;
    inPlace.Transform(m);
    EXPECT_EQ(inPlace, a);
    // Points on the plane stay on it.
    DVec3 onPlane(3, 0, 0);
    ASSERT_EQ(p.Distance(onPlane), 0.0);
    DVec3 moved = DVec4::FromDVec3(onPlane, 1).MulMat4(m).Xyz();
    EXPECT_NEAR(a.Distance(moved), 0.0, 1e-13);

    DMat3 r = DMat3::FromAngles(30, 0, 0);
    EXPECT_EQ(p.MulMat3(r).n, DVec3(p.n).MulMat3(r));
    // Rotated multiplies the normal as a column, MulMat3 as a row, so for a rotation matrix they
    // turn in opposite directions. Turning about the origin leaves d alone.
    EXPECT_EQ(p.Rotated(r).n, r.MulColumn(p.n));
    EXPECT_EQ(p.Rotated(r).d, p.d);

    // The sum has normal (1, 1, 0) and d = 2, and both are divided by sqrt(2). Opposite normals
    // cancel to zero length, and the sum then stays unscaled with d = 2.
    DPlane3 sum = DPlane3({1, 0, 0}, 1).AddNormalized(DPlane3({0, 1, 0}, 1));
    EXPECT_NEAR(sum.n.Length(), 1.0, 1e-15);
    EXPECT_NEAR(sum.d, 2.0 / std::sqrt(2.0), 1e-15);
    EXPECT_EQ(DPlane3({1, 0, 0}, 1).AddNormalized(DPlane3({-1, 0, 0}, 1)), DPlane3({0, 0, 0}, 2));
}

TEST(DPlane, LineTransforms)
{
    // The line y = 1 turned by 90 degrees about the origin: still at distance 1.
    DPlane2 line({0, 1}, -1);
    DMat3 turn{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    DPlane2 turned = line.Transformed(turn);
    EXPECT_EQ(turned.n, DVec2(-1, 0));
    EXPECT_EQ(turned.d, -1.0);
    EXPECT_EQ(turned.Distance({-1, 7}), 0.0);
    // The third row is the translation (3, 4), which moves the line y = 1 to y = 5; the 3 only
    // slides it along itself.
    DPlane2 shifted = line.Transformed({{1, 0, 0}, {0, 1, 0}, {3, 4, 1}});
    EXPECT_EQ(shifted.Distance({0, 5}), 0.0);
    EXPECT_EQ(line.TransformedTranspose(turn.Transposed()), turned);
    DPlane2 inPlace = line;
    inPlace.Transform(turn);
    EXPECT_EQ(inPlace, turned);
    DMat2 m{{0, 1}, {-1, 0}};
    EXPECT_EQ(line.MulMat2(m).n, DVec2(-1, 0));
    EXPECT_EQ(line.Rotated(m).n, DVec2(1, 0));
}

}  // namespace
