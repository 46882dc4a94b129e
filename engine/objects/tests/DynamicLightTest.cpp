// Dynamic lights: the life with its fade-out and self-deletion, the cone
// cosines and what loading sets up.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/objects/DynamicLight.h"
#include "geom/Angle.h"
#include "engine/objects/tests/ScriptedQueryWorld.h"

namespace {

using DynamicLightTest = ScriptedWorldTest;

// Lights made in a scripted world are ticked by hand with chosen steps, and their colour, cone
// cosines and delete flag are read back after each step. Deletion is seen as a request flag on a
// light that is still alive, so a test can go on reading its fields afterwards. The last test
// calls Loaded instead of Tick and also reads the list of precached resources that the world
// records.
bool DynamicLightDeleteRequested(const Engine::Actor* actor)
{
    return (actor->flags & Core::Object::kFlagDeleteRequested) != 0;
}

// Ticks of 1/8 s are exact in binary, so the expected colours are too.
TEST_F(DynamicLightTest, KeepsItsColourThenFadesToBlackAndDeletesItself)
{
    auto* light = Make<Engine::DynamicLight>("Engine::DynamicLight");
    light->color = Geom::Vec4(1.0f, 0.5f, 0.25f, 1.0f);
    light->lifeTime = 1.0f;
    light->fadeOutThreshold = 0.25f;
    // The colour scales by remaining life over threshold. Six ticks leave 0.25 s, and 0.25 / 0.25
    // is still full colour; the seventh leaves 0.125 s, giving 0.5; the eighth leaves 0.
    const float expectedRed[] = {1, 1, 1, 1, 1, 1, 0.5f, 0};
    for (int32_t frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        // Checked before each tick, so the request can come from the eighth tick and no earlier.
        EXPECT_FALSE(DynamicLightDeleteRequested(light));
        light->Tick(0.125f);
        EXPECT_EQ(light->color.x, expectedRed[frame]);
        EXPECT_EQ(light->color.y, expectedRed[frame] * 0.5f);
    }
    EXPECT_TRUE(light->fadingOut);
    // The colour from before the fade is kept apart, so each step scales the original and not an
    // already dimmed value.
    EXPECT_EQ(light->preFadeColor.z, 0.25f);
    EXPECT_EQ(light->lifeTime, 0.0f);
    EXPECT_TRUE(DynamicLightDeleteRequested(light));
}

TEST_F(DynamicLightTest, AnEndlessLightNeitherFadesNorDeletesItself)
{
    auto* light = Make<Engine::DynamicLight>("Engine::DynamicLight");
    // Two seconds in all, with lifeTime left at its default.
    for (int32_t frame = 0; frame < 4; ++frame)
        light->Tick(0.5f);
    EXPECT_EQ(light->color.x, 1.0f);
    EXPECT_FALSE(light->fadingOut);
    EXPECT_FALSE(DynamicLightDeleteRequested(light));
}

// A threshold of 0 or less has no fade: no NaN, no negative colour.
TEST_F(DynamicLightTest, ANonPositiveThresholdKeepsFullColourUntilTheEnd)
{
    for (const float threshold : {0.0f, -0.5f}) {
        SCOPED_TRACE(threshold);
        auto* light = Make<Engine::DynamicLight>("Engine::DynamicLight");
        light->lifeTime = 0.5f;
        light->fadeOutThreshold = threshold;
        light->Tick(0.25f);
        EXPECT_EQ(light->color.x, 1.0f);
        light->Tick(0.25f);
        // The second tick uses up the 0.5 s of life, and the colour drops from full to black in
        // one step, alpha included.
        EXPECT_EQ(light->color.x, 0.0f);
        EXPECT_EQ(light->color.w, 0.0f);
        EXPECT_TRUE(DynamicLightDeleteRequested(light));
    }
}

TEST_F(DynamicLightTest, ConeCosinesAreComputedInDoubleBelow180Degrees)
{
    auto* light = Make<Engine::DynamicLight>("Engine::DynamicLight");
    // A step of zero still recomputes the cosines.
    light->Tick(0.0f);
    EXPECT_EQ(light->cosInnerCone, -1.0f);
    EXPECT_EQ(light->cosOuterCone, -1.0f);

    light->outerConeAngle = 45.0f;
    light->innerConeAngle = 30.0f;
    light->Tick(0.0f);
    // Exact equality needs the same order of steps: angle to radians, widening to double, cosine,
    // then one rounding to float.
    EXPECT_EQ(light->cosInnerCone, float(std::cos(double(30.0f * Geom::DegToRad))));
    EXPECT_EQ(light->cosOuterCone, float(std::cos(double(45.0f * Geom::DegToRad))));
    // Independent of that formula: cos 30 is about 0.8660 and cos 45 about 0.7071.
    EXPECT_NEAR(light->cosInnerCone, std::sqrt(3.0) / 2.0, 1e-7);
    EXPECT_NEAR(light->cosOuterCone, std::numbers::sqrt2 / 2.0, 1e-7);

    // The inner angle is still 30, so an outer angle of 180 or more sets both cosines to -1.
    light->outerConeAngle = 200.0f;
    light->Tick(0.0f);
    EXPECT_EQ(light->cosInnerCone, -1.0f);
    EXPECT_EQ(light->cosOuterCone, -1.0f);
}

TEST_F(DynamicLightTest, LoadingSetsTheRenderBoxAndPrecachesTheProjectedMaterial)
{
    auto* light = Make<Engine::DynamicLight>("Engine::DynamicLight");
    EXPECT_EQ(light->frustum.planeCount, 6);
    light->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    light->radius = 2.0f;
    light->projectedMaterialName = String("Lights/Grate");
    light->Loaded();
    EXPECT_EQ(light->renderInfo.localBox.minv.x, -2.0f);
    EXPECT_EQ(light->renderInfo.localBox.maxv.z, 2.0f);
    // The local box is the radius around zero; the world box adds the origin: 1 - 2 = -1 and 3 + 2
    // = 5.
    EXPECT_EQ(light->renderInfo.box.minv.x, -1.0f);
    EXPECT_EQ(light->renderInfo.box.maxv.z, 5.0f);
    EXPECT_EQ(world->precached, (std::vector<std::string>{"material Lights/Grate"}));

    auto* plain = Make<Engine::DynamicLight>("Engine::DynamicLight");
    plain->Loaded();
    // A light with no projected material adds nothing to the list.
    EXPECT_EQ(world->precached.size(), 1u);
}

}  // namespace
