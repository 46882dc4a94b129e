// Actors placed in a recording world: matrices, the transform hash, leaf
// registration (kept exact against a collector that answers out of order),
// zone changes, the world queries and the zone's actor list.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/object/Package.h"
#include "engine/objects/Actor.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"
#include "engine/runtime/ParticleDefs.h"

// Exercises an actor's transform update, its world and zone registration, its queries, and the
// lifetime of the models and effects it makes. The fixture supplies a package and actors living in
// it; a test that needs a world declares a recording one on the stack, and actors find it without
// being given a pointer. Worlds, zones and targets derived here count calls, destroy actors in
// mid-call or supply particle definitions. Many checks compare strong counts, so the places where
// references are taken and dropped are part of what is tested. Vectors are unpacked into float
// lists for exact comparison.
inline std::vector<float> WorldTestParts(const Geom::Vec3& v) { return {v.x, v.y, v.z}; }
inline std::vector<float> WorldTestParts(const Geom::Vec4& v) { return {v.x, v.y, v.z, v.w}; }

// Builds on ActorPackageTest, which supplies the package and the Make calls used below. Actors
// come back as bare pointers, so a test that needs one to outlast its package entry must add a
// reference itself.
class ActorWorldTest : public ActorPackageTest {
protected:
    // Sets the local box only; the world box and the leaves follow at the next
    // UpdateRenderTransform.
    static void SetUnitBox(Engine::Actor* actor)
    {
        actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-0.5f, -0.5f, -0.5f), Geom::Vec3(0.5f, 0.5f, 0.5f));
    }
};

TEST_F(ActorWorldTest, PlacementGivesTheMatricesAndTransforms)
{
    Engine::Actor* actor = Make();
    actor->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    actor->scale = 2.0f;
    actor->UpdateRenderTransform();
    // Scale sits on the diagonal and the translation in the fourth row, so points are multiplied
    // as row vectors.
    EXPECT_EQ(WorldTestParts(actor->localToWorld.rows[0]), (std::vector<float>{2, 0, 0, 0}));
    EXPECT_EQ(WorldTestParts(actor->localToWorld.rows[1]), (std::vector<float>{0, 2, 0, 0}));
    EXPECT_EQ(WorldTestParts(actor->localToWorld.rows[2]), (std::vector<float>{0, 0, 2, 0}));
    EXPECT_EQ(WorldTestParts(actor->localToWorld.rows[3]), (std::vector<float>{1, 2, 3, 1}));
    // A point is scaled and moved: (1, 0, 0) * 2 + (1, 2, 3) = (3, 2, 3). A vector is only scaled,
    // giving (2, 0, 0). WorldToLocal undoes the first: (3 - 1) / 2 = 1 on x and 0 on the others.
    EXPECT_EQ(WorldTestParts(actor->LocalToWorld(Geom::Vec3(1, 0, 0))), (std::vector<float>{3, 2, 3}));
    EXPECT_EQ(WorldTestParts(actor->LocalToWorldVector(Geom::Vec3(1, 0, 0))), (std::vector<float>{2, 0, 0}));
    EXPECT_EQ(WorldTestParts(actor->WorldToLocal(Geom::Vec3(3, 2, 3))), (std::vector<float>{1, 0, 0}));

    Engine::Actor* flat = Make();
    // Zero scale has no inverse, so both matrices must come out alike.
    flat->scale = 0.0f;
    flat->origin = Geom::Vec3(4.0f, 5.0f, 6.0f);
    flat->UpdateRenderTransform();
    for (int32_t r = 0; r < 4; ++r)
        EXPECT_EQ(WorldTestParts(flat->worldToLocal.rows[r]), WorldTestParts(flat->localToWorld.rows[r]));
}

// A placement that cannot be inverted, the actor's own zero scale or one it
// takes from its parent, keeps worldToLocal a copy of localToWorld rather
// than a matrix of infinities and NaNs.
TEST_F(ActorWorldTest, ASingularPlacementIsCopiedNotInverted)
{
    // One case per row; each scale goes to its own actor of a parent and child pair.
    struct Row {
        const char* what;
        float parentScale;
        float childScale;
    };
    // In the last row the scale is not zero, but the product of three such scales is 1e-60, far
    // below the smallest float, so it underflows to zero.
    const Row rows[] = {
        {"own scale zero", 1.0f, 0.0f},
        {"parent scale zero", 0.0f, 1.0f},
        {"both zero", 0.0f, 0.0f},
        {"scale too small for a float inverse", 1.0f, 1e-20f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Engine::Actor* parent = Make();
        Engine::Actor* child = Make();
        parent->AddChild(child);
        parent->scale = row.parentScale;
        parent->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
        child->scale = row.childScale;
        child->origin = Geom::Vec3(4.0f, 5.0f, 6.0f);
        // Only the parent is updated; the child gets its matrices through the parent's visit.
        parent->UpdateRenderTransform();
        for (int32_t r = 0; r < 4; ++r)
            EXPECT_EQ(WorldTestParts(child->worldToLocal.rows[r]), WorldTestParts(child->localToWorld.rows[r]));
        // The zero point picks out the translation row. As worldToLocal is a copy, that is the
        // translation itself, where a true inverse would give one pointing back.
        EXPECT_EQ(WorldTestParts(child->WorldToLocal(Geom::Vec3(0, 0, 0))),
                  WorldTestParts(child->localToWorld.GetTranslation()));
    }
}

TEST_F(ActorWorldTest, DirectionVectorsIgnoreRollAndPitchWhenAsked)
{
    Engine::Actor* a = Make();
    Engine::Actor* b = Make();
    // No transform update runs in this test, so the vectors have to come from the angles
    // themselves. The two actors differ in the second angle only, which passing true leaves out.
    a->angles = Geom::Vec3(90.0f, 45.0f, 0.0f);
    b->angles = Geom::Vec3(90.0f, 0.0f, 0.0f);
    EXPECT_EQ(WorldTestParts(a->GetForwardVector(true)), WorldTestParts(b->GetForwardVector(false)));
    EXPECT_NE(WorldTestParts(a->GetForwardVector(false)), WorldTestParts(b->GetForwardVector(false)));
    const std::vector<float> up = WorldTestParts(b->GetUpVector(false));
    b->angles.z = 30.0f;                              // roll never enters
    EXPECT_EQ(WorldTestParts(b->GetUpVector(false)), up);
}

TEST_F(ActorWorldTest, UnchangedActorsAndSmallMovesTouchNoLeaf)
{
    RecordingActorWorld world;
    Engine::Actor* actor = Make();
    SetUnitBox(actor);
    actor->origin = Geom::Vec3(5.5f, 5.5f, 5.5f);
    actor->UpdateRenderTransform();
    // One collect for the first placement; the later checks count on from here.
    EXPECT_EQ(world.collects, 1);
    EXPECT_EQ(world.ActorLeafCount(actor), 27);       // box 5 .. 6 grown by 0.5 touches three cells a side
    const int32_t calls = world.leafCalls;

    actor->UpdateRenderTransform();
    EXPECT_EQ(world.collects, 1);
    // The box moves to 5.25 .. 6.25 on x, still inside the grown 4.5 .. 6.5 it was registered
    // with, so neither a collect nor a leaf call is due.
    actor->origin.x += 0.25f;
    actor->UpdateRenderTransform();
    EXPECT_EQ(world.collects, 1);
    EXPECT_EQ(world.leafCalls, calls);
    // Now the box is 6.25 .. 7.25 and passes 6.5, so the leaves are collected again. Grown, it
    // spans 5.75 .. 7.75, once more three cells on x, and the total stays 27.
    actor->origin.x += 1.0f;
    actor->UpdateRenderTransform();
    EXPECT_EQ(world.collects, 2);
    EXPECT_EQ(world.ActorLeafCount(actor), 27);
    EXPECT_EQ(actor->renderInfo.leaves.count, 27);

    // An empty box must drop the actor from the world's leaves and clear the actor's own list as
    // well.
    actor->renderInfo.localBox = Geom::Box3();
    actor->UpdateRenderTransform();
    EXPECT_EQ(world.ActorLeafCount(actor), 0);
    EXPECT_EQ(actor->renderInfo.leaves.count, 0);
}

TEST_F(ActorWorldTest, RandomMovesThenDestructionLeaveNoLeafListingTheActor)
{
    RecordingActorWorld world;
    Engine::Actor* actor = Make();
    // The test's own reference keeps the actor alive when the package lets go of it below, so that
    // the final Release is what tears it down.
    actor->AddRef();
    actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1.5f, -1.0f, -0.5f), Geom::Vec3(1.5f, 1.0f, 0.5f));
    // The fixed seed makes a failing move repeatable from run to run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(2.0f, 13.0f);
    for (int32_t move = 0; move < 200; ++move) {
        actor->origin = Geom::Vec3(place(random), place(random), place(random));
        actor->UpdateRenderTransform();
        // Checked after each move, since a leaf missed on leaving or entering would otherwise show
        // only at the end. The move number is printed on failure.
        ASSERT_EQ(world.ActorLeafCount(actor), actor->renderInfo.leaves.count) << move;
    }
    // Without a leaf to clear, the loop at the end would pass without proving anything.
    ASSERT_GT(world.ActorLeafCount(actor), 0);
    package->RemoveChild(actor);
    actor->Release();
    // The map may keep an entry for a leaf once used; what matters is that its set is empty.
    for (const auto& [leaf, set] : world.leaves)
        EXPECT_TRUE(set.empty()) << leaf;
}

TEST_F(ActorWorldTest, AChildFollowsItsParent)
{
    Engine::Actor* parent = Make();
    Engine::Actor* child = Make();
    parent->AddChild(child);
    child->origin = Geom::Vec3(1.0f, 0.0f, 0.0f);
    parent->UpdateRenderTransform();
    EXPECT_EQ(WorldTestParts(child->localToWorld.GetTranslation()), (std::vector<float>{1, 0, 0}));
    // The child's own fields don't change here, yet its matrix must: (1, 0, 0) under a parent at
    // (0, 10, 0) lands at (1, 10, 0).
    parent->origin = Geom::Vec3(0.0f, 10.0f, 0.0f);
    parent->UpdateRenderTransform();
    EXPECT_EQ(WorldTestParts(child->localToWorld.GetTranslation()), (std::vector<float>{1, 10, 0}));
}

TEST_F(ActorWorldTest, MovingBetweenZonesExitsTheOldBeforeEnteringTheNew)
{
    RecordingActorWorld world;
    auto* zoneA = Make<Engine::ZoneInfo>("Engine::ZoneInfo");
    auto* zoneB = Make<Engine::ZoneInfo>("Engine::ZoneInfo");
    world.zoneA = zoneA;
    world.zoneB = zoneB;
    // The world answers zoneA below the split and zoneB above it, so x = -1 and x = 1 fall on
    // either side.
    world.zoneSplitX = 0.0f;
    Engine::Actor* actor = Make();
    actor->origin = Geom::Vec3(-1.0f, 0.0f, 0.0f);
    actor->UpdateRenderTransform();
    EXPECT_EQ(actor->renderInfo.zone, zoneA);
    ASSERT_EQ(zoneA->actors.count, 1);
    actor->origin.x = 1.0f;
    actor->UpdateRenderTransform();
    // The zone noted in the actor and the lists of both zones have to change together, or a zone
    // would go on listing an actor that has left.
    EXPECT_EQ(actor->renderInfo.zone, zoneB);
    EXPECT_EQ(zoneA->actors.count, 0);
    ASSERT_EQ(zoneB->actors.count, 1);
    EXPECT_EQ(zoneB->actors[0].Get(), actor);
}

// A zone that destroys every actor entering it, as a script's might, and
// notes the actor's strong count just after.
class DestroyingZone : public Engine::ZoneInfo {
public:
    // The base OnEnter is not called, so the zone adds no list entry, and no reference of its own
    // blurs the count. Reading the count after Destroy relies on the transform update still
    // holding the actor.
    void OnEnter(Engine::Actor* actor) override
    {
        actor->Destroy();
        countAfterDestroy = Core::Object::StrongCount(actor);
    }
    // Stays -1 if no actor ever enters, which the test can tell from a real count.
    int32_t countAfterDestroy = -1;
};

// The actor whose zone event destroyed it is held until its transform update
// has returned, and leaves no map leaf naming it once it is torn down.
TEST_F(ActorWorldTest, AnActorDestroyedByTheZoneItEntersLeavesNoLeafBehind)
{
    RecordingActorWorld world;
    DestroyingZone pit;
    // The zone is a stack object not made through the package, so its class is set by hand.
    pit.classDesc = Engine::ZoneInfo::StaticClass();
    world.zoneB = &pit;
    world.zoneSplitX = 8.0f;
    Engine::Actor* actor = Make();                    // held by the package only
    actor->AddWeakRef();                              // keeps its memory readable after teardown
    SetUnitBox(actor);
    // x = 4 lies below the split at 8, outside the pit, so the first update registers leaves that
    // the destruction must later clear.
    actor->origin = Geom::Vec3(4.0f, 4.0f, 4.0f);
    actor->UpdateRenderTransform();
    ASSERT_GT(world.ActorLeafCount(actor), 0);

    // x = 12 crosses the split, and the pit destroys the actor in the middle of this update.
    actor->origin.x = 12.0f;
    actor->UpdateRenderTransform();
    // Destroy has taken the package's reference away, so the one left is the update's own. It goes
    // when the update returns, and the next check reads 0.
    EXPECT_EQ(pit.countAfterDestroy, 1) << "held by its own transform update";
    EXPECT_EQ(Core::Object::StrongCount(actor), 0) << "torn down once the update returned";
    EXPECT_EQ(world.ActorLeafCount(actor), 0);
    EXPECT_EQ(package->children.IndexOf(actor), -1);
    // Dropped last, because the checks above still read the actor's memory through this weak
    // reference.
    Core::Object::ReleaseWeak(actor);
}

// A tagged actor that, when triggered, notes its number and then destroys
// itself, its instigator or another actor, as a script's Trigger might.
class DestroyingTarget : public Engine::Actor {
public:
    enum Victim { kNone, kItself, kInstigator, kTheNext };
    // The number is noted before any destruction, so a target that destroys itself still shows up
    // in the list. The instigator's count is read afterwards, even when the instigator has just
    // been destroyed, which works because TriggerEvent holds it.
    void Trigger(Engine::Actor* instigator) override
    {
        triggers.push_back(number);
        // The kTheNext case steps to the neighbour in memory, so it is valid only for a target in
        // an array with another after it; the test gives it to the first of three.
        if (victim == kItself)
            Destroy();
        else if (victim == kInstigator)
            instigator->Destroy();
        else if (victim == kTheNext)
            (this + 1)->Destroy();
        instigatorCountAfter = Core::Object::StrongCount(instigator);
    }
    int32_t number = 0;
    Victim victim = kNone;
    int32_t instigatorCountAfter = -1;
    // Shared by the targets to record the order across them, so it must be cleared before each
    // event.
    static inline std::vector<int32_t> triggers;
};

// Every actor of the tag in the package when the event starts is triggered
// once, in list order, though an earlier trigger destroys an actor of the
// list or the instigator; one that is gone by its turn is not.
TEST_F(ActorWorldTest, TriggerEventReachesEveryTaggedActorThoughTriggersDestroyActors)
{
    struct Row {
        const char* what;
        DestroyingTarget::Victim firstDestroys;
        std::vector<int32_t> triggered;
    };
    // Only the last row loses a trigger: target 1 is gone before its turn, leaving 0 and 2. A
    // target destroying itself, or the instigator, must not cut the walk short.
    const Row rows[] = {
        {"nothing destroyed", DestroyingTarget::kNone, {0, 1, 2}},
        {"the first destroys itself", DestroyingTarget::kItself, {0, 1, 2}},
        {"the first destroys the instigator", DestroyingTarget::kInstigator, {0, 1, 2}},
        {"the first destroys the second", DestroyingTarget::kTheNext, {0, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Engine::Actor* source = Make();
        source->AddWeakRef();                          // keeps its memory readable after teardown
        DestroyingTarget targets[3];
        for (int32_t i = 0; i < 3; ++i) {
            // Objects on the stack get their class by hand, and the added reference keeps the
            // package from ever dropping the last one and deleting them.
            targets[i].classDesc = Engine::Actor::StaticClass();
            targets[i].AddRef();                       // the test's, as stack objects
            targets[i].number = i;
            targets[i].tag = Name("door");
            ASSERT_TRUE(package->AddChild(&targets[i]));
        }
        targets[0].victim = row.firstDestroys;
        DestroyingTarget::triggers.clear();
        // The source has no tag of its own, so it is not among the triggered.
        source->TriggerEvent(Name("door"));
        EXPECT_EQ(DestroyingTarget::triggers, row.triggered);
        // In this row the event has already destroyed the source. In the others it is destroyed
        // here, so that the package doesn't carry it into the next row.
        if (row.firstDestroys == DestroyingTarget::kInstigator) {
            EXPECT_EQ(targets[0].instigatorCountAfter, 1) << "held by its own trigger event";
            EXPECT_EQ(Core::Object::StrongCount(source), 0) << "torn down once the event returned";
        } else {
            source->Destroy();
        }
        // The targets go out of scope with the row, so the package must stop listing them first.
        // The loop also covers those a trigger has already destroyed.
        for (DestroyingTarget& target : targets)
            package->RemoveChild(&target);
        Core::Object::ReleaseWeak(source);
    }
}

TEST_F(ActorWorldTest, ZoneActorListsFollowEnterAndExit)
{
    auto* zone = Make<Engine::ZoneInfo>("Engine::ZoneInfo");
    Engine::Actor* a = Make();
    Engine::Actor* b = Make();
    // Repeated and null entries are kept as they come, giving a, a, null, b.
    zone->OnEnter(a);
    zone->OnEnter(a);
    zone->OnEnter(nullptr);
    zone->OnEnter(b);
    ASSERT_EQ(zone->actors.count, 4);
    zone->OnExit(nullptr);                            // the first null entry; b moves into it
    ASSERT_EQ(zone->actors.count, 3);
    EXPECT_EQ(zone->actors[2].Get(), b);
    Engine::Actor* absent = Make();
    // An actor that isn't listed changes nothing.
    zone->OnExit(absent);
    EXPECT_EQ(zone->actors.count, 3);
    // Removes one entry, not both: from a, a, b the first goes and the last takes its slot,
    // leaving b, a. Order is not kept.
    zone->OnExit(a);
    ASSERT_EQ(zone->actors.count, 2);
    EXPECT_EQ(zone->actors[0].Get(), b);
    EXPECT_EQ(zone->actors[1].Get(), a);
}

TEST_F(ActorWorldTest, QueriesAnswerFromTheWorldAndNothingWithout)
{
    Engine::Actor* actor = Make();
    Array<Ref<Engine::Actor>> tagged;
    Array<Ref<Core::Object>> typed;
    // With no world there is nothing to block the line, so it counts as clear.
    EXPECT_TRUE(actor->LineOfSight(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 0, 0)));
    actor->GetActorsWithTag(Name("door"), tagged);
    EXPECT_EQ(tagged.count, 0);
    EXPECT_FALSE(actor->FindActorByName(actor->name));
    actor->ShakeCamera(1.0f, 1.0f);
    EXPECT_FALSE(actor->GetZoneAt(Geom::Vec3(0, 0, 0)));

    // From here on the same actor finds this world, though nothing passes it one. It was made
    // before the world, so the world is looked up at the time of each call.
    RecordingActorWorld world;
    Engine::MapInfo info;
    world.mapInfo = &info;
    // The tag, type and name searches below find what lives in this package.
    world.levelPackage = package;
    Engine::Actor* door = Make();
    door->tag = Name("door");
    // Baseline for the reference checks, taken before the prepared hit adds its own reference to
    // the door.
    const int32_t doorCount = door->strongCount;

    world.nextHit.hit = true;
    world.nextHit.fraction = 0.25f;
    world.nextHit.actor = Ref<Core::Object>(door);
    EXPECT_FALSE(actor->LineOfSight(Geom::Vec3(0, 0, 0), Geom::Vec3(4, 0, 0)));
    // The mask, and ignoring the calling actor, are LineOfSight's own choices; the Raycast below
    // passes both in by hand.
    EXPECT_EQ(world.traceMask, 23u);
    EXPECT_EQ(world.traceIgnore, actor);
    EXPECT_EQ(world.traceLimit, 1.0f);
    {
        // The point is worked out from the fraction: 0.25 along a ray from 0 to 4 on x gives 1.
        // The inner block ends the result's life, dropping its reference to the door.
        const Engine::ActorWorld::HitRecord hit = actor->Raycast(Geom::Vec3(0, 0, 0), Geom::Vec3(4, 0, 0), 5, door);
        EXPECT_EQ(WorldTestParts(hit.point), (std::vector<float>{1, 0, 0}));
        EXPECT_EQ(world.traceIgnore, door);
        EXPECT_EQ(world.traceMask, 5u);
    }
    // Overwriting the prepared hit releases its reference as well, which the count needs to get
    // back to its baseline.
    world.nextHit = Engine::ActorWorld::HitRecord();
    EXPECT_EQ(door->strongCount, doorCount);          // every hit's references released

    actor->PlaceDecal(String(""), Geom::Vec3(0, 0, 0), Geom::Vec3(0, 0, 1), 1.0f, 0, 0, 0);
    // A decal of size 0 leaves no record, while the same one of size 2 does.
    actor->PlaceDecal(String("scorch"), Geom::Vec3(0, 0, 0), Geom::Vec3(0, 0, 1), 0.0f, 0, 0, 0);
    actor->PlaceDecal(String("scorch"), Geom::Vec3(0, 0, 0), Geom::Vec3(0, 0, 1), 2.0f, 0, 0, 0);
    EXPECT_EQ(world.decals, std::vector<std::string>{"scorch 2.000000"});

    actor->GetActorsWithTag(Name("door"), tagged);
    ASSERT_EQ(tagged.count, 1);
    EXPECT_EQ(tagged[0].Get(), door);
    // The list holds a counted reference to what it found.
    EXPECT_EQ(door->strongCount, doorCount + 1);
    // The list still holds the door from the last call. An empty name matches nothing but must
    // clear the list, which brings the door's count back down.
    actor->GetActorsWithTag(Name(), tagged);
    EXPECT_EQ(tagged.count, 0);
    EXPECT_EQ(door->strongCount, doorCount);
    actor->GetActorsOfType(Name("Engine::Actor"), typed);
    // The two are the querying actor and the door.
    EXPECT_EQ(typed.count, 2);
    // Freed by hand, since the list would otherwise hold the door past the count check below.
    typed.Free();
    EXPECT_EQ(actor->FindActorByName(door->name).Get(), door);
    EXPECT_EQ(door->strongCount, doorCount);

    // The larger amount and the longer timer are kept separately, 0.5 from the first call and 1.0
    // from the second.
    actor->ShakeCamera(0.5f, 0.5f);
    actor->ShakeCamera(0.2f, 1.0f);
    EXPECT_EQ(info.cameraShakeAmount, 0.5f);
    EXPECT_EQ(info.cameraShakeTimer, 1.0f);
    // With a duration of 0 the scale changes at once instead of being stepped towards.
    actor->SetTimeScale(0.25f, 0.0f);
    EXPECT_EQ(info.timeScale, 0.25f);
}

TEST_F(ActorWorldTest, AsyncTickIsScheduledOnceAndLoadedPrecaches)
{
    RecordingActorWorld world;
    Engine::Actor* actor = Make();
    actor->ScheduleAsyncTick();
    // The flag set by the first call makes the second do nothing, so the actor isn't queued twice.
    actor->ScheduleAsyncTick();
    EXPECT_EQ(world.asyncActors.size(), 1u);
    EXPECT_NE(actor->flags & Core::Object::kFlagAsyncTickScheduled, 0u);
    world.asyncActors.clear();

    actor->corona.material = String("flare");
    actor->ambientSound.sound = String("hum");
    // Loading asks for the corona's material first and the ambient sound second; the comparison is
    // ordered.
    actor->CallLoaded(false);
    EXPECT_EQ(world.precached, (std::vector<std::string>{"material flare", "sound hum"}));
}

TEST_F(ActorWorldTest, ModelsAreMadeAnewOnlyForNewNames)
{
    Engine::Actor* actor = Make();
    actor->renderInfo.modelName = String("crate");
    actor->UpdateModel();
    Engine::Model* first = actor->renderInfo.model.Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->package, package);
    EXPECT_TRUE(first->modelName == actor->renderInfo.modelName);
    const int32_t firstCount = first->strongCount;
    // Names unchanged, so the same model must stay. Making a new one would throw away its state at
    // each call.
    actor->UpdateModel();
    EXPECT_EQ(actor->renderInfo.model.Get(), first);

    // The override counts as part of the name: the model is replaced although modelName is still
    // crate.
    actor->renderInfo.modelMaterialOverride = String("rusty");
    actor->UpdateModel();
    Engine::Model* second = actor->renderInfo.model.Get();
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->modelName == String("crate"));
    EXPECT_TRUE(second->modelMaterialOverride == String("rusty"));
    // The actor's reference is gone, yet the old model can still be read because the package,
    // where models are made, holds it.
    EXPECT_EQ(first->strongCount, firstCount - 1);
    // The replaced model would otherwise stay in the level, drawn where it
    // was last placed, with no actor to move or delete it.
    EXPECT_NE(first->flags & Core::Object::kFlagDeleteRequested, 0u);
    EXPECT_EQ(second->flags & Core::Object::kFlagDeleteRequested, 0u);
}

// A world that knows two particle definitions: "sparks", simulated, with
// three emitters, and "smoke" with one.
class ParticleDefWorld : public RecordingActorWorld {
public:
    // Only sparks sets simulate. The emitter counts differ, so a test can tell from the count
    // which definition an effect was built from.
    ParticleDefWorld()
    {
        ParticleEffectDef* sparks = defs.AddEffect(String("sparks"));
        sparks->simulate = true;
        sparks->emitters.Resize(3);
        defs.AddEffect(String("smoke"))->emitters.Resize(1);
    }
    // Looks the name up by hash. A name that was never added yields an empty reference, and the
    // actor then makes no effect.
    Ref<ParticleEffectDef> FindParticleDef(const String& name) override
    {
        return defs.Find(HashedName(name.CStr(), name.Length()));
    }
    ParticleDefs defs;
};

TEST_F(ActorWorldTest, ParticleEffectsFollowTheirName)
{
    ParticleDefWorld world;
    Engine::Actor* actor = Make();
    actor->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    actor->angles = Geom::Vec3(0.0f, 90.0f, 0.0f);
    actor->renderInfo.particleEffectName = String("unknown");
    // An unknown name leaves the actor without an effect.
    actor->UpdateParticleEffect();
    EXPECT_FALSE(actor->renderInfo.particleEffect);

    actor->renderInfo.particleEffectName = String("sparks");
    actor->UpdateParticleEffect();
    Engine::ParticleEffect* effect = actor->renderInfo.particleEffect.Get();
    ASSERT_NE(effect, nullptr);
    // Carried over from the definition's simulate flag.
    EXPECT_TRUE(effect->simulateAlways);
    ASSERT_EQ(effect->emitters.count, 3);
    // The last of the three emitters is checked, to show that initialisation went past the first.
    EXPECT_EQ(effect->emitters[2].needsInit, 1);
    EXPECT_EQ(effect->emitters[2].spawnTimer, 0.0f);
    // No transform update has run, so the effect is placed from the actor's origin and angles as
    // they stand.
    EXPECT_EQ(WorldTestParts(effect->origin), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(effect->angles.y, 90.0f);

    // A new name replaces the effect; the old one fades out as it would
    // for an empty name rather than emitting for ever where it was left.
    effect->AddRef();
    // The reference added just above keeps the old effect readable after the actor lets go of it,
    // so its autoDelete flag can be checked.
    actor->renderInfo.particleEffectName = String("smoke");
    actor->UpdateParticleEffect();
    Engine::ParticleEffect* smoke = actor->renderInfo.particleEffect.Get();
    ASSERT_NE(smoke, nullptr);
    ASSERT_NE(smoke, effect);
    EXPECT_EQ(smoke->emitters.count, 1);
    EXPECT_TRUE(effect->autoDelete);
    EXPECT_FALSE(smoke->autoDelete);
    effect->Release();

    smoke->AddRef();
    // Clearing the name drops the effect without a successor; again an extra reference lets the
    // test look at it afterwards.
    actor->renderInfo.particleEffectName = String();
    actor->UpdateParticleEffect();
    EXPECT_FALSE(actor->renderInfo.particleEffect);
    EXPECT_TRUE(smoke->autoDelete);
    smoke->Release();
}

// Deleted or destroyed directly (a script's Destroy), the actor leaves its
// model and effect marked for the runtime's sweep: they live in the package,
// and would otherwise be ticked and drawn where the actor left them.
TEST_F(ActorWorldTest, AnActorGoneEitherWayMarksItsModelAndEffect)
{
    ParticleDefWorld world;
    // Runs once through Delete and once through Destroy, with a new actor each time, as both ways
    // must leave the same marks.
    for (const bool direct : {false, true}) {
        Engine::Actor* actor = Make();
        actor->renderInfo.modelName = String("crate");
        actor->renderInfo.particleEffectName = String("sparks");
        actor->CallLoaded(false);
        // Bare pointers are enough: the package still holds both objects after the actor is gone.
        Engine::Model* model = actor->renderInfo.model.Get();
        Engine::ParticleEffect* effect = actor->renderInfo.particleEffect.Get();
        ASSERT_NE(model, nullptr);
        ASSERT_NE(effect, nullptr);
        if (direct)
            actor->Destroy();
        else
            actor->Delete();
        // Marked, not removed: the model stays in the package's list until it is swept.
        EXPECT_NE(package->children.IndexOf(model), -1) << direct;
        EXPECT_NE(model->flags & Core::Object::kFlagDeleteRequested, 0u) << direct;
        EXPECT_NE(effect->flags & Core::Object::kFlagDeleteRequested, 0u) << direct;
    }
}

TEST_F(ActorWorldTest, LoadedMakesTheNamedModelAndEffect)
{
    ParticleDefWorld world;
    Engine::Actor* actor = Make();
    actor->origin = Geom::Vec3(0.0f, 0.0f, 7.0f);
    actor->renderInfo.modelName = String("crate");
    actor->renderInfo.particleEffectName = String("sparks");
    actor->CallLoaded(false);
    ASSERT_TRUE(actor->renderInfo.model);
    // A model made on loading takes the actor's position straight away, without waiting for a
    // transform update.
    EXPECT_EQ(actor->renderInfo.model->origin.z, 7.0f);
    EXPECT_TRUE(actor->renderInfo.particleEffect);
}

// Counts the zone look-ups, which only a changed actor makes.
class ZoneCountingWorld : public RecordingActorWorld {
public:
    // Passes the base's answer through, so counting doesn't alter which zone an actor gets.
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point) override
    {
        ++zoneLookups;
        return RecordingActorWorld::GetZoneAt(point);
    }
    int32_t zoneLookups = 0;
};

TEST_F(ActorWorldTest, AnUnchangedActorOnlyVisitsItsChildren)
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

    // With no field changed, there is no zone look-up, collect or leaf call for either actor.
    parent->UpdateRenderTransform();
    EXPECT_EQ(world.zoneLookups, 2);
    EXPECT_EQ(world.collects, collects);
    EXPECT_EQ(world.leafCalls, leafCalls);

    // The parent is unchanged and the child isn't, so exactly one look-up is added. The child ends
    // at (4, 4, 4) + (1, 0, 0) = (5, 4, 4).
    child->origin = Geom::Vec3(1.0f, 0.0f, 0.0f);    // the visit still updates a changed child
    parent->UpdateRenderTransform();
    EXPECT_EQ(world.zoneLookups, 3);
    EXPECT_EQ(WorldTestParts(child->localToWorld.GetTranslation()), (std::vector<float>{5, 4, 4}));
}

// Each step changes part of the placement of one actor; after each, its
// matrices and world box are bit for bit those of a new actor placed there
// at once, whether the step kept the rotation (a move, a box change) or not.
TEST_F(ActorWorldTest, EveryChangeGivesTheMatricesOfAFreshPlacement)
{
    // A full placement, not a difference: place writes all the fields, and a step changes only
    // those that differ from the step before.
    struct Step {
        const char* what;
        Geom::Vec3 origin;
        float scale;
        Geom::Vec3 angles;
        float boxHalf;
    };
    // The order matters, as each step tests the move from the one before it. Moved alters only the
    // origin and box grown only the box, so the rotation can be kept; scaled and rolled need it
    // worked out again.
    const Step steps[] = {
        {"turned and scaled", {1.0f, 2.0f, 3.0f}, 1.5f, {30.0f, 20.0f, 10.0f}, 0.5f},
        {"moved", {4.0f, -2.0f, 3.0f}, 1.5f, {30.0f, 20.0f, 10.0f}, 0.5f},
        {"box grown", {4.0f, -2.0f, 3.0f}, 1.5f, {30.0f, 20.0f, 10.0f}, 2.0f},
        {"scaled", {4.0f, -2.0f, 3.0f}, 0.75f, {30.0f, 20.0f, 10.0f}, 2.0f},
        {"rolled", {4.0f, -2.0f, 3.0f}, 0.75f, {30.0f, 20.0f, 95.0f}, 2.0f},
        {"unturned and moved", {0.5f, 0.5f, 0.5f}, 0.75f, {0.0f, 0.0f, 0.0f}, 2.0f},
        {"flattened", {0.5f, 0.5f, 0.5f}, 0.0f, {0.0f, 0.0f, 0.0f}, 2.0f},
    };
    // The box runs from 0 to 2h on z instead of being centred, so a lost rotation or offset shows
    // in the world box. With h = 2 it is (-2, -2, 0) to (2, 2, 4).
    auto place = [](Engine::Actor* actor, const Step& step) {
        actor->origin = step.origin;
        actor->scale = step.scale;
        actor->angles = step.angles;
        const float h = step.boxHalf;
        actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-h, -h, 0.0f), Geom::Vec3(h, h, 2.0f * h));
        actor->UpdateRenderTransform();
    };
    // Carried through all the steps, so that whatever it keeps from earlier updates is put to the
    // test.
    Engine::Actor* actor = Make();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        place(actor, step);
        // A new actor has nothing kept from before, which makes its result the reference.
        Engine::Actor* fresh = Make();
        place(fresh, step);
        // Comparing bytes is stricter than comparing floats: it tells 0 from -0, and a rounding
        // difference in the last bit fails.
        EXPECT_EQ(std::memcmp(&actor->localToWorld, &fresh->localToWorld, sizeof(Geom::Mat4)), 0);
        EXPECT_EQ(std::memcmp(&actor->worldToLocal, &fresh->worldToLocal, sizeof(Geom::Mat4)), 0);
        EXPECT_EQ(std::memcmp(&actor->renderInfo.box, &fresh->renderInfo.box, sizeof(Geom::Box3)), 0);
    }
}

// Emptying the box leaves every leaf; the same box back in the same place
// must register again, or the renderer and the tracer lose the actor.
TEST_F(ActorWorldTest, ABoxThatEmptiesAndComesBackIsRegisteredAgain)
{
    RecordingActorWorld world;
    Engine::Actor* actor = Make();
    const Geom::Box3 unit(Geom::Vec3(-0.5f, -0.5f, -0.5f), Geom::Vec3(0.5f, 0.5f, 0.5f));
    actor->renderInfo.localBox = unit;
    actor->origin = Geom::Vec3(5.5f, 5.5f, 5.5f);
    actor->UpdateRenderTransform();
    // Three cells a side as before; the count must be back at exactly this after the box returns.
    ASSERT_EQ(world.ActorLeafCount(actor), 27);

    // A default Box3 is the empty box.
    actor->renderInfo.localBox = Geom::Box3();
    actor->UpdateRenderTransform();
    EXPECT_EQ(world.ActorLeafCount(actor), 0);
    // Box and place equal the last registered ones, so an update that compared only with those
    // would wrongly find nothing to do.
    actor->renderInfo.localBox = unit;
    actor->UpdateRenderTransform();
    EXPECT_EQ(world.ActorLeafCount(actor), 27);
    EXPECT_EQ(actor->renderInfo.leaves.count, 27);
}

TEST_F(ActorWorldTest, WithoutAWorldQueriesFindNothingAndChangeNothing)
{
    Engine::Actor* actor = Make();
    actor->tag = Name("door");
    actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1.0f, -1.0f, -1.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
    // Taken before the queries; the same count at the end proves that no call kept or lost a
    // reference.
    const int32_t count = actor->strongCount;

    // The result is a full miss: fraction 1, the ray's end as the point, and neither object nor
    // actor set.
    const Engine::ActorWorld::HitRecord hit = actor->Raycast(Geom::Vec3(0, 0, 0), Geom::Vec3(4, 0, 0), 23, nullptr);
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.fraction, 1.0f);
    EXPECT_EQ(WorldTestParts(hit.point), (std::vector<float>{4, 0, 0}));
    EXPECT_FALSE(hit.object);
    EXPECT_FALSE(hit.actor);

    Array<Ref<Engine::Actor>> tagged;
    Array<Ref<Core::Object>> typed;
    // The lists start filled, so finding them empty proves that the queries clear them even with
    // no world to search.
    tagged.Add(Ref<Engine::Actor>(actor));            // emptied, its reference dropped
    typed.Add(Ref<Core::Object>(actor));
    actor->GetActorsWithTag(Name("door"), tagged);
    actor->GetActorsOfType(Name("Engine::Actor"), typed);
    EXPECT_EQ(tagged.count, 0);
    EXPECT_EQ(typed.count, 0);
    EXPECT_FALSE(actor->FindActorByName(actor->name));
    EXPECT_FALSE(actor->GetZoneAt(actor->origin));
    actor->PlaceDecal(String("scorch"), Geom::Vec3(0, 0, 0), Geom::Vec3(0, 0, 1), 2.0f, 0, 0, 0);
    actor->ShakeCamera(1.0f, 1.0f);
    actor->SetTimeScale(0.5f, 0.0f);
    actor->ScheduleAsyncTick();
    // The update must still run without a world; the box isn't empty, yet no zone or leaf is
    // noted.
    actor->UpdateRenderTransform();
    EXPECT_EQ(actor->renderInfo.zone, nullptr);
    EXPECT_EQ(actor->renderInfo.leaves.count, 0);
    EXPECT_EQ(actor->strongCount, count);
}

TEST_F(ActorWorldTest, TimeScaleAndShakeReachTheWorldsMapInfo)
{
    RecordingActorWorld world;
    Engine::MapInfo info;
    world.mapInfo = &info;
    Engine::Actor* actor = Make();
    // Over 1.5 the scale has 0.75 to go, from 1 to 0.25, so the step is 0.5. The current scale is
    // left for later steps to change.
    actor->SetTimeScale(0.25f, 1.5f);
    EXPECT_EQ(info.targetTimeScale, 0.25f);
    EXPECT_FLOAT_EQ(info.timeScaleStep, 0.5f);
    EXPECT_EQ(info.timeScale, 1.0f);
    actor->ShakeCamera(0.5f, 0.5f);
    actor->ShakeCamera(0.2f, 1.0f);
    // Raises the amount to 0.7, but its short timer must not cut the 1.0 already set.
    actor->ShakeCamera(0.7f, 0.1f);
    EXPECT_EQ(info.cameraShakeAmount, 0.7f);
    EXPECT_EQ(info.cameraShakeTimer, 1.0f);
}
