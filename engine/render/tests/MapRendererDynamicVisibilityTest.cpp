// The dynamic visibility on the headless host's fixture maps loaded into a
// Runtime without a device: the screen rectangles' operations, the tiles,
// the eye leaf's rectangle and tiles, portals at the eye, the collection
// with and without the tile masks, the worker stamp's wrap, closed doors,
// the same sets with 1, 2 and 4 job workers over repeated frames, tiles
// taken without a walk, and the small views kept on the calling thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/CVarTable.h"
#include "core/threads/JobSystem.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Brush.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/VisibilityTestSupport.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HostModules.h"

using namespace VisibilityTestSupport;

namespace {

// The visibility variables, set for a scope and restored after it.
class DynamicVariables {
public:
    DynamicVariables(int32_t dynamicPvs, int32_t refinePvs, int32_t maskRefinePvs)
        : saved_{CVars::r_dynamicpvs.value, CVars::r_refinepvs.value, CVars::r_maskrefinepvs.value}
    {
        CVars::r_dynamicpvs.value = dynamicPvs;
        CVars::r_refinepvs.value = refinePvs;
        CVars::r_maskrefinepvs.value = maskRefinePvs;
    }
    ~DynamicVariables()
    {
        CVars::r_dynamicpvs.value = saved_[0];
        CVars::r_refinepvs.value = saved_[1];
        CVars::r_maskrefinepvs.value = saved_[2];
    }

private:
    int32_t saved_[3];
};

std::string Text(const ScreenBounds& b)
{
    return "{" + std::to_string(b.x0) + ", " + std::to_string(b.y0) + ", " + std::to_string(b.x1) + ", " +
           std::to_string(b.y1) + "}";
}

bool operator==(const ScreenBounds& a, const ScreenBounds& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The leaves, their rectangles and tile masks as the merge lists them.
std::vector<int32_t> ScreenSets(const MapRenderer& map)
{
    std::vector<int32_t> sets;
    for (int32_t leaf : map.dynamicLeaves) {
        const LeafScreenInfo& info = map.leafScreen[leaf];
        sets.insert(sets.end(), {leaf, info.bounds.x0, info.bounds.y0, info.bounds.x1, info.bounds.y1,
                                 int32_t(info.tileMask[0]), int32_t(info.tileMask[1])});
    }
    return sets;
}

// A square doorway in the plane x = 256, facing -x (room 0's side).
Geom::Polygon3 DoorwayAtX256()
{
    Geom::Polygon3 polygon;
    polygon.points.Add(Geom::Vec3(256, -64, 0));
    polygon.points.Add(Geom::Vec3(256, 64, 0));
    polygon.points.Add(Geom::Vec3(256, 64, 128));
    polygon.points.Add(Geom::Vec3(256, -64, 128));
    polygon.plane = Geom::Plane3(Geom::Vec3(-1, 0, 0), 256.0f);
    return polygon;
}

}  // namespace

class MapRendererDynamicVisibilityTest : public ::testing::Test {
protected:
    void TearDown() override { Stop(); }

    bool Start(int32_t workers, const char* fixture)
    {
        HostModules::Start(workers);
        started_ = true;
        runtime = Runtime::Create();
        if (!runtime)
            return false;
        runtime->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
        map = &runtime->renderer.mapRenderer;
        FixtureMapBuilder builder;
        const bool grid = std::string(fixture) == "grid";
        if (!(grid ? FixtureMaps::DescribeGrid(builder, 36) : FixtureMaps::Describe(String(fixture), builder)))
            return false;
        const String path = folder.Path(std::string(fixture) + ".cmap");
        return builder.Build() && builder.Save(path) && runtime->LoadMap(path, false);
    }
    void Stop()
    {
        if (!started_)
            return;
        Runtime::Destroy();
        HostModules::Stop();
        started_ = false;
        runtime = nullptr;
        map = nullptr;
    }
    // One view through visibility and its finishing step.
    std::vector<int32_t> Collect(const RenderView& view)
    {
        map->AdvanceFrameStamp();
        map->Visibility(view);
        EXPECT_EQ(map->pvsMode, 3);
        map->FinishVisibility();
        return VisiblePolys(*map);
    }
    // Seeded eyes inside the grid's rooms, turned every way.
    std::vector<RenderView> GridViews(int32_t count, int32_t width = kViewWidth, int32_t height = kViewHeight)
    {
        std::mt19937 random(89);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<RenderView> views;
        const MapFile& file = runtime->mapFile;
        for (int32_t c = 0; c < count; ++c) {
            const Geom::Box3 box = file.leafs[int32_t(random() % uint32_t(file.leafs.count))].bounds;
            HostCamera camera;
            for (int32_t axis = 0; axis < 3; ++axis)
                camera.eye[axis] = box.minv[axis] + 8.0f + unit(random) * (box.maxv[axis] - box.minv[axis] - 16.0f);
            camera.yaw = unit(random) * 360.0f - 180.0f;
            camera.pitch = unit(random) * 60.0f - 30.0f;
            views.push_back(MakeView(camera, 0, width, height));
        }
        return views;
    }

    TestFolder folder;
    Runtime* runtime = nullptr;
    MapRenderer* map = nullptr;

private:
    bool started_ = false;
};

TEST(ScreenBoundsTest, IntersectContainsAndUnionOverEmptyDisjointTouchingAndNested)
{
    const ScreenBounds zero{};
    const ScreenBounds a{0, 0, 10, 10};
    struct Case {
        const char* what;
        ScreenBounds left, right;
        ScreenBounds intersect, unite;
        bool contains;
    };
    const Case cases[] = {
        {"this empty", {5, 5, 5, 9}, a, {5, 5, 5, 9}, a, false},
        {"other empty", a, {3, 3, 2, 9}, a, a, false},
        {"empty by x only: a flat one counts as a rectangle", a, {2, 4, 8, 4}, zero, a, true},
        {"disjoint", a, {20, 0, 30, 10}, zero, {0, 0, 30, 10}, false},
        {"touching along x", a, {10, 0, 20, 10}, zero, {0, 0, 20, 10}, false},
        {"touching along y", a, {0, 10, 10, 20}, zero, {0, 0, 10, 20}, false},
        {"overlapping", a, {5, -5, 15, 5}, {5, 0, 10, 5}, {0, -5, 15, 10}, false},
        {"nested", a, {2, 3, 8, 9}, {2, 3, 8, 9}, a, true},
        {"equal", a, a, a, a, true},
        {"around", {2, 3, 8, 9}, a, {2, 3, 8, 9}, a, false},
    };
    for (const Case& c : cases) {
        ScreenBounds intersect = c.left;
        intersect.Intersect(c.right);
        EXPECT_TRUE(intersect == c.intersect) << c.what << " " << Text(intersect);
        ScreenBounds unite = c.left;
        unite.Union(c.right);
        EXPECT_TRUE(unite == c.unite) << c.what << " " << Text(unite);
        EXPECT_EQ(c.left.Contains(c.right), c.contains) << c.what;
    }
}

TEST(PvsWorkerTest, TheStampWrapsToOneWithEveryStampCleared)
{
    PvsWorker worker;
    worker.leaves.Resize(3);
    worker.portals.Resize(2);
    worker.polyStamps.Resize(4);
    for (PvsWorker::LeafState& leaf : worker.leaves)
        leaf.stamp = 9;
    for (PvsWorker::PortalFlow& portal : worker.portals)
        portal.stamp = 9;
    worker.polyStamps.Fill(9);

    worker.stamp = 7;
    EXPECT_EQ(worker.NextStamp(), 8);
    EXPECT_EQ(worker.leaves[0].stamp, 9);
    EXPECT_EQ(worker.polyStamps[3], 9);

    worker.stamp = -1;
    EXPECT_EQ(worker.NextStamp(), 1);
    EXPECT_EQ(worker.stamp, 1);
    for (const PvsWorker::LeafState& leaf : worker.leaves)
        EXPECT_EQ(leaf.stamp, 0);
    for (const PvsWorker::PortalFlow& portal : worker.portals)
        EXPECT_EQ(portal.stamp, 0);
    for (int32_t stamp : worker.polyStamps)
        EXPECT_EQ(stamp, 0);
}

TEST_F(MapRendererDynamicVisibilityTest, TilesGiveTheRemainderToTheLastColumnAndRow)
{
    ASSERT_TRUE(Start(1, "rooms"));
    const DynamicVariables variables(1, 1, 1);
    Collect(MakeView(LookingAlongX(kRoomsCentre[0]), 0, 803, 601));
    for (int32_t t = 0; t < MapRenderer::kTileCount; ++t) {
        const int32_t column = t % 8, row = t / 8;
        const Rect& tile = map->tileRects[t];
        EXPECT_EQ(tile.x, column * 100) << t;
        EXPECT_EQ(tile.y, row * 75) << t;
        EXPECT_EQ(tile.w, column == 7 ? 103 : 100) << t;
        EXPECT_EQ(tile.h, row == 7 ? 76 : 75) << t;
    }
}

// Viewports narrower than the tile grid, or empty, still walk the tiles
// (columns and rows of no pixels among them): the eye's leaf comes first
// with every tile, and a viewport with pixels is its rectangle.
TEST_F(MapRendererDynamicVisibilityTest, TinyAndEmptyViewportsFinishTheirWalk)
{
    ASSERT_TRUE(Start(1, "rooms"));
    const DynamicVariables variables(1, 1, 1);
    struct Case {
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {{5, 3}, {1, 1}, {7, 9}, {0, 48}, {64, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Collect(MakeView(LookingAlongX(kRoomsCentre[0]), 0, c.width, c.height));
        ASSERT_FALSE(map->dynamicLeaves.IsEmpty());
        ASSERT_EQ(map->dynamicLeaves[0], 0);
        const LeafScreenInfo& eyeLeaf = map->leafScreen[0];
        EXPECT_EQ(eyeLeaf.tileMask[0] & eyeLeaf.tileMask[1], 0xFFFFFFFFu);
        if (c.width > 0 && c.height > 0)
            EXPECT_TRUE(eyeLeaf.bounds == (ScreenBounds{0, 0, c.width, c.height})) << Text(eyeLeaf.bounds);
    }
}

// The eye's leaf shows through every tile: all 64 mask bits, the whole
// viewport as its rectangle and as its region of tiles.
TEST_F(MapRendererDynamicVisibilityTest, TheEyeLeafHasEveryTileAndTheWholeViewport)
{
    ASSERT_TRUE(Start(1, "rooms"));
    const DynamicVariables variables(1, 1, 1);
    const RenderView view = MakeView(LookingAlongX(kRoomsCentre[0]), 0);
    map->AdvanceFrameStamp();
    map->Visibility(view);
    ASSERT_EQ(map->pvsMode, 3);
    ASSERT_FALSE(map->dynamicLeaves.IsEmpty());
    ASSERT_EQ(map->dynamicLeaves[0], 0);
    const LeafScreenInfo& eyeLeaf = map->leafScreen[0];
    EXPECT_EQ(eyeLeaf.tileMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(eyeLeaf.tileMask[1], 0xFFFFFFFFu);
    EXPECT_EQ(eyeLeaf.stamp, map->frameStamp);
    EXPECT_TRUE(eyeLeaf.bounds == (ScreenBounds{0, 0, kViewWidth, kViewHeight})) << Text(eyeLeaf.bounds);
    map->FinishVisibility();
    map->BuildFrusta(0, 0);
    const Array<Rect>& tiles = map->pvsWorkers[0].tiles;
    ASSERT_EQ(tiles.count, 1);
    EXPECT_EQ(tiles[0].x, 0);
    EXPECT_EQ(tiles[0].y, 0);
    EXPECT_EQ(tiles[0].w, kViewWidth);
    EXPECT_EQ(tiles[0].h, kViewHeight);
    // Room 1 shows through the doorway only: fewer tiles, a smaller rectangle.
    ASSERT_GE(map->dynamicLeaves.count, 2);
    ASSERT_EQ(map->dynamicLeaves[1], 1);
    const LeafScreenInfo& beyond = map->leafScreen[1];
    EXPECT_NE(beyond.tileMask[0] & beyond.tileMask[1], 0xFFFFFFFFu);
    EXPECT_LT(beyond.bounds.x1 - beyond.bounds.x0, kViewWidth);
}

// An eye standing in a portal's plane (within 17/1152) whose near clip cuts
// the portal sees through the whole view; the rectangle otherwise.
TEST_F(MapRendererDynamicVisibilityTest, APortalAtTheEyeCoversTheViewAndOneBehindItNothing)
{
    ASSERT_TRUE(Start(1, "rooms"));
    struct Case {
        const char* what;
        float eyeX;
        float yaw;
        bool whole;
    };
    const Case cases[] = {
        {"in the plane, looking along it", 256.0f - 1.0f / 96.0f, 90.0f, true},
        {"just in front, looking along it", 256.0f - 1.0f / 32.0f, 90.0f, false},
        {"far in front, looking through it", 0.0f, 0.0f, false},
    };
    const ScreenBounds viewBounds{0, 0, kViewWidth, kViewHeight};
    const Geom::Vec4 transform(kViewWidth * 0.5f, kViewHeight * 0.5f, kViewWidth * 0.5f, kViewHeight * -0.5f);
    for (const Case& c : cases) {
        HostCamera camera = LookingAlongX(Geom::Vec3(c.eyeX, 0, 64));
        camera.yaw = c.yaw;
        const RenderView view = MakeView(camera, 0);
        const Geom::Vec3 normal = view.frustum.planes[0].n;
        Geom::Frustum clip = view.frustum;
        clip.planes[0].d = -Geom::Dot(normal, view.eye - normal / 144.0f);
        Geom::Polygon3 polygon = DoorwayAtX256();
        const ScreenBounds shown = MapRenderer::ProjectPortalRect(polygon, view.eye, clip.planes, viewBounds,
                                                                  transform, view.viewProjection, false);
        EXPECT_EQ(shown == viewBounds, c.whole) << c.what << " " << Text(shown);
        EXPECT_FALSE(shown.IsEmpty()) << c.what;
    }
    // Seen from behind its plane, beyond the tolerance: nothing.
    Geom::Polygon3 polygon = DoorwayAtX256();
    const RenderView behind = MakeView(LookingAlongX(Geom::Vec3(300, 0, 64)), 0);
    EXPECT_TRUE(MapRenderer::ProjectPortalRect(polygon, behind.eye, behind.frustum.planes, viewBounds, transform,
                                               behind.viewProjection, false) == ScreenBounds{});

    // In the walk, an eye 1/144 behind room 0's visportal into room 1
    // (standing in room 1, looking back through the doorway) gives that
    // visportal an empty rectangle for the frame.
    const DynamicVariables variables(1, 1, 1);
    HostCamera back = LookingAlongX(Geom::Vec3(256.0f + 1.0f / 144.0f, 0, 64));
    back.yaw = 180.0f;
    const MapFile& file = runtime->mapFile;
    map->AdvanceFrameStamp();
    map->Visibility(MakeView(back, 0));
    ASSERT_EQ(map->pvsMode, 3);
    ASSERT_EQ(map->eyeLeaf, 1);
    ASSERT_TRUE(map->leafScreen[0].stamp == map->frameStamp);   // room 0 was walked
    int32_t checked = 0;
    for (int32_t v = 0; v < file.visPortals.count; ++v)
        if (file.visPortals[v].fromLeaf == 0 && file.visPortals[v].toLeaf == 1) {
            EXPECT_EQ(map->portalScreenCache[v].stamp, map->frameStamp);
            EXPECT_TRUE(map->portalScreenCache[v].bounds == ScreenBounds{}) << Text(map->portalScreenCache[v].bounds);
            ++checked;
        }
    EXPECT_EQ(checked, 1);
}

// With the tile masks, a leaf seen through two middle tiles is collected in
// their two sub-frusta, which miss the ceiling; without them, once with its
// whole rectangle (here the whole view), which takes the ceiling in.
TEST_F(MapRendererDynamicVisibilityTest, WithoutTheMaskEachLeafIsCollectedOnceWithItsWholeRectangle)
{
    ASSERT_TRUE(Start(1, "room"));
    FixtureMapBuilder builder;
    FixtureFace faces[FixtureMapBuilder::kFaceCount];
    FixtureMaps::RoomFaces(faces);
    builder.AddRoom(Geom::Box3(Geom::Vec3(-256, -256, 0), Geom::Vec3(256, 256, 256)), faces);
    builder.AddRoom(Geom::Box3(Geom::Vec3(256, -256, 0), Geom::Vec3(768, 256, 256)), faces);
    builder.AddDoorway(0, 1, Geom::Box3(Geom::Vec3(256, -64, 0), Geom::Vec3(256, 64, 128)), false);
    const String path = folder.Path("two.cmap");
    ASSERT_TRUE(builder.Build() && builder.Save(path) && runtime->LoadMap(path, false));
    const MapFile& file = runtime->mapFile;
    const RenderView view = MakeView(LookingAlongX(kRoomsCentre[0]), 0);
    std::vector<int32_t> ceiling;
    const MapLeaf& room = file.leafs[0];
    for (int32_t i = 0; i < room.polyCount; ++i) {
        const int32_t poly = int32_t(file.indices[room.polyListFirst + i]);
        if (file.polys[poly].bounds.minv.z == 256.0f && file.polys[poly].bounds.maxv.z == 256.0f)
            ceiling.push_back(poly);
    }
    ASSERT_FALSE(ceiling.empty());
    std::vector<int32_t> sets[2];
    for (int32_t mask = 0; mask < 2; ++mask) {
        const DynamicVariables variables(1, 1, mask);
        map->AdvanceFrameStamp();
        map->Visibility(view);
        ASSERT_EQ(map->pvsMode, 3);
        map->dynamicLeaves.Clear();
        map->dynamicLeaves.Add(0);
        LeafScreenInfo& info = map->leafScreen[0];
        info.bounds = ScreenBounds{0, 0, kViewWidth, kViewHeight};
        info.tileMask[0] = 1u << 27;                 // row 3, column 3
        info.tileMask[1] = 1u << (36 - 32);          // row 4, column 4
        map->FinishVisibility();
        sets[mask] = VisiblePolys(*map);
        EXPECT_EQ(map->pvsWorkers[0].tiles.count, 2);
        EXPECT_EQ(AsVector(map->visibleLeaves), (std::vector<int32_t>{0}));
    }
    for (int32_t poly : ceiling) {
        EXPECT_TRUE(std::binary_search(sets[0].begin(), sets[0].end(), poly)) << poly;
        EXPECT_FALSE(std::binary_search(sets[1].begin(), sets[1].end(), poly)) << poly;
    }
    EXPECT_TRUE(std::includes(sets[0].begin(), sets[0].end(), sets[1].begin(), sets[1].end()));
    EXPECT_FALSE(sets[1].empty());
}

// A blockable doorway whose open count is 0 stops the walk (and leaves its
// visportals' cache alone); the refined mode ignores it; opening it brings
// the room behind it back.
TEST_F(MapRendererDynamicVisibilityTest, AClosedDoorStopsTheWalkAndOpeningItBringsTheRoomBack)
{
    ASSERT_TRUE(Start(1, "rooms"));
    MapFile& file = runtime->mapFile;
    // The doorway between rooms 2 and 3 and its zone portals.
    int32_t doorPortal = -1;
    for (const MapVisPortal& visPortal : file.visPortals)
        if (visPortal.fromLeaf == 2 && visPortal.toLeaf == 3)
            doorPortal = visPortal.portal;
    ASSERT_GE(doorPortal, 0);
    auto* door = static_cast<Engine::Brush*>(
        file.mapHeap->CreateObject(Engine::Brush::StaticClass()->className, false));
    for (int32_t z = 0; z < file.zonePortals.count; ++z)
        if (file.zonePortals[z].portal == doorPortal)
            door->initialZonePortals.Add(z);
    ASSERT_FALSE(door->initialZonePortals.IsEmpty());
    map->AttachActors(false);

    HostCamera camera = LookingAlongX(kRoomsCentre[2]);
    camera.yaw = 90.0f;                              // toward room 3
    const RenderView view = MakeView(camera, 0);
    const auto leavesWith = [&](int32_t dynamicPvs) {
        const DynamicVariables variables(dynamicPvs, 1, 1);
        map->AdvanceFrameStamp();
        map->Visibility(view);
        map->FinishVisibility();
        return AsVector(map->visibleLeaves);
    };
    const auto has = [](const std::vector<int32_t>& leaves, int32_t leaf) {
        return std::find(leaves.begin(), leaves.end(), leaf) != leaves.end();
    };
    ASSERT_TRUE(has(leavesWith(1), 3));
    door->BlockPortalVisibility(true);
    EXPECT_FALSE(has(leavesWith(1), 3));
    for (int32_t v = 0; v < file.visPortals.count; ++v) {
        if (file.visPortals[v].portal == doorPortal && file.visPortals[v].fromLeaf == 2) {
            EXPECT_NE(map->portalScreenCache[v].stamp, map->frameStamp);
        }
    }
    EXPECT_TRUE(has(leavesWith(0), 3));              // the refined mode
    door->BlockPortalVisibility(false);
    EXPECT_TRUE(has(leavesWith(1), 3));
}

// The sets, sorted, are equal with 1, 2 and 4 job workers, and over
// repeated frames at 4 workers (where tiles of one frame race for the same
// portal cache entries).
TEST_F(MapRendererDynamicVisibilityTest, SetsAreTheSameWithOneTwoAndFourWorkersOverRepeatedFrames)
{
    constexpr int32_t kViews = 50;
    constexpr int32_t kRepeats = 1000;
    std::vector<std::vector<int32_t>> reference;
    for (int32_t workers : {1, 2, 4}) {
        ASSERT_TRUE(Start(workers, "grid"));
        ASSERT_EQ(JobSystem::Global()->GetThreadCount(), workers);
        map->dynamicSerialWork = 0;                  // the tiles and leaves always go to jobs
        const DynamicVariables variables(1, 1, 1);
        const std::vector<RenderView> views = GridViews(kViews);
        std::vector<std::vector<int32_t>> sets;
        for (const RenderView& view : views) {
            std::vector<int32_t> polys = Collect(view);
            std::vector<int32_t> leaves = AsVector(map->visibleLeaves);
            polys.insert(polys.end(), leaves.begin(), leaves.end());   // both compared
            sets.push_back(polys);
        }
        if (workers == 1) {
            reference = sets;
        } else {
            EXPECT_EQ(sets, reference) << workers << " workers";
        }
        for (int32_t frame = 0; workers == 4 && frame < kRepeats; ++frame) {
            const int32_t v = frame % kViews;
            std::vector<int32_t> polys = Collect(views[size_t(v)]);
            std::vector<int32_t> leaves = AsVector(map->visibleLeaves);
            polys.insert(polys.end(), leaves.begin(), leaves.end());
            ASSERT_EQ(polys, reference[size_t(v)]) << "frame " << frame;
        }
        Stop();
    }
}

// A tile in which no visportal of the eye's leaf shows is taken without a
// walk: the leaves, their rectangles and tile masks are what walking all 64
// tiles gives, on views of several sizes (some with tiles without width or
// height). Views with some tiles taken so and some walked occur.
TEST_F(MapRendererDynamicVisibilityTest, TilesTakenWithoutAWalkGiveWhatWalkingEveryTileGives)
{
    ASSERT_TRUE(Start(1, "grid"));
    const DynamicVariables variables(1, 1, 1);
    const struct {
        int32_t width, height;
    } sizes[] = {{kViewWidth, kViewHeight}, {320, 240}, {803, 601}, {5, 120}, {160, 3}};
    int32_t mixedViews = 0;
    for (const auto& size : sizes) {
        for (const RenderView& view : GridViews(30, size.width, size.height)) {
            map->AdvanceFrameStamp();
            map->Visibility(view);
            ASSERT_EQ(map->pvsMode, 3);
            const std::vector<int32_t> merged = ScreenSets(*map);

            // Every tile walked on the one worker, within the same frame.
            PvsWorker& worker = map->pvsWorkers[0];
            worker.needsInit = 1;
            for (int32_t tile = 0; tile < MapRenderer::kTileCount; ++tile)
                map->CollectPVSDynamicInternal(0, tile, map->eyeLeaf, view.eye, view.frustum, map->tileRects[tile],
                                               view.viewport, view.viewProjection);
            std::vector<int32_t> walked;
            for (int32_t leaf = worker.accumLeaves.FindNext(0); leaf >= 0;
                 leaf = worker.accumLeaves.FindNext(leaf + 1)) {
                const PvsWorker::LeafState& seen = worker.leaves[leaf];
                const ScreenBounds bounds = seen.outside ? ScreenBounds{} : seen.accumBounds;
                const uint32_t mask[2] = {seen.outside ? 0u : seen.tileMask[0], seen.outside ? 0u : seen.tileMask[1]};
                walked.insert(walked.end(), {leaf, bounds.x0, bounds.y0, bounds.x1, bounds.y1, int32_t(mask[0]),
                                             int32_t(mask[1])});
            }
            EXPECT_EQ(merged, walked) << size.width << " x " << size.height;

            worker.needsInit = 1;
            int32_t walkTiles[MapRenderer::kTileCount];
            const int32_t walkCount = map->FoldTilesWithoutPortals(0, map->eyeLeaf, view.eye, view.frustum,
                                                                   view.viewport, view.viewProjection, walkTiles);
            EXPECT_TRUE(std::is_sorted(walkTiles, walkTiles + walkCount));
            mixedViews += walkCount > 0 && walkCount < MapRenderer::kTileCount;
            map->FinishVisibility();
        }
    }
    EXPECT_GT(mixedViews, 10);
}

// What a worker's leaves hold from an earlier frame (here: every leaf's box
// tested and found outside, rectangles and masks everywhere) does not carry
// into the next: each view gives what it gives with fresh workers.
TEST_F(MapRendererDynamicVisibilityTest, AViewFindsWhatFreshWorkersFindWhateverTheWorkersHeld)
{
    ASSERT_TRUE(Start(1, "grid"));
    const DynamicVariables variables(1, 1, 1);
    const std::vector<RenderView> views = GridViews(50);
    auto collect = [&](const RenderView& view) {
        std::vector<int32_t> set = Collect(view);
        const std::vector<int32_t> screen = ScreenSets(*map);
        set.insert(set.end(), screen.begin(), screen.end());
        return set;
    };
    for (size_t v = 0; v < views.size(); ++v) {
        map->pvsWorkers.Clear();
        const std::vector<int32_t> fresh = collect(views[v]);
        for (PvsWorker::LeafState& leaf : map->pvsWorkers[0].leaves) {
            leaf.accumBounds = ScreenBounds{0, 0, kViewWidth, kViewHeight};
            leaf.tileMask[0] = leaf.tileMask[1] = 0xFFFFFFFFu;
            leaf.outside = 1;
            leaf.boxTested = 1;
        }
        EXPECT_EQ(collect(views[v]), fresh) << "view " << v;
    }
}

// At 4 workers, the walks and the collection kept on the calling thread
// (their work below the limit) find what they find in jobs: the same
// leaves, rectangles, tile masks and polys, and no other worker has a result.
TEST_F(MapRendererDynamicVisibilityTest, TheCallerAloneFindsWhatTheJobsFind)
{
    ASSERT_TRUE(Start(4, "grid"));
    const DynamicVariables variables(1, 1, 1);
    const std::vector<RenderView> views = GridViews(50);
    std::vector<std::vector<int32_t>> sets[2];
    for (int32_t onCaller = 0; onCaller < 2; ++onCaller) {
        map->dynamicSerialWork = onCaller ? INT64_MAX : 0;
        for (const RenderView& view : views) {
            map->AdvanceFrameStamp();
            map->Visibility(view);
            ASSERT_EQ(map->pvsMode, 3);
            std::vector<int32_t> set = ScreenSets(*map);
            map->FinishVisibility();
            const std::vector<int32_t> polys = VisiblePolys(*map);
            set.insert(set.end(), polys.begin(), polys.end());
            sets[onCaller].push_back(set);
            for (int32_t worker = 1; onCaller && worker < 4; ++worker) {
                EXPECT_EQ(map->pvsWorkers[worker].hasResults, 0) << worker;
                EXPECT_TRUE(map->pvsWorkers[worker].polys.IsEmpty()) << worker;
            }
        }
    }
    EXPECT_EQ(sets[1], sets[0]);
}

// r_refinepvs turned on between the tile walks and the finishing step (the
// console runs beside the visibility job): the workers' lists are made
// ready where they are used, so the first such frame files what a frame
// refined throughout files, and nothing of an earlier view.
TEST_F(MapRendererDynamicVisibilityTest, RefiningTurnedOnBeforeTheFinishingStepFilesTheViewsOwnPolys)
{
    ASSERT_TRUE(Start(1, "rooms"));
    const RenderView ahead = MakeView(LookingAlongX(kRoomsCentre[0]), 0);
    HostCamera back = LookingAlongX(kRoomsCentre[1]);
    back.yaw = 180.0f;
    const RenderView behind = MakeView(back, 0);
    std::vector<int32_t> refined;
    {
        const DynamicVariables variables(1, 1, 1);
        refined = Collect(ahead);
        Collect(behind);                             // leaves its polys in the workers' lists
    }
    ASSERT_FALSE(refined.empty());
    const DynamicVariables variables(1, 0, 1);
    map->AdvanceFrameStamp();
    map->Visibility(ahead);
    ASSERT_EQ(map->pvsMode, 3);
    CVars::r_refinepvs.value = 1;
    map->FinishVisibility();
    EXPECT_EQ(VisiblePolys(*map), refined);
}
