// Static models in a level bake: the room with instances of a laid-out box
// model, rays through instances, damaged layouts, and the model given back.
#include <cmath>
#include <memory>
#include <vector>

#include "core/threads/JobSystem.h"

#include "core/io/MemoryStream.h"
#include "engine/editor/PolyFlags.h"
#include "engine/lightmap/tests/LightmapLayoutRewrite.h"
#include "engine/lightmap/tests/LightmapperRoomFixture.h"
#include "engine/model/tests/ModelBoxFixture.h"

namespace {

// Turns +x into +y.
const Geom::Mat3 kQuarterTurnZ(Geom::Vec3(0, 1, 0), Geom::Vec3(-1, 0, 0), Geom::Vec3(0, 0, 1));
// Turns +y into +z.
const Geom::Mat3 kQuarterTurnX(Geom::Vec3(1, 0, 0), Geom::Vec3(0, 0, 1), Geom::Vec3(0, -1, 0));
constexpr int32_t kFaceY = 2;     // the box fixture's +y face: triangles 4 and 5
constexpr int32_t kTopFace = 4;   // the box fixture's +z face: triangles 8 and 9

}  // namespace

class LightmapperStaticModelTest : public LightmapperRoomTest {
protected:
    void SetUp() override
    {
        LightmapperRoomTest::SetUp();
        ModelBox::Fill(box, 0.5f);
        ASSERT_TRUE(box.GenerateLightmapUVs(1.0f));
    }
    // The model's delegates hold pooled storage, which dies with the core.
    void TearDown() override
    {
        ownedBox.reset();
        LightmapperRoomTest::TearDown();
    }
    static void AddInstance(Lightmapper& lightmapper, ModelFile& model, const Geom::Vec3& position,
                            const Geom::Mat3& rotation = Geom::Mat3::Identity, float scale = 1.0f)
    {
        LightmapStaticModelInput input;
        input.model = &model;
        input.position = position;
        input.rotation = rotation;
        input.scale = scale;
        lightmapper.AddStaticModel(input);
    }
    // The room, instance A (scale 1, its box from z 0 to 1) and instance B
    // (a quarter turn, scale 2, from z 0 to 2), a light over the middle.
    void AddScene(Lightmapper& lightmapper)
    {
        AddRoom(lightmapper);
        AddInstance(lightmapper, box, Geom::Vec3(2, 2, 0.5f));
        AddInstance(lightmapper, box, Geom::Vec3(6, 6, 1), kQuarterTurnZ, 2.0f);
        lightmapper.AddLight(PointLight(lightPosition));
    }
    // The stages up to direct light, the sub-charts injected as the driver does.
    static void BakeWithModels(Lightmapper& lightmapper)
    {
        lightmapper.PrepareWorkers();
        lightmapper.BuildConnectivity();
        lightmapper.BuildTree();
        lightmapper.Group();
        lightmapper.InjectStaticModels();
        lightmapper.BuildGroupTasks();
        lightmapper.Raytrace(1);
        lightmapper.Raytrace(0);
    }
    static LightmapperSettings KeptChartSettings()
    {
        LightmapperSettings settings = RoomSettings();
        settings.flags = LM_KEEP_CHARTS;
        return settings;
    }
    // The room, one instance of model at (2, 2) and the light.
    void AddRoomWithOneInstance(Lightmapper& lightmapper, ModelFile& model)
    {
        AddRoom(lightmapper);
        AddInstance(lightmapper, model, Geom::Vec3(2, 2, 0.5f));
        lightmapper.AddLight(PointLight(lightPosition));
    }
    // The floor texels under an instance placed at (2, 2) (there are some)
    // hold no direct light.
    void ExpectFloorDarkUnderFirstInstance(Lightmapper& lightmapper, const char* what)
    {
        const LightmapGroup& floor = ChartOfFace(lightmapper, kFloor);
        int32_t under = 0;
        for (int32_t y = 0; y < floor.height; ++y)
            for (int32_t x = 0; x < floor.width; ++x) {
                const Geom::Vec3 s = FloorSample(floor, x, y, 0);
                if (std::fabs(s.x - 2) < 0.4f && std::fabs(s.y - 2) < 0.4f) {
                    EXPECT_EQ(floor.layers[0][y * floor.width + x].x, 0.0f) << what;
                    ++under;
                }
            }
        EXPECT_GT(under, 0) << what;
    }
    // The instance's chart is placed, has no sub-chart and holds no light:
    // no texel covered, every layer of the bake zero.
    static void ExpectInstanceUnlit(const Lightmapper& lightmapper, const LightmapInstance& instance, const char* what)
    {
        ASSERT_NE(instance.chart, nullptr) << what;
        EXPECT_EQ(instance.page, 0) << what;
        int32_t subCharts = 0;
        for (const LightmapGroup* chart : lightmapper.charts)
            subCharts += chart != instance.chart && chart->instance == &instance;
        EXPECT_EQ(subCharts, 0) << what;
        const LightmapGroup& chart = *instance.chart;
        for (uint32_t word : chart.coverage)
            EXPECT_EQ(word, 0u) << what;
        for (int32_t b = 0; b < lightmapper.basisCount; ++b) {
            ASSERT_EQ(chart.layers[b].count, chart.width * chart.height) << what;
            int32_t lit = 0;
            for (const Geom::Vec3& texel : chart.layers[b])
                lit += texel.x != 0.0f || texel.y != 0.0f || texel.z != 0.0f;
            EXPECT_EQ(lit, 0) << what << " layer " << b;
        }
    }
    // Every inner texel of the instance's sub-chart of the model face (the
    // face at +0.5 on axis) holds N.L of the light over its samples, each
    // placed in the world by toWorld and facing world +z. Border texels are
    // left out: their samples off the face are pulled onto its edges.
    template <typename ToWorld>
    static void ExpectFaceLitFromAbove(const Lightmapper& lightmapper, int32_t instanceIndex, int32_t face,
                                       int32_t axis, const ToWorld& toWorld)
    {
        const LightmapInstance& instance = lightmapper.instances[instanceIndex];
        const LightmapGroup& chart = *lightmapper.charts[StoredChartOfFace(lightmapper, instance, face)];
        ASSERT_EQ(chart.samplesPerTexel, 49);
        ASSERT_EQ(chart.chartKey & 3, axis);
        int32_t checked = 0;
        int32_t run = 0;
        for (int32_t texel = 0; texel < chart.width * chart.height; ++texel) {
            int32_t samples[49];
            lightmapper.DecodeTexelSamples(chart, samples, run);
            const int32_t x = texel % chart.width, y = texel / chart.width;
            if (x < 1 || y < 1 || x > chart.width - 2 || y > chart.height - 2)
                continue;
            float sum = 0.0f;
            for (int32_t j = 0; j < 49; ++j) {
                const Geom::Vec2& offset = LightmapSampleOffsets[j];
                const Geom::Vec3 plane = Geom::Vec3(float(x) + offset.x, float(y) + offset.y, 1) * chart.projection;
                const Geom::Vec3 model = Geom::Vec2(plane.x, plane.y).InsertAxis(axis, 0.5f);
                sum += lightmapper.lights[0].Evaluate(toWorld(model), Geom::Vec3(0, 0, 1));
            }
            EXPECT_NEAR(chart.layers[0][texel].x, sum / 49.0f, 1e-4f) << instanceIndex << " " << texel;
            ++checked;
        }
        EXPECT_GT(checked, 0) << instanceIndex;
    }
    static int32_t StoredChartOfFace(const Lightmapper& lightmapper, const LightmapInstance& instance, int32_t face)
    {
        const int32_t triangle = instance.firstTriangle + face * 2;
        return lightmapper.triangles[triangle].chart + instance.firstChart;
    }

    std::unique_ptr<ModelFile> ownedBox = std::make_unique<ModelFile>();
    ModelFile& box = *ownedBox;
    const Geom::Vec3 lightPosition{4, 4, 7};
};

// Where an instance's chart lands decides its page and its lightmap offset
// and scale, on the page as it finally is: shrunk, extended back to powers
// of two, and on the last of several pages.
TEST_F(LightmapperStaticModelTest, InstancesAddressTheirChartOnItsFinalPage)
{
    struct Case {
        const char* name;
        int32_t flags;
        int32_t pageSize;
    };
    const Case cases[] = {
        {"shrunk", LM_KEEP_CHARTS, 2048},
        {"shrunk and extended", LM_KEEP_CHARTS | LM_EXTEND_POW2, 2048},
        {"several pages", LM_KEEP_CHARTS, 48},
        {"several pages, extended", LM_KEEP_CHARTS | LM_EXTEND_POW2, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightmapperSettings settings = RoomSettings();
        settings.flags = c.flags;
        settings.pageSize = c.pageSize;
        Lightmapper lightmapper(settings);
        AddScene(lightmapper);
        ASSERT_TRUE(lightmapper.Rebuild(false, true));
        for (const LightmapInstance& instance : lightmapper.instances) {
            ASSERT_NE(instance.chart, nullptr);
            const LightmapGroup& chart = *instance.chart;
            ASSERT_GE(chart.page, 0);
            EXPECT_EQ(instance.page, chart.page);
            const Bitmap& page = lightmapper.atlases[0].GetPage(chart.page)->GetBitmap();
            EXPECT_NEAR(instance.lightmapScale.x * float(page.Width()), float(chart.width), 1e-3f);
            EXPECT_NEAR(instance.lightmapScale.y * float(page.Height()), float(chart.height), 1e-3f);
            EXPECT_NEAR(instance.lightmapOffset.x * float(page.Width()), float(chart.x) + 0.5f, 1e-3f);
            EXPECT_NEAR(instance.lightmapOffset.y * float(page.Height()), float(chart.y) + 0.5f, 1e-3f);
        }
        if (c.pageSize == 48) {
            EXPECT_GT(lightmapper.atlases[0].GetPageCount(), 1);
        }
    }
}

TEST_F(LightmapperStaticModelTest, InstancesShareTheTrianglesAndGetTheirCharts)
{
    LightmapperSettings settings = RoomSettings();
    settings.flags = LM_KEEP_CHARTS;
    Lightmapper lightmapper(settings);
    AddScene(lightmapper);
    ASSERT_TRUE(lightmapper.Rebuild(false, true));
    EXPECT_EQ(lightmapper.triangles.count, 12 + 12);
    EXPECT_EQ(log.Count("LM: Inject static model groups"), 1);
    EXPECT_EQ(log.Count("LM: Inject static models"), 1);
    ASSERT_EQ(lightmapper.instances.count, 2);
    const int32_t stored = lightmapper.staticModels.EntryAt(0).value.charts.count;
    EXPECT_GE(stored, 6);
    for (const LightmapInstance& instance : lightmapper.instances) {
        EXPECT_EQ(instance.firstTriangle, 12);
        ASSERT_NE(instance.chart, nullptr);
        EXPECT_TRUE(instance.chart->staticModelChart);
        int32_t subCharts = 0;
        for (const LightmapGroup* chart : lightmapper.charts)
            subCharts += chart->parent == instance.chart && chart->instance == &instance;
        EXPECT_EQ(subCharts, stored);
        // The closing step copied the lit sub-charts into the instance chart.
        int32_t lit = 0;
        for (int32_t texel = 0; texel < instance.chart->texelCount; ++texel)
            lit += (instance.chart->coverage[texel >> 5] >> (texel & 31) & 1) && instance.chart->layers[0][texel].x > 0;
        EXPECT_GT(lit, 0);
        EXPECT_EQ(instance.page, 0);
        EXPECT_GT(instance.lightmapOffset.x, 0.0f);
        EXPECT_GT(instance.lightmapOffset.y, 0.0f);
        EXPECT_LE(instance.lightmapOffset.x + instance.lightmapScale.x, 1.0f);
        EXPECT_LE(instance.lightmapOffset.y + instance.lightmapScale.y, 1.0f);
        const Bitmap& page = lightmapper.atlases[0].GetPage(0)->GetBitmap();
        EXPECT_EQ(instance.lightmapScale.x * float(page.Width()), float(box.header.lightmapWidth));
        EXPECT_EQ(instance.lightmapScale.y * float(page.Height()), float(box.header.lightmapHeight));
    }
    int32_t instanceCharts = 0;
    for (const LightmapGroup* chart : lightmapper.charts)
        instanceCharts += chart->staticModelChart;
    EXPECT_EQ(instanceCharts, 2);

    Lightmapper empty(RoomSettings());
    AddRoom(empty);
    log.lines.clear();
    ASSERT_TRUE(empty.Rebuild(false, true));
    EXPECT_FALSE(LoggedPrefix("LM: Inject static"));
}

TEST_F(LightmapperStaticModelTest, TopFaceIsLitInWorldPlacement)
{
    Lightmapper lightmapper(RoomSettings());
    AddScene(lightmapper);
    BakeWithModels(lightmapper);
    ExpectFaceLitFromAbove(lightmapper, 0, kTopFace, 2, [](const Geom::Vec3& model) {
        return model + Geom::Vec3(2, 2, 0.5f);
    });
    // A quarter turn about z keeps the top at z = 0.5: instance B only turns,
    // scales and moves it.
    ExpectFaceLitFromAbove(lightmapper, 1, kTopFace, 2, [](const Geom::Vec3& model) {
        return Geom::Vec3(-model.y, model.x, model.z) * 2.0f + Geom::Vec3(6, 6, 1);
    });
}

// The model's root transform turns its +y face up, as the renderer draws
// it: that face's texels hold the light falling on it from above.
TEST_F(LightmapperStaticModelTest, RootTransformTurnsTheLitFace)
{
    box.header.rootTransform = Geom::Mat4::FromMat3(kQuarterTurnX);
    Lightmapper lightmapper(RoomSettings());
    AddRoomWithOneInstance(lightmapper, box);
    BakeWithModels(lightmapper);
    ExpectFaceLitFromAbove(lightmapper, 0, kFaceY, 1, [](const Geom::Vec3& model) {
        return Geom::Vec3(model.x, -model.z, model.y) + Geom::Vec3(2, 2, 0.5f);
    });
}

TEST_F(LightmapperStaticModelTest, InstanceShadowsTheFloor)
{
    Lightmapper lightmapper(RoomSettings());
    AddScene(lightmapper);
    BakeWithModels(lightmapper);
    const LightmapGroup& floor = ChartOfFace(lightmapper, kFloor);
    int32_t under = 0, open = 0;
    for (int32_t y = 0; y < floor.height; ++y) {
        for (int32_t x = 0; x < floor.width; ++x) {
            const Geom::Vec3 s = FloorSample(floor, x, y, 0);
            const float value = floor.layers[0][y * floor.width + x].x;
            if (std::fabs(s.x - 2) < 0.4f && std::fabs(s.y - 2) < 0.4f) {
                EXPECT_EQ(value, 0.0f) << x << " " << y;
                ++under;
            } else if (s.x > 3.2f && s.x < 4.8f && s.y > 3.2f && s.y < 4.8f) {
                EXPECT_GT(value, 0.0f);
                ++open;
            }
        }
    }
    EXPECT_GT(under, 0);
    EXPECT_GT(open, 0);
}

TEST_F(LightmapperStaticModelTest, RaysHitInstancesInWorldDistances)
{
    Lightmapper lightmapper(RoomSettings());
    AddScene(lightmapper);
    // A third instance above A: a ray from over both hits the upper one first.
    AddInstance(lightmapper, box, Geom::Vec3(2, 2, 3));
    lightmapper.PrepareWorkers();
    lightmapper.BuildConnectivity();
    lightmapper.BuildTree();
    lightmapper.Group();
    lightmapper.InjectStaticModels();
    struct Case {
        Geom::Vec3 origin;
        float expected;
        int32_t instance;
    };
    for (const Case& c : {Case{{6, 6, 7}, 5.0f, 1}, Case{{2, 2, 7}, 3.5f, 2}, Case{{1, 7, 7}, 7.0f, -1}}) {
        int32_t hit = -2;
        const float t = lightmapper.Raycast(0, 0, c.origin, Geom::Vec3(0, 0, -1), 100.0f, &hit);
        EXPECT_NEAR(t, c.expected, 1e-5f);
        const LightmapInstance* current = lightmapper.CurrentInstance(0);
        if (c.instance < 0) {
            EXPECT_EQ(current, nullptr);
            EXPECT_TRUE(hit == 0 || hit == 1) << hit;
        } else {
            EXPECT_EQ(current, &lightmapper.instances[c.instance]);
            EXPECT_TRUE(hit == 12 + kTopFace * 2 || hit == 13 + kTopFace * 2) << hit;
        }
    }
    // A segment: occluded through an instance, not when it stops short.
    EXPECT_TRUE(lightmapper.IsOccluded(0, 0, Geom::Vec3(6, 6, 7), Geom::Vec3(0, 0, -6)));
    EXPECT_FALSE(lightmapper.IsOccluded(0, 0, Geom::Vec3(6, 6, 7), Geom::Vec3(0, 0, -4.5f)));
    EXPECT_FALSE(lightmapper.IsOccluded(0, 0, Geom::Vec3(6, 6, 1), Geom::Vec3(0, 0, 0)));
}

TEST_F(LightmapperStaticModelTest, SceneWithoutTrianglesStillHitsInstances)
{
    Lightmapper lightmapper(RoomSettings());
    AddInstance(lightmapper, box, Geom::Vec3(0, 0, 0), Geom::Mat3::Identity, 4.0f);
    lightmapper.PrepareWorkers();
    lightmapper.BuildTree();
    lightmapper.Group();
    lightmapper.InjectStaticModels();
    int32_t hit = -2;
    EXPECT_NEAR(lightmapper.Raycast(0, 0, Geom::Vec3(10, 0, 0), Geom::Vec3(-1, 0, 0), 100.0f, &hit), 8.0f, 1e-5f);
    EXPECT_TRUE(hit == 0 || hit == 1) << hit;   // the +x face, the model's first triangles
    EXPECT_TRUE(lightmapper.IsOccluded(0, 0, Geom::Vec3(10, 0, 0), Geom::Vec3(-20, 0, 0)));
}

// A segment without length skips the scene's tree and asks the instances,
// whose model trees answer no hit along a zero direction before testing any
// triangle: nothing is tested and nothing occludes, even inside an instance
// whose every triangle would report a hit. A short segment from the same
// point reaches the triangle tests of both trees.
TEST_F(LightmapperStaticModelTest, ZeroLengthSegmentTestsNoTriangle)
{
    Lightmapper lightmapper(RoomSettings());
    AddScene(lightmapper);
    lightmapper.PrepareWorkers();
    lightmapper.BuildConnectivity();
    lightmapper.BuildTree();
    lightmapper.Group();
    lightmapper.InjectStaticModels();
    int32_t sceneTests = 0, modelTests = 0;
    lightmapper.tree.rayTest = KdTree3<int32_t>::RayTest::FromLambda(
        [&sceneTests](uint32_t, uint32_t, const int32_t*, KdTreeRayQuery*, float) {
            ++sceneTests;
            return kKdTreeNoHit;
        });
    box.rayTree.rayTest = KdTree3<int32_t>::RayTest::FromLambda(
        [&modelTests](uint32_t, uint32_t, const int32_t*, KdTreeRayQuery*, float) {
            ++modelTests;
            return 0.001f;
        });
    // On the floor, where instance B's bottom face lies on it: in leaves of
    // both trees that hold triangles.
    const Geom::Vec3 point(6, 6, 0);
    struct Case {
        const char* name;
        Geom::Vec3 vector;
        bool tested;         // and occluded, by the model's test
    };
    for (const Case& c : {Case{"short", {0, 0, 0.01f}, true}, Case{"zero", {0, 0, 0}, false}}) {
        sceneTests = modelTests = 0;
        EXPECT_EQ(lightmapper.IsOccluded(0, 0, point, c.vector), c.tested) << c.name;
        EXPECT_EQ(sceneTests > 0, c.tested) << c.name << " " << sceneTests;
        EXPECT_EQ(modelTests > 0, c.tested) << c.name << " " << modelTests;
        EXPECT_EQ(lightmapper.CurrentInstance(0), c.tested ? &lightmapper.instances[1] : nullptr) << c.name;
    }
}

// A gather ray ending on a model triangle without a chart (its layout could
// not be used) brings back no light, whatever the charts hold.
TEST_F(LightmapperStaticModelTest, HitOnTriangleWithoutChartShadesBlack)
{
    Lightmapper lightmapper(RoomSettings());
    AddScene(lightmapper);
    BakeWithModels(lightmapper);
    // Every chart glows: a hit that reads any chart brings light back.
    for (LightmapGroup* chart : lightmapper.charts) {
        chart->sourceLight.SetCount(chart->texelCount);
        chart->sourceLight.Fill(Geom::Vec3(1, 1, 1));
    }
    const Geom::Ray3 down(Geom::Vec3(6, 6, 7), Geom::Vec3(0, 0, -1));   // onto instance B's top
    for (const bool charted : {true, false}) {
        int32_t hit = -1;
        ASSERT_NEAR(lightmapper.Raycast(0, 0x20, down.c, down.d, 100.0f, &hit), 5.0f, 1e-5f);
        ASSERT_EQ(lightmapper.CurrentInstance(0), &lightmapper.instances[1]);
        ASSERT_GE(lightmapper.triangles[hit].chart, 0);
        const int32_t chart = lightmapper.triangles[hit].chart;
        if (!charted)
            lightmapper.triangles[hit].chart = -1;
        Geom::Vec3 normal;
        const Geom::Vec3 light = lightmapper.ShadeHit(0, hit, down, normal);
        lightmapper.triangles[hit].chart = chart;
        EXPECT_EQ(light.x > 0.0f, charted) << light.x;
        if (!charted) {
            EXPECT_EQ(light, Geom::Vec3(0, 0, 0));
        }
    }
}

TEST_F(LightmapperStaticModelTest, ModelIsGivenBackAfterTheBake)
{
    box.materials[0].flags = PF_NO_RAYCAST;
    box.BuildTrees(0);
    ASSERT_TRUE(box.rayTree.elementIds.IsEmpty());
    int32_t ownerTests = 0;
    box.rayTree.rayTest = KdTree3<int32_t>::RayTest::FromLambda(
        [&ownerTests](uint32_t, uint32_t, const int32_t*, KdTreeRayQuery*, float) {
            ++ownerTests;
            return kKdTreeNoHit;
        });
    {
        Lightmapper lightmapper(RoomSettings());
        AddScene(lightmapper);
        EXPECT_EQ(box.rayTree.elementIds.count, 12);   // in the ray tree for the bake
        ASSERT_TRUE(lightmapper.Rebuild(false, true));
        EXPECT_TRUE(box.rayTree.elementIds.IsEmpty());
    }
    // The bake screens the model tree's large leaves with its own test; the
    // owner's test may report hits anywhere.
    EXPECT_FALSE(box.rayTree.rayHitsWithinBoxes);
    // Bound to the owner's test again, not to the destroyed lightmapper.
    box.BuildTrees(PF_NO_RAYCAST);
    box.UpdateQueryContexts();
    const int32_t* hit = nullptr;
    box.rayTree.Raycast(0, 0, Geom::Ray3(Geom::Vec3(0, 0, 5), Geom::Vec3(0, 0, -1)), &hit, 10.0f);
    EXPECT_GT(ownerTests, 0);
}

TEST_F(LightmapperStaticModelTest, DamagedLayoutsBakeWithoutCharts)
{
    const Array<uint8_t> good = box.lightmapBlob;
    struct Case {
        const char* name;
        int32_t offset;      // byte to change, -1: none
        int32_t value;       // i32 written there
        int32_t cut;         // bytes kept, -1: all
        LightmapLayoutChange change = nullptr;   // of the charts, before the bytes
    };
    const int32_t T = 12;
    const Case cases[] = {
        {"truncated after T", -1, 0, 4},
        {"truncated in the charts", -1, 0, 4 + 4 * T + 4 + 10},
        {"truncated before the end", -1, 0, good.count - 1},
        {"chart index C", 4, 1000, -1},
        {"T one short", 0, T - 1, -1},
        {"chart index below -1", 8, -2, -1},
        {"run triangle T", -1, 0, -1, LightmapLayoutDamage::RunTriangleT},
        {"a texel too many", -1, 0, -1, LightmapLayoutDamage::TexelTooMany},
        {"coverage size", -1, 0, -1, LightmapLayoutDamage::CoverageSize},
    };
    for (const Case& c : cases) {
        ModelFile damaged;
        ModelBox::Fill(damaged, 0.5f);
        ASSERT_TRUE(damaged.GenerateLightmapUVs(1.0f));
        damaged.SetName(String("damaged"));
        if (c.change)
            damaged.lightmapBlob = RewrittenLayout(damaged, c.change);
        if (c.cut >= 0)
            damaged.lightmapBlob.SetCount(c.cut);
        if (c.offset >= 0)
            std::memcpy(damaged.lightmapBlob.items + c.offset, &c.value, 4);
        log.lines.clear();
        Lightmapper lightmapper(KeptChartSettings());
        AddRoomWithOneInstance(lightmapper, damaged);
        ASSERT_TRUE(lightmapper.Rebuild(false, true)) << c.name;
        EXPECT_EQ(log.Count("static model damaged: bad lightmap layout"), 1) << c.name;
        ExpectInstanceUnlit(lightmapper, lightmapper.instances[0], c.name);
        for (int32_t t = 12; t < 24; ++t)
            EXPECT_EQ(lightmapper.triangles[t].chart, -1);
        // Its triangles still cast their shadow.
        ExpectFloorDarkUnderFirstInstance(lightmapper, c.name);
    }
}

// A laid-out model without charts is no damage: no line, its instances
// placed and never lit, its triangles still casting their shadow.
TEST_F(LightmapperStaticModelTest, LayoutWithoutChartsBakesUnlitInstances)
{
    MemoryStream blob;
    blob.WriteValue(uint32_t(box.triangles.count));
    for (int32_t t = 0; t < box.triangles.count; ++t)
        blob.WriteValue(int32_t(-1));
    blob.WriteValue(uint32_t(0));
    box.lightmapBlob = blob.GetBytes();
    box.SetName(String("plain"));
    Lightmapper lightmapper(KeptChartSettings());
    AddRoomWithOneInstance(lightmapper, box);
    ASSERT_TRUE(lightmapper.Rebuild(false, true));
    EXPECT_EQ(log.Count("static model plain: bad lightmap layout"), 0);
    ExpectInstanceUnlit(lightmapper, lightmapper.instances[0], "plain");
    for (int32_t t = 12; t < 24; ++t)
        EXPECT_EQ(lightmapper.triangles[t].chart, -1) << t;
    ExpectFloorDarkUnderFirstInstance(lightmapper, "plain");
}

// Without a model or with a scale that is not a positive finite number
// nothing is added, with a line naming what was wrong.
TEST_F(LightmapperStaticModelTest, AddStaticModelRefusesNoModelAndBadScales)
{
    box.SetName(String("crate"));
    struct Case {
        ModelFile* model;
        float scale;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, 1.0f, "AddStaticModel: no model"},
        {&box, 0.0f, "AddStaticModel: bad scale 0 for model crate"},
        {&box, -1.0f, "AddStaticModel: bad scale -1 for model crate"},
        {&box, std::nanf(""), "AddStaticModel: bad scale nan for model crate"},
        {&box, INFINITY, "AddStaticModel: bad scale inf for model crate"},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        Lightmapper lightmapper(RoomSettings());
        LightmapStaticModelInput input;
        input.model = c.model;
        input.scale = c.scale;
        lightmapper.AddStaticModel(input);
        EXPECT_EQ(lightmapper.instances.count, 0) << c.line;
        EXPECT_EQ(log.Count(c.line), 1) << c.line;
    }
}

TEST_F(LightmapperStaticModelTest, LightmapLargerThanThePageIsRefused)
{
    LightmapperSettings settings = RoomSettings();
    settings.flags = LM_KEEP_CHARTS;
    settings.pageSize = int32_t(box.header.lightmapWidth) - 1;
    settings.texelSize = 4.0f;
    Lightmapper lightmapper(settings);
    box.SetName(String("big"));
    AddRoom(lightmapper);
    AddInstance(lightmapper, box, Geom::Vec3(2, 2, 0.5f));
    ASSERT_TRUE(lightmapper.Rebuild(false, true));
    EXPECT_TRUE(LoggedPrefix("static model big: lightmap "));
    EXPECT_EQ(lightmapper.instances[0].page, -1);
    EXPECT_EQ(lightmapper.instances[0].chart, nullptr);
    for (const LightmapGroup* chart : lightmapper.charts) {
        EXPECT_EQ(chart->instance, nullptr);
        EXPECT_GE(chart->page, 0);
    }
    for (int32_t t = 12; t < 24; ++t)
        EXPECT_EQ(lightmapper.triangles[t].chart, -1);
}

TEST_F(LightmapperStaticModelTest, RootTransformPlacesTheModelAsDrawn)
{
    box.header.rootTransform = Geom::Mat4::FromMat3(kQuarterTurnX);
    Lightmapper lightmapper(RoomSettings());
    AddInstance(lightmapper, box, Geom::Vec3(4, 4, 1), Geom::Mat3::Identity, 2.0f);
    const LightmapInstance& instance = lightmapper.instances[0];
    const Geom::Vec3 modelPoint(0.25f, 0.5f, -0.125f);
    const Geom::Vec3 world = instance.matrix.TransformPoint(modelPoint);
    EXPECT_NEAR(world.x, 4.5f, 1e-6f);
    EXPECT_NEAR(world.y, 4.25f, 1e-6f);
    EXPECT_NEAR(world.z, 2.0f, 1e-6f);
    const Geom::Vec3 normal = Geom::Vec3(0, 1, 0) * instance.normalRotation;
    EXPECT_NEAR(normal.z, 1.0f, 1e-6f);
    EXPECT_NEAR(instance.worldBounds.maxv.z, 2.05f, 1e-5f);
}

TEST_F(LightmapperStaticModelTest, GlowingModelLightsTheFloorThroughTheGather)
{
    float nearFloor[2] = {0.0f, 0.0f};
    for (int32_t glowing = 0; glowing < 2; ++glowing) {
        LightmapperSettings settings = RoomSettings(false, 1);
        settings.flags = LM_KEEP_CHARTS;
        settings.gatherRays = 64;
        Lightmapper lightmapper(settings);
        AddRoom(lightmapper);
        AddInstance(lightmapper, box, Geom::Vec3(4, 4, 0.5f), kQuarterTurnZ, 2.0f);
        if (glowing) {
            ASSERT_TRUE(lightmapper.SetMaterialColors(String("box"), Geom::Vec3(1, 1, 1), Geom::Vec3(1, 1, 1)));
        }
        ASSERT_TRUE(lightmapper.Rebuild(false, false));
        const LightmapGroup& floor = ChartOfFace(lightmapper, kFloor);
        for (int32_t y = 0; y < floor.height; ++y)
            for (int32_t x = 0; x < floor.width; ++x) {
                const Geom::Vec3 s = FloorSample(floor, x, y, 0);
                if (s.x > 5.2f && s.x < 6.0f && s.y > 3.5f && s.y < 4.5f)
                    nearFloor[glowing] += floor.layers[0][y * floor.width + x].x;
            }
    }
    EXPECT_EQ(nearFloor[0], 0.0f);
    EXPECT_GT(nearFloor[1], 0.0f);
}

TEST_F(LightmapperStaticModelTest, WorkerCountChangesNothing)
{
    std::vector<std::vector<uint32_t>> pages;
    std::vector<std::vector<float>> placements;
    for (int32_t workers : {1, 2, 0}) {
        JobSystem::Global()->Start(workers);
        LightmapperSettings settings = RoomSettings();
        settings.gatherRays = 64;
        Lightmapper lightmapper(settings);
        AddScene(lightmapper);
        ASSERT_TRUE(lightmapper.Rebuild(false, false));
        std::vector<uint32_t> pixels;
        for (int32_t b = 0; b < lightmapper.basisCount; ++b)
            for (int32_t p = 0; p < lightmapper.atlases[b].GetPageCount(); ++p) {
                const Bitmap& page = lightmapper.atlases[b].GetPage(p)->GetBitmap();
                for (int32_t y = 0; y < page.Height(); ++y)
                    pixels.insert(pixels.end(), page.Row(y), page.Row(y) + page.Width());
            }
        pages.push_back(pixels);
        std::vector<float> placement;
        for (const LightmapInstance& instance : lightmapper.instances)
            placement.insert(placement.end(), {float(instance.page), instance.lightmapOffset.x,
                                               instance.lightmapOffset.y, instance.lightmapScale.x,
                                               instance.lightmapScale.y});
        placements.push_back(placement);
    }
    EXPECT_FALSE(pages[0].empty());
    EXPECT_TRUE(pages[1] == pages[0]);
    EXPECT_TRUE(pages[2] == pages[0]);
    EXPECT_TRUE(placements[1] == placements[0]);
    EXPECT_TRUE(placements[2] == placements[0]);
}

// The editor fills its scene and then restarts the job system with more
// workers: every model's query contexts follow at the start of the bake.
TEST_F(LightmapperStaticModelTest, SceneFilledOnOneWorkerBakesOnAll)
{
    JobSystem::Global()->Start(1);
    LightmapperSettings settings = RoomSettings();
    settings.gatherRays = 16;
    Lightmapper lightmapper(settings);
    AddScene(lightmapper);
    JobSystem::Global()->Start(4);
    ASSERT_TRUE(lightmapper.Rebuild(false, false));
    EXPECT_EQ(box.rayTree.queryContexts.count, JobSystem::Global()->GetThreadCount());
    EXPECT_EQ(lightmapper.instances[1].page, 0);
}

// An occlusion bake has no closing step, yet each instance's chart takes its
// sub-charts' occlusion (coverage and values) at their places in it.
TEST_F(LightmapperStaticModelTest, OcclusionBakeFillsTheInstanceCharts)
{
    LightmapperSettings settings = KeptChartSettings();
    settings.aoDistance = 2.0f;
    settings.gatherRays = 8;
    Lightmapper lightmapper(settings);
    AddScene(lightmapper);
    ASSERT_TRUE(lightmapper.Rebuild(false, false));
    for (const LightmapInstance& instance : lightmapper.instances) {
        ASSERT_NE(instance.chart, nullptr);
        const LightmapGroup& parent = *instance.chart;
        int32_t covered = 0;
        for (const LightmapGroup* chart : lightmapper.charts) {
            if (chart->parent != &parent)
                continue;
            for (int32_t y = 0; y < chart->height; ++y)
                for (int32_t x = 0; x < chart->width; ++x) {
                    const int32_t texel = y * chart->width + x;
                    const int32_t target = (y + chart->y) * parent.width + x + chart->x;
                    if (!chart->IsCovered(texel))
                        continue;
                    ++covered;
                    EXPECT_TRUE(parent.IsCovered(target)) << texel;
                    EXPECT_EQ(parent.layers[0][target], chart->layers[0][texel]) << texel;
                }
        }
        EXPECT_GT(covered, 0);
    }
}
