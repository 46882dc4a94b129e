// The lightmap scene of the editor map: which polygons, lights and materials
// enter the lightmapper, the flags word, and the results written back.
#include "engine/editor/tests/EdMapTestSupport.h"

#include <atomic>
#include <cmath>
#include <set>
#include <utility>

#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/lightmap/LightmapSceneRecords.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/objects/Light.h"
#include "engine/resources/Material.h"

namespace {

using EdMapTest::Fill;
using EdMapTest::Square;

const Geom::Vec3 kSentinelNormal(0.25f, 0.5f, 0.75f);
const Geom::Vec2 kSentinelLightmapUv(0.125f, 0.375f);

// A smoothed normal of a flat polygon lies along its plane's normal; the
// lightmapper's face normals follow counter-clockwise corners, so the side
// is not compared.
bool AlongPlane(const Geom::Vec3& normal, const EdPoly& poly)
{
    return std::fabs(std::fabs(Dot(normal, poly.plane.n)) - 1.0f) < 1e-6f;
}

class EdMapLightmapScene : public EdMapTest::MapTest {
protected:
    void TearDown() override
    {
        JobSystem::Global()->Start(1);
        MapTest::TearDown();
    }
    Engine::Light& AddLight(Engine::Light::LightType type)
    {
        auto* light = static_cast<Engine::Light*>(map->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 4)));
        light->lightType = type;
        return *light;
    }
    // Every vertex of the group given sentinel normals and lightmap coordinates.
    void MarkVertices(int32_t group)
    {
        for (EdPoly& poly : map->groups[group]->polys)
            for (EdVertex& v : poly.verts) {
                v.normal = kSentinelNormal;
                v.lightmapUv = kSentinelLightmapUv;
            }
    }
    std::set<std::pair<int32_t, int32_t>> SceneSources(const Lightmapper& lightmapper)
    {
        std::set<std::pair<int32_t, int32_t>> sources;
        for (const LightmapTriangle& t : lightmapper.triangles)
            sources.insert({t.group, t.id});
        return sources;
    }
};

TEST_F(EdMapLightmapScene, OnlyVisiblePolygonsOfGroupsZeroAndOneEnter)
{
    Fill(*map, 0, {Square(0, 0), Square(1, 0)});
    map->groups[0]->polys[1].flags |= PF_INVISIBLE;
    Fill(*map, 1, {Square(2, 0)});                 // after the six invisible world-box faces
    Fill(*map, 2, {Square(3, 0)});
    const int32_t brush = map->AddGroup();
    map->groups[brush]->flags |= kBrushCsgGroup;
    Fill(*map, brush, {Square(4, 0)});

    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    const std::set<std::pair<int32_t, int32_t>> expected{{0, 0}, {1, kWorldBoxFaceCount}};
    EXPECT_EQ(SceneSources(lightmapper), expected);
    EXPECT_EQ(lightmapper.triangles.count, 4);     // two fan triangles per square
    EXPECT_TRUE(lightmapper.lights.IsEmpty());
    EXPECT_TRUE(lightmapper.instances.IsEmpty());
}

TEST_F(EdMapLightmapScene, GatheringClearsThePages)
{
    map->lightmapPageListCount = 1;
    map->lightmapPages[0].Add(Bitmap(4, 4));
    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    EXPECT_EQ(map->lightmapPageListCount, 0);
    EXPECT_TRUE(map->lightmapPages[0].IsEmpty());
}

TEST_F(EdMapLightmapScene, LightKindsBecomeTheLightmappersOwn)
{
    const std::pair<Engine::Light::LightType, int32_t> cases[] = {
        {Engine::Light::LT_POINT, kLightmapPointLight},
        {Engine::Light::LT_DIRECTIONAL, kLightmapDirectionalLight},
        {Engine::Light::LT_SPOT, kLightmapSpotLight},
        {Engine::Light::LT_AMBIENT, kLightmapAmbientLight},
    };
    for (const auto& [type, kind] : cases) {
        Engine::Light light;
        light.lightType = type;
        EXPECT_EQ(MakeLightmapLight(light).kind, kind) << int(type);
    }
}

TEST_F(EdMapLightmapScene, FalloffRadiusAndColourOfTheLightRecord)
{
    struct Case {
        bool linearFalloff;
        float radius;
        Geom::Vec3 weights;
        float range;
        int32_t limited;
    };
    const Case cases[] = {
        {false, 0.0f, {0, 0, 1}, 4096.0f, 0},
        {false, -5.0f, {0, 0, 1}, 4096.0f, 0},
        {false, 10.0f, {0, 0, 1}, 10.0f, 0},
        {true, 10.0f, {1, 0, 0}, 10.0f, 1},
        {true, 0.0f, {0, 1, 0}, 4096.0f, 0},
    };
    for (const Case& c : cases) {
        Engine::Light light;
        light.linearFalloff = c.linearFalloff;
        light.lightRadius = c.radius;
        light.lightColor = Image::Color{255, 51, 0, 255};
        light.lightIntensity = 2.0f;
        const LightmapLight record = MakeLightmapLight(light);
        EXPECT_EQ(Geom::Vec3(record.constant, record.linear, record.quadratic), c.weights) << c.radius;
        EXPECT_EQ(record.range, c.range);
        EXPECT_EQ(record.linearFalloff, c.limited);
        EXPECT_FLOAT_EQ(record.color.x, 2.0f);
        EXPECT_FLOAT_EQ(record.color.y, 0.4f);
        EXPECT_EQ(record.color.z, 0.0f);
    }
}

TEST_F(EdMapLightmapScene, BakedDynamicLightsAreNumberedInOrder)
{
    Engine::Light& first = AddLight(Engine::Light::LT_POINT);
    Engine::Light& ordinary = AddLight(Engine::Light::LT_POINT);
    Engine::Light& second = AddLight(Engine::Light::LT_DIRECTIONAL);
    first.bakedDynamic = true;
    second.bakedDynamic = true;
    ordinary.mapLight = 7;

    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    EXPECT_EQ(first.mapLight, 0);
    EXPECT_EQ(second.mapLight, 1);
    EXPECT_EQ(ordinary.mapLight, -1);
    ASSERT_EQ(lightmapper.lights.count, 3);
    EXPECT_EQ(lightmapper.lights[0].kind, kLightmapPointLight);
    EXPECT_EQ(lightmapper.lights[2].kind, kLightmapDirectionalLight);
}

TEST_F(EdMapLightmapScene, FlagsWordTakesEachPolygonAndMaterialBit)
{
    Material trace, grey;
    trace.flags = MaterialFlags::kTraceAlpha;
    grey.flags = MaterialFlags::kReflectMonochromatic;
    struct Case {
        uint64_t polyFlags;
        const Material* material;
        int32_t word;
    };
    const Case cases[] = {
        {0, nullptr, 0},
        {0, &trace, 1 << 1},
        {0, &grey, 1 << 7},
        {PF_SKY, nullptr, 1 << 3},
        {PF_NO_SHADOW, nullptr, 1 << 4},
        {PF_BOTHSIDED, nullptr, 1 << 6},
        {uint64_t(0xB) << PF_LMAP_DETAIL_SHIFT, nullptr, 0xB << 16},
        {uint64_t(3) << PF_OVERSAMPLE_SHIFT, nullptr, 3 << 20},
        {uint64_t(5) << PF_SMOOTH_SHIFT, nullptr, 5 << 22},
        {uint64_t(6) << PF_LMAP_SPLIT_SHIFT, nullptr, 6 << 25},
        {PF_INVISIBLE | PF_CSG | PF_HIDDEN | PF_NO_DECALS, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightmapSceneFlags(c.polyFlags, c.material), c.word) << std::hex << c.polyFlags;
}

TEST_F(EdMapLightmapScene, PolygonFlagsReachTheSceneTriangles)
{
    EdPoly sky = Square(0, 0);
    sky.flags = PF_SKY | PF_BOTHSIDED;
    Fill(*map, 0, {sky});
    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    ASSERT_EQ(lightmapper.triangles.count, 2);
    for (const LightmapTriangle& t : lightmapper.triangles)
        EXPECT_EQ(t.flags & (kLightmapSky | kLightmapTwoSided), kLightmapSky | kLightmapTwoSided);
}

TEST_F(EdMapLightmapScene, MissingReflectionTextureFallsBackToTheConstantColour)
{
    Material* shiny = cache.GetMaterial(String("shiny"));
    ASSERT_NE(shiny, nullptr);
    shiny->flags = MaterialFlags::kEmissiveOrReflect;
    shiny->unitNames[1] = String("no_such_reflection");
    shiny->reflectUnit = 1;
    shiny->reflectColor = Geom::Vec3(0.5f, 0.25f, 0.125f);
    shiny->reflectScale = 2.0f;
    const int32_t index = map->FindOrAddMaterial(String("shiny"));
    Fill(*map, 0, {Square(0, 0, 0, index)});

    Lightmapper lightmapper(false, false);
    map->GatherLightmapScene(lightmapper);
    EXPECT_TRUE(Logged("Failed to load reflection bitmap from Textures/no_such_reflection"));
    const int32_t* entry = lightmapper.materialMap.FindValue(String("shiny"));
    ASSERT_NE(entry, nullptr);
    const LightmapMaterial& material = lightmapper.materials[*entry];
    EXPECT_EQ(material.reflectance, NormalizeColor(Geom::Vec3(1.0f, 0.5f, 0.25f), lightmapper.gamma));
    EXPECT_FALSE(material.images[0][0]);
}

TEST_F(EdMapLightmapScene, StaleRecordsAndUnmatchedCornersLeaveTheMapAlone)
{
    Fill(*map, 0, {Square(0, 0), Square(1, 0), Square(2, 0)});
    MarkVertices(0);
    Lightmapper lightmapper(false, false);
    HashSet<int32_t> used;
    map->AddPolygonsToLightmapScene(lightmapper, used);
    lightmapper.SmoothNormals();
    lightmapper.BuildConnectivity();

    // The map changes after the bake: a corner moves, the last polygon goes.
    EdPoly& moved = map->groups[0]->polys[0];
    moved.verts[0].pos = Geom::Vec3(0.5f, 0.5f, 3.0f);
    map->groups[0]->polys.RemoveAt(2);
    const uint64_t revision = map->groups[0]->polysRevision;
    map->ApplyLightmapResults(lightmapper, false);

    EXPECT_EQ(moved.verts[0].normal, kSentinelNormal);
    for (int32_t k = 1; k < moved.verts.count; ++k)
        EXPECT_TRUE(AlongPlane(moved.verts[k].normal, moved)) << k;
    const EdPoly& kept = map->groups[0]->polys[1];
    for (const EdVertex& v : kept.verts) {
        EXPECT_TRUE(AlongPlane(v.normal, kept));
        EXPECT_EQ(v.lightmapUv, kSentinelLightmapUv);   // not full: coordinates stay
    }
    EXPECT_EQ(map->groups[0]->polys.count, 2);
    EXPECT_NE(map->groups[0]->polysRevision, revision);
}

TEST_F(EdMapLightmapScene, RebuildVertexNormalsTouchesNoLightmap)
{
    Fill(*map, 0, {Square(0, 0), Square(1, 0)});
    MarkVertices(0);
    map->groups[0]->polys[0].lightmapIndex = 3;
    map->lightmapPageListCount = 1;
    map->lightmapPages[0].Add(Bitmap(8, 4));

    map->RebuildVertexNormals();
    for (const EdPoly& poly : map->groups[0]->polys)
        for (const EdVertex& v : poly.verts) {
            EXPECT_TRUE(AlongPlane(v.normal, poly));
            EXPECT_EQ(v.lightmapUv, kSentinelLightmapUv);
            EXPECT_EQ(Geom::Vec3(v.tangent.x, v.tangent.y, v.tangent.z).Length() > 0.5f, true);
        }
    EXPECT_EQ(map->groups[0]->polys[0].lightmapIndex, 3);
    EXPECT_EQ(map->groups[0]->polys[1].lightmapIndex, -1);
    EXPECT_EQ(map->lightmapPageListCount, 1);
    ASSERT_EQ(map->lightmapPages[0].count, 1);
    EXPECT_EQ(map->lightmapPages[0][0].Width(), 8);
    EXPECT_TRUE(lines.back().rfind("RebuildVertexNormals took ", 0) == 0);
}

// A small lit floor: two squares under a point light.
void LitFloor(EdMap& map, Engine::Light& light)
{
    Fill(map, 0, {Square(0, 0), Square(1, 0)});
    light.lightRadius = 8.0f;
    light.linearFalloff = true;
}

TEST_F(EdMapLightmapScene, AFullBakeOfThreeBasesKeepsTwoPageLists)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    MarkVertices(0);
    ASSERT_TRUE(map->BakeLightmaps(false));
    EXPECT_EQ(map->lightmapPageListCount, 2);
    ASSERT_GT(map->lightmapPages[0].count, 0);
    EXPECT_EQ(map->lightmapPages[1].count, map->lightmapPages[0].count);
    EXPECT_TRUE(map->lightmapPages[2].IsEmpty());
    for (const EdPoly& poly : map->groups[0]->polys) {
        EXPECT_EQ(poly.lightmapIndex, 0);
        for (const EdVertex& v : poly.verts)
            EXPECT_NE(v.lightmapUv, kSentinelLightmapUv);
    }
}

TEST_F(EdMapLightmapScene, ASingleAtlasBakeKeepsOnePageList)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    ASSERT_TRUE(map->BakeLightmaps(true));
    EXPECT_EQ(map->lightmapPageListCount, 1);
    EXPECT_GT(map->lightmapPages[0].count, 0);
    EXPECT_TRUE(map->lightmapPages[1].IsEmpty());
}

// Counts the completions; like the map's own, it clears busy.
struct BakeCompletion {
    void Done()
    {
        ++calls;
        map->ClearBusy();
    }
    EdMap* map;
    std::atomic<int32_t> calls{0};
};

TEST_F(EdMapLightmapScene, AsyncBakeClearsBusyThroughTheCompletion)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    BakeCompletion completion{map.get()};
    map->onJobDone = Delegate<void()>::FromMethod(&completion, &BakeCompletion::Done);
    Lightmapper lightmapper(true, true);
    JobSystem& jobs = *JobSystem::Global();
    map->BakeLightmapsAsync(jobs, lightmapper);
    EXPECT_EQ(map->runningBake, &lightmapper);
    jobs.WaitForAll();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(map->IsBusy());
    map->ApplyLightmapResults(lightmapper, true);
    EXPECT_EQ(map->lightmapPageListCount, 1);
}

// Cancels the bake once it has started, from the bake's own progress report.
struct CancelOnFirstStage {
    void Report(float, float, const String& caption)
    {
        if (!caption.IsEmpty())
            lightmapper->Cancel();
    }
    Lightmapper* lightmapper;
};

TEST_F(EdMapLightmapScene, AFailedAsyncBakeStillClearsBusy)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    BakeCompletion completion{map.get()};
    map->onJobDone = Delegate<void()>::FromMethod(&completion, &BakeCompletion::Done);
    Lightmapper lightmapper(true, true);
    CancelOnFirstStage canceller{&lightmapper};
    lightmapper.progress = Lightmapper::ProgressDelegate::FromMethod(&canceller, &CancelOnFirstStage::Report);
    JobSystem& jobs = *JobSystem::Global();
    map->BakeLightmapsAsync(jobs, lightmapper);
    jobs.WaitForAll();
    EXPECT_EQ(completion.calls, 0);
    EXPECT_FALSE(map->IsBusy());
}

TEST_F(EdMapLightmapScene, CancellingTheBakeWaitsAndClearsBusy)
{
    LitFloor(*map, AddLight(Engine::Light::LT_POINT));
    Lightmapper lightmapper(true, true);
    JobSystem& jobs = *JobSystem::Global();
    map->BakeLightmapsAsync(jobs, lightmapper);
    map->CancelLightmapBake(jobs, lightmapper);
    EXPECT_FALSE(map->IsBusy());
    EXPECT_EQ(map->runningBake, nullptr);
    EXPECT_EQ(jobs.QueuedJobCount(0), 0);
}

}  // namespace
