// Rays through a crowd of overlapping static-model instances answer as
// testing every triangle of the scene and of every instance would: the
// instance walks may pass by instances and elements that cannot hold a
// nearer hit, never by one that does.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "engine/lightmap/tests/LightmapperRoomFixture.h"
#include "engine/model/tests/ModelBoxFixture.h"

namespace {

// The lightmapper's ray rules: hits this near the origin are the surface the
// ray starts from, and the triangle test's tolerance.
constexpr float kMinRayHit = 1.0f / 2304.0f;
constexpr float kRayTolerance = 0.0001f;

struct OracleHit {
    float t = kKdTreeNoHit;
    int32_t triangle = -1;
    const LightmapInstance* instance = nullptr;
};

float TestTriangleOf(const Lightmapper& lightmapper, int32_t triangle, const Geom::Ray3& ray)
{
    const LightmapTriangle& record = lightmapper.triangles[triangle];
    float u = 0.0f, v = 0.0f;
    const float t = ray.IntersectTriangle(lightmapper.positions[record.positions[0]],
                                          lightmapper.positions[record.positions[1]],
                                          lightmapper.positions[record.positions[2]], u, v, kRayTolerance);
    return t > kMinRayHit ? t : kKdTreeNoHit;
}

// Raycast's rules by testing everything: the nearest scene hit within max,
// then any instance hit nearer than the best so far (or than max), the ray
// carried into each instance's model space.
OracleHit NearestByTestingAll(const Lightmapper& lightmapper, int32_t sceneTriangles, int32_t modelTriangles,
                              const Geom::Ray3& ray, float max)
{
    OracleHit best;
    for (int32_t i = 0; i < sceneTriangles; ++i) {
        const float t = TestTriangleOf(lightmapper, i, ray);
        if (t <= max && t < best.t)
            best = {t, i, nullptr};
    }
    // The instances whose boxes the ray meets in the instance tree's order,
    // which settles equal hits (coincident faces), then all the others.
    Array<int32_t> order;
    lightmapper.instanceTree.QueryRay(ray, order, 1e30f);
    for (int32_t i = 0; i < lightmapper.instances.count; ++i)
        if (order.IndexOf(i) < 0)
            order.Add(i);
    float limit = best.t == kKdTreeNoHit ? max : best.t;
    for (const int32_t index : order) {
        const LightmapInstance& instance = lightmapper.instances[index];
        const Geom::Ray3 local(instance.inverse.TransformPoint(ray.c), instance.inverse.TransformDirection(ray.d));
        for (int32_t k = 0; k < modelTriangles; ++k) {
            const float t = TestTriangleOf(lightmapper, instance.firstTriangle + k, local);
            if (t < limit) {
                limit = t;
                best = {t, instance.firstTriangle + k, &instance};
            }
        }
    }
    return best;
}

// Hills over the square (-0.5, -0.5) .. (0.5, 0.5), 0.3 high: each inner
// vertex is a corner of six triangles, which share a leaf of the ray tree.
void FillHills(ModelFile& model)
{
    constexpr int32_t kSide = 6;
    model.header.flags = kModelFlagStatic;
    ModelBox::AddMaterial(model, "hills", 0);
    for (int32_t y = 0; y <= kSide; ++y)
        for (int32_t x = 0; x <= kSide; ++x) {
            const float u = float(x) / kSide, v = float(y) / kSide;
            const Geom::Vec3 p(u - 0.5f, v - 0.5f, 0.15f + 0.15f * std::sin(float(x) * 1.1f) * std::cos(float(y) * 0.7f));
            model.vertices.Add(ModelBox::Vertex(p, Geom::Vec3(0, 0, 1), u, v));
        }
    const auto at = [](int32_t x, int32_t y) { return uint32_t(y * (kSide + 1) + x); };
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            model.triangles.Add(ModelTriangle{{at(x, y), at(x + 1, y), at(x + 1, y + 1)}, 0});
            model.triangles.Add(ModelTriangle{{at(x, y), at(x + 1, y + 1), at(x, y + 1)}, 0});
        }
    ModelBox::CloseSubmesh(model, 0, 0);
}

Geom::Mat3 TurnAboutX(float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    return Geom::Mat3(Geom::Vec3(1, 0, 0), Geom::Vec3(0, c, s), Geom::Vec3(0, -s, c));
}

}  // namespace

class LightmapperInstanceRayTest : public LightmapperRoomTest {
protected:
    void SetUp() override
    {
        LightmapperRoomTest::SetUp();
        ModelBox::Fill(box, 0.5f);
        ASSERT_TRUE(box.GenerateLightmapUVs(1.0f));
        FillHills(hills);
        ASSERT_TRUE(hills.GenerateLightmapUVs(1.0f));
    }
    // The models' delegates hold pooled storage, which dies with the core.
    void TearDown() override
    {
        ownedBox.reset();
        ownedHills.reset();
        LightmapperRoomTest::TearDown();
    }
    // The room and a 3 x 3 x 2 crowd of the model 0.6 apart, each overlapping
    // its neighbours, turned about x (boxes whose x faces share a plane meet
    // rays at equal t) and scaled from 0.8 to 1.6.
    void AddCrowd(Lightmapper& lightmapper, ModelFile& model)
    {
        AddRoom(lightmapper);
        for (int32_t i = 0; i < 18; ++i) {
            LightmapStaticModelInput input;
            input.model = &model;
            input.position = crowdLow + Geom::Vec3(float(i % 3), float(i / 3 % 3), float(i / 9)) * 0.6f;
            input.rotation = TurnAboutX(0.4f * float(i % 4));
            input.scale = 0.8f + 0.1f * float(i % 9);
            lightmapper.AddStaticModel(input);
        }
        lightmapper.PrepareWorkers();
        lightmapper.BuildConnectivity();
        lightmapper.BuildTree();
        lightmapper.Group();
        lightmapper.InjectStaticModels();
    }

    std::unique_ptr<ModelFile> ownedBox = std::make_unique<ModelFile>();
    ModelFile& box = *ownedBox;
    std::unique_ptr<ModelFile> ownedHills = std::make_unique<ModelFile>();
    ModelFile& hills = *ownedHills;
    const Geom::Vec3 crowdLow{3, 3, 1.5f};
};

TEST_F(LightmapperInstanceRayTest, RaysThroughTheCrowdHitWhatTestingEveryTriangleHits)
{
    // Both ways of testing a triangle: inline while the trees keep the
    // lightmapper's own test, through the delegate once another is bound.
    // Boxes, and hills whose large leaves the walk screens.
    for (const int32_t row : {0, 1, 2, 3}) {
        const bool rebound = row % 2 == 1;
        ModelFile& model = row < 2 ? box : hills;
        SCOPED_TRACE(testing::Message() << (row < 2 ? "boxes" : "hills") << (rebound ? ", tests rebound" : ", own tests"));
        Lightmapper lightmapper(RoomSettings());
        AddCrowd(lightmapper, model);
        const int32_t sceneTriangles = lightmapper.instances[0].firstTriangle;
        const int32_t modelTriangles = model.triangles.count;
        ASSERT_EQ(sceneTriangles, 12);
        ASSERT_TRUE(model.rayTree.rayHitsWithinBoxes);
        int32_t largestLeaf = 0;
        for (const KdTreeLeaf& leaf : model.rayTree.leafs)
            largestLeaf = std::max(largestLeaf, leaf.count);
        if (&model == &hills) {
            ASSERT_GT(largestLeaf, 4);
        }
        int32_t tests = 0;
        if (rebound) {
            const auto counting = KdTree3<int32_t>::RayTest::FromLambda(
                [&tests, &lightmapper](uint32_t low, uint32_t high, const int32_t* id, KdTreeRayQuery* query,
                                       float best) {
                    ++tests;
                    return lightmapper.RayTestTriangle(low, high, id, query, best);
                });
            lightmapper.tree.rayTest = counting;
            model.rayTree.rayTest = counting;
        }
        std::mt19937 random(78);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int32_t instanceHits = 0, sceneHits = 0;
        for (int32_t r = 0; r < 3000; ++r) {
            // Out of the crowd, into it from anywhere in the room, or across
            // the room; every fifth ray stops short.
            const Geom::Vec3 inCrowd =
                crowdLow + Geom::Vec3(unit(random) * 1.6f, unit(random) * 1.6f, unit(random) * 1.0f) -
                Geom::Vec3(0.4f, 0.4f, 0.4f);
            const Geom::Vec3 inRoom(0.2f + unit(random) * 7.6f, 0.2f + unit(random) * 7.6f, 0.2f + unit(random) * 7.6f);
            const Geom::Vec3 alsoInRoom(0.2f + unit(random) * 7.6f, 0.2f + unit(random) * 7.6f, 0.2f + unit(random) * 7.6f);
            const Geom::Vec3 origin = r % 3 == 0 ? inCrowd : inRoom;
            const Geom::Vec3 towards = r % 3 == 0 ? inRoom : r % 3 == 1 ? inCrowd : alsoInRoom;
            const Geom::Vec3 direction = (towards - origin).Normalized();
            const float max = r % 5 == 4 ? 0.5f + unit(random) * 3.0f : 100.0f;
            const OracleHit expected =
                NearestByTestingAll(lightmapper, sceneTriangles, modelTriangles, Geom::Ray3(origin, direction), max);
            int32_t hit = -2;
            const float t = lightmapper.Raycast(0, 0, origin, direction, max, &hit);
            ASSERT_EQ(t, expected.t) << "ray " << r;
            ASSERT_EQ(lightmapper.CurrentInstance(0), expected.instance) << "ray " << r;
            if (expected.t == kKdTreeNoHit)
                continue;
            // Two triangles of one face may report the same t along their
            // shared edge: either names the hit.
            const Geom::Ray3 ray = expected.instance ? Geom::Ray3(expected.instance->inverse.TransformPoint(origin),
                                                                  expected.instance->inverse.TransformDirection(direction))
                                                     : Geom::Ray3(origin, direction);
            ASSERT_EQ(TestTriangleOf(lightmapper, hit, ray), t) << "ray " << r;
            ++(expected.instance ? instanceHits : sceneHits);
        }
        EXPECT_GT(instanceHits, 600);
        EXPECT_GT(sceneHits, 300);
        EXPECT_EQ(tests > 0, rebound);
    }
}
