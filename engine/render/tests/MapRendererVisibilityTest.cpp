// The map renderer's visibility on the headless host's fixture maps loaded
// into a Runtime without a device: the choice of the mode, the refined mode
// at a visportal's plane, the stamps that keep polys and actors single (the
// shadow flood's actors included), the stamp's wrap, and the box test of
// mode 0's actors against the rule it is stated with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/io/File.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/render/tests/VisibilityTestSupport.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"

using namespace VisibilityTestSupport;

namespace {

// The variables that choose the mode, set for a scope and restored after it.
class ModeVariables {
public:
    ModeVariables(int32_t dynamicPvs, int32_t refinePvs)
        : savedDynamic_(CVars::r_dynamicpvs.value), savedRefine_(CVars::r_refinepvs.value)
    {
        CVars::r_dynamicpvs.value = dynamicPvs;
        CVars::r_refinepvs.value = refinePvs;
    }
    ~ModeVariables()
    {
        CVars::r_dynamicpvs.value = savedDynamic_;
        CVars::r_refinepvs.value = savedRefine_;
    }

private:
    int32_t savedDynamic_;
    int32_t savedRefine_;
};

// Mode 0's actor test as it is stated: skipped when the frustum's bounds or
// the box are empty or do not overlap, or when for a plane the corner
// furthest behind it (per axis the minimum where the normal component is
// >= 0, else the maximum) is still in front of it.
bool InFrustumAsStated(const Geom::Frustum& frustum, const Geom::Box3& box)
{
    if (frustum.bounds.IsEmpty() || box.IsEmpty())
        return false;
    for (int32_t axis = 0; axis < 3; ++axis)
        if (frustum.bounds.maxv[axis] < box.minv[axis] || box.maxv[axis] < frustum.bounds.minv[axis])
            return false;
    for (int32_t i = 0; i < frustum.planeCount; ++i) {
        const Geom::Plane3& plane = frustum.planes[i];
        Geom::Vec3 corner;
        for (int32_t axis = 0; axis < 3; ++axis)
            corner[axis] = plane.n[axis] >= 0.0f ? box.minv[axis] : box.maxv[axis];
        if (plane.Distance(corner) > 0.0f)
            return false;
    }
    return true;
}

}  // namespace

class MapRendererVisibilityTest : public RuntimeMapRendererTest {
protected:
    bool Load(FixtureMapBuilder& builder, const char* name)
    {
        const String path = folder.Path(std::string(name) + ".cmap");
        return builder.Build() && builder.Save(path) && runtime->LoadMap(path, false);
    }
    bool LoadFixture(const char* name)
    {
        FixtureMapBuilder builder;
        return FixtureMaps::Describe(String(name), builder) && Load(builder, name);
    }
    // An actor of the map's heap, a cube of the half size around origin,
    // filed into the leaves it touches.
    Engine::Actor* AddActor(const Geom::Vec3& origin, float halfSize = 8.0f)
    {
        auto* actor = static_cast<Engine::Actor*>(
            runtime->mapFile.mapHeap->CreateObject(Engine::Actor::StaticClass()->className, false));
        actor->origin = origin;
        actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-halfSize, -halfSize, -halfSize),
                                                Geom::Vec3(halfSize, halfSize, halfSize));
        actor->UpdateRenderTransform();
        return actor;
    }
    int32_t CountListed(const Engine::Actor* actor) const
    {
        return int32_t(std::count_if(map->visibleActors.begin(), map->visibleActors.end(),
                                     [actor](const VisibleActor& entry) { return entry.actor == actor; }));
    }
    uint32_t Stat(RenderFrameStats::Word word) const { return runtime->renderer.frameStats.words[word]; }

    TestFolder folder;
};

TEST_F(MapRendererVisibilityTest, TheModeFollowsTheEyeLeafTheViewFlagsAndTheVariables)
{
    struct Case {
        const char* what;
        const char* fixture;
        Geom::Vec3 eye;
        int32_t flags;
        int32_t dynamicPvs;
        int32_t refinePvs;
        int32_t mode;
        int32_t eyeLeaf;
    };
    const Case cases[] = {
        {"eye outside the tree", "rooms", {0, 0, 1000}, 0, 1, 1, 0, -1},
        {"a leaf without visportals, defaults", "room", kRoomsCentre[0], 0, 1, 1, 1, 0},
        {"a leaf without visportals, shadow view", "room", kRoomsCentre[0], 1, 1, 1, 1, 0},
        {"a leaf without visportals, opaque world only", "room", kRoomsCentre[0], 4, 0, 1, 1, 0},
        {"shadow view without the dynamic mode", "rooms", kRoomsCentre[0], 1, 0, 1, 2, 0},
        {"shadow view without the dynamic and refined modes", "rooms", kRoomsCentre[0], 1, 0, 0, 1, 0},
        {"opaque world only with the dynamic mode", "rooms", kRoomsCentre[0], 4, 1, 1, 2, 0},
        {"opaque world only without the refined mode", "rooms", kRoomsCentre[0], 4, 1, 0, 1, 0},
        {"shadow view with the dynamic mode: the flood", "rooms", kRoomsCentre[1], 1, 1, 0, 0, 1},
        {"a plain view with the dynamic mode", "rooms", kRoomsCentre[0], 0, 1, 0, 3, 0},
        {"a plain view with the dynamic and refined modes", "rooms", kRoomsCentre[0], 0, 1, 1, 3, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadFixture(c.fixture)) << c.what;
        const ModeVariables variables(c.dynamicPvs, c.refinePvs);
        map->AdvanceFrameStamp();
        map->Visibility(MakeView(LookingAlongX(c.eye), c.flags));
        EXPECT_EQ(map->pvsMode, c.mode) << c.what;
        EXPECT_EQ(map->eyeLeaf, c.eyeLeaf) << c.what;
        EXPECT_EQ(map->cullView.flags, c.flags) << c.what;
        // Only the flood lists leaves before its finishing step.
        EXPECT_EQ(map->visibleLeaves.IsEmpty(), c.eyeLeaf < 0 || c.mode != 0) << c.what;
    }
}

TEST_F(MapRendererVisibilityTest, AnEyeOutsideTheTreeTestsEveryPolyOfTheWorldGroupOnly)
{
    ASSERT_TRUE(LoadFixture("mover"));
    const MapFile& file = runtime->mapFile;
    ASSERT_EQ(file.groups.count, 2);
    map->AdvanceFrameStamp();
    // Above the room, looking down at its ceiling from outside.
    HostCamera camera = LookingAlongX(Geom::Vec3(0, 0, 600));
    camera.pitch = 90.0f;
    map->Visibility(MakeView(camera, 0));
    ASSERT_EQ(map->pvsMode, 0);
    for (int32_t p = 0; p < file.polys.count; ++p)
        EXPECT_EQ(map->polyStamps[p] == map->frameStamp, p < file.groups[0].polyCount) << p;
    // Every filed poly passes the poly test on its own: the ceiling seen from above is a back face.
    const std::vector<int32_t> filed = VisiblePolys(*map);
    for (int32_t p : filed)
        EXPECT_LT(p, file.groups[0].polyCount);
}

TEST_F(MapRendererVisibilityTest, RefinedModeAtAVisportalPlaneTakesThatVisportalsWholePvs)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    const ModeVariables variables(0, 1);
    // Looking back into room 0 with the doorway to room 1 (plane x = 256)
    // behind the eye: only the tolerance lets room 1 through. Room 2 is in
    // the visportal's set but fails the frustum, room 3 is not in room 0's PVS.
    struct Case {
        float eyeX;
        std::vector<int32_t> leaves;
    };
    const Case cases[] = {{255.95f, {0, 1}}, {255.5f, {0}}};
    for (const Case& c : cases) {
        HostCamera camera = LookingAlongX(Geom::Vec3(c.eyeX, 0, 64));
        camera.yaw = 180.0f;
        map->AdvanceFrameStamp();
        map->Visibility(MakeView(camera, 0));
        ASSERT_EQ(map->pvsMode, 2);
        map->FinishVisibility();
        EXPECT_EQ(AsVector(map->visibleLeaves), c.leaves) << c.eyeX;
    }
}

TEST_F(MapRendererVisibilityTest, AnActorThatFailsTheFrustumInItsFirstLeafStaysOutForTheView)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    Engine::Actor* door = AddActor(Geom::Vec3(256, 0, 64));   // in the doorway: leaves 0 and 1
    ASSERT_EQ(AsVector(door->renderInfo.leaves), (std::vector<int32_t>{0, 1}));
    HostCamera back = LookingAlongX(kRoomsCentre[0]);
    back.yaw = 180.0f;
    const RenderView away = MakeView(back, 0);
    const RenderView toward = MakeView(LookingAlongX(kRoomsCentre[0]), 0);
    ASSERT_FALSE(away.frustum.IntersectsBox(door->renderInfo.box));
    ASSERT_TRUE(toward.frustum.IntersectsBox(door->renderInfo.box));

    map->AdvanceFrameStamp();
    map->Visibility(toward);
    EXPECT_TRUE(map->CollectLeaf(toward, away.frustum, 0, map->frameStamp));
    EXPECT_TRUE(map->CollectLeaf(toward, toward.frustum, 1, map->frameStamp));
    EXPECT_EQ(CountListed(door), 0);
    EXPECT_EQ(door->renderInfo.visibilityStamp, map->frameStamp);

    // The next view looks at it afresh.
    map->AdvanceFrameStamp();
    EXPECT_TRUE(map->CollectLeaf(toward, toward.frustum, 1, map->frameStamp));
    EXPECT_EQ(CountListed(door), 1);
    // A leaf whose bounds miss the frustum is not collected.
    EXPECT_FALSE(map->CollectLeafClipped(away, away.frustum, 1, map->frameStamp));
    EXPECT_EQ(AsVector(map->visibleLeaves), (std::vector<int32_t>{0, 1, 1}));
}

// Closing every zone portal (a door's open count at 0) changes nothing for
// the refined mode and the shadow flood.
TEST_F(MapRendererVisibilityTest, TheRefinedModeAndTheShadowFloodLookThroughClosedDoors)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    struct Case {
        const char* what;
        int32_t dynamicPvs;
        int32_t flags;
        int32_t mode;
        std::vector<int32_t> leaves;                 // room 3 lies outside room 0's PVS, which only the flood ignores
    };
    const Case cases[] = {{"refined", 0, 0, 2, {0, 1, 2}},
                          {"shadow flood", 1, RenderViewFlags::kShadowView, 0, {0, 1, 2, 3}}};
    Array<MapZonePortal>& zonePortals = runtime->mapFile.zonePortals;
    ASSERT_GE(zonePortals.count, 1);
    for (const Case& c : cases) {
        const ModeVariables variables(c.dynamicPvs, 1);
        std::vector<int32_t> seen[2];
        for (int32_t closed = 0; closed < 2; ++closed) {
            for (MapZonePortal& portal : zonePortals)
                portal.spare[1] = closed ? 0 : 1;
            map->AdvanceFrameStamp();
            map->Visibility(MakeView(LookingAlongX(kRoomsCentre[0]), c.flags));
            ASSERT_EQ(map->pvsMode, c.mode) << c.what;
            map->FinishVisibility();
            seen[closed] = AsVector(map->visibleLeaves);
        }
        EXPECT_EQ(seen[0], c.leaves) << c.what;
        EXPECT_EQ(seen[1], seen[0]) << c.what;
    }
}

// Without a map the refined mode empties its results and sets and finds nothing.
TEST_F(MapRendererVisibilityTest, TheRefinedModeWithoutAMapOnlyResetsItsOutputs)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    const RenderView view = MakeView(LookingAlongX(kRoomsCentre[0]), 0);
    map->visibleLeaves.Add(3);
    map->mapFile = nullptr;
    map->CollectPVSRefined(0, view, view.frustum);
    EXPECT_EQ(map->pvsMode, 2);
    EXPECT_TRUE(map->visibleLeaves.IsEmpty());
    EXPECT_EQ(map->pvsCandidates.BitCount() + map->pvsReached.BitCount() + map->pvsWork.BitCount(), 0);
    map->FinalizePVSRefined();
    EXPECT_TRUE(map->visibleLeaves.IsEmpty());
    map->mapFile = &runtime->mapFile;
}

// Two doorways from room 0 into room 1: the flood pushes room 1 twice before
// it takes it, so lists and counts it twice; its polys and its actor once,
// and mode 0's finishing step adds no actor the flood already looked at.
TEST_F(MapRendererVisibilityTest, TheShadowFloodListsALeafPushedTwiceTwiceAndItsContentsOnce)
{
    FixtureMapBuilder builder;
    FixtureFace faces[FixtureMapBuilder::kFaceCount];
    FixtureMaps::RoomFaces(faces);
    builder.AddRoom(Geom::Box3(Geom::Vec3(-256, -256, 0), Geom::Vec3(256, 256, 256)), faces);
    builder.AddRoom(Geom::Box3(Geom::Vec3(256, -256, 0), Geom::Vec3(768, 256, 256)), faces);
    builder.AddDoorway(0, 1, Geom::Box3(Geom::Vec3(256, -192, 0), Geom::Vec3(256, -64, 128)), false);
    builder.AddDoorway(0, 1, Geom::Box3(Geom::Vec3(256, 64, 0), Geom::Vec3(256, 192, 128)), false);
    ASSERT_TRUE(Load(builder, "twodoors"));
    Engine::Actor* inside = AddActor(kRoomsCentre[1]);
    Engine::Actor* door = AddActor(Geom::Vec3(256, 128, 64));   // in the second doorway: both leaves
    Engine::Actor* behind = AddActor(Geom::Vec3(-200, 0, 128));   // room 0, behind the eye
    ASSERT_EQ(AsVector(door->renderInfo.leaves).size(), 2u);

    const ModeVariables variables(1, 1);
    const uint32_t leavesBefore = Stat(RenderFrameStats::kVisibleLeafCount);
    map->AdvanceFrameStamp();
    map->Visibility(MakeView(LookingAlongX(kRoomsCentre[0]), RenderViewFlags::kShadowView));
    ASSERT_EQ(map->pvsMode, 0);
    EXPECT_EQ(AsVector(map->visibleLeaves), (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(Stat(RenderFrameStats::kVisibleLeafCount) - leavesBefore, 3u);
    std::vector<int32_t> polys = VisiblePolys(*map);
    EXPECT_TRUE(std::adjacent_find(polys.begin(), polys.end()) == polys.end()) << "a poly filed twice";
    const MapLeaf& room1 = runtime->mapFile.leafs[1];
    for (int32_t i = 0; i < room1.polyCount; ++i) {
        const int32_t poly = int32_t(runtime->mapFile.indices[room1.polyListFirst + i]);
        EXPECT_EQ(map->polyStamps[poly], map->frameStamp) << poly;
    }
    EXPECT_EQ(CountListed(inside), 1);
    EXPECT_EQ(CountListed(door), 1);
    EXPECT_EQ(CountListed(behind), 0);

    map->FinishVisibility();
    EXPECT_EQ(CountListed(inside), 1);
    EXPECT_EQ(CountListed(door), 1);
    EXPECT_EQ(CountListed(behind), 0);
}

// Mode 0's actors: the frustum's box test against the rule it is stated
// with, over random frustums (some along the axes, whose planes carry
// -0.0 components) and random boxes (some empty, some flat, some touching).
TEST_F(MapRendererVisibilityTest, ModeZeroActorsFollowTheStatedBoxRuleOnTenThousandBoxes)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    std::mt19937 random(20261216);
    std::uniform_real_distribution<float> coordinate(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> extent(0.0f, 300.0f);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    constexpr int32_t kActors = 500;
    std::vector<Engine::Actor*> actors;
    for (int32_t i = 0; i < kActors; ++i) {
        auto* actor = static_cast<Engine::Actor*>(
            runtime->mapFile.mapHeap->CreateObject(Engine::Actor::StaticClass()->className, false));
        actors.push_back(actor);
    }
    int32_t inside = 0;
    int32_t outside = 0;
    for (int32_t round = 0; round < 20; ++round) {
        HostCamera camera = LookingAlongX(Geom::Vec3(coordinate(random), coordinate(random), 1500.0f + extent(random)));
        camera.yaw = round % 4 == 0 ? float(90 * (round / 4)) : angle(random);
        camera.pitch = round % 4 == 0 ? 0.0f : angle(random) / 3.0f;
        const RenderView view = MakeView(camera, 0);
        for (int32_t i = 0; i < kActors; ++i) {
            Geom::Box3& box = actors[size_t(i)]->renderInfo.box;
            const Geom::Vec3 corner(coordinate(random), coordinate(random), coordinate(random) + 1500.0f);
            box = Geom::Box3(corner, corner + Geom::Vec3(extent(random), extent(random), extent(random)));
            if (i % 50 == 0)
                box = Geom::Box3(corner, corner - Geom::Vec3(1, 1, 1));    // empty
            if (i % 50 == 1)
                box.maxv.y = box.minv.y;                                  // flat
        }
        map->AdvanceFrameStamp();
        map->Visibility(view);
        ASSERT_EQ(map->pvsMode, 0);
        map->FinishVisibility();
        std::vector<bool> listed(kActors, false);
        for (const VisibleActor& entry : map->visibleActors) {
            const auto at = std::find(actors.begin(), actors.end(), entry.actor);
            ASSERT_NE(at, actors.end());
            EXPECT_FALSE(listed[size_t(at - actors.begin())]) << "listed twice";
            listed[size_t(at - actors.begin())] = true;
        }
        for (int32_t i = 0; i < kActors; ++i) {
            const Geom::Box3& box = actors[size_t(i)]->renderInfo.box;
            const bool expected = InFrustumAsStated(view.frustum, box);
            EXPECT_EQ(listed[size_t(i)], expected) << "round " << round << " actor " << i;
            EXPECT_EQ(view.frustum.IntersectsBox(box), expected) << "round " << round << " actor " << i;
            (expected ? inside : outside) += 1;
        }
        // Run again for the same view: every listed actor is stamped, none comes twice.
        const int32_t count = map->visibleActors.count;
        map->CollectVisibleActors();
        EXPECT_EQ(map->visibleActors.count, count);
    }
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 500);
}

// After 0x7FFFFFFF the stamp starts again at 1 with every stamp zeroed: an
// actor last seen at stamp 1, two billion views ago, is seen again.
TEST_F(MapRendererVisibilityTest, TheStampWrapsToOneWithPolyAndActorStampsZeroed)
{
    ASSERT_TRUE(LoadFixture("room"));
    Engine::Actor* ahead = AddActor(kRoomsCentre[0] + Geom::Vec3(128, 0, 0));
    map->portalScreenCache.Resize(3);
    map->leafScreen.Resize(2);
    for (PortalScreenCache& cache : map->portalScreenCache)
        cache.stamp = 77;
    for (LeafScreenInfo& leaf : map->leafScreen)
        leaf.stamp = 77;
    map->polyStamps.Fill(1);
    ahead->renderInfo.visibilityStamp = 1;
    map->frameStamp = 0x7FFFFFFE;
    map->AdvanceFrameStamp();
    EXPECT_EQ(map->frameStamp, 0x7FFFFFFF);
    EXPECT_EQ(ahead->renderInfo.visibilityStamp, 1);

    map->AdvanceFrameStamp();
    EXPECT_EQ(map->frameStamp, 1);
    for (int32_t stamp : map->polyStamps)
        EXPECT_EQ(stamp, 0);
    for (const PortalScreenCache& cache : map->portalScreenCache)
        EXPECT_EQ(cache.stamp, 0);
    for (const LeafScreenInfo& leaf : map->leafScreen)
        EXPECT_EQ(leaf.stamp, 0);
    EXPECT_EQ(ahead->renderInfo.visibilityStamp, 0);

    map->Visibility(MakeView(LookingAlongX(kRoomsCentre[0]), 0));
    map->FinishVisibility();
    EXPECT_EQ(CountListed(ahead), 1);
    EXPECT_FALSE(VisiblePolys(*map).empty());
}

// SetView hands the view to the visibility job; FinishVisibility waits for
// it and runs the finishing step: the same sets as the inline run.
TEST_F(MapRendererVisibilityTest, FinishVisibilityWaitsForTheJobAndFinishesItsMode)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    Engine::Actor* ahead = AddActor(kRoomsCentre[1]);
    const ModeVariables variables(0, 0);
    const RenderView view = MakeView(LookingAlongX(kRoomsCentre[0]), 0);
    ASSERT_TRUE(map->visibilityJob);

    map->AdvanceFrameStamp();
    map->Visibility(view);
    map->FinishVisibility();
    const std::vector<int32_t> inlinePolys = VisiblePolys(*map);
    const std::vector<int32_t> inlineLeaves = AsVector(map->visibleLeaves);

    const int32_t stamp = map->frameStamp;
    map->SetView(view);
    map->FinishVisibility();
    EXPECT_EQ(map->frameStamp, stamp + 1);
    EXPECT_EQ(map->pvsMode, 1);
    EXPECT_EQ(VisiblePolys(*map), inlinePolys);
    EXPECT_EQ(AsVector(map->visibleLeaves), inlineLeaves);
    EXPECT_EQ(AsVector(map->visibleLeaves), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(CountListed(ahead), 1);
}

// A map without foliage: the view empties the foliage query's lists itself
// and queues no query job, which would only empty them (and, with worker
// threads, wake one every view to do so).
TEST_F(MapRendererVisibilityTest, WithoutFoliageTheViewQueuesNoFoliageQuery)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    ASSERT_LT(map->foliageTriTree.root, 0);
    ASSERT_TRUE(map->foliagePrepareJob);
    const ModeVariables variables(0, 0);
    map->foliageTris.Add(0);
    map->plantDrawList.Add(VisiblePlant{});
    const int32_t queued = JobSystem::Global()->QueuedJobCount(0);
    map->AdvanceFrameStamp();
    map->Visibility(MakeView(LookingAlongX(kRoomsCentre[0]), 0));
    EXPECT_EQ(JobSystem::Global()->QueuedJobCount(0), queued);
    EXPECT_TRUE(map->foliagePrepareJob->IsDone());
    EXPECT_TRUE(map->foliageTris.IsEmpty());
    EXPECT_TRUE(map->plantDrawList.IsEmpty());
    map->FinishVisibility();
}
