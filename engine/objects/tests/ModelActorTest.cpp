// The model actor's loading, set-up of static models, bounds, dynamic
// lightmap cells and lighting probe.
#include <gtest/gtest.h>

#include <vector>

#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "engine/objects/tests/ModelActorWorld.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"

namespace {

using Engine::Model;
using ModelActorFixtures::MakeRigidModel;
using ModelActorFixtures::MakeSkinnedModel;

// The empty subclass gives these tests their own suite name on top of the shared fixture.
class ModelActorTest : public ModelActorTestBase {};

// Both flags are expected on a static model after its set-up, and neither on any other model.
constexpr uint32_t kStaticFlags = Core::Object::kFlagAnimatedBounds | Core::Object::kFlagNoLongerTicked;

// The box has a different size on each axis, 2 by 4 by 3, so a turn that swaps x and y shows in
// the bounds.
const Geom::Box3 kCrateBox(Geom::Vec3(-1.0f, -2.0f, 0.0f), Geom::Vec3(1.0f, 2.0f, 3.0f));

// Turning a box goes through sines and cosines, so its corners are compared with a small
// tolerance.
void ExpectBoxNear(const Geom::Box3& box, const Geom::Vec3& minv, const Geom::Vec3& maxv)
{
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.minv[i], minv[i], 1e-5f) << "axis " << i;
        EXPECT_NEAR(box.maxv[i], maxv[i], 1e-5f) << "axis " << i;
    }
}

TEST_F(ModelActorTest, AMissingDefinitionIsRetriedEveryTickAndNeverSchedulesAnAsyncTick)
{
    Model* actor = Show("crate");
    actor->Tick(0.1f);
    EXPECT_FALSE(actor->model);
    EXPECT_TRUE(world->asyncActors.empty());
    EXPECT_EQ(actor->flags & Core::Object::kFlagAsyncTickScheduled, 0u);

    // The numbers after the model are the probe height, the box top and the box bottom, which the
    // actor copies when it loads. The next tick finds the definition because the earlier failure
    // did not stop it from trying again.
    world->Define("crate", MakeRigidModel(false, kCrateBox), 0.5f, 4.0f, -1.0f);
    actor->Tick(0.1f);
    ASSERT_TRUE(actor->model);
    EXPECT_EQ(actor->actualModelName, "crate");
    EXPECT_EQ(actor->probeHeight, 0.5f);
    EXPECT_EQ(actor->GetVerticalOffset(), 0.5f);
    EXPECT_EQ(actor->boxTop, 4.0f);
    EXPECT_EQ(actor->boxBottom, -1.0f);
    // The two failed attempts queued nothing, so this is the actor's first and only entry.
    EXPECT_EQ(world->asyncActors.size(), 1u);
    EXPECT_NE(actor->flags & Core::Object::kFlagAsyncTickScheduled, 0u);

    // actualModelName follows the requested name even when the lookup fails, so it does not prove
    // that a model is present.
    actor->modelName = String("barrel");                  // not defined: the crate is dropped
    actor->Tick(0.1f);
    EXPECT_FALSE(actor->model);
    EXPECT_EQ(actor->actualModelName, "barrel");
}

TEST_F(ModelActorTest, AStaticModelIsSetUpOnItsFirstTickWithGrownWorldBounds)
{
    world->Define("statue", MakeRigidModel(true, kCrateBox));
    // Placement, angles and scale are set before the first tick, because that tick does the static
    // set-up and computes the bounds from them.
    auto* actor = Make<Model>("Engine::Model");
    actor->origin = Geom::Vec3(10.0f, 0.0f, 0.0f);
    actor->angles = Geom::Vec3(90.0f, 0.0f, 0.0f);
    actor->scale = 2.0f;
    actor->modelName = String("statue");
    actor->Tick(0.0f);

    EXPECT_EQ(actor->flags & kStaticFlags, kStaticFlags);
    EXPECT_NE(actor->transformHash, 0u);
    // Scaled by 2, turned a quarter about z, moved along x, grown by 0.05.
    const Geom::Vec3 minv(5.95f, -2.05f, -0.05f);
    const Geom::Vec3 maxv(14.05f, 2.05f, 6.05f);
    // The quarter turn puts the crate's y extent of 2 on x: scaled it is 4, so x runs from 6 to 14
    // around 10. The x extent of 1 becomes 2 on y, and z runs from 0 to 6. The 0.05 margin is then
    // added on each side. A fresh computation and the stored box must agree.
    ExpectBoxNear(actor->ComputeWorldBounds(), minv, maxv);
    ExpectBoxNear(actor->renderInfo.box, minv, maxv);
    EXPECT_EQ(actor->renderInfo.registrationBox, actor->renderInfo.box);   // not grown by the usual 0.5

    actor->TickAsync(0.1f);
    EXPECT_TRUE(world->probes.empty());                  // lightmapped: never probes
}

// A world with a device and a material cache: render data on load, its
// materials (and the override list) resolved to the override when one is set.
class RenderingModelWorld : public ModelActorWorld {
public:
    RenderDevice* GetRenderDevice() override { return &device; }
    MaterialCache* GetMaterialCache() override { return &cache; }

    // Members are destroyed in reverse order, so the cache goes before the device. Keep the device
    // declared first.
    RecordingRenderDevice device;
    MaterialCache cache;
};

Ref<ModelFile> MakeTriangleModel()
{
    ModelFile model;
    // The bits of i give the corners (0, 0), (1, 0) and (0, 1).
    for (int32_t i = 0; i < 3; ++i) {
        ModelVertex vertex;
        vertex.position[0] = float(i & 1);
        vertex.position[1] = float(i >> 1);
        model.vertices.Add(vertex);
    }
    model.triangles.Add(ModelTriangle{{0, 1, 2}, 0});
    model.submeshes.Add(ModelSubmesh{0, 0, 1, -1});
    ModelMaterial stone;
    stone.name = String("stone");
    model.materials.Add(stone);
    // The bounds are set by hand and do not follow from the triangle's vertices.
    model.header.bounds = kCrateBox;
    return ModelActorFixtures::WrittenAndRead(model);
}

TEST_F(ModelActorTest, LoadingMakesRenderDataWithTheOverrideMaterial)
{
    world.reset();
    // This world is local to the test body and is gone before the fixture's own teardown, which is
    // why the models are released by hand at the end.
    auto rendering = std::make_unique<RenderingModelWorld>();
    rendering->Define("plain", MakeTriangleModel());
    // An override is resolved into the materials of the model itself, so each actor gets its own
    // definition. With a shared one, the gilded actor could change what the plain one is checked
    // for.
    rendering->Define("gilded", MakeTriangleModel());

    Model* plain = Show("plain");
    ASSERT_TRUE(plain->model);
    EXPECT_EQ(plain->model->materialCache, &rendering->cache);
    EXPECT_TRUE(plain->model->vertexBuffer);
    EXPECT_EQ(plain->model->materials[0].resolved, rendering->cache.FindMaterial(String("stone")));
    EXPECT_EQ(plain->overrideMaterials.count, 0);

    auto* gilded = Make<Model>("Engine::Model");
    // The override is set before the tick that loads the model, since loading is when the
    // materials are resolved.
    gilded->modelMaterialOverride = String("gold");
    gilded->modelName = String("gilded");
    gilded->Tick(0.0f);
    ASSERT_TRUE(gilded->model);
    Material* gold = rendering->cache.FindMaterial(String("gold"));
    ASSERT_NE(gold, nullptr);
    EXPECT_EQ(gilded->model->materials[0].resolved, gold);
    // The actor's own list holds the override as well, with one entry here, while the plain
    // actor's list stays empty.
    ASSERT_EQ(gilded->overrideMaterials.count, 1);
    EXPECT_EQ(gilded->overrideMaterials[0].resolved, gold);

    // The device buffers go before the device.
    plain->model.Reset();
    gilded->model.Reset();
    rendering->defs.UnloadModels();
}

TEST_F(ModelActorTest, WithoutAModelTheWorldBoundsAreEmpty)
{
    auto* actor = Make<Model>("Engine::Model");
    // Without a model the result is an empty box, not a point at the actor's origin.
    EXPECT_TRUE(actor->ComputeWorldBounds().IsEmpty());
}

TEST_F(ModelActorTest, AModelWithoutSkeletonTakesItsBoxExtendedByTheBoxRule)
{
    struct Case {
        const char* name;
        Geom::Box3 bounds;
        float top;
        float bottom;
        Geom::Box3 expected;
    };
    // Top and bottom can only enlarge the z range, here 0 to 2. A top of 5 raises it to 5, while a
    // top of 1 lies inside and changes nothing. An empty box stays empty, because extending it
    // would invent a size for a model that has none.
    const Geom::Box3 box(Geom::Vec3(-1.0f, -1.0f, 0.0f), Geom::Vec3(1.0f, 1.0f, 2.0f));
    const Case cases[] = {
        {"neither set", box, 0.0f, 0.0f, box},
        {"top raised", box, 5.0f, 0.0f, Geom::Box3(box.minv, Geom::Vec3(1.0f, 1.0f, 5.0f))},
        {"bottom lowered", box, 0.0f, -3.0f, Geom::Box3(Geom::Vec3(-1.0f, -1.0f, -3.0f), box.maxv)},
        {"both inside the box", box, 1.0f, 0.5f, box},
        {"both outside", box, 4.0f, -4.0f,
         Geom::Box3(Geom::Vec3(-1.0f, -1.0f, -4.0f), Geom::Vec3(1.0f, 1.0f, 4.0f))},
        {"empty box", Geom::Box3(), 5.0f, -5.0f, Geom::Box3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name doubles as the model name, so each row loads its own definition.
        world->Define(c.name, MakeRigidModel(false, c.bounds), 0.0f, c.top, c.bottom);
        Model* actor = Show(c.name);
        EXPECT_EQ(actor->renderInfo.localBox, c.expected);
        EXPECT_EQ(actor->renderInfo.box.IsEmpty(), c.expected.IsEmpty());   // placed at once
        // Clearing the box forces the async tick to work it out again; otherwise the value left by
        // loading would pass the check.
        actor->renderInfo.localBox = Geom::Box3();
        actor->TickAsync(0.1f);
        EXPECT_EQ(actor->renderInfo.localBox, c.expected);
        EXPECT_EQ(actor->flags & kStaticFlags, 0u);
    }
}

TEST_F(ModelActorTest, TheBoxRuleExtendsTheAnimatedPoseBox)
{
    world->Define("walker", MakeSkinnedModel(), 0.0f, 10.0f, -10.0f);
    auto* actor = Make<Model>("Engine::Model");
    actor->modelName = String("walker");
    // The animation is chosen before Loaded, so that the pose computed there already has bounds to
    // extend.
    actor->TweenTo(Name("wave"), 8.0f, false);
    actor->Loaded();
    ASSERT_FALSE(actor->pose.bounds.IsEmpty());
    EXPECT_EQ(actor->renderInfo.localBox.minv.z, -10.0f);
    EXPECT_EQ(actor->renderInfo.localBox.maxv.z, 10.0f);
    // The rule touches z only; x still comes from the pose.
    EXPECT_EQ(actor->renderInfo.localBox.minv.x, actor->pose.bounds.minv.x);
}

TEST_F(ModelActorTest, LoadedLeavesACompletePoseAndTheScheduledFlagClear)
{
    world->Define("walker", MakeSkinnedModel());
    auto* actor = Make<Model>("Engine::Model");
    actor->origin = Geom::Vec3(3.0f, 0.0f, 0.0f);
    actor->modelName = String("walker");
    actor->TweenTo(Name("wave"), 8.0f, false);
    // Loaded does the work of a tick and its async part in one go: the checks below find pose,
    // bounds and placement ready without any call to Tick.
    actor->Loaded();

    EXPECT_EQ(actor->pose.Count(), 3);
    EXPECT_FALSE(actor->pose.bounds.IsEmpty());
    EXPECT_EQ(actor->renderInfo.localBox, actor->pose.bounds);
    EXPECT_FALSE(actor->renderInfo.box.IsEmpty());       // placed by PostTickAsync
    EXPECT_EQ(actor->localToWorld.GetTranslation(), Geom::Vec3(3.0f, 0.0f, 0.0f));
    // The actor was queued once, yet the flag is clear again. Left set, it would claim that an
    // async tick is still pending.
    EXPECT_EQ(actor->flags & Core::Object::kFlagAsyncTickScheduled, 0u);
    EXPECT_EQ(world->asyncActors.size(), 1u);
    EXPECT_EQ(actor->flags & kStaticFlags, 0u);
}

TEST_F(ModelActorTest, DynamicLightmapCellsAreThoseTouchingTheModelsTexelRectangle)
{
    // Page 0 has 8 cells a row. Cell c covers texels ((c mod 8) * 8, (c div 8) * 8), 8 x 8.
    world->pages = {{64, 32}, {4, 64}};
    struct Case {
        const char* name;
        int32_t page;
        Geom::Vec4 offset;
        std::vector<int32_t> cells;
        std::vector<int32_t> expected;                 // indices into cells
    };
    // On the 64 x 32 page this is 16 to 32 across and 8 to 16 down; one texel is added on every
    // side, which gives the ranges named here.
    const Geom::Vec4 quarter(0.25f, 0.25f, 0.25f, 0.25f);   // texels 15 to 33 across, 7 to 17 down
    // In the first row the rectangle reaches columns 1 to 4 and rows 0 to 2. Cell 4 starts at
    // texel 32 and is touched, cell 5 starts at 40 and is not; cell 18 is in row 2, cell 26 in row
    // 3. A page 4 texels wide has 4 / 8 = 0 cells a row, so it must be turned away before dividing
    // by that count.
    const Case cases[] = {
        {"a quarter of the page", 0, quarter, {0, 1, 2, 4, 5, 8, 10, 18, 26}, {1, 2, 3, 6, 7}},
        {"no lightmap", -1, quarter, {1, 2}, {}},
        {"a page 4 texels wide", 1, quarter, {0, 1}, {}},
        {"a page the map lacks", 2, quarter, {0, 1}, {}},
        // right edge round(6.5) = 7 (half away from zero), so the rectangle reaches texel 8
        {"rounding half away from zero", 0, Geom::Vec4(0.0f, 0.0f, 6.5f / 64.0f, 0.1f), {1, 2}, {0}},
        {"cell numbers from hostile data", 0, quarter, {-1, 0x7FFFFFFF, -0x7FFFFFFF - 1, 2}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->cells = c.cells;
        auto* actor = Make<Model>("Engine::Model");
        actor->renderInfo.lightmapIndex = c.page;
        actor->renderInfo.lightmapOffset = c.offset;
        // The stale entry shows that the list is rebuilt, not appended to. It must also disappear
        // in the rows that expect no cells.
        actor->dynamicLightmapCells.Add(99);
        actor->UpdateDynamicLightmapCells();
        EXPECT_EQ(std::vector<int32_t>(actor->dynamicLightmapCells.begin(), actor->dynamicLightmapCells.end()),
                  c.expected);
    }
}

TEST_F(ModelActorTest, AStaticModelRebuildsItsDynamicLightmapCells)
{
    world->pages = {{64, 32}};
    world->cells = {0, 2};
    world->Define("statue", MakeRigidModel(true, kCrateBox));
    auto* actor = Make<Model>("Engine::Model");
    actor->renderInfo.lightmapIndex = 0;
    // The rectangle covers texels 16 to 22 across, 15 to 23 with the margin. Cell 0 ends at 8 and
    // is missed, cell 2 starts at 16 and is hit, so the list holds index 1.
    actor->renderInfo.lightmapOffset = Geom::Vec4(0.25f, 0.0f, 0.1f, 0.1f);
    actor->modelName = String("statue");
    actor->Tick(0.0f);
    EXPECT_EQ(std::vector<int32_t>(actor->dynamicLightmapCells.begin(), actor->dynamicLightmapCells.end()),
              std::vector<int32_t>{1});
}

TEST_F(ModelActorTest, TheLightingProbeIsTakenWholeFirstAndThenEasedIn)
{
    world->Define("walker", MakeSkinnedModel(), 1.5f);
    auto* actor = Make<Model>("Engine::Model");
    actor->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    actor->modelName = String("walker");
    // This tick only loads the model; the probe is made by TickAsync.
    actor->Tick(0.0f);
    // The first three values are a direction of length 1 (0.36 + 0.64), so normalising leaves them
    // as they are. Easing from zero would have given only 0.4 of each value after 0.05 seconds.
    const float first[9] = {0.0f, 0.6f, 0.8f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    std::copy(first, first + 9, world->lightmapAnswer);
    actor->TickAsync(0.05f);

    ASSERT_EQ(world->probes.size(), 1u);
    EXPECT_EQ(world->probes[0].ray.c, Geom::Vec3(1.0f, 2.0f, 1.5f));
    EXPECT_EQ(world->probes[0].ray.d, Geom::Vec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(world->probes[0].length, 4096.0f);
    EXPECT_EQ(world->probes[0].flags, 7u);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(actor->lightSample[i], first[i]) << i;

    const float second[9] = {1.0f, 0.0f, 0.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    std::copy(second, second + 9, world->lightmapAnswer);
    actor->TickAsync(0.05f);                              // a = clamp(8 x 0.05) = 0.4
    // These six values are blended linearly: the one at index 3 goes from 1 towards 3 and reaches
    // 1.8.
    for (int32_t i = 3; i < 9; ++i)
        EXPECT_FLOAT_EQ(actor->lightSample[i], first[i] + (second[i] - first[i]) * 0.4f) << i;
    // The direction is blended in the same way, for example 0.6 x 0.6 = 0.36 for y, but the blend
    // is only about 0.72 long. It must be brought back to length 1, which makes x about 0.555.
    const Geom::Vec3 eased(0.4f, 0.36f, 0.48f);
    const Geom::Vec3 unit = eased * (1.0f / std::sqrt(eased.x * eased.x + eased.y * eased.y + eased.z * eased.z));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actor->lightSample[i], unit[i], 1e-6f) << i;

    // 8 x 1 is limited to 1; without the limit the blend would overshoot the answer.
    actor->TickAsync(1.0f);                               // a = 1: the answer itself
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(actor->lightSample[i], second[i]) << i;
}

TEST_F(ModelActorTest, ADarkProbeKeepsAZeroDirection)
{
    world->Define("walker", MakeSkinnedModel());
    Model* actor = Show("walker");
    actor->TickAsync(0.1f);                               // nothing hit: all zero, no division by 0
    // A division by the zero length would leave NaN, which equals nothing, so the exact comparison
    // would catch it.
    for (float value : actor->lightSample)
        EXPECT_EQ(value, 0.0f);
}

}  // namespace
