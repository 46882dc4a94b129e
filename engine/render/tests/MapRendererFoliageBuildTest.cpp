// The plants of one foliage triangle against a model of the generation
// written here from its rules (same generator, same draw order), the chance
// weights of the vertex alphas, the slope limits, the lean toward the ground,
// a missing plant model, and the set-up's tree and material table.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/random/Random.h"
#include "core/tests/TestFolder.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelFile.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/map/MapFile.h"

namespace {

// One plant as the rules place it.
struct ModelledPlant {
    // The point x, y comes from the sample query, and h is the height at which a vertical ray
    // meets the triangle. Together they also form row 3 of the transform.
    float x, y, h;
    const FoliagePlant* type;
    Geom::Mat4 transform;
    float phase, fadeVariation;
};

// Each test writes a material, adds triangles to a map that starts empty, builds one triangle's
// plants with Build and reads them back with Chain. Modelled repeats the generation separately, so
// any change to the order or number of random draws in the renderer has to be made there too.
class MapRendererFoliageBuildTest : public RecordingRendererTest {
protected:
    void SetUp() override
    {
        RecordingRendererTest::SetUp();
        map = std::make_unique<MapFile>();
        {
            ContentDirectory content;
            renderer->Init(device.get(), commandBuffer.get(), map.get());
        }
        // Plant positions are taken from these samples; with none, the tests that expect plants
        // would have nothing to compare.
        ASSERT_GT(Map().foliage.samples.count, 0);
        Ref<ModelFile> model(new ModelFile);
        // The exact-match test transforms this same box by hand to check each plant's bounds, so
        // the two must stay equal.
        model->header.bounds = Geom::Box3(Geom::Vec3(-1, -1, 0), Geom::Vec3(1, 1, 4));
        renderer->modelDefs.AddDefinition(String("tuft"))->model = model;
    }
    // The renderer goes first because it was handed a raw pointer to the map.
    void TearDown() override
    {
        renderer.reset();
        map.reset();
        RecordingRendererTest::TearDown();
    }
    MapRenderer& Map() { return renderer->mapRenderer; }

    // Writes "grass" with the given plants and "bare" with no foliage block, then points grass at
    // the loaded material, which Modelled reads. The default distance of 2 is repeated as a
    // literal where the chance test queries the samples itself.
    void LoadMaterial(const std::string& plants, float distance = 2.0f)
    {
        folder.Write("foliage.mat", "material grass { foliage { distance " + std::to_string(distance) + " " + plants +
                                        " } }\nmaterial bare { }\n");
        ASSERT_TRUE(renderer->materialCache.LoadFile(folder.Path("foliage.mat")));
        grass = renderer->materialCache.FindMaterial(String("grass"));
        ASSERT_NE(grass, nullptr);
    }

    // A triangle wound so that (p3 - p1) x (p2 - p1), the face normal the
    // generation takes, points up, with one poly of its own.
    int32_t AddTriangle(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c, const uint8_t (&alphas)[3],
                        const char* material = "grass", const Geom::Vec3* vertexNormal = nullptr)
    {
        // For the floor, c - a = (20, 0, 0) and b - a = (0, 20, 0), whose cross product (0, 0,
        // 400) becomes (0, 0, 1). Swapping b and c would point the face down.
        Geom::Vec3 face = Geom::Cross(c - a, b - a);
        face = face / face.Length();
        // A given vertex normal replaces only the vertices' normals; the triangle record keeps the
        // true face normal, so tests can make the two differ.
        const Geom::Vec3 normal = vertexNormal ? *vertexNormal : face;
        MapPoly poly{};
        // The poly and the triangle name each other by the index each is about to get, so both
        // counts must be read before either record is added.
        poly.firstTriangle = map->triangles.count;
        poly.numTriangles = 1;
        poly.planeIndex = -1;
        poly.lightmapPage = -1;
        poly.materialIndex = uint16_t(map->strings.Add(String(material)));
        MapTriangle triangle{{0, 0, 0}, map->polys.count, map->normals.Add(face)};
        const Geom::Vec3 corners[3] = {a, b, c};
        for (int32_t k = 0; k < 3; ++k) {
            // Alpha sits in the top byte above a fixed grey: 128 gives 0x80808080. Modelled reads
            // it back with a shift by 24.
            MapPackedVertex vertex{map->positions.Add(corners[k]), map->normals.Add(normal), -1, -1, -1,
                                   0x00808080u | uint32_t(alphas[k]) << 24, -1, 0};
            triangle.vertices[k] = map->packedVertices.Add(vertex);
            poly.bounds.AddPoint(corners[k]);
        }
        map->polys.Add(poly);
        map->triangles.Add(triangle);
        map->triPoly.Add(triangle.poly);
        return map->triangles.count - 1;
    }
    int32_t AddFloor(const uint8_t (&alphas)[3] = {255, 255, 255})
    {
        return AddTriangle({0, 0, 1}, {0, 20, 1}, {20, 0, 1}, alphas);
    }

    // Starts from a fresh entry, so one entry can serve several builds. The cache is not emptied:
    // plants of earlier builds stay in it, and the entry's chain picks out its own.
    bool Build(int32_t triangle, FoliageTriEntry& entry, FoliageTriCache& cache)
    {
        entry = FoliageTriEntry();
        entry.triangle = triangle;
        return Map().BuildFoliageTri(entry, cache);
    }
    // Follows the next indices from firstPlant until a negative one ends the chain. The pointers
    // lead into cache.plants, so the cache must outlive them.
    static std::vector<const FoliagePlantInstance*> Chain(const FoliageTriEntry& entry, const FoliageTriCache& cache)
    {
        std::vector<const FoliagePlantInstance*> plants;
        for (int32_t plant = entry.firstPlant; plant >= 0; plant = cache.plants[plant].next)
            plants.push_back(&cache.plants[plant]);
        return plants;
    }

    // The generation rules for plants that do not lean, on a triangle of
    // flat vertex normals.
    std::vector<ModelledPlant> Modelled(int32_t triangle)
    {
        const MapTriangle& record = map->triangles[triangle];
        Geom::Vec3 p[3];
        float alpha[3];
        for (int32_t k = 0; k < 3; ++k) {
            p[k] = map->positions[map->packedVertices[record.vertices[k]].position];
            alpha[k] = float(map->packedVertices[record.vertices[k]].colour >> 24) / 255.0f;
        }
        // One vertex is enough, because AddTriangle gives all three the same normal.
        const float normalZ = map->normals[map->packedVertices[record.vertices[0]].normal].z;
        Array<Geom::Vec2> points;
        Map().foliage.Query(p[0], p[1], p[2], points, grass->foliageDistance);
        Random random;
        // Seeding with the triangle's index makes its plants repeatable without storing anything.
        // From here on each draw shifts all later ones, so the order of the steps below is part of
        // the rules.
        random.Seed(triangle);
        auto unit = [&] { return float(random.Next()) / 4294967296.0f; };
        std::vector<ModelledPlant> plants;
        for (const Geom::Vec2& point : points) {
            float u = 0, v = 0;
            // The ray starts at z = 0 with a direction of length 1, so the hit distance is the
            // ground height itself: 1 on the floor. A point that misses the triangle is skipped
            // before it uses a draw.
            const float h = Geom::Ray3({point.x, point.y, 0}, {0, 0, 1}).IntersectTriangle(p[0], p[1], p[2], u, v, 1e-4f);
            if (h == Geom::NoHit)
                continue;
            // u weighs the second vertex and v the third. With alphas 0, 128 and 255, u = 0.25 and
            // v = 0.5 give about 0.125 + 0.5 = 0.625.
            const float w = alpha[0] + (alpha[1] - alpha[0]) * u + (alpha[2] - alpha[0]) * v;
            // Types are tried in material order with a new draw for each, and the first to pass
            // wins. A point thus uses one draw if the first type takes it and two if the second
            // does.
            const FoliagePlant* chosen = nullptr;
            for (const FoliagePlant& type : grass->plants)
                if (type.chanceMin + (type.chanceMax - type.chanceMin) * w > unit()) {
                    chosen = &type;
                    break;
                }
            // The slope is tested after the chance draws and before the others, so a plant refused
            // here has used only its chance draws.
            if (!chosen || normalZ < chosen->slopeMinCos || normalZ > chosen->slopeMaxCos)
                continue;
            // Three draws mapped to -1 .. 1, so 0.75 becomes 0.5, half the angle limit. They are
            // applied in reverse: the first turns about z, the last about x.
            float turns[3];
            for (float& turn : turns)
                turn = unit() * 2.0f - 1.0f;
            Geom::Mat4 transform =
                Geom::Mat4::FromAngles(turns[2] * chosen->angles.x, turns[1] * chosen->angles.y, turns[0] * chosen->angles.z);
            // A draw of 0.25 between 0.5 and 1.5 gives 0.75. The draw is made even when both ends
            // are equal, as with "scale 2 2".
            const float scale = unit() * (chosen->scaleMax - chosen->scaleMin) + chosen->scaleMin;
            // Only the three axis rows are scaled; the position goes into row 3 afterwards.
            for (int32_t row = 0; row < 3; ++row)
                transform.rows[row] = transform.rows[row] * scale;
            transform.rows[3] = Geom::Vec4(point.x, point.y, h, 1.0f);
            // The phase is drawn before the fade variation, which is the last draw of the plant
            // and the last item of the list below.
            const float phase = unit();
            plants.push_back({point.x, point.y, h, chosen, transform, phase, unit()});
        }
        return plants;
    }

    std::unique_ptr<MapFile> map;
    // Looked up in the renderer's material cache by LoadMaterial, and null until that has run.
    const Material* grass = nullptr;
    TestFolder folder;
};

TEST_F(MapRendererFoliageBuildTest, PlantsFollowTheGenerationRulesAndRepeatExactly)
{
    // The second type has chance 100, so it takes every point the first declines. Each type's two
    // chances are equal, so the differing vertex alphas do not affect the choice here.
    LoadMaterial("plant { model \"tuft\" chance 60 60 angles 10 20 180 scale 0.5 1.5 slope 0 90 }"
                 " plant { model \"tuft\" chance 100 100 scale 2 2 slope 0 90 }");
    const int32_t triangle = AddFloor({0, 128, 255});
    FoliageTriCache cache;
    FoliageTriEntry entry;
    ASSERT_TRUE(Build(triangle, entry, cache));
    const std::vector<ModelledPlant> modelled = Modelled(triangle);
    const std::vector<const FoliagePlantInstance*> built = Chain(entry, cache);
    // Guards against two empty lists passing as equal.
    ASSERT_GT(modelled.size(), 20u);
    ASSERT_EQ(built.size(), modelled.size());
    Geom::Box3 union_;
    for (size_t i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(built[i]->type, modelled[i].type);
        // Compared exactly, not within a tolerance, so the model must do its float arithmetic in
        // the same order as the generator.
        EXPECT_EQ(built[i]->transform, modelled[i].transform);
        EXPECT_EQ(built[i]->phase, modelled[i].phase);
        EXPECT_EQ(built[i]->fadeVariation, modelled[i].fadeVariation);
        EXPECT_NEAR(built[i]->transform.rows[3].z, 1.0f, 1e-5f);
        Geom::Box3 bounds(Geom::Vec3(-1, -1, 0), Geom::Vec3(1, 1, 4));
        bounds.Transform(built[i]->transform);
        EXPECT_EQ(built[i]->bounds, bounds);
        union_.AddBox(bounds);
    }
    // The triangle's box is exactly the union of its plants' boxes.
    EXPECT_EQ(entry.bounds, union_);
    // Both types placed: the first by chance, the second whenever the first declined.
    EXPECT_NE(std::count_if(built.begin(), built.end(), [&](auto* p) { return p->type == &grass->plants[0]; }), 0);
    EXPECT_NE(std::count_if(built.begin(), built.end(), [&](auto* p) { return p->type == &grass->plants[1]; }), 0);

    // Again, into another cache: the same plants, bit for bit.
    FoliageTriCache again;
    FoliageTriEntry second;
    ASSERT_TRUE(Build(triangle, second, again));
    const std::vector<const FoliagePlantInstance*> rebuilt = Chain(second, again);
    ASSERT_EQ(rebuilt.size(), built.size());
    // The comparison covers the next indices as well; they agree because both caches started
    // empty.
    for (size_t i = 0; i < built.size(); ++i)
        EXPECT_EQ(memcmp(rebuilt[i], built[i], sizeof(FoliagePlantInstance)), 0) << i;
}

TEST_F(MapRendererFoliageBuildTest, VertexAlphasChooseBetweenTheTwoChances)
{
    // At alpha 0 the chance is 0, and 0 > draw fails even for a draw of 0; at alpha 255 it is 1.
    LoadMaterial("plant { model \"tuft\" chance 0 100 scale 1 1 slope 0 90 }");
    const int32_t transparent = AddFloor({0, 0, 0});
    const int32_t opaque = AddFloor({255, 255, 255});
    FoliageTriCache cache;
    FoliageTriEntry entry;
    // A triangle whose type is usable but places no plant still counts as built: the result is
    // true, with an empty chain and empty bounds.
    ASSERT_TRUE(Build(transparent, entry, cache));
    EXPECT_EQ(entry.firstPlant, -1);
    EXPECT_TRUE(entry.bounds.IsEmpty());
    ASSERT_TRUE(Build(opaque, entry, cache));
    Array<Geom::Vec2> points;
    Map().foliage.Query({0, 0, 1}, {0, 20, 1}, {20, 0, 1}, points, 2.0f);
    EXPECT_EQ(Chain(entry, cache).size(), size_t(points.count));   // chance 1: every point
}

TEST_F(MapRendererFoliageBuildTest, SlopeLimitsKeepTheirEndsAndTurnAwaySteeperGround)
{
    LoadMaterial("plant { model \"tuft\" chance 100 100 scale 1 1 slope 0 30 }");
    // The cosines swap the ends: the larger angle gives the minimum, cos 30 = 0.866, and the angle
    // 0 gives the maximum, 1.
    EXPECT_NEAR(grass->plants[0].slopeMinCos, std::cos(30.0f * 3.14159265f / 180.0f), 1e-6f);
    EXPECT_EQ(grass->plants[0].slopeMaxCos, 1.0f);
    const int32_t flat = AddFloor();
    const float tilt = 40.0f * 3.14159265f / 180.0f;
    const Geom::Vec3 steep(std::sin(tilt), 0.0f, std::cos(tilt));
    // The corners are as flat as the floor's and only the vertex normals tilt. Their z, cos 40 =
    // 0.766, lies below 0.866, so it is the vertex normal that turns the plants away.
    const int32_t sloped = AddTriangle({0, 0, 1}, {0, 20, 1}, {20, 0, 1}, {255, 255, 255}, "grass", &steep);
    FoliageTriCache cache;
    FoliageTriEntry entry;
    ASSERT_TRUE(Build(flat, entry, cache));
    EXPECT_FALSE(Chain(entry, cache).empty());   // z = 1, the upper end itself
    ASSERT_TRUE(Build(sloped, entry, cache));
    EXPECT_TRUE(Chain(entry, cache).empty());
}

// On ground whose vertex normals lean 40 degrees (the face stays flat), lean 0
// keeps the plant upright and lean 1 points it along ground + face.
TEST_F(MapRendererFoliageBuildTest, LeanTurnsPlantsTowardGroundAndFaceNormals)
{
    const float tilt = 40.0f * 3.14159265f / 180.0f;
    const Geom::Vec3 ground(std::sin(tilt), 0.0f, std::cos(tilt));
    for (float lean : {0.0f, 1.0f}) {
        SCOPED_TRACE(lean);
        map = std::make_unique<MapFile>();
        // Replacing the map destroyed the one the renderer was pointing at, so its pointer must be
        // renewed before anything is built.
        renderer->mapRenderer.mapFile = map.get();
        LoadMaterial("plant { model \"tuft\" chance 100 100 scale 2 2 slope 0 90 normal " + std::to_string(lean) +
                     " }");
        const int32_t triangle = AddTriangle({0, 0, 1}, {0, 20, 1}, {20, 0, 1}, {255, 255, 255}, "grass", &ground);
        FoliageTriCache cache;
        FoliageTriEntry entry;
        ASSERT_TRUE(Build(triangle, entry, cache));
        const std::vector<const FoliagePlantInstance*> plants = Chain(entry, cache);
        ASSERT_FALSE(plants.empty());
        // For lean 1 the sum is (0.643, 0, 1.766), which normalizes to (0.342, 0, 0.940): 20
        // degrees, halfway between the two normals.
        Geom::Vec3 expected = lean == 0.0f ? Geom::Vec3(0, 0, 1) : ground + Geom::Vec3(0, 0, 1);
        expected = expected / expected.Length();
        for (const FoliagePlantInstance* plant : plants) {
            const Geom::Vec3 up = plant->transform.rows[2].Xyz();
            // Row 2 is the plant's up axis and carries the scale of 2, hence the division before
            // comparing directions.
            EXPECT_NEAR(up.Length(), 2.0f, 1e-5f);
            EXPECT_LT((up / 2.0f - expected).Length(), 1e-5f);
            EXPECT_NEAR(Geom::Dot(plant->transform.rows[0].Xyz(), up), 0.0f, 1e-5f);
        }
    }
}

// Three ways to have no usable plant type: a model that was never defined, a material without
// foliage, and a material name that was never loaded. Each makes the build return false, unlike a
// triangle that merely ends up with no plants.
TEST_F(MapRendererFoliageBuildTest, MissingPlantModelOrPlantTypesBuildNothing)
{
    LoadMaterial("plant { model \"absent\" chance 100 100 scale 1 1 slope 0 90 }");
    const int32_t withMissingModel = AddFloor();
    const int32_t bare = AddTriangle({0, 0, 1}, {0, 20, 1}, {20, 0, 1}, {255, 255, 255}, "bare");
    const int32_t unknown = AddTriangle({0, 0, 1}, {0, 20, 1}, {20, 0, 1}, {255, 255, 255}, "nowhere");
    FoliageTriCache cache;
    FoliageTriEntry entry;
    EXPECT_FALSE(Build(withMissingModel, entry, cache));
    EXPECT_FALSE(Build(bare, entry, cache));
    EXPECT_FALSE(Build(unknown, entry, cache));
}

TEST_F(MapRendererFoliageBuildTest, SetUpTreesTheWorldsFoliageTrianglesAndTablesEveryMaterial)
{
    LoadMaterial("plant { model \"tuft\" chance 100 100 scale 1 1 slope 0 90 }");
    AddFloor();
    AddTriangle({30, 0, 1}, {30, 20, 1}, {50, 0, 1}, {255, 255, 255}, "bare");
    AddFloor();
    AddFloor();                                      // beyond the world group: a brush's
    MapGroup& world = map->groups[map->groups.Add(MapGroup())];
    // The first group covers polys 0 to 2. Poly 1 is "bare" and poly 3 lies outside the group,
    // which leaves triangles 0 and 2 for the tree.
    world.polyCount = 3;
    Map().SetupFoliage();
    Array<int32_t> found;
    Map().foliageTriTree.Query(Geom::Box3(Geom::Vec3(-100, -100, -100), Geom::Vec3(100, 100, 100)), found);
    // Sorted first, so the test does not depend on the order in which the tree returns its hits.
    std::vector<int32_t> sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{0, 2}));
    ASSERT_EQ(Map().triangleMaterials.count, 4);
    // The table also covers the bare triangle and the one outside the world group. The index t
    // serves for both arrays because AddTriangle gives each triangle its own poly.
    for (int32_t t = 0; t < 4; ++t)
        EXPECT_EQ(Map().triangleMaterials[t], map->polys[t].materialIndex);
}

// Without regions no triangle is the world's: the tree stays empty, and a
// view's query finds no foliage triangle.
TEST_F(MapRendererFoliageBuildTest, AMapWithoutRegionsGetsAnEmptyTree)
{
    LoadMaterial("plant { model \"tuft\" chance 100 100 scale 1 1 slope 0 90 }");
    AddFloor();
    ASSERT_TRUE(map->groups.IsEmpty());
    Map().SetupFoliage();
    Array<int32_t> found;
    Map().foliageTriTree.Query(Geom::Box3(Geom::Vec3(-1e4f, -1e4f, -1e4f), Geom::Vec3(1e4f, 1e4f, 1e4f)), found);
    EXPECT_TRUE(found.IsEmpty());
    // Huge bounds and no planes, so the frustum itself rejects nothing and the empty result comes
    // from the tree.
    Geom::Frustum everything;
    everything.bounds = Geom::Box3(Geom::Vec3(-1e6f, -1e6f, -1e6f), Geom::Vec3(1e6f, 1e6f, 1e6f));
    everything.planeCount = 0;
    Map().PrepareFoliage(Geom::Vec3(0, 0, 0), everything);
    EXPECT_TRUE(Map().foliageTris.IsEmpty());
}

}  // namespace
