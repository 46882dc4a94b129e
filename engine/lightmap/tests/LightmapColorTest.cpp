// Gamma normalisation of colours and the byte forms of unit vectors.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/lightmap/LightmapColor.h"

TEST(LightmapColorTest, NormalizeColorTable)
{
    struct Case {
        Geom::Vec3 color;
        float gamma;
        Geom::Vec3 expected;
    };
    // The largest magnitude m stays and another channel c becomes m * (c / m)^(1 / gamma): for 1
    // beside 2 at gamma 2 that is 2 * sqrt(0.5), about 1.414.
    const float lifted = 2.0f * std::pow(0.5f, 0.5f);
    const Case cases[] = {
        {{0, 0, 0}, 2.0f, {0, 0, 0}},
        {{2, 1, 0}, 2.0f, {2, lifted, 0}},
        {{0.3f, 0.6f, 0.9f}, 1.0f, {0.3f, 0.6f, 0.9f}},      // gamma 1 leaves it alone
        {{1, 4, 4}, 2.0f, {2, 4, 4}},                        // green wins the tie with blue
        {{-4, 1, 0}, 2.0f, {-4, 2, 0}},                      // magnitude from a negative channel
    };
    for (const Case& c : cases) {
        Geom::Vec3 result = NormalizeColor(c.color, c.gamma);
        EXPECT_NEAR(result.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(result.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(result.z, c.expected.z, 1e-5f);
    }
}

// pow of a negative base with a fractional exponent is NaN, so a negative channel has to pass
// through unchanged, even when its magnitude ties with the largest.
TEST(LightmapColorTest, NegativeChannelStaysFiniteWithGamma)
{
    Geom::Vec3 result = NormalizeColor({-2, 1, 0}, 2.2f);
    EXPECT_TRUE(std::isfinite(result.x) && std::isfinite(result.y) && std::isfinite(result.z));
    EXPECT_FLOAT_EQ(result.x, -2.0f);
    EXPECT_NEAR(result.y, 2.0f * std::pow(0.5f, 1.0f / 2.2f), 1e-5f);
    EXPECT_FLOAT_EQ(NormalizeColor({1, -1, 0}, 2.2f).y, -1.0f);
}

// The expected bytes follow x * 127 + 128, rounded to nearest and clamped to 0 to 255: -1 gives 1,
// and -2 gives -126, which clamps to 0. NaN must give 0.
TEST(LightmapColorTest, PackingTable)
{
    struct Case {
        float x;
        uint8_t expected;
    };
    const Case cases[] = {
        {-1.0f, 1}, {0.0f, 128}, {1.0f, 255}, {-2.0f, 0}, {2.0f, 255},
        {0.004f, 129},               // 128.508 to the nearest
        {-0.004f, 127},              // 127.492 to the nearest
        {-1.004f, 0},                // 0.492: rounds to 0
        {NAN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackSnorm4(c.x, 0, 0, 0)[0], c.expected) << c.x;
        EXPECT_EQ(PackNormal3(0, c.x, 0)[1], c.expected) << c.x;
    }
    // Distinct values in each channel show that the order is kept.
    std::array<uint8_t, 3> packed = PackNormal3(-1, 0, 1);
    EXPECT_EQ(packed, (std::array<uint8_t, 3>{1, 128, 255}));
}

TEST(LightmapColorTest, UnpackingNormalises)
{
    // Byte 128 stands for 0, so this vector has no length and must come back as zero, not as NaN
    // from a division.
    Geom::Vec3 zero = UnpackNormal3({128, 128, 128});
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);

    // 192 decodes to 64 / 127, about 0.504; only normalising makes it 1.
    Geom::Vec3 axis = UnpackNormal3({128, 192, 128});
    EXPECT_FLOAT_EQ(axis.y, 1.0f);
    Geom::Vec3 diagonal = UnpackNormal3({255, 255, 128});
    EXPECT_NEAR(diagonal.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(diagonal.Length(), 1.0f, 1e-6f);

    // Decodes to (1, 1, 1, -1), whose length is 2, hence the halves.
    Geom::Vec4 four = UnpackSnorm4({255, 255, 255, 1});
    EXPECT_NEAR(four.x, 0.5f, 1e-6f);
    EXPECT_NEAR(four.w, -0.5f, 1e-6f);
    Geom::Vec4 none = UnpackSnorm4({128, 128, 128, 128});
    EXPECT_EQ(none.LengthSq(), 0.0f);
}

TEST(LightmapColorTest, RoundTripStaysWithinOneStep)
{
    for (int i = 0; i <= 20; ++i) {
        float angle = float(i) * 0.3f;
        // Unit length for any angle, because 0.6 and 0.8 squared add up to 1.
        Geom::Vec3 n(std::cos(angle), std::sin(angle) * 0.6f, std::sin(angle) * 0.8f);
        std::array<uint8_t, 3> packed = PackNormal3(n.x, n.y, n.z);
        Geom::Vec3 back = UnpackNormal3(packed);
        // A dot product of 0.999 allows about 2.6 degrees between the two directions.
        EXPECT_NEAR(Dot(back, n), 1.0f, 1e-3f) << i;
    }
}
