// The base tick and load of actors without a script class: timers counted,
// the state wait counter, audio damping, the corona fade and box, the model
// sync and the children reached through their dispatchers.
#include <gtest/gtest.h>

#include "core/object/Object.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Model.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/tests/EngineTestSupport.h"

// Tests of an actor's own fields build it on the stack. NewActor is for actors that join a tree,
// where references decide their lifetime; it returns the object without taking a reference, so the
// caller must add one or hand it to a parent. Its cast is unchecked and relies on the registered
// name matching the type.
class ActorTickTest : public EngineClassesTest {
protected:
    static Engine::Actor* NewActor()
    {
        return static_cast<Engine::Actor*>(ClassRegistry::Get()->CreateObject(Name("Engine::Actor")));
    }
};

// A timer's counter starts at its period and counts down. On reaching zero it is set back to the
// full period and one loop is used up; when the last is used, the flags are cleared but the entry
// stays in the array. Zero loops means endless when starting a timer but is also what an ended one
// shows, so only the flags tell them apart. In the overshoot row 0.5 - 0.7 = -0.2, yet the counter
// returns to 0.5, not 0.3.
TEST_F(ActorTickTest, TimersCountDownLoopAndEnd)
{
    struct Row {
        const char* what;
        float period;
        int32_t loops;
        float tick;
        int32_t ticks;
        float counterAfter;
        uint32_t flagsAfter;
        int32_t loopsAfter;
    };
    const Row rows[] = {
        {"one loop ends after one period", 0.5f, 1, 0.25f, 2, 0.5f, 0u, 0},
        {"one loop still waiting before its period", 0.5f, 1, 0.25f, 1, 0.25f, 1u, 1},
        {"endless timer keeps running", 0.5f, 0, 0.5f, 5, 0.5f, 1u, 0},
        {"overshoot is dropped", 0.5f, 3, 0.7f, 1, 0.5f, 1u, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Engine::Actor actor;
        EXPECT_EQ(actor.Timer(row.period, Engine::ScriptDelegate(), row.loops), 0);
        for (int32_t i = 0; i < row.ticks; ++i)
            actor.Tick(row.tick);
        ASSERT_EQ(actor.timers.count, 1);
        EXPECT_FLOAT_EQ(actor.timers[0].counter, row.counterAfter);
        EXPECT_EQ(actor.timers[0].flags, row.flagsAfter);
        EXPECT_EQ(actor.timers[0].loops, row.loopsAfter);
    }
}

// Timer returns an index into the array and takes the first inactive entry before growing it. An
// index kept after its timer ended may therefore name a different timer later, as index 0 does
// here.
TEST_F(ActorTickTest, AnEndedTimerIsReusedAndActiveOnesAreKept)
{
    Engine::Actor actor;
    EXPECT_EQ(actor.Timer(0.5f, Engine::ScriptDelegate(), 1), 0);
    EXPECT_EQ(actor.Timer(2.0f, Engine::ScriptDelegate(), 0), 1);
    actor.Tick(0.5f);                                 // the first ends
    EXPECT_EQ(actor.timers[0].flags, 0u);
    EXPECT_EQ(actor.Timer(1.0f, Engine::ScriptDelegate(), 4), 0);
    // Entries 0 and 1 are both active now, so a third is added.
    EXPECT_EQ(actor.Timer(1.0f, Engine::ScriptDelegate(), 4), 2);
    EXPECT_FLOAT_EQ(actor.timers[0].counter, 1.0f);
    EXPECT_EQ(actor.timers[0].loops, 4);
    // Untouched by the reuse beside it: 2.0 less the one tick of 0.5.
    EXPECT_FLOAT_EQ(actor.timers[1].counter, 1.5f);
}

// A new actor's counter is -1, which means it is not waiting, and the tick must leave it alone.
// Setting it to 0 starts the count.
TEST_F(ActorTickTest, StateWaitCounterAdvancesOnlyFromZero)
{
    Engine::Actor waiting;
    Engine::Actor idle;
    waiting.state_wait_counter = 0.0f;
    waiting.Tick(0.25f);
    idle.Tick(0.25f);
    EXPECT_FLOAT_EQ(waiting.state_wait_counter, 0.25f);
    EXPECT_FLOAT_EQ(idle.state_wait_counter, -1.0f);
}

// Each tick covers a share of the remaining distance, twice the tick's seconds and at most all of
// it: 0.25 s gives 0.5, and 2 s would give 4 but is held to 1, so the target is not overshot.
TEST_F(ActorTickTest, AudioDampingApproachesItsTarget)
{
    struct Row {
        float tick;
        float expected;
    };
    const Row rows[] = {{0.25f, 0.5f}, {0.5f, 1.0f}, {2.0f, 1.0f}, {0.0f, 0.0f}};
    for (const Row& row : rows) {
        Engine::Actor actor;
        actor.targetAudioDamping = 1.0f;
        actor.Tick(row.tick);
        EXPECT_FLOAT_EQ(actor.audioDamping, row.expected) << row.tick;
    }
    Engine::Actor near;
    // The step alone would add only 0.00005 * 0.002 and, shrinking with the distance, would not
    // land on the target. Close enough, the value is set to it exactly, hence the exact
    // comparison.
    near.audioDamping = 0.99995f;
    near.targetAudioDamping = 1.0f;
    near.Tick(0.001f);
    EXPECT_EQ(near.audioDamping, 1.0f);               // snapped
}

// fadeTo is a request for one tick: the tick uses it and clears it, so it must be set again each
// frame for the corona to stay lit. Rising goes at 8 per second (0.05 s gives 0.4), falling at 4
// (0.4 - 0.2 = 0.2). Without a material the whole step is skipped, so the request is left
// standing.
TEST_F(ActorTickTest, CoronaFadesOnlyWithAMaterial)
{
    Engine::Actor lit;
    lit.corona.material = String("flare");
    lit.corona.fadeTo = 1.0f;
    lit.Tick(0.05f);
    EXPECT_FLOAT_EQ(lit.corona.fadeOut, 0.4f);
    EXPECT_EQ(lit.corona.fadeTo, 0.0f);
    lit.Tick(0.05f);                                  // nobody saw it: down by 4 s
    EXPECT_FLOAT_EQ(lit.corona.fadeOut, 0.2f);

    Engine::Actor dark;
    dark.corona.fadeTo = 1.0f;
    dark.Tick(0.05f);
    EXPECT_EQ(dark.corona.fadeOut, 0.0f);
    EXPECT_EQ(dark.corona.fadeTo, 1.0f);
}

// No size is set here, so the 20 on each side is the actor's default corona size.
TEST_F(ActorTickTest, LoadedGrowsTheLocalBoxByTheCoronaSize)
{
    Engine::Actor actor;
    actor.corona.material = String("flare");
    actor.CallLoaded(false);
    const Geom::Box3& box = actor.renderInfo.localBox;
    EXPECT_EQ(box.minv.x, -20.0f);
    EXPECT_EQ(box.minv.y, -20.0f);
    EXPECT_EQ(box.minv.z, -20.0f);
    EXPECT_EQ(box.maxv.x, 20.0f);
    EXPECT_EQ(box.maxv.y, 20.0f);
    EXPECT_EQ(box.maxv.z, 20.0f);
}

TEST_F(ActorTickTest, TickAndLoadedReachTheChildActorsOnly)
{
    Engine::Actor* parent = NewActor();
    Engine::Actor* child = NewActor();
    Core::Object* other = ClassRegistry::Get()->CreateObject(Name("Core::Object"));
    parent->AddRef();                                 // the children are held by their parent
    ASSERT_TRUE(parent->AddChild(child));
    ASSERT_TRUE(parent->AddChild(other));
    child->state_wait_counter = 0.0f;
    // Set by hand on the child alone, so finding it cleared shows that the load went down to the
    // child. The plain object beside it has no tick or load and must be passed over.
    child->flags |= Core::Object::kFlagRestoring;
    parent->CallTick(0.5f);
    EXPECT_FLOAT_EQ(child->state_wait_counter, 0.5f);
    parent->CallLoaded(true);
    EXPECT_EQ(child->flags & Core::Object::kFlagRestoring, 0u);
    EXPECT_EQ(parent->flags & Core::Object::kFlagRestoring, 0u);
    parent->Release();
}

// A child whose tick or load destroys its parent, as a script's timer,
// state, tick or Loaded may destroy its own actor or another; it notes the
// parent's strong count just after.
class ParentDestroyingActor : public Engine::Actor {
public:
    void Tick(float) override { DestroyParent(); }
    void Loaded() override { DestroyParent(); }
    // Stays -1 if the tick or load never reached the child, which no real count could be mistaken
    // for.
    int32_t parentCountAfterDestroy = -1;

private:
    void DestroyParent()
    {
        // Copied first because the teardown clears outer, and the parent is still needed after
        // Destroy to read its count.
        Core::Object* parent = outer;
        parent->Destroy();
        parentCountAfterDestroy = Core::Object::StrongCount(parent);
    }
};

// The actor being ticked or loaded outlives that call: destroyed from
// inside, it is torn down once the call has returned, not while it still
// walks its own timers and children.
TEST_F(ActorTickTest, AnActorDestroyedDuringItsTickOrLoadIsTornDownAfterIt)
{
    struct Row {
        const char* what;
        void (*call)(Engine::Actor& parent);
    };
    const Row rows[] = {
        {"tick", [](Engine::Actor& parent) { parent.CallTick(0.1f); }},
        {"load", [](Engine::Actor& parent) { parent.CallLoaded(false); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Core::Object* holder = ClassRegistry::Get()->CreateObject(Name("Core::Object"));
        holder->AddRef();
        Engine::Actor* parent = NewActor();
        ASSERT_TRUE(holder->AddChild(parent));       // the parent's only strong reference
        // With the strong count at zero the later checks could not read the parent without this
        // weak reference; it is released after the last of them.
        parent->AddWeakRef();                         // keeps its memory readable after teardown
        ParentDestroyingActor child;
        // The child is built directly, not by the registry, so it is given Actor's class to count
        // as a child actor for the dispatchers.
        child.classDesc = Engine::Actor::StaticClass();
        // Without it the parent's teardown would drop the last reference to an object that was not
        // allocated on the heap.
        child.AddRef();                               // the test's, as a stack object
        ASSERT_TRUE(parent->AddChild(&child));

        row.call(*parent);
        // The holder's reference and the one held by the running call make 2; Destroy removes the
        // holder's, leaving 1, and the call's return takes it to 0.
        EXPECT_EQ(child.parentCountAfterDestroy, 1) << "held by its own call";
        EXPECT_EQ(Core::Object::StrongCount(parent), 0) << "torn down once the call returned";
        EXPECT_EQ(holder->children.count, 0);
        EXPECT_EQ(child.outer, nullptr);
        Core::Object::ReleaseWeak(parent);
        holder->Release();
    }
}

// The model has its own copy of the placement, refreshed by the tick, so a change to the actor
// shows in the model only after the next Tick.
TEST_F(ActorTickTest, TickCopiesThePlacementIntoTheModel)
{
    Engine::Actor actor;
    actor.renderInfo.model = static_cast<Engine::Model*>(ClassRegistry::Get()->CreateObject(Name("Engine::Model")));
    actor.origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    actor.angles = Geom::Vec3(90.0f, 0.0f, 0.0f);
    actor.scale = 2.0f;
    actor.renderInfo.lightmapIndex = 7;
    actor.Tick(0.1f);
    const Engine::Model& model = *actor.renderInfo.model.Get();
    EXPECT_EQ(model.origin.y, 2.0f);
    EXPECT_EQ(model.angles.x, 90.0f);
    EXPECT_EQ(model.scale, 2.0f);
    EXPECT_EQ(model.renderInfo.lightmapIndex, 7);
}

TEST_F(ActorTickTest, APhysicsActorsModelIsRaisedByItsHeightTimesTheVerticalOffset)
{
    Engine::PhysActor actor;
    actor.renderInfo.model = static_cast<Engine::Model*>(ClassRegistry::Get()->CreateObject(Name("Engine::Model")));
    actor.origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    // Both physics origins equal the actor's, so smoothing has no distance to cover and the
    // expected position is exact.
    actor.movement.origin = actor.origin;             // its Tick smooths towards the physics placement
    actor.movement.prevOrigin = actor.origin;
    actor.collision.height = 2.0f;
    actor.Tick(0.1f);
    const Engine::Model& model = *actor.renderInfo.model.Get();
    EXPECT_EQ(model.origin.x, 1.0f);
    // Only z is raised: with an offset of 0.5, for example, it would be 3 + 2 * 0.5 = 4.
    EXPECT_EQ(model.origin.z, 3.0f + 2.0f * model.GetVerticalOffset());
}
