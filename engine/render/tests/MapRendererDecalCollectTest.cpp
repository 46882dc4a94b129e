// The frame's decal collection and pass on the fixture maps: the poly
// stamps, the plane of a world decal, the backdrop view's share of the
// permanent decals, the permanent decals' array order whatever the workers,
// a decal carried by a turning mover, a ring with more visible decals than
// a batch's inline room, and records read from a package whose fields point
// outside what they index.
#include <cmath>
#include <vector>

#include "engine/objects/Brush.h"
#include "engine/render/tests/DecalTestSupport.h"
#include "geom/Mat3.h"
#include "geom/Mat4.h"

using namespace DecalTestSupport;

namespace {

using Geom::Vec3;
using Decal = Engine::MapInfo::Decal;

const Vec3 kWallSpot(256.0f, 200.0f, 40.0f);   // on the red wall, inside one triangle

std::vector<const Decal*> ListedDecals(const Array<Decal*>& list) { return {list.begin(), list.end()}; }

}  // namespace

class MapRendererDecalCollectTest : public DecalTest {
protected:
    void SetUp() override
    {
        DecalTest::SetUp();
        CVars::r_maxdecals.value = 8;
    }
    // One permanent decal on the red wall; its record.
    const Decal& PlaceOnWall(float lifetime = kNoLifetime)
    {
        mapRenderer->PlaceDecal(String(kDecalMaterial), kWallSpot, Vec3(1, 0, 0), 4.0f, 0.0f, lifetime, 0.0f);
        return lifetime < 0.0f ? Info().permanentDecals.Last() : Info().decals[Info().decalIndex];
    }
    size_t Collected(int32_t stamp, const RenderView& view)
    {
        mapRenderer->PrepareDecals(stamp, view);
        return size_t(mapRenderer->decalDrawList.count);
    }
};

// The poly must carry this frame's stamp (or a later one); the box alone
// is not enough.
TEST_F(MapRendererDecalCollectTest, ADecalWhosePolyWasNotStampedThisFrameIsNotDrawn)
{
    ASSERT_TRUE(LoadFixture("room"));
    const Decal& decal = PlaceOnWall();
    const RenderView view = ViewFrom(kRoomEye);
    const int32_t stamp = StampEveryPoly();
    EXPECT_EQ(Draw(stamp, view).size(), 4u);
    mapRenderer->polyStamps[decal.pi] = stamp - 1;
    EXPECT_EQ(Draw(stamp, view).size(), 0u);
    EXPECT_EQ(Collected(stamp, view), 0u);
    mapRenderer->polyStamps[decal.pi] = stamp + 1;
    EXPECT_EQ(Collected(stamp, view), 1u);
}

// Seen edge-on along the wall from beside it: in front, or behind by less
// than 1/144, the decal shows; further behind it does not.
TEST_F(MapRendererDecalCollectTest, AWorldDecalSeenFromBehindItsPlaneIsNotDrawn)
{
    ASSERT_TRUE(LoadFixture("room"));
    const Decal& decal = PlaceOnWall();
    struct Row {
        float behind;                                // eye's distance behind the wall's plane
        size_t collected;
    };
    const Row rows[] = {{-10.0f, 1u}, {0.005f, 1u}, {0.01f, 0u}, {10.0f, 0u}};
    for (const Row& row : rows) {
        HostCamera camera = VisibilityTestSupport::LookingAlongX(Vec3(256.0f + row.behind, -100.0f, 40.0f));
        camera.yaw = 90.0f;                          // along +y, the wall beside the eye
        const RenderView view = VisibilityTestSupport::MakeView(camera, 0);
        EXPECT_EQ(Collected(StampEveryPoly(), view), row.collected) << row.behind;
    }
    EXPECT_NE(decal.plane.w, 0.0f) << "the plane is kept";
}

// While the backdrop view renders only the first permanentDecalsBackdrop
// permanent decals count (none for 0 or less); ring decals always do.
TEST_F(MapRendererDecalCollectTest, TheBackdropViewConsidersOnlyItsShareOfThePermanentDecals)
{
    ASSERT_TRUE(LoadFixture("room"));
    PlaceOnWall();
    PlaceOnWall();
    const Decal& ring = PlaceOnWall(30.0f);
    const RenderView view = ViewFrom(kRoomEye);
    struct Row {
        int32_t backdropDepth, permanentDecalsBackdrop;
        std::vector<const Decal*> listed;
    };
    const Decal* first = &Info().permanentDecals[0];
    const Decal* second = &Info().permanentDecals[1];
    const Row rows[] = {
        {0, 0, {first, second, &ring}}, {1, 0, {&ring}},         {1, -1, {&ring}},
        {1, 1, {first, &ring}},         {1, 5, {first, second, &ring}},
    };
    for (const Row& row : rows) {
        mapRenderer->backdropDepth = row.backdropDepth;
        Info().permanentDecalsBackdrop = row.permanentDecalsBackdrop;
        Collected(StampEveryPoly(), view);
        EXPECT_EQ(ListedDecals(mapRenderer->decalDrawList), row.listed) << row.backdropDepth << " " << row.permanentDecalsBackdrop;
    }
    mapRenderer->backdropDepth = 0;
}

// Twelve thousand permanent decals, every third one empty, in three
// batches, then a ring of several sizes with every fourth slot empty: the
// list holds the permanent ones in array order, then the ring's in ring
// order, at any worker count (the ring is collected in pieces, and a piece
// left over from a longer ring lists nothing).
TEST_F(MapRendererDecalCollectTest, PermanentThenRingDecalsAreListedInOrderAtAnyWorkerCount)
{
    ASSERT_TRUE(LoadFixture("room"));
    const Decal model = PlaceOnWall();
    Info().permanentDecals.Resize(12000, model);
    std::vector<const Decal*> permanent;
    for (int32_t i = 0; i < Info().permanentDecals.count; ++i) {
        if (i % 3 == 1)
            Info().permanentDecals[i].vertexCount = 0;
        else
            permanent.push_back(&Info().permanentDecals[i]);
    }
    const RenderView view = ViewFrom(kRoomEye);
    for (const int32_t workers : {1, 2, 4}) {
        JobSystem::Global()->Start(workers);
        for (const int32_t ringSize : {3001, 5, 0, 1000}) {
            Info().decals.Clear();
            Info().decals.Resize(ringSize, model);
            std::vector<const Decal*> expected = permanent;
            for (int32_t i = 0; i < ringSize; ++i) {
                if (i % 4 == 3)
                    Info().decals[i].vertexCount = 0;
                else
                    expected.push_back(&Info().decals[i]);
            }
            Collected(StampEveryPoly(), view);
            EXPECT_TRUE(ListedDecals(mapRenderer->decalDrawList) == expected)
                << workers << " workers, a ring of " << ringSize;
        }
    }
    JobSystem::Global()->Start(1);
}

// More visible ring decals than a batch list holds inline are all listed,
// drawn and counted.
TEST_F(MapRendererDecalCollectTest, SixThousandVisibleRingDecalsAreAllDrawnAndCounted)
{
    ASSERT_TRUE(LoadFixture("room"));
    const Decal model = PlaceOnWall(100.0f);
    Info().decals.Clear();
    Info().decals.Resize(6000, model);
    runtime->renderer.ResetFrameStats();
    const std::vector<PosColorUvVertex> drawn = Draw(StampEveryPoly(), ViewFrom(kRoomEye));
    EXPECT_EQ(mapRenderer->decalDrawList.count, 6000);
    EXPECT_EQ(runtime->renderer.GetFrameStats().words[RenderFrameStats::kVisibleDecals], 6000u);
    EXPECT_EQ(drawn.size(), 4u * 6000u);
}

// Fields from a package that point past the vertices, the material names,
// the map's groups or its polys: the record counts as none, in the
// collection and in the pass (which gets them listed directly too).
TEST_F(MapRendererDecalCollectTest, RecordsWithFieldsOutOfRangeAreNeitherCollectedNorDrawn)
{
    ASSERT_TRUE(LoadFixture("room"));
    const Decal model = PlaceOnWall();
    ASSERT_EQ(Map().groups.count, 1);
    struct Row {
        const char* name;
        void (*alter)(Decal& decal);
    };
    const Row rows[] = {
        {"vertexCount 11", [](Decal& d) { d.vertexCount = 11; }},
        {"vertexCount -3", [](Decal& d) { d.vertexCount = -3; }},
        {"mi 99", [](Decal& d) { d.mi = 99; }},
        {"mi -1", [](Decal& d) { d.mi = -1; }},
        {"bi 7", [](Decal& d) { d.bi = 7; }},
        {"bi -2", [](Decal& d) { d.bi = -2; }},
        {"pi -5", [](Decal& d) { d.pi = -5; }},
        {"pi past the polys", [](Decal& d) { d.pi = 1 << 20; }},
    };
    Info().permanentDecals.Clear();
    for (const Row& row : rows) {
        Decal& decal = Info().permanentDecals[Info().permanentDecals.Add(model)];
        row.alter(decal);
    }
    const RenderView view = ViewFrom(kRoomEye);
    EXPECT_EQ(Draw(StampEveryPoly(), view).size(), 0u);
    Info().decals.Clear();
    Info().decals.Resize(std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        Info().decals[int32_t(i)] = Info().permanentDecals[int32_t(i)];
        Info().decals[int32_t(i)].lifetime = 1.0f;
        runtime->renderer.TickDecals(0.25f);
    }
    EXPECT_EQ(Collected(StampEveryPoly(), view), 0u);
    mapRenderer->decalDrawList.Clear();
    for (Decal& decal : Info().permanentDecals)
        if (decal.pi >= 0 && decal.pi < mapRenderer->polyStamps.count)
            mapRenderer->decalDrawList.Add(&decal);
    device->uploaded.clear();
    mapRenderer->RenderDecals(view);
    commandBuffer->Flush(true);
    EXPECT_EQ(device->uploaded.size(), 0u);
}

// A decal on the mover is kept in the mover's space: after the mover turns
// 90 degrees about z around its origin, the pass draws it turned with it.
TEST_F(MapRendererDecalCollectTest, ABrushDecalMovesWithItsMover)
{
    ASSERT_TRUE(LoadFixture("mover"));
    ASSERT_GE(Map().groups.count, 2);
    Core::Object* owner = Map().groups[1].owner.Get();
    ASSERT_TRUE(owner && owner->IsA(Engine::Brush::StaticClass()));
    auto* brush = static_cast<Engine::Brush*>(owner);
    // The mover's -x face at x = 64, from (64, -32, 0) to (64, 32, 64),
    // found through the trace's actor tree as the end of a frame builds it;
    // the fixture's brush is a plain one, without a body until given one.
    brush->collision.shape = Engine::PhysActor::CS_BRUSH;
    runtime->trace.UpdateTree();
    mapRenderer->PlaceDecal(String(kDecalMaterial), Vec3(64, 0, 32), Vec3(1, 0, 0), 8.0f, 0.0f, kNoLifetime, 0.0f);
    ASSERT_GE(Info().permanentDecals.count, 1);
    std::vector<Vec3> placed;
    for (const Decal& decal : Info().permanentDecals) {
        EXPECT_EQ(decal.bi, 1);
        for (int32_t i = 0; i < decal.vertexCount; ++i)
            placed.push_back(brush->LocalToWorld(decal.vertex[i].pos));
    }
    const Vec3 eye(-64.0f, 0.0f, 32.0f);
    std::vector<PosColorUvVertex> drawn = Draw(StampEveryPoly(), ViewFrom(eye));
    ASSERT_EQ(drawn.size(), placed.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NEAR(drawn[i].x, placed[i].x, 1e-4f);
        EXPECT_NEAR(drawn[i].x, 64.0f, 1e-4f);
    }

    const Vec3 pivot = brush->origin;
    Geom::Mat4 turn = Geom::Mat4::Identity;
    turn.SetTranslation(-pivot);
    Geom::Mat4 rotation = Geom::Mat4::FromMat3Translation(
        Geom::Mat3(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1)), Vec3(0, 0, 0));   // +x to +y
    Geom::Mat4 back = Geom::Mat4::Identity;
    back.SetTranslation(pivot);
    brush->localToWorld = brush->localToWorld * turn * rotation * back;
    brush->worldToLocal = brush->localToWorld.Inverted();
    drawn = Draw(StampEveryPoly(), ViewFrom(eye));
    ASSERT_EQ(drawn.size(), placed.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Vec3 offset = placed[i] - pivot;
        const Vec3 expected = pivot + Vec3(-offset.y, offset.x, offset.z);
        EXPECT_NEAR(drawn[i].x, expected.x, 1e-3f) << i;
        EXPECT_NEAR(drawn[i].y, expected.y, 1e-3f) << i;
        EXPECT_NEAR(drawn[i].z, expected.z, 1e-3f) << i;
    }
}
