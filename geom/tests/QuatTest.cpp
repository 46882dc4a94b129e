/*
 * Checks quaternion conversions to and from axis and angle, matrices and packed integers, along
 * with normalising and blending. A unit quaternion and its negation are the same rotation, so
 * round trips compare the absolute dot product with 1. Seeded random rotations cover the general
 * case, and hand-picked ones cover zero length, ties, clamping and half turns.
 */
#include "geom/Quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Geom;

namespace {

// Four independent normal draws favour no direction, so normalising them spreads the rotations
// evenly. Uniform draws would crowd toward the corners of a cube.
Quat RandomUnitQuat(std::mt19937& random)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    Quat q(n(random), n(random), n(random), n(random));
    q.Normalize();
    return q;
}

}  // namespace

TEST(QuatTest, FromAxisAngle)
{
    // Half of 90 degrees is pi / 4, where sine and cosine are equal, so s serves for both z and w.
    const float s = std::sin(3.14159265f / 4);
    const Quat q = Quat::FromAxisAngle(90, {0, 0, 5});
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_NEAR(q.z, s, 1e-7f);
    EXPECT_NEAR(q.w, s, 1e-7f);
    // A zero axis leaves no vector part, but w is still cos(45 degrees), so the result is not unit
    // length.
    const Quat zeroAxis = Quat::FromAxisAngle(90, {0, 0, 0});
    EXPECT_EQ(zeroAxis.x, 0.0f);
    EXPECT_EQ(zeroAxis.z, 0.0f);
    EXPECT_NEAR(zeroAxis.w, s, 1e-7f);

    const Vec3 turned = Vec3(1, 0, 0) * q.ToMat3();
    EXPECT_NEAR(turned.x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.0f, 1e-6f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-6f);

    float degrees;
    Vec3 axis;
    q.ToAxisAngle(degrees, axis);
    EXPECT_NEAR(degrees, 90.0f, 1e-4f);
    EXPECT_NEAR(axis.z, 1.0f, 1e-6f);
}

TEST(QuatTest, NormalizeAndNlerp)
{
    Quat zero(0, 0, 0, 0);
    zero.Normalize();
    EXPECT_EQ(zero, Quat(0, 0, 0, 0));

    Quat q(0, 0, 0, 2);
    q.Normalize();
    EXPECT_EQ(q, Quat::Identity);

    // From q toward -q with t = 0: q is negated first (negative dot product).
    const Quat start = Quat::FromAxisAngle(60, {1, 0, 0});
    Quat blended = start;
    blended.Nlerp(-start, 0.0f);
    EXPECT_NEAR(blended.x, -start.x, 1e-6f);
    EXPECT_NEAR(blended.w, -start.w, 1e-6f);

    // At t = 0.5 symmetry puts the normalised blend exactly on the 45 degree rotation; other
    // fractions would not match the angle so neatly.
    Quat half = Quat::Identity;
    half.Nlerp(Quat::FromAxisAngle(90, {0, 0, 1}), 0.5f);
    const Quat expected = Quat::FromAxisAngle(45, {0, 0, 1});
    EXPECT_NEAR(half.z, expected.z, 1e-6f);
    EXPECT_NEAR(half.w, expected.w, 1e-6f);
}

TEST(QuatTest, Pack32)
{
    // The top two bits name the largest component, 3 being w, and 512 stands for zero in the
    // 10-bit fields.
    const uint32_t packed = Quat::Identity.Pack32();
    EXPECT_EQ(packed >> 30, 3u);
    EXPECT_EQ(packed & 0x3FF, 512u);
    EXPECT_EQ((packed >> 10) & 0x3FF, 512u);
    EXPECT_EQ((packed >> 20) & 0x3FF, 512u);
    EXPECT_EQ(Quat::Unpack32(packed), Quat::Identity);

    // Largest component negative: all negated, so the same rotation comes back.
    const Quat q(0.1f, -0.9f, 0.3f, 0.2f);
    // q has length of about 0.975, so the result is compared with a normalised copy: y = -0.923
    // comes back as about +0.923.
    const uint32_t p = q.Pack32();
    EXPECT_EQ(p >> 30, 1u);
    const Quat back = Quat::Unpack32(p);
    const Quat n = [&] { Quat c = q; c.Normalize(); return c; }();
    EXPECT_NEAR(std::fabs(Dot(back, n)), 1.0f, 1e-5f);
    EXPECT_NEAR(back.y, -n.y, 2e-3f);  // sign of the negated form
}

TEST(QuatTest, Pack64RoundTrips)
{
    std::mt19937 random(11);
    for (int i = 0; i < 500; ++i) {
        const Quat q = RandomUnitQuat(random);
        const uint64_t packed = q.Pack64();
        EXPECT_EQ(packed & 0x3FFF, 0u);
        const Quat back = Quat::Unpack64(packed);
        EXPECT_EQ(Quat::Unpack(q.Pack()), back);
        EXPECT_NEAR(std::fabs(Dot(back, q)), 1.0f, 1e-6f);
        const float err = std::fabs(std::fabs(back.x) - std::fabs(q.x));
        EXPECT_LT(err, 1e-4f);
    }
    // Ties go to the first component.
    EXPECT_EQ(Quat(0.5f, 0.5f, 0.5f, 0.5f).Pack64() >> 62, 0u);
    // y and w tie in magnitude, so y wins with index 1 although it is negative.
    EXPECT_EQ(Quat(0, -0.7071068f, 0, 0.7071068f).Pack64() >> 62, 1u);
}

TEST(QuatTest, Pack48)
{
    uint16_t packed[3];
    // Just x, y and z are stored and w is rebuilt as non-negative, so w = -1 comes back as the
    // identity.
    Quat(0, 0, 0, -1).Pack48(packed);
    EXPECT_EQ(packed[0], 32768);
    EXPECT_EQ(packed[1], 32768);
    EXPECT_EQ(packed[2], 32768);
    EXPECT_EQ(Quat::Unpack48(packed), Quat::Identity);

    Quat(1, 0, -1, 0).Pack48(packed);  // out-of-range values clamp
    EXPECT_EQ(packed[0], 65535);
    EXPECT_EQ(packed[2], 0);
    // The squares of x and z sum to about 2, so 1 - 2 has no real root and w becomes 0.
    const Quat outside = Quat::Unpack48(packed);
    EXPECT_EQ(outside.w, 0.0f);  // negative radicand

    const Quat q = Quat::FromAxisAngle(-130, {1, 2, -3});
    q.Pack48(packed);
    const Quat back = Quat::Unpack48(packed);
    EXPECT_GE(back.w, 0.0f);
    EXPECT_NEAR(std::fabs(Dot(back, q)), 1.0f, 1e-4f);
}

TEST(QuatTest, MatrixRoundTripIncludingHalfTurns)
{
    std::mt19937 random(5);
    // Half turns have w = 0, so a matrix conversion that always divided by w would fail on them.
    std::vector<Quat> quats = {Quat(1, 0, 0, 0), Quat(0, 1, 0, 0), Quat(0, 0, 1, 0), Quat(0, 0, 0, 1),
                               Quat::FromAxisAngle(180, {1, 1, 0}), Quat::FromAxisAngle(180, {0.2f, -1, 0.5f})};
    for (int i = 0; i < 200; ++i)
        quats.push_back(RandomUnitQuat(random));
    for (const Quat& q : quats) {
        const Quat back = Quat::FromMat3(q.ToMat3());
        EXPECT_NEAR(std::fabs(Dot(back, q)), 1.0f, 1e-5f) << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
}
