// The map renderer's leaf and zone tables and its pass over a loaded map's
// actors, on the headless host's fixture maps loaded into a Runtime: the
// actors file themselves through their own UpdateRenderTransform and the
// Runtime's world, as in a game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/io/File.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Log.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Light.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/render/MapRenderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HostModules.h"

namespace {

// Room centres of "rooms" at height 128 (room 3 lies beside room 2 along +y).
// Its tree splits the rooms by planes facing +x, then +y: the room of the
// greater coordinate is in front.
const Geom::Vec3 kRoomCentre[4] = {{0, 0, 128}, {512, 0, 128}, {1024, 0, 128}, {1024, 512, 128}};

std::vector<Engine::Actor*> Listed(const Array<Engine::Actor*>& actors)
{
    return std::vector<Engine::Actor*>(actors.begin(), actors.end());
}

std::vector<int32_t> Listed(const Array<int32_t>& leaves)
{
    return std::vector<int32_t>(leaves.begin(), leaves.end());
}

}  // namespace

class MapRendererActorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostModules::Start(1);
        logCallback_.BindLambda([this](const String& line) { logLines_.emplace_back(line.CStr()); });
        Log::Get()->AddCallback(logCallback_);
        runtime = Runtime::Create();
        ASSERT_NE(runtime, nullptr);
        runtime->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
        tables = &runtime->renderer.mapRenderer;
    }
    void TearDown() override
    {
        if (tables) {
            tables->mapFile = nullptr;
            tables->AttachActors(false);             // without a map: only the zone table released
        }
        Runtime::Destroy();
        Log::Get()->RemoveCallback(logCallback_);
        logCallback_ = LogCallback();                // its lambda lives in the core's pools
        HostModules::Stop();
    }

    // The fixture as the Runtime's map, the tables sized as the map set-up sizes them.
    bool LoadFixture(const char* name)
    {
        const String path = folder.Path(std::string(name) + ".cmap");
        File file;
        if (!FixtureMaps::Write(String(name), path) || !file.Open(path, File::ModeRead, File::ShareRead) ||
            !runtime->mapFile.Load(file, false, false))
            return false;
        tables->mapFile = &runtime->mapFile;
        tables->leafActors.Resize(runtime->mapFile.leafs.count);
        tables->zoneActors.Resize(runtime->mapFile.zones.count);
        return true;
    }
    // An actor of the class in the map's heap, a cube of the half size around origin.
    template <typename T = Engine::Actor>
    T* AddActor(const Geom::Vec3& origin, float halfSize = 8.0f)
    {
        auto* actor = static_cast<T*>(runtime->mapFile.mapHeap->CreateObject(T::StaticClass()->className, false));
        actor->origin = origin;
        actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-halfSize, -halfSize, -halfSize),
                                                Geom::Vec3(halfSize, halfSize, halfSize));
        return actor;
    }
    int32_t CountLogged(const std::string& text) const
    {
        int32_t count = 0;
        for (const std::string& line : logLines_)
            count += line.find(text) != std::string::npos;
        return count;
    }

    TestFolder folder;
    Runtime* runtime = nullptr;
    MapRenderer* tables = nullptr;

private:
    LogCallback logCallback_;
    std::vector<std::string> logLines_;
};

TEST_F(MapRendererActorsTest, ActorsFileThemselvesIntoTheLeavesTheyTouch)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    Engine::Actor* a = AddActor(kRoomCentre[0]);
    Engine::Actor* b = AddActor(kRoomCentre[0] + Geom::Vec3(64, 0, 0));
    Engine::Actor* c = AddActor(kRoomCentre[0] - Geom::Vec3(64, 0, 0));
    Engine::Actor* door = AddActor(Geom::Vec3(256, 0, 64));   // in the doorway between rooms 0 and 1
    tables->AttachActors(false);

    EXPECT_EQ(Listed(tables->leafActors[0]), (std::vector<Engine::Actor*>{a, b, c, door}));
    EXPECT_EQ(Listed(tables->leafActors[1]), (std::vector<Engine::Actor*>{door}));
    EXPECT_EQ(Listed(door->renderInfo.leaves), (std::vector<int32_t>{0, 1}));

    // Moving on: out of both leaves, into room 2's.
    door->origin = kRoomCentre[2];
    door->UpdateRenderTransform();
    EXPECT_EQ(Listed(tables->leafActors[0]), (std::vector<Engine::Actor*>{a, b, c}));
    EXPECT_TRUE(tables->leafActors[1].IsEmpty());
    EXPECT_EQ(Listed(tables->leafActors[2]), (std::vector<Engine::Actor*>{door}));
}

TEST_F(MapRendererActorsTest, RemovalChecksTheLeafAndMovesTheLastEntryIntoTheGap)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    Engine::Actor* a = AddActor(kRoomCentre[0]);
    Engine::Actor* b = AddActor(kRoomCentre[0] + Geom::Vec3(64, 0, 0));
    Engine::Actor* c = AddActor(kRoomCentre[0] - Geom::Vec3(64, 0, 0));
    tables->AttachActors(false);
    ASSERT_EQ(Listed(tables->leafActors[0]), (std::vector<Engine::Actor*>{a, b, c}));

    const int32_t leafCount = tables->leafActors.count;
    EXPECT_FALSE(tables->RemoveActorFromLeaf(a, -1));
    EXPECT_FALSE(tables->RemoveActorFromLeaf(a, leafCount));
    EXPECT_FALSE(tables->RemoveActorFromLeaf(a, 1));  // a leaf it is not in
    EXPECT_EQ(Listed(tables->leafActors[0]), (std::vector<Engine::Actor*>{a, b, c}));

    EXPECT_TRUE(tables->RemoveActorFromLeaf(b, 0));
    EXPECT_EQ(Listed(tables->leafActors[0]), (std::vector<Engine::Actor*>{a, c}));
    EXPECT_FALSE(tables->RemoveActorFromLeaf(b, 0));
}

TEST_F(MapRendererActorsTest, BoxesCollectTheLeavesOfBothSidesFrontFirstOnceEach)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    struct Case {
        const char* what;
        Geom::Box3 box;
        std::vector<int32_t> leaves;
    };
    const Case cases[] = {
        {"across the wall of rooms 0 and 1", Geom::Box3({250, -8, 60}, {262, 8, 70}), {1, 0}},
        {"across the wall of rooms 2 and 3", Geom::Box3({1000, 250, 60}, {1010, 262, 70}), {3, 2}},
        {"inside room 2", Geom::Box3({1000, -8, 60}, {1010, 8, 70}), {2}},
        {"touching the wall of rooms 0 and 1", Geom::Box3({240, -8, 60}, {256, 8, 70}), {1, 0}},
        {"above every room", Geom::Box3({-8, -8, 400}, {8, 8, 410}), {}},
        {"over the whole map", Geom::Box3({-300, -300, -10}, {1300, 800, 300}), {3, 2, 1, 0}},
    };
    Array<int32_t> leaves;
    for (const Case& c : cases) {
        leaves.Add(99);                              // the list is emptied first
        tables->CollectLeavesInBox(c.box, leaves);
        EXPECT_EQ(Listed(leaves), c.leaves) << c.what;
    }

    // A leaf the walk reaches twice (both sides of the wall named 0) is collected once.
    for (MapBspNode& node : runtime->mapFile.bspNodes)
        if (node.leaf == 1)
            node.leaf = 0;
    tables->CollectLeavesInBox(cases[0].box, leaves);
    EXPECT_EQ(Listed(leaves), (std::vector<int32_t>{0}));

    tables->mapFile = nullptr;
    tables->CollectLeavesInBox(cases[0].box, leaves);
    EXPECT_TRUE(leaves.IsEmpty());
}

TEST_F(MapRendererActorsTest, TheLastZoneActorLoadedDescribesItsZone)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    Engine::ZoneInfo* first = AddActor<Engine::ZoneInfo>(kRoomCentre[1]);
    Engine::ZoneInfo* second = AddActor<Engine::ZoneInfo>(kRoomCentre[1] + Geom::Vec3(100, 0, 0));
    Engine::ZoneInfo* outside = AddActor<Engine::ZoneInfo>(Geom::Vec3(0, 0, 1000));
    Engine::Actor* visitor = AddActor(kRoomCentre[1] - Geom::Vec3(100, 0, 0));   // loaded after the zones
    const int32_t heldByTheHeap = Core::Object::StrongCount(first);
    tables->AttachActors(false);

    EXPECT_EQ(tables->GetZoneAt(kRoomCentre[1]), second);
    EXPECT_EQ(runtime->GetZoneAt(kRoomCentre[1]), second);
    EXPECT_EQ(tables->GetZoneAt(kRoomCentre[0]), nullptr);  // a zone without an actor
    EXPECT_EQ(tables->GetZoneAt(Geom::Vec3(0, 0, 1000)), nullptr);   // no zone
    EXPECT_EQ(visitor->renderInfo.zone, second);
    EXPECT_EQ(Core::Object::StrongCount(first), heldByTheHeap);
    EXPECT_EQ(Core::Object::StrongCount(second), heldByTheHeap + 1);
    EXPECT_EQ(CountLogged("Failed to assign zone " + std::string(outside->name.ToString().CStr())), 1);
    EXPECT_EQ(CountLogged("Failed to assign zone"), 1);

    EXPECT_TRUE(tables->AssignZone(second));
    EXPECT_EQ(Core::Object::StrongCount(second), heldByTheHeap + 1);
    EXPECT_FALSE(tables->AssignZone(outside));
    EXPECT_FALSE(tables->AssignZone(nullptr));

    // A second pass releases the table before the zones assign themselves again.
    tables->AttachActors(true);
    EXPECT_EQ(tables->GetZoneAt(kRoomCentre[1]), second);
    EXPECT_EQ(Core::Object::StrongCount(first), heldByTheHeap);
    EXPECT_EQ(Core::Object::StrongCount(second), heldByTheHeap + 1);

    tables->mapFile = nullptr;
    EXPECT_FALSE(tables->AssignZone(first));
    EXPECT_EQ(tables->GetZoneAt(kRoomCentre[1]), nullptr);
}

TEST_F(MapRendererActorsTest, TheLastBackdropFoundIsTheMapsBackdrop)
{
    ASSERT_TRUE(LoadFixture("room"));
    AddActor<Engine::Backdrop>(kRoomCentre[0]);
    Engine::Backdrop* later = AddActor<Engine::Backdrop>(kRoomCentre[0] + Geom::Vec3(32, 0, 0));
    tables->AttachActors(false);
    EXPECT_EQ(CountLogged("found backdrop!"), 2);
    EXPECT_EQ(tables->backdropActor, later);

    tables->mapFile = nullptr;
    tables->AttachActors(false);
    EXPECT_EQ(tables->backdropActor, nullptr);
}

TEST_F(MapRendererActorsTest, AttachLinksAdoptTheNamedActorOrAreDropped)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    Engine::Actor* parent = AddActor(kRoomCentre[1]);
    parent->angles = Geom::Vec3(90, 0, 0);
    auto* child = AddActor<Engine::PhysActor>(kRoomCentre[1] + Geom::Vec3(100, 50, -20));
    child->angles = Geom::Vec3(30, 0, 0);
    parent->attachToActor = child;
    const Geom::Vec3 childWorld = child->origin;

    Core::Object* elsewhere = runtime->mapFile.metaHeap->CreateObject(Engine::Actor::StaticClass()->className, false);
    Engine::Actor* seeker = AddActor(kRoomCentre[0]);
    seeker->attachToActor = elsewhere;
    Engine::Actor* selfish = AddActor(kRoomCentre[2]);
    selfish->attachToActor = selfish;
    tables->AttachActors(false);

    // The child: in the parent's space, where it was in the world, filed by its new transform.
    EXPECT_EQ(parent->attachToActor, nullptr);
    EXPECT_EQ(child->outer, parent);
    EXPECT_EQ(parent->children.IndexOf(child), 0);
    EXPECT_EQ(runtime->mapFile.mapHeap->children.IndexOf(child), -1);
    const Geom::Vec3 local = parent->WorldToLocal(childWorld);
    EXPECT_EQ(child->origin, local);
    EXPECT_NEAR(child->origin.x, 50.0f, 1e-3f);     // turned a quarter about z
    EXPECT_NEAR(child->origin.y, -100.0f, 1e-3f);
    EXPECT_NEAR(child->origin.z, -20.0f, 1e-3f);
    EXPECT_EQ(child->movement.origin, local);
    EXPECT_EQ(child->movement.prevOrigin, local);
    EXPECT_EQ(child->movement.angles, child->angles);
    EXPECT_EQ(child->movement.prevAngles, child->angles);
    const Geom::Vec3 placed = child->localToWorld.GetTranslation();
    EXPECT_NEAR(placed.x, childWorld.x, 1e-3f);
    EXPECT_NEAR(placed.y, childWorld.y, 1e-3f);
    EXPECT_NEAR(placed.z, childWorld.z, 1e-3f);
    EXPECT_EQ(Listed(child->renderInfo.leaves), (std::vector<int32_t>{1}));

    // The link to an actor outside the map, and to itself: logged once, cleared.
    EXPECT_EQ(seeker->attachToActor, nullptr);
    EXPECT_EQ(CountLogged("can't attach: couldn't find actor named " + std::string(elsewhere->name.ToString().CStr())),
              1);
    EXPECT_EQ(CountLogged("can't attach: couldn't find actor named"), 1);
    EXPECT_EQ(selfish->attachToActor, nullptr);
    EXPECT_TRUE(selfish->children.IsEmpty());
    EXPECT_EQ(CountLogged("would become its own ancestor"), 1);
}

TEST_F(MapRendererActorsTest, ARestoredGameKeepsItsAttachLinks)
{
    ASSERT_TRUE(LoadFixture("room"));
    Engine::Actor* parent = AddActor(kRoomCentre[0]);
    Engine::Actor* child = AddActor(kRoomCentre[0] + Geom::Vec3(32, 0, 0));
    parent->attachToActor = child;
    tables->AttachActors(true);
    EXPECT_EQ(parent->attachToActor, child);
    EXPECT_NE(child->outer, parent);
    EXPECT_EQ(Listed(tables->leafActors[0]), (std::vector<Engine::Actor*>{parent, child}));
}

TEST_F(MapRendererActorsTest, NoZonePortalIsBlockedAfterTheActorsAreAttached)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    Array<MapZonePortal>& portals = runtime->mapFile.zonePortals;
    int32_t blocked = 0;
    for (MapZonePortal& portal : portals) {
        portal.spare[1] = portal.spare[0] ? 0 : 3;   // blockable doors closed, the rest with open counts
        blocked += portal.spare[0] != 0 && portal.spare[1] == 0;
    }
    ASSERT_GT(blocked, 0);
    tables->AttachActors(false);
    for (int32_t i = 0; i < portals.count; ++i) {
        EXPECT_EQ(portals[i].spare[0], 0) << i;
        EXPECT_EQ(portals[i].spare[1], 0) << i;
    }
}

TEST_F(MapRendererActorsTest, TheMapsOwnMoverBrushFilesItselfWhenLoaded)
{
    ASSERT_TRUE(LoadFixture("mover"));
    Engine::Brush* mover = nullptr;
    for (Core::Object* object : runtime->mapFile.mapHeap->children)
        if (object->IsA(Engine::Brush::StaticClass()) && static_cast<Engine::Brush*>(object)->mapBrush == 1)
            mover = static_cast<Engine::Brush*>(object);
    ASSERT_NE(mover, nullptr);
    tables->AttachActors(false);
    EXPECT_EQ(Listed(mover->renderInfo.leaves), (std::vector<int32_t>{0}));
    EXPECT_EQ(tables->leafActors[0].IndexOf(mover), 0);
}

// Doors count themselves into the zone portals they list once loaded, and
// close and open them by the open count kept in the map's records.
TEST_F(MapRendererActorsTest, DoorsCloseAndOpenTheirZonePortalsInTheMapsRecords)
{
    ASSERT_TRUE(LoadFixture("rooms"));
    Array<MapZonePortal>& portals = runtime->mapFile.zonePortals;
    ASSERT_GE(portals.count, 2);
    Engine::Brush* door = AddActor<Engine::Brush>(kRoomCentre[0]);
    door->initialZonePortals.Add(1);
    door->initialZonePortals.Add(portals.count);     // not in the map: ignored
    tables->AttachActors(false);
    EXPECT_EQ(portals[1].spare[0], 1);
    EXPECT_EQ(portals[1].spare[1], 1);
    EXPECT_EQ(portals[0].spare[0], 0);

    door->BlockPortalVisibility(true);
    EXPECT_EQ(portals[1].spare[0], 1);
    EXPECT_EQ(portals[1].spare[1], 0);
    door->BlockPortalVisibility(true);               // already closed: nothing
    EXPECT_EQ(portals[1].spare[1], 0);
    door->BlockPortalVisibility(false);
    EXPECT_EQ(portals[1].spare[1], 1);

    // A door closed before any brush counted the portal open stays at 0
    // instead of wrapping to an open count of 255.
    Engine::Brush* unloaded = AddActor<Engine::Brush>(kRoomCentre[1]);
    unloaded->initialZonePortals.Add(0);
    unloaded->BlockPortalVisibility(true);
    EXPECT_EQ(portals[0].spare[1], 0);
}
