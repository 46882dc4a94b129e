// A baked light's runtime intensity: the map's record, the cells queued for
// re-lighting, triggers and the value restored on load; indices from a
// damaged map are skipped.
#include <gtest/gtest.h>

#include <vector>

#include "engine/objects/Light.h"
#include "engine/objects/tests/ScriptedQueryWorld.h"

namespace {

// Two baked lights over the shared index list {0, 1 | 2, 3, 1} and four
// cell-light records lighting cells 10 to 13.
class LightIntensityTest : public ScriptedWorldTest {
protected:
    void SetUp() override
    {
        ScriptedWorldTest::SetUp();
        world->bakedLights = {{0, 2, 1.0f}, {2, 3, 1.0f}};
        world->bakedIndices = {0, 1, 2, 3, 1};
        world->cellLightCells = {10, 11, 12, 13};
        world->cellCount = 20;
        light = Make<Engine::Light>("Engine::Light");
        light->mapLight = 1;
    }

    Engine::Light* light = nullptr;
};

TEST_F(LightIntensityTest, ANewValueGoesToTheRecordAndQueuesEachCellOfTheLight)
{
    light->SetDynamicIntensity(0.5f);
    EXPECT_EQ(light->dynamicIntensity, 0.5f);
    EXPECT_EQ(world->bakedLights[1].intensity, 0.5f);
    EXPECT_EQ(world->bakedLights[0].intensity, 1.0f);
    EXPECT_EQ(world->markedCells, (std::vector<int32_t>{12, 13, 11}));

    world->markedCells.clear();
    light->SetDynamicIntensity(0.5f);                 // the current value
    EXPECT_TRUE(world->markedCells.empty());
}

TEST_F(LightIntensityTest, TriggerSwitchesBetweenOffAndFull)
{
    light->dynamicIntensity = 0.3f;
    light->Trigger(nullptr);
    EXPECT_EQ(light->dynamicIntensity, 0.0f);
    EXPECT_EQ(world->bakedLights[1].intensity, 0.0f);
    light->Trigger(nullptr);
    EXPECT_EQ(light->dynamicIntensity, 1.0f);
    EXPECT_EQ(world->bakedLights[1].intensity, 1.0f);
    EXPECT_EQ(world->markedCells.size(), 6u);
}

TEST_F(LightIntensityTest, ALightThatIsNotBakedIgnoresEveryChange)
{
    light->mapLight = -1;
    light->dynamicIntensity = 0.3f;
    light->SetDynamicIntensity(0.7f);
    light->Trigger(nullptr);
    light->Loaded();
    EXPECT_EQ(light->dynamicIntensity, 0.3f);
    EXPECT_EQ(world->bakedLights[1].intensity, 1.0f);
    EXPECT_TRUE(world->markedCells.empty());
}

TEST_F(LightIntensityTest, LoadingShowsTheSavedValueAgain)
{
    light->dynamicIntensity = 0.25f;
    light->Loaded();
    EXPECT_EQ(light->dynamicIntensity, 0.25f);
    EXPECT_EQ(world->bakedLights[1].intensity, 0.25f);
    EXPECT_EQ(world->markedCells, (std::vector<int32_t>{12, 13, 11}));

    // A saved -1 is requested as -1: the record stays as it is.
    world->markedCells.clear();
    light->dynamicIntensity = -1.0f;
    light->Loaded();
    EXPECT_EQ(light->dynamicIntensity, -1.0f);
    EXPECT_EQ(world->bakedLights[1].intensity, 0.25f);
    EXPECT_TRUE(world->markedCells.empty());
}

TEST_F(LightIntensityTest, WithoutAWorldOnlyTheValueChanges)
{
    world.reset();
    light->SetDynamicIntensity(0.5f);
    EXPECT_EQ(light->dynamicIntensity, 0.5f);
}

// Each row: the light's record and what is marked. Indices outside their
// tables (a damaged map, or a light saved with another map) are skipped.
struct DamagedMapCase {
    const char* what;
    int32_t mapLight;
    int32_t first;
    int32_t count;
    std::vector<int32_t> marked;
};

TEST_F(LightIntensityTest, IndicesOutsideTheirTablesAreSkipped)
{
    const DamagedMapCase cases[] = {
        {"record past the table", 7, 0, 2, {}},
        {"list running past the shared indices", 1, 3, 4, {13, 11}},
        {"list starting before the shared indices", 1, -2, 3, {10}},
        {"list far past the shared indices", 1, 0x7fffffff, 2, {}},
        {"cell-light record past its table", 1, 5, 1, {}},
        {"cell past the cell table", 1, 6, 1, {}},
    };
    for (const DamagedMapCase& c : cases) {
        SCOPED_TRACE(c.what);
        world->bakedLights = {{0, 2, 1.0f}, {c.first, c.count, 1.0f}};
        world->bakedIndices = {0, 1, 2, 3, 1, 9, 4};  // 9: no such cell-light record; 4 lights cell 25
        world->cellLightCells = {10, 11, 12, 13, 25};
        world->markedCells.clear();
        light->mapLight = c.mapLight;
        light->dynamicIntensity = 1.0f;
        light->SetDynamicIntensity(0.5f);
        EXPECT_EQ(world->markedCells, c.marked);
        EXPECT_EQ(world->bakedLights[0].intensity, 1.0f);
    }
}

}  // namespace
