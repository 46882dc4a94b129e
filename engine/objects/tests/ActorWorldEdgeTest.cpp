// Actor placement and queries at their edges: an unchanged actor only visits
// its children, a box that empties and comes back re-registers, the map info
// reached through the actor, and every query without a world answering
// nothing and changing nothing.
#include <gtest/gtest.h>

#include <vector>

#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/Actor.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"

namespace {

// Drives actors through transform updates and world queries and checks what the world, the map
// info and the actor hold afterwards. The fixture creates a package through the class registry,
// holds one reference to it for the length of a test, and makes the actors inside it. Tests that
// need a world declare one on the stack before the first update or query and never hand it to an
// actor. A test that declares none covers the paths without a world. Expected counts build up over
// the steps of a test, so the steps can't be reordered.
std::vector<float> EdgeTestParts(const Geom::Vec3& v) { return {v.x, v.y, v.z}; }

// Counts the zone look-ups, which only a changed actor makes.
class ZoneCountingWorld : public RecordingActorWorld {
public:
    // Counts, then passes the base's answer on unchanged, so zone placement works as in the
    // recording world. The counter is shared by the actors updated under this world.
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point) override
    {
        ++zoneLookups;
        return RecordingActorWorld::GetZoneAt(point);
    }
    int32_t zoneLookups = 0;
};

}  // namespace

class ActorWorldEdgeTest : public EngineClassesTest {
protected:
    // The base is set up before the registry is used. The reference added to the package here is
    // the one TearDown releases.
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
        package->AddRef();
    }
    // Mirrors SetUp: the package is released first, while what the base set up still stands.
    void TearDown() override
    {
        package->Release();
        EngineClassesTest::TearDown();
    }
    // The caller gets a bare pointer and no reference of its own.
    Engine::Actor* Make() { return static_cast<Engine::Actor*>(package->CreateObject(Name("Engine::Actor"), false)); }

    Core::Package* package = nullptr;
};

TEST_F(ActorWorldEdgeTest, AnUnchangedActorOnlyVisitsItsChildren)
{
    ZoneCountingWorld world;
    Engine::Actor* parent = Make();
    Engine::Actor* child = Make();
    parent->AddChild(child);
    parent->renderInfo.localBox = Geom::Box3(Geom::Vec3(-0.5f, -0.5f, -0.5f), Geom::Vec3(0.5f, 0.5f, 0.5f));
    parent->origin = Geom::Vec3(4.0f, 4.0f, 4.0f);
    parent->UpdateRenderTransform();
    EXPECT_EQ(world.zoneLookups, 2);                  // the parent and its child
    const int32_t collects = world.collects;
    const int32_t leafCalls = world.leafCalls;

    // Neither placement changed, so all three counters must stand still.
    parent->UpdateRenderTransform();
    EXPECT_EQ(world.zoneLookups, 2);
    EXPECT_EQ(world.collects, collects);
    EXPECT_EQ(world.leafCalls, leafCalls);

    // Only the child looks up its zone, taking the count from 2 to 3. Its translation is the
    // parent's (4, 4, 4) plus its own (1, 0, 0).
    child->origin = Geom::Vec3(1.0f, 0.0f, 0.0f);    // the visit still updates a changed child
    parent->UpdateRenderTransform();
    EXPECT_EQ(world.zoneLookups, 3);
    EXPECT_EQ(EdgeTestParts(child->localToWorld.GetTranslation()), (std::vector<float>{5, 4, 4}));
}

// Emptying the box leaves every leaf; the same box back in the same place
// must register again, or the renderer and the tracer lose the actor.
TEST_F(ActorWorldEdgeTest, ABoxThatEmptiesAndComesBackIsRegisteredAgain)
{
    RecordingActorWorld world;
    Engine::Actor* actor = Make();
    const Geom::Box3 unit(Geom::Vec3(-0.5f, -0.5f, -0.5f), Geom::Vec3(0.5f, 0.5f, 0.5f));
    actor->renderInfo.localBox = unit;
    actor->origin = Geom::Vec3(5.5f, 5.5f, 5.5f);
    actor->UpdateRenderTransform();
    // The box spans 5 .. 6 a side; grown by 0.5 it is 4.5 .. 6.5 and touches three cells a side, 3
    // * 3 * 3 = 27.
    ASSERT_EQ(world.ActorLeafCount(actor), 27);

    actor->renderInfo.localBox = Geom::Box3();
    actor->UpdateRenderTransform();
    EXPECT_EQ(world.ActorLeafCount(actor), 0);
    actor->renderInfo.localBox = unit;
    actor->UpdateRenderTransform();
    EXPECT_EQ(world.ActorLeafCount(actor), 27);
    // The actor's own leaf list must agree with what the world recorded.
    EXPECT_EQ(actor->renderInfo.leaves.count, 27);
}

TEST_F(ActorWorldEdgeTest, WithoutAWorldQueriesFindNothingAndChangeNothing)
{
    Engine::Actor* actor = Make();
    actor->tag = Name("door");
    actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1.0f, -1.0f, -1.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
    const int32_t count = actor->strongCount;

    // A miss reports fraction 1 and the far end of the ray as its point, here (4, 0, 0).
    const Engine::ActorWorld::HitRecord hit = actor->Raycast(Geom::Vec3(0, 0, 0), Geom::Vec3(4, 0, 0), 23, nullptr);
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.fraction, 1.0f);
    EXPECT_EQ(EdgeTestParts(hit.point), (std::vector<float>{4, 0, 0}));
    EXPECT_FALSE(hit.object);
    EXPECT_FALSE(hit.actor);

    Array<Ref<Engine::Actor>> tagged;
    Array<Ref<Core::Object>> typed;
    tagged.Add(Ref<Engine::Actor>(actor));            // emptied, its reference dropped
    typed.Add(Ref<Core::Object>(actor));
    actor->GetActorsWithTag(Name("door"), tagged);
    actor->GetActorsOfType(Name("Engine::Actor"), typed);
    EXPECT_EQ(tagged.count, 0);
    EXPECT_EQ(typed.count, 0);
    EXPECT_FALSE(actor->FindActorByName(actor->name));
    EXPECT_FALSE(actor->GetZoneAt(actor->origin));
    // These calls return no result; the strong count at the end shows that none of them kept a
    // reference to the actor.
    actor->PlaceDecal(String("scorch"), Geom::Vec3(0, 0, 0), Geom::Vec3(0, 0, 1), 2.0f, 0, 0, 0);
    actor->ShakeCamera(1.0f, 1.0f);
    actor->SetTimeScale(0.5f, 0.0f);
    actor->ScheduleAsyncTick();
    actor->UpdateRenderTransform();
    // The box is not empty, yet without a world there is no zone or leaf to register with.
    EXPECT_EQ(actor->renderInfo.zone, nullptr);
    EXPECT_EQ(actor->renderInfo.leaves.count, 0);
    EXPECT_EQ(actor->strongCount, count);
}

TEST_F(ActorWorldEdgeTest, TimeScaleAndShakeReachTheWorldsMapInfo)
{
    RecordingActorWorld world;
    Engine::MapInfo info;
    world.mapInfo = &info;
    Engine::Actor* actor = Make();
    // The step is the distance to the target over the duration, (1 - 0.25) / 1.5 = 0.5. The
    // current scale stays at 1, as the call only sets up the change.
    actor->SetTimeScale(0.25f, 1.5f);
    EXPECT_EQ(info.targetTimeScale, 0.25f);
    EXPECT_FLOAT_EQ(info.timeScaleStep, 0.5f);
    EXPECT_EQ(info.timeScale, 1.0f);
    // Amount and timer each keep their own maximum: 0.7 comes from the third call, 1.0 from the
    // second.
    actor->ShakeCamera(0.5f, 0.5f);
    actor->ShakeCamera(0.2f, 1.0f);
    actor->ShakeCamera(0.7f, 0.1f);
    EXPECT_EQ(info.cameraShakeAmount, 0.7f);
    EXPECT_EQ(info.cameraShakeTimer, 1.0f);
}
