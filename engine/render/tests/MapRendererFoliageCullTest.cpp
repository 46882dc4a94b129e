// The foliage of a frame on the recording device: the query of triangles
// near the eye, the cull's range fade and stamp test, builds into staging,
// the same plants at 1 and 4 workers, and the instanced batches of the pass.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelFile.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/model/ModelRecords.h"
#include "engine/resources/map/MapFile.h"

namespace {

const FoliagePlant kTuftType;

// A frustum that holds every box: its bounds cover the world and it has no
// planes; culling is then by range alone.
Geom::Frustum EverythingFrustum()
{
    Geom::Frustum frustum;
    frustum.bounds = Geom::Box3(Geom::Vec3(-1e6f, -1e6f, -1e6f), Geom::Vec3(1e6f, 1e6f, 1e6f));
    frustum.planeCount = 0;
    return frustum;
}

class MapRendererFoliageCullTest : public RecordingRendererTest {
protected:
    void SetUp() override
    {
        RecordingRendererTest::SetUp();
        map = std::make_unique<MapFile>();
        {
            ContentDirectory content;
            renderer->Init(device.get(), commandBuffer.get(), map.get());
        }
        savedRange = CVars::r_foliage_range.value;
        CVars::r_foliage_range.value = 100.0f;
    }
    void TearDown() override
    {
        CVars::r_foliage_range.value = savedRange;
        renderer.reset();
        map.reset();
        RecordingRendererTest::TearDown();
    }
    MapRenderer& Map() { return renderer->mapRenderer; }

    // A triangle of its own poly whose cached plants stand at the given
    // points (row 3) with the given fade variations; the poly seen this frame.
    void AddCachedTriangle(const std::vector<std::pair<Geom::Vec3, float>>& plants, int32_t stamp = 1)
    {
        const int32_t triangle = map->triangles.count;
        map->triangles.Add(MapTriangle{{0, 0, 0}, map->polys.count, -1});
        map->polys.Add(MapPoly{});
        map->triPoly.Add(triangle);
        Map().polyStamps.Add(stamp);
        FoliageTriCache& cache = Map().foliageTriCache;
        FoliageTriEntry entry;
        entry.triangle = triangle;
        int32_t last = -1;
        for (const auto& [at, fade] : plants) {
            const int32_t index = cache.AllocPlant();
            FoliagePlantInstance& plant = cache.plants[index];
            plant.type = &kTuftType;
            plant.transform = Geom::Mat4::Identity;
            plant.transform.rows[3] = Geom::Vec4(at.x, at.y, at.z, 1.0f);
            plant.bounds = Geom::Box3(at - Geom::Vec3(1, 1, 0), at + Geom::Vec3(1, 1, 2));
            plant.fadeVariation = fade;
            entry.bounds.AddBox(plant.bounds);
            (last < 0 ? entry.firstPlant : cache.plants[last].next) = index;
            last = index;
        }
        cache.Insert(entry);
        Map().foliageTris.Add(triangle);
    }
    FoliageView View(const Geom::Vec3& eye = Geom::Vec3(0, 0, 0))
    {
        return FoliageView{EverythingFrustum(), eye, CVars::r_foliage_range.value};
    }
    std::vector<std::tuple<int32_t, float>> Kept()
    {
        std::vector<std::tuple<int32_t, float>> kept;
        for (const VisiblePlant& plant : Map().plantDrawList)
            kept.emplace_back(plant.plant, plant.scale);
        std::sort(kept.begin(), kept.end());
        return kept;
    }

    std::unique_ptr<MapFile> map;
    float savedRange = 0.0f;
};

TEST_F(MapRendererFoliageCullTest, PlantsShrinkWithTheCubeRootAndVanishByTheirFadeVariation)
{
    Map().lastFrameStamp = 1;
    AddCachedTriangle({{{50, 0, 0}, 0.0f},       // plant 0: w 0.5
                       {{100, 0, 0}, 0.0f},      // plant 1: at the range
                       {{66, 0, 0}, 0.5f},       // plant 2: w = 1 - 0.99
                       {{66.67f, 0, 0}, 0.5f},   // plant 3: gone
                       {{20, 0, 0}, 0.5f}});     // plant 4: w 0.7
    Map().CullPlants(View());
    const std::vector<std::tuple<int32_t, float>> kept = Kept();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(std::get<0>(kept[0]), 0);
    EXPECT_NEAR(std::get<1>(kept[0]), 0.7937005f, 1e-6f);
    EXPECT_EQ(std::get<0>(kept[1]), 2);
    EXPECT_NEAR(std::get<1>(kept[1]), std::cbrt(1.0f - 66.0f / 100.0f * 1.5f), 1e-5f);
    EXPECT_EQ(std::get<0>(kept[2]), 4);
    EXPECT_NEAR(std::get<1>(kept[2]), std::cbrt(0.7f), 1e-6f);
    // The kept plants name the main cache.
    for (const VisiblePlant& plant : Map().plantDrawList)
        EXPECT_EQ(plant.cache, &Map().foliageTriCache);
}

TEST_F(MapRendererFoliageCullTest, StaleStampsAndBoxesOutsideTheFrustumGiveNoPlants)
{
    Map().lastFrameStamp = 5;
    AddCachedTriangle({{{10, 0, 0}, 0.0f}}, 4);   // seen before the last frame's final run
    AddCachedTriangle({{{10, 5, 0}, 0.0f}}, 5);   // seen by it
    AddCachedTriangle({{{10, 9, 0}, 0.0f}}, 6);   // seen this frame
    Map().CullPlants(View());
    std::vector<int32_t> keptPlants;
    for (const auto& [plant, scale] : Kept())
        keptPlants.push_back(plant);
    EXPECT_EQ(keptPlants, (std::vector<int32_t>{1, 2}));

    // One plane whose inside is x >= d (n = -x, inside n·p + d <= 0): the
    // boxes reach x = 11, so d = 8.9 keeps them and 11.5 leaves them out.
    FoliageView view = View();
    view.frustum.planes[0] = Geom::Plane3(Geom::Vec3(-1, 0, 0), 8.9f);
    view.frustum.planeCount = 1;
    Map().CullPlants(view);
    EXPECT_EQ(Kept().size(), 2u);
    view.frustum.planes[0] = Geom::Plane3(Geom::Vec3(-1, 0, 0), 11.5f);
    Map().CullPlants(view);
    EXPECT_TRUE(Kept().empty());
}

// The view whose stamp wraps keeps the plants of what it sees; the wrap's
// cleared stamps do not pass.
TEST_F(MapRendererFoliageCullTest, AfterTheStampWrapsTheViewsOwnPolysStillGivePlants)
{
    Map().frameStamp = 0x7FFFFFFF;
    Map().lastFrameStamp = 0x7FFFFFFF;
    AddCachedTriangle({{{10, 0, 0}, 0.0f}}, 0x7FFFFFFF);
    AddCachedTriangle({{{10, 5, 0}, 0.0f}}, 0x7FFFFFFF);
    Map().AdvanceFrameStamp();
    ASSERT_EQ(Map().frameStamp, 1);
    ASSERT_EQ(Map().polyStamps[0], 0);
    Map().polyStamps[1] = Map().frameStamp;      // seen by the view of the wrap
    Map().CullPlants(View());
    std::vector<int32_t> keptPlants;
    for (const auto& [plant, scale] : Kept())
        keptPlants.push_back(plant);
    EXPECT_EQ(keptPlants, (std::vector<int32_t>{1}));
}

TEST_F(MapRendererFoliageCullTest, FourWorkersKeepTheSamePlantsAsOne)
{
    Map().lastFrameStamp = 1;
    for (int32_t t = 0; t < 350; ++t)
        AddCachedTriangle({{{float(t % 19) * 5.0f, float(t / 19) * 5.0f, 0}, float(t % 7) / 7.0f},
                           {{float(t % 23) * 4.0f, 3.0f, 0}, 0.25f}});
    Map().CullPlants(View({30, 30, 0}));
    const std::vector<std::tuple<int32_t, float>> serial = Kept();
    ASSERT_GT(serial.size(), 300u);
    JobSystem::Global()->Start(4);
    Map().CullPlants(View({30, 30, 0}));
    JobSystem::Global()->Stop();
    EXPECT_EQ(Kept(), serial);
    EXPECT_EQ(Map().workerPlants.count, 4);
    for (const Array<VisiblePlant>& plants : Map().workerPlants)
        EXPECT_EQ(plants.count, 0);
}

// Query: triangles near the eye and in the widened frustum, sorted by material.
TEST_F(MapRendererFoliageCullTest, QueryFindsTrianglesInRangeSortedByMaterial)
{
    for (int32_t t = 0; t < 300; ++t) {
        const float x = float(t) * 3.0f;
        Map().foliageTriTree.Add(Geom::Box3(Geom::Vec3(x, 0, 0), Geom::Vec3(x + 1, 1, 0)), t);
        Map().triangleMaterials.Add(uint32_t((t * 7) % 5));
    }
    Map().foliageTriTree.Build(4);                 // small nodes, so the range prunes
    Map().PrepareFoliage(Geom::Vec3(0, 0, 0), EverythingFrustum());
    EXPECT_EQ(Map().foliageRange, 100.0f);
    const Array<int32_t>& found = Map().foliageTris;
    ASSERT_GT(found.count, 30);
    ASSERT_LT(found.count, 120);
    for (int32_t i = 1; i < found.count; ++i)
        EXPECT_LE(Map().triangleMaterials[found[i - 1]], Map().triangleMaterials[found[i]]);
    // Everything within range + 1 is found; what lies beyond is only found
    // beside it, through a shared node.
    std::vector<int32_t> sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end());
    for (int32_t t = 0; t * 3.0f <= 101.0f; ++t)
        EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), t)) << t;

    Map().foliageTriTree.Clear();
    Map().foliageTriTree.root = -1;
    Map().PrepareFoliage(Geom::Vec3(0, 0, 0), EverythingFrustum());
    EXPECT_EQ(found.count, 0);
}

// Two submeshes of one triangle each, drawn with "plain".
Ref<ModelFile> TwoSubmeshModel()
{
    Ref<ModelFile> model(new ModelFile);
    model->header.flags = kModelFlagStatic;
    model->SetName(String("Models/tuft.mdl"));
    for (int32_t k = 0; k < 3; ++k) {
        ModelVertex vertex;
        vertex.position[0] = float(k & 1);
        vertex.position[1] = float(k >> 1);
        model->vertices.Add(vertex);
    }
    model->triangles.Add(ModelTriangle{{0, 1, 2}, 0});
    model->triangles.Add(ModelTriangle{{0, 2, 1}, 0});
    model->submeshes.Add(ModelSubmesh{0, 0, 1, -1});
    model->submeshes.Add(ModelSubmesh{1, 1, 1, -1});
    ModelMaterial material;
    material.name = String("plain");
    model->materials.Add(material);
    model->materials.Add(material);
    return model;
}

TEST_F(MapRendererFoliageCullTest, PassDrawsBatchesOfTwentyTwoPerTypeAndModel)
{
    TestFolder folder;
    folder.Write("Shaders/m.vs", "#version 140\nvoid main() {}\n");
    folder.Write("Shaders/m.fs", "#version 140\nvoid main() {}\n");
    folder.Write("plain.mat", "material plain { vertex \"m.vs\" fragment \"m.fs\" }\n");
    Ref<ModelFile> model = TwoSubmeshModel();
    {
        ContentDirectory inFolder(folder.Root().string());
        ASSERT_TRUE(renderer->materialCache.LoadFile(String("plain.mat")));
        model->CreateRenderData(*device, renderer->materialCache, String());
    }
    FoliagePlant green;
    green.color0 = Geom::Vec3(0.0f, 1.0f, 0.0f);
    FoliagePlant red;
    red.color0 = Geom::Vec3(1.0f, 0.0f, 0.0f);
    FoliageTriCache& cache = Map().foliageTriCache;
    for (int32_t i = 0; i < 26; ++i) {
        const int32_t index = cache.AllocPlant();
        cache.plants[index].transform = Geom::Mat4::Identity;
        // 23 green then 3 red, shuffled: the pass sorts them.
        const FoliagePlant* type = (i * 5) % 26 < 23 ? &green : &red;
        Map().plantDrawList.Add(VisiblePlant{model.Get(), type, &cache, index, 1.0f});
    }
    commandBuffer->Flush(true);
    TakeCalls();
    renderer->ResetFrameStats();
    RenderView view;
    view.viewMatrix = Geom::Mat4::Identity;
    view.viewProjection = Geom::Mat4::Identity;
    Map().RenderFoliage(view);
    commandBuffer->Flush(true);
    const std::vector<std::string> draws = TakeCalls("DrawIndexedInstanced");
    const bool greenFirst = &green < &red;
    std::vector<std::string> expected;
    for (int32_t batch : greenFirst ? std::vector<int32_t>{22, 1, 3} : std::vector<int32_t>{3, 22, 1})
        for (int32_t submesh = 0; submesh < 2; ++submesh)
            expected.push_back("DrawIndexedInstanced(3, " + std::to_string(3 * submesh) + ", 3, " +
                               std::to_string(batch) + ")");
    // The two types share the model but never a batch.
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(renderer->frameStats.words[RenderFrameStats::kVisiblePlants], 26u);
}

}  // namespace
