// Shattering glass: the fan from the impact point, the split of long
// triangles, the shard actors and their one-triangle models.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/random/Random.h"
#include "core/tests/FreshProcess.h"
#include "core/tests/LogLineRecorder.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Brush.h"
#include "engine/objects/BrushNatives.h"
#include "engine/objects/Model.h"
#include "engine/objects/tests/BrushMapWorld.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "script/vm/VmStack.h"

using Engine::Brush;

// Counts the shard models made and hands out a bound lightmap binding.
class BrushGlassWorld : public BrushMapWorld {
public:
    // Hands out the same binding each time, so a test can compare a shard model's callback with
    // the world's field.
    ModelLightmapCallback GetModelLightmapCallback() override { return lightmapCallback; }
    // Runs once for each shard model made. The vertex check holds each of them to a single
    // triangle's corners, whatever the test is about.
    void CreateModelRenderData(ModelFile& model) override
    {
        ++renderData;
        EXPECT_EQ(model.vertices.count, 3);
    }

    static void BindLightmap(CommandBufferBase*, Material*, int32_t) {}
    ModelLightmapCallback lightmapCallback = ModelLightmapCallback::FromFunction(&BindLightmap);
    int32_t renderData = 0;
};

namespace {

// Index of the record that receives the glass, the middle one of the three that BrushMapWorld
// creates.
constexpr int32_t kGlassRecord = 1;
constexpr int16_t kLightmapPage = 3;
constexpr uint32_t kPolyFlags = 0x1234;
constexpr uint32_t kPolyFlags2 = 0x5;
// Unit length (0.36 + 0.64 = 1) but deliberately unlike the z axis of the glass plane, so a normal
// computed from the triangle would not match one taken from the map.
const Geom::Vec3 kNormal(0.6f, 0.0f, 0.8f);
const Geom::Vec4 kTangent(0.0f, 0.6f, 0.8f, -1.0f);

// Corner k of a glass polygon in the plane z = 0: its uv is (x, y), its
// lightmap uv half that plus a quarter.
Geom::Vec2 LightmapUv(const Geom::Vec3& p)
{
    return Geom::Vec2(p.x * 0.5f + 0.25f, p.y * 0.5f + 0.25f);
}

// Appends a polygon of the corners and triangles to the glass record.
void AddGlassPolygon(MapFile& map, const std::vector<Geom::Vec3>& corners,
                     const std::vector<std::array<int32_t, 3>>& triangles)
{
    // The shared name, normal and tangent are added once, by the first polygon. Later polygons
    // reuse index 0 for them.
    if (map.strings.count == 0) {
        map.strings.Add(String("glass/window"));
        map.normals.Add(kNormal);
        map.tangents.Add(kTangent);
    }
    // The triangles passed in count corners from 0 within their polygon. Adding this base turns
    // them into indices of the map's packed vertices.
    const int32_t firstPacked = map.packedVertices.count;
    for (const Geom::Vec3& corner : corners) {
        const int32_t position = map.positions.Add(corner);
        const int32_t uv = map.uvs.Add(Geom::Vec2(corner.x, corner.y));
        const int32_t lightmapUv = map.uvs.Add(LightmapUv(corner));
        map.packedVertices.Add(MapPackedVertex{position, 0, 0, uv, lightmapUv, 0xFFFFFFFFu, -1, 0});
    }
    MapPoly poly{};
    poly.firstTriangle = map.triangles.count;
    poly.planeIndex = -1;
    poly.numTriangles = uint16_t(triangles.size());
    poly.lightmapPage = kLightmapPage;
    poly.flags = kPolyFlags;
    poly.flags2 = kPolyFlags2;
    // The triangles go in before their polygon, so map.polys.count is already the index the
    // polygon will get. Adding the polygon first would make them name the next one.
    for (const auto& t : triangles)
        map.triangles.Add(MapTriangle{{firstPacked + t[0], firstPacked + t[1], firstPacked + t[2]}, map.polys.count, -1});
    MapGroup& record = map.groups[kGlassRecord];
    // A record describes its polygons by first index and count, so they must be adjacent in
    // map.polys. Only the first polygon sets the start.
    if (record.polyCount == 0)
        record.firstPoly = map.polys.count;
    ++record.polyCount;
    map.polys.Add(poly);
}

// The unit square of two triangles sharing the diagonal from corner 0 to 2.
void AddQuad(MapFile& map, float side = 1.0f)
{
    AddGlassPolygon(map, {{0.0f, 0.0f, 0.0f}, {side, 0.0f, 0.0f}, {side, side, 0.0f}, {0.0f, side, 0.0f}},
                    {{0, 1, 2}, {0, 2, 3}});
}

// The model vertex of a world point of the glass plane, relative to origin.
ModelVertex ExpectedVertex(const Geom::Vec3& point, const Geom::Vec3& origin)
{
    // The uvs are taken from the point's own x and y, which fits a brush at the world origin. For
    // a moved brush the caller has to correct them.
    return MakeStaticModelVertex(point - origin, Geom::Vec2(point.x, point.y), kNormal, kTangent, LightmapUv(point));
}

// Positions and uvs allow a small rounding error. Colours, normals and tangents are compared
// exactly, and the colour must be full white whatever the expected vertex holds.
void ExpectVertex(const ModelVertex& actual, const ModelVertex& expected)
{
    constexpr float kTolerance = 1e-5f;
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual.position[i], expected.position[i], kTolerance) << i;
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(actual.uv[i], expected.uv[i], kTolerance) << i;
        EXPECT_NEAR(actual.extra.uv2[i], expected.extra.uv2[i], kTolerance) << i;
    }
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(actual.colour[i], 255) << i;
        EXPECT_EQ(actual.normal[i], expected.normal[i]) << i;
        EXPECT_EQ(actual.tangent[i], expected.tangent[i]) << i;
    }
}

// The world position of a shard model's vertex.
Geom::Vec3 WorldCorner(const Engine::Actor& shard, int32_t k)
{
    // Model vertices are stored relative to the shard's origin. Adding the origin back gives the
    // world position as long as the shard is not rotated.
    const float* p = shard.renderInfo.model->model->vertices[k].position;
    return shard.origin + Geom::Vec3(p[0], p[1], p[2]);
}

void ExpectNear(const Geom::Vec3& actual, const Geom::Vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace

// Gives each test a fresh world, current from its construction on, and a brush that stands for the
// glass record. Tests add the glass geometry themselves.
class BrushGlassTest : public ActorPackageTest {
protected:
    void SetUp() override
    {
        ActorPackageTest::SetUp();
        world = std::make_unique<BrushGlassWorld>();
        brush = Make<Brush>("Engine::Brush");
        brush->mapBrush = kGlassRecord;
    }
    void TearDown() override
    {
        // The world goes first: its destructor clears the current world, and its records drop any
        // reference they hold to a brush, before the base class tears its own state down.
        world.reset();
        ActorPackageTest::TearDown();
    }

    void Shatter(const Geom::Vec3& hitPos, const Geom::Vec3& hitDir, float size)
    {
        brush->ShatterGlass(Name("Engine::PhysActor"), hitPos, hitDir, size);
    }
    // The shard actors in the package, in the order made.
    std::vector<Engine::PhysActor*> Shards() const
    {
        // Collected afresh from the package's children on each call, matching the exact class.
        // Shards left over from an earlier shatter would be counted again, so tests that loop
        // destroy theirs.
        std::vector<Engine::PhysActor*> shards;
        for (Core::Object* child : package->children)
            if (child->classDesc == Class("Engine::PhysActor"))
                shards.push_back(static_cast<Engine::PhysActor*>(child));
        return shards;
    }

    std::unique_ptr<BrushGlassWorld> world;
    Brush* brush = nullptr;
};

TEST_F(BrushGlassTest, QuadHitAtItsCentreFansFourShardsFromTheHitPoint)
{
    AddQuad(world->map);
    // The line starts at z = 4 and runs straight down, meeting the glass at (0.5, 0.5, 0). A size
    // of 100 is far above the quad's dimensions, so no triangle is split.
    Shatter(Geom::Vec3(0.5f, 0.5f, 4.0f), Geom::Vec3(0.0f, 0.0f, -1.0f), 100.0f);

    // one shard per boundary edge, in the census's order; the diagonal is shared
    const Geom::Vec3 outline[4] = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    const Geom::Vec3 hit(0.5f, 0.5f, 0.0f);
    const std::vector<Engine::PhysActor*> shards = Shards();
    ASSERT_EQ(shards.size(), 4u);
    // Each shard is an edge's start, its end, then the hit point, and its origin is their
    // centroid. For e = 0 the corners (0, 0), (1, 0) and (0.5, 0.5) give an origin of (0.5,
    // 0.1667, 0).
    for (int32_t e = 0; e < 4; ++e) {
        const Engine::PhysActor& shard = *shards[e];
        ExpectNear(WorldCorner(shard, 0), outline[e]);
        ExpectNear(WorldCorner(shard, 1), outline[(e + 1) % 4]);
        ExpectNear(WorldCorner(shard, 2), hit);
        ExpectNear(shard.origin, (outline[e] + outline[(e + 1) % 4] + hit) / 3.0f);
        // The current and previous movement origins both have to equal the spawn point, or the
        // shard would seem to have moved already.
        EXPECT_EQ(shard.movement.origin, shard.origin);
        EXPECT_EQ(shard.movement.prevOrigin, shard.origin);
    }
    EXPECT_EQ(world->renderData, 4);
}

// Each direction runs parallel to the glass at z = 2, so the line can never cross it and the
// fallback has to choose a triangle. The first start is 0.05 in squared xy distance from (2, 1)
// but 2.65 from (1, 2), so the first triangle wins.
TEST_F(BrushGlassTest, ALineMissingEveryTriangleTakesTheNearestCentroid)
{
    struct Row {
        Geom::Vec3 hitPos;
        Geom::Vec3 hitDir;
        Geom::Vec3 impact;
    };
    // A square of side 3: the triangles' centroids are (2, 1) and (1, 2); at
    // u = v = 0.34 the first gives (2.04, 1.02) and the second (1.02, 2.04).
    const Row rows[] = {
        {{2.2f, 0.9f, 2.0f}, {1.0f, 0.0f, 0.0f}, {2.04f, 1.02f, 0.0f}},
        {{0.6f, 2.4f, 2.0f}, {0.0f, 1.0f, 0.0f}, {1.02f, 2.04f, 0.0f}},
        {{1.5f, 1.5f, 2.0f}, {1.0f, 1.0f, 0.0f}, {2.04f, 1.02f, 0.0f}},   // a tie keeps the first
    };
    AddQuad(world->map, 3.0f);
    for (const Row& row : rows) {
        Shatter(row.hitPos, row.hitDir, 100.0f);
        const std::vector<Engine::PhysActor*> shards = Shards();
        ASSERT_EQ(shards.size(), 4u);
        // Each shard's third corner is the impact point, so this shows which triangle was chosen.
        for (Engine::PhysActor* shard : shards) {
            ExpectNear(WorldCorner(*shard, 2), row.impact);
            // The model is destroyed before the shard because it is reached through the shard.
            // Both must go, so that the next row again finds exactly four shards.
            shard->renderInfo.model->Destroy();
            shard->Destroy();
        }
    }
}

TEST_F(BrushGlassTest, ShardModelHoldsTheTriangleAndTheLightmapPlacement)
{
    AddQuad(world->map);
    // The brush is moved before the shatter and its transform refreshed, so that world and polygon
    // coordinates differ by 10 in x. The hit at x = 10.5 is then 0.5 on the polygon.
    brush->origin = Geom::Vec3(10.0f, 0.0f, 0.0f);
    brush->UpdateRenderTransform();
    Shatter(Geom::Vec3(10.5f, 0.25f, 1.0f), Geom::Vec3(0.0f, 0.0f, -1.0f), 100.0f);

    const std::vector<Engine::PhysActor*> shards = Shards();
    ASSERT_EQ(shards.size(), 4u);
    const Engine::PhysActor& shard = *shards[0];
    const Engine::Model& model = *shard.renderInfo.model;
    const ModelFile& file = *model.model;
    // the first boundary edge, (0, 0)-(1, 0) of the quad, moved with the brush
    const Geom::Vec3 corners[3] = {{10.0f, 0.0f, 0.0f}, {11.0f, 0.0f, 0.0f}, {10.5f, 0.25f, 0.0f}};
    ASSERT_EQ(file.vertices.count, 3);
    for (int32_t k = 0; k < 3; ++k) {
        // uvs follow the polygon's own coordinates, not the world's
        ModelVertex expected = ExpectedVertex(corners[k], shard.origin);
        // ExpectedVertex used the world x as u. For the corner at x = 11 that gives 11, and taking
        // off the brush's 10 leaves 1. The y coordinate needs no correction, since the brush moved
        // along x only.
        expected.uv[0] -= 10.0f;
        expected.extra.uv2[0] = LightmapUv(corners[k] - Geom::Vec3(10.0f, 0.0f, 0.0f)).x;
        ExpectVertex(file.vertices[k], expected);
    }
    // Packs the map normal here separately, so the stored normal is also checked without going
    // through MakeStaticModelVertex.
    const float rawNormal[4] = {kNormal.x, kNormal.y, kNormal.z, 0.0f};
    int16_t packedNormal[4];
    PackSnorm16x4(rawNormal, packedNormal);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(file.vertices[2].normal[i], packedNormal[i]) << i;

    EXPECT_EQ(file.header.flags, 3u);
    EXPECT_STREQ(file.GetName().CStr(), "*glass_shard");
    EXPECT_TRUE(file.lightmapCallback == world->lightmapCallback);
    ASSERT_EQ(file.materials.count, 1);
    EXPECT_STREQ(file.materials[0].name.CStr(), "glass/window");
    // The polygon's two flag words become one 64-bit value with flags2 in the upper half: 0x5 and
    // 0x1234 give 0x0000000500001234.
    EXPECT_EQ(file.materials[0].flags, uint64_t(kPolyFlags2) << 32 | kPolyFlags);
    // From here on the file must describe a single triangle all the way through: one submesh
    // covering triangle 0, one group covering submesh 0, and one range record.
    ASSERT_EQ(file.triangles.count, 1);
    EXPECT_EQ(file.triangles[0].vertices[0], 0u);
    EXPECT_EQ(file.triangles[0].vertices[1], 1u);
    EXPECT_EQ(file.triangles[0].vertices[2], 2u);
    ASSERT_EQ(file.submeshes.count, 1);
    EXPECT_EQ(file.submeshes[0].material, 0u);
    EXPECT_EQ(file.submeshes[0].firstTriangle, 0u);
    EXPECT_EQ(file.submeshes[0].triangleCount, 1u);
    EXPECT_EQ(file.submeshes[0].spare, -1);
    ASSERT_EQ(file.submeshGroups.count, 1);
    EXPECT_EQ(file.submeshGroups[0].firstSubmesh, 0u);
    EXPECT_EQ(file.submeshGroups[0].submeshCount, 1u);
    ASSERT_EQ(file.rangeRecords.count, 1);
    EXPECT_EQ(file.rangeRecords[0].first, 0u);
    EXPECT_EQ(file.rangeRecords[0].second, 0u);
    EXPECT_EQ(file.rangeRecords[0].limit, 1e37f);

    // The box is relative to the shard's origin. In x the corners 10 to 11 around 10.5 give -0.5
    // to 0.5. In z the triangle is flat, so the inflation alone gives the box a thickness.
    Geom::Box3 bounds;
    for (const Geom::Vec3& corner : corners)
        bounds.AddPoint(corner - shard.origin);
    bounds.Inflate(1.0f / 1152.0f);
    ExpectNear(file.header.bounds.minv, bounds.minv, 1e-6f);
    ExpectNear(file.header.bounds.maxv, bounds.maxv, 1e-6f);
    ExpectNear(model.renderInfo.localBox.minv, bounds.minv, 1e-6f);
    ExpectNear(model.renderInfo.localBox.maxv, bounds.maxv, 1e-6f);

    // the shard's lightmap placement, copied to its model by the sync
    EXPECT_EQ(shard.renderInfo.lightmapIndex, kLightmapPage);
    EXPECT_EQ(shard.renderInfo.lightmapOffset, Geom::Vec4(0.0f, 0.0f, 1.0f, 1.0f));
    // Shard and model keep separate copies of the placement, so both are checked.
    EXPECT_EQ(model.renderInfo.lightmapIndex, kLightmapPage);
    EXPECT_EQ(model.renderInfo.lightmapOffset, Geom::Vec4(0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(model.origin, shard.origin);
    EXPECT_EQ(model.package, package);
}

// k = 0.5 next to the impact, 0.1 from sqrt(0.8) on: a tiny quad and a large one.
TEST_F(BrushGlassTest, ShardVelocityFadesWithTheDistanceFromTheImpact)
{
    // In the large quad a shard's origin is 10 / 3 / 2 * 2 = 3.33 or so from the impact, well past
    // the point where the fade ends. In the tiny one it is about 0.00033, where k is practically
    // still 0.5.
    struct Row {
        float side;
        float k;
    };
    const Row rows[] = {{0.001f, 0.5f}, {10.0f, 0.1f}};
    for (const Row& row : rows) {
        // The old world has to be gone before the new one is made. Assigning directly would
        // construct the new world first and then run the old destructor, which sets the current
        // world to null.
        world.reset();
        world = std::make_unique<BrushGlassWorld>();
        AddQuad(world->map, row.side);
        // Length 2 on purpose: the direction enters the velocity as given, without being
        // normalised.
        const Geom::Vec3 hitDir(0.0f, 0.0f, -2.0f);
        const Geom::Vec3 hit(row.side * 0.5f, row.side * 0.5f, 0.0f);
        Shatter(hit + Geom::Vec3(0.0f, 0.0f, 1.0f), hitDir, 1000.0f);
        const std::vector<Engine::PhysActor*> shards = Shards();
        ASSERT_EQ(shards.size(), 4u);
        for (Engine::PhysActor* shard : shards) {
            // For the large quad's first shard the offset from the impact is (0, -3.33, 0), so the
            // push is (0, -33.3, -2) and the velocity a tenth of it, (0, -3.33, -0.2).
            const Geom::Vec3 push = hitDir + (shard->origin - hit) * 10.0f;
            ExpectNear(shard->velocity, push * row.k, 1e-4f);
            shard->renderInfo.model->Destroy();
            shard->Destroy();
        }
    }
}

// The first fan triangle (0, 0)-(4, 0)-(2, 0.25) splits its long edge once
// at shard size 6; the split point comes from the first draw of the generator.
TEST_F(BrushGlassTest, FirstSplitOfAFreshProcessUsesTheFirstDraw)
{
    // The draw depends on how many came before it in the process, so other tests would shift it.
    // The parent only starts this test alone in a child process and checks its exit code; the
    // child runs the rest.
    if (!FreshProcess::InChild()) {
        EXPECT_EQ(FreshProcess::RunCurrentTestAlone(), 0);
        return;
    }
    AddGlassPolygon(world->map, {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, {{0, 1, 2}});
    Random reference;
    // A generator seeded with 0 reproduces the draw expected from a process that has not split
    // anything yet.
    reference.Seed(0);
    // Dividing by 2^32 brings the draw into 0 to 1, and the scaling into 0.25 to 0.75, so the
    // split stays away from both ends of the edge. A draw of 2^31 would give the middle, 0.5.
    const float s = 0.25f + 0.5f * (float(reference.Next()) / 4294967296.0f);
    const Geom::Vec3 split(4.0f * s, 0.0f, 0.0f);
    Shatter(Geom::Vec3(2.0f, 0.25f, 1.0f), Geom::Vec3(0.0f, 0.0f, -1.0f), 6.0f);
    const std::vector<Engine::PhysActor*> shards = Shards();
    // The first fan triangle alone yields two shards, and the other two outline edges must add
    // more.
    ASSERT_GT(shards.size(), 2u);
    // (S, B, I) first, then (I, A, S)
    EXPECT_LT((WorldCorner(*shards[0], 0) - split).Length(), 1e-5f);
    EXPECT_LT((WorldCorner(*shards[1], 2) - split).Length(), 1e-5f);
    EXPECT_LT((WorldCorner(*shards[0], 1) - Geom::Vec3(4.0f, 0.0f, 0.0f)).Length(), 1e-5f);
    // Corner A is the world origin, so the length of the position is its distance from A.
    EXPECT_LT(WorldCorner(*shards[1], 1).Length(), 1e-5f);
}

// A class that is not an actor, or no class at all, leaves nothing behind.
TEST_F(BrushGlassTest, NonActorShardClassLeavesThePackageAsItWas)
{
    AddQuad(world->map);
    const int32_t before = package->children.count;
    // The first name is a registered class that is not an actor, the second is not registered at
    // all. Both must be turned down before anything is added to the package.
    for (const char* shardClass : {"Engine::MapInfo", "Engine::NoSuchClass"}) {
        brush->ShatterGlass(Name(shardClass), Geom::Vec3(0.5f, 0.5f, 1.0f), Geom::Vec3(0.0f, 0.0f, -1.0f), 100.0f);
        EXPECT_EQ(package->children.count, before) << shardClass;
    }
    // No shard model got as far as render data either.
    EXPECT_EQ(world->renderData, 0);
}

TEST_F(BrushGlassTest, SizesThatWouldNeverEndShatterNothing)
{
    AddQuad(world->map);
    const int32_t before = package->children.count;
    // A usable size is positive and finite. NaN and infinity need rows of their own: NaN fails
    // every ordered comparison, and infinity passes a plain test for being positive.
    for (float size : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Shatter(Geom::Vec3(0.5f, 0.5f, 1.0f), Geom::Vec3(0.0f, 0.0f, -1.0f), size);
        EXPECT_EQ(package->children.count, before) << size;
    }
}

TEST_F(BrushGlassTest, ATinySizeStopsAtTheShardLimitWithOneLogLine)
{
    LogLineRecorder log;
    // The same callback value is needed again to unregister. That has to happen before the
    // recorder goes out of scope, since the log would otherwise keep a binding to a dead object.
    const LogCallback callback = LogCallback::FromMethod(&log, &LogLineRecorder::Record);
    Log::Get()->AddCallback(callback);
    AddQuad(world->map);
    Shatter(Geom::Vec3(0.5f, 0.5f, 1.0f), Geom::Vec3(0.0f, 0.0f, -1.0f), 1e-6f);
    Log::Get()->RemoveCallback(callback);
    EXPECT_EQ(Shards().size(), size_t(Brush::kMaxGlassShards));
    // Comparing the whole list also proves that the limit is reported once, not for each triangle
    // left over.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Brush::ShatterGlass: stopped at 4096 shards"});
}

// Three ways to have nothing to break: no record (-1), an index beyond the map's three records
// (99), and a valid record whose only polygon has no corners or triangles.
TEST_F(BrushGlassTest, NoRecordAndEmptyPolygonsShatterNothing)
{
    AddGlassPolygon(world->map, {}, {});
    const int32_t before = package->children.count;
    for (int32_t mapBrush : {-1, 99, kGlassRecord}) {
        brush->mapBrush = mapBrush;
        Shatter(Geom::Vec3(0.5f, 0.5f, 1.0f), Geom::Vec3(0.0f, 0.0f, -1.0f), 1.0f);
        EXPECT_EQ(package->children.count, before) << mapBrush;
    }
}

// The natives read their slots from 1 on: a Name as its index, a vec3 in
// three slots, only the low byte of a bool.
TEST_F(BrushGlassTest, TheNativesReadTheirSlots)
{
    using namespace Engine::BrushNative;
    // Stack slots are 32-bit words, so floats are pushed by bit pattern, not converted to
    // integers.
    const auto word = [](float f) { return std::bit_cast<uint32_t>(f); };
    AddQuad(world->map);
    brush->initialZonePortals.Add(1);
    brush->navMeshArea = 2;
    VmStack stack(64);
    stack.thisObject = brush;
    // Remembered so that the arguments of one call can be dropped before the next.
    uint32_t* const empty = stack.sp;

    // Arguments are pushed last to first, with the word for slot 0 on top. Counted from the top,
    // slot 1 is the name, 2 to 4 the position (0.75, 0.25, 1), 5 to 7 the direction (0, 0, -1),
    // and 8 the size 100.
    for (uint32_t w : {word(100.0f), word(-1.0f), word(0.0f), word(0.0f), word(1.0f), word(0.25f), word(0.75f),
                       Name("Engine::PhysActor").Index(), 0u})
        stack.Push(w);
    ShatterGlass(&stack);
    const std::vector<Engine::PhysActor*> shards = Shards();
    ASSERT_EQ(shards.size(), 4u);
    // The impact's x and y differ, so swapped position slots would show up here.
    ExpectNear(WorldCorner(*shards[0], 2), Geom::Vec3(0.75f, 0.25f, 0.0f));
    stack.sp = empty;

    // The low byte of 0x101 is 1, so this reads as true. The word after it only fills slot 0.
    stack.Push(0x101u);
    stack.Push(0u);
    BlockPortalVisibility(&stack);
    EXPECT_TRUE(brush->portalsBlocked);
    EXPECT_EQ(world->counts[1].open, -1);
    *stack.At(1) = 0x100u;
    // The argument is now 0x100: nonzero as a word, but its low byte is 0, so it must read as
    // false and enable the area.
    BlockNavArea(&stack);
    EXPECT_FALSE(brush->navAreaBlocked);
    EXPECT_EQ(world->calls, std::vector<std::string>{"area 2 enabled"});

    // Both the number of natives and their order in the table are fixed here, so adding one means
    // extending these checks.
    ASSERT_EQ(Table().size(), 3u);
    EXPECT_STREQ(Table()[0].name, "Engine::Brush::ShatterGlass");
    EXPECT_STREQ(Table()[1].name, "Engine::Brush::BlockPortalVisibility");
    EXPECT_STREQ(Table()[2].name, "Engine::Brush::BlockNavArea");
}
