// A light's factor at a surface point, the shadow-ray vector, and the
// ambient and directional makers.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/lightmap/LightmapLight.h"

namespace {

// With constant 1 and no other terms the attenuation is 1 / 1, so the factor depends on angle and
// range alone until a test adds terms.
LightmapLight PointLightForTest(const Geom::Vec3& position, float range)
{
    LightmapLight light;
    light.kind = kLightmapPointLight;
    light.position = position;
    light.constant = 1.0f;
    light.range = range;
    return light;
}

// Hangs above the origin shining down: cones already cosines, as AddLight leaves them.
LightmapLight SpotLightForTest(float height, float spotOffset)
{
    // The cosines come from whole-number triangles at height 12: a point 5 to the side lies 13
    // away, on the inner cone at 12/13, and one 9 to the side lies 15 away, on the outer cone at
    // 12/15 = 0.8.
    LightmapLight light = PointLightForTest({0, 0, height}, 100.0f);
    light.kind = kLightmapSpotLight;
    light.direction = {0, 0, -1};
    light.innerCone = 12.0f / 13.0f;
    light.outerCone = 0.8f;
    light.spotOffset = spotOffset;
    return light;
}

}  // namespace

TEST(LightmapLightTest, EvaluateTable)
{
    const Geom::Vec3 up(0, 0, 1);
    // Halfway to its range: 1 - 5 / 10 = 0.5.
    LightmapLight falloff = PointLightForTest({0, 0, 5}, 10.0f);
    falloff.linearFalloff = 1;
    // At distance 2 the terms sum to 1 + 1 + 1 = 3, so a third of the light arrives.
    LightmapLight attenuated = PointLightForTest({0, 0, 2}, 10.0f);
    attenuated.linear = 0.5f;
    attenuated.quadratic = 0.25f;
    // The direction has length 5 and is made a unit vector, (0, -0.6, -0.8), which meets the
    // upward normal at 0.8.
    LightmapLight directional = LightmapLight::MakeDirectional({0, -3, -4}, {1, 1, 1});
    struct Case {
        const char* name;
        LightmapLight light;
        Geom::Vec3 point;
        Geom::Vec3 normal;
        float expected;
    };
    // The range is inclusive: 100 still lights and 100.001 does not. At the inner cosine the cone
    // takes nothing away, and the 12/13 left is the surface angle. The last two cases have the
    // light behind the face, by 1 and by 3, against a spot offset of 2.
    const Case cases[] = {
        {"ambient", LightmapLight::MakeAmbient({1, 1, 1}), {123, -5, 9}, {1, 0, 0}, 1.0f},
        {"point at its range", PointLightForTest({0, 0, 100}, 100.0f), {0, 0, 0}, up, 1.0f},
        {"point beyond its range", PointLightForTest({0, 0, 100.001f}, 100.0f), {0, 0, 0}, up, 0.0f},
        {"point behind the surface", PointLightForTest({0, 0, -5}, 100.0f), {0, 0, 0}, up, 0.0f},
        {"slanted point", PointLightForTest({3, 0, 4}, 100.0f), {0, 0, 0}, up, 0.8f},
        {"attenuation terms", attenuated, {0, 0, 0}, up, 1.0f / (0.5f * 2.0f + 1.0f + 0.25f * 4.0f)},
        {"linear falloff", falloff, {0, 0, 0}, up, 0.5f},
        {"directional", directional, {0, 0, 0}, up, 0.8f},
        {"spot at the outer cosine", SpotLightForTest(12.0f, 0.0f), {9, 0, 0}, up, 0.0f},
        {"spot at the inner cosine", SpotLightForTest(12.0f, 0.0f), {5, 0, 0}, up, 12.0f / 13.0f},
        {"spot outside the cone", SpotLightForTest(12.0f, 0.0f), {20, 0, 0}, up, 0.0f},
        {"back face within the spot offset", SpotLightForTest(0.0f, 2.0f), {0, 0, -1}, {0, 0, -1}, 1.0f},
        {"back face beyond the spot offset", SpotLightForTest(0.0f, 2.0f), {0, 0, -3}, {0, 0, -1}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.light.Evaluate(c.point, c.normal), c.expected, 1e-6f) << c.name;
}

TEST(LightmapLightTest, SpotBetweenTheConesScalesLinearly)
{
    LightmapLight spot = SpotLightForTest(12.0f, 0.0f);
    Geom::Vec3 point(7, 0, 0);
    // One cosine serves twice, for the surface angle and for the place in the cone, because the
    // spot shines straight down on an upward normal. Here it is about 0.864, the cone share (0.864
    // - 0.8) / 0.123 is about 0.518, and the product about 0.448.
    float cosine = 12.0f / std::sqrt(49.0f + 144.0f);
    float expected = cosine * (cosine - 0.8f) / (12.0f / 13.0f - 0.8f);
    EXPECT_NEAR(spot.Evaluate(point, {0, 0, 1}), expected, 1e-5f);
}

TEST(LightmapLightTest, MissingAttenuationCountsAsOne)
{
    // All three terms are zero, which would mean dividing by zero. The attenuation becomes 1, and
    // only the cosine 4/5 remains.
    LightmapLight bare = PointLightForTest({0, 3, 4}, 100.0f);
    bare.constant = 0.0f;
    EXPECT_FLOAT_EQ(bare.Evaluate({0, 0, 0}, {0, 0, 1}), 0.8f);

    // The light sits on the point itself, so the quadratic term is zero at distance 0. The test
    // asks only for a finite result there; one unit away the term is 1 and the factor exact.
    LightmapLight quadratic = PointLightForTest({0, 0, 0}, 100.0f);
    quadratic.constant = 0.0f;
    quadratic.quadratic = 1.0f;
    float atTheLight = quadratic.Evaluate({0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(std::isfinite(atTheLight));
    EXPECT_FLOAT_EQ(quadratic.Evaluate({0, 0, -1}, {0, 0, 1}), 1.0f);

    // 1e-39 is above zero, so a test for zero would not catch it, yet 1 / 1e-39 is beyond the
    // largest float, about 3.4e38.
    LightmapLight tiny = PointLightForTest({0, 0, 1}, 100.0f);
    tiny.constant = 1e-39f;                          // the reciprocal overflows
    EXPECT_FLOAT_EQ(tiny.Evaluate({0, 0, 0}, {0, 0, 1}), 1.0f);
}

TEST(LightmapLightTest, MakersAndToLight)
{
    // A zero vector has no direction to normalise; it must stay zero and not turn into NaN.
    LightmapLight zero = LightmapLight::MakeDirectional({0, 0, 0}, {1, 2, 3});
    EXPECT_EQ(zero.kind, kLightmapDirectionalLight);
    EXPECT_EQ(zero.direction.LengthSq(), 0.0f);
    EXPECT_EQ(zero.range, 4096.0f);
    EXPECT_EQ(zero.constant + zero.linear + zero.quadratic, 0.0f);
    EXPECT_EQ(zero.color.z, 3.0f);

    LightmapLight sun = LightmapLight::MakeDirectional({0, 0, -2}, {1, 1, 1});
    EXPECT_EQ(sun.direction.z, -1.0f);
    // ToLight fills this with the vector from the point to the light. For a directional light that
    // is the reversed direction times the range, (0, 0, 4096), wherever the point lies.
    Geom::Vec3 out;
    EXPECT_TRUE(sun.ToLight({5, 5, 5}, out));
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.z, 4096.0f);

    LightmapLight ambient = LightmapLight::MakeAmbient({0.5f, 0.5f, 0.5f});
    EXPECT_EQ(ambient.kind, kLightmapAmbientLight);
    EXPECT_EQ(ambient.range, 0.0f);
    EXPECT_EQ(ambient.color.x, 0.5f);

    LightmapLight point = PointLightForTest({0, 0, 10}, 10.0f);
    EXPECT_TRUE(point.ToLight({0, 0, 0}, out));
    EXPECT_EQ(out.z, 10.0f);
    // The vector is written even when the answer is false: 10.5 is out of range but still
    // reported, so callers must go by the return value.
    EXPECT_FALSE(point.ToLight({0, 0, -0.5f}, out));
    EXPECT_EQ(out.z, 10.5f);
}

TEST(LightmapLightTest, CopiesKeepTheRecordAndStartUnlocked)
{
    LightmapLight light = PointLightForTest({1, 2, 3}, 7.0f);
    light.dynamicTexels.Add({1, 2, 3, 4, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}});
    light.cells.Resize(2);
    light.cells[1].Resize(1);
    light.cells[1][0].page = 1;
    // Held during the copy, so that TryLock below tests a lock of the copy's own and not one that
    // merely happened to be free.
    light.lock.Lock();
    LightmapLight copy(light);
    EXPECT_TRUE(copy.lock.TryLock());
    EXPECT_EQ(copy.dynamicTexels.count, 1);
    EXPECT_EQ(copy.cells.count, 2);
    EXPECT_EQ(copy.cells[1][0].page, 1);
    EXPECT_EQ(copy.range, 7.0f);
    light.lock.Unlock();
}
