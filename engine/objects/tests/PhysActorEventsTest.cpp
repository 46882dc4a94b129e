// The physics actor's events: the dispatchers' engine path and script path,
// the natives, and the deferred events with their references and pools.
#include <gtest/gtest.h>

#include <bit>

#include "engine/objects/PhysActorEvents.h"
#include "engine/objects/PhysActorNatives.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/PhysActorTestSupport.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/VmStack.h"

using Engine::PhysActor;

// Checks three routes into the actor's events: the Call dispatchers on plain and script-flagged
// actors, the natives called directly on a hand-built VmStack, and deferred events that are posted
// and later run by Drain. The journal of RecordingPhysActor shows which engine operations ran and
// in what order, while LiveEventHolders shows whether events have let go of their references. Some
// tests create the global ScriptModule, so TearDown destroys it before the base fixture goes down.
class PhysActorEventsTest : public PhysActorTest {
protected:
    void TearDown() override
    {
        ScriptModule::Destroy();
        PhysActorTest::TearDown();
    }
};

TEST_F(PhysActorEventsTest, WithoutAScriptClassTakeDamageIsTheEngines)
{
    Ref<PhysActor> actor = Make();
    actor->CallTakeDamage(nullptr, 30.0f, Name("fire"));
    EXPECT_EQ(actor->health, 70.0f);
}

TEST_F(PhysActorEventsTest, WithoutAScriptEngineEveryEventIndexIsZero)
{
    // A value that resolving could not leave by chance, so the zeros below prove that every index
    // was written.
    for (int32_t& index : PhysActor::scriptEventIndices)
        index = -5;
    PhysActor::ResolveScriptEvents();
    for (int32_t index : PhysActor::scriptEventIndices)
        EXPECT_EQ(index, 0);
}

// A script-class instance goes to its thread's context (here one without a
// program, so the call runs nothing): the engine operations are not
// reached and the stack is back as it was.
TEST_F(PhysActorEventsTest, ScriptInstancesTakeTheScriptPathAndLeaveTheStackAsItWas)
{
    ScriptModule* module = ScriptModule::Create();
    Ref<ScriptContext> context(new ScriptContext(64));
    module->threadContexts.Add(context);
    // The binding points at the second word, so a read of the word in front of it stays inside the
    // array and finds zero.
    uint32_t typelessVtable[2] = {0, 0};
    PhysActor::ResolveScriptEvents();
    Ref<RecordingPhysActor> actor = Make<RecordingPhysActor>("a");
    actor->scriptBinding = &typelessVtable[1];
    actor->flags |= Core::Object::kFlagScriptClass;
    // Taken before the calls: each dispatcher must remove whatever it pushed, or the depth at the
    // end would differ.
    const int32_t depth = context->stack.Depth();
    Geom::Vec3 normal(0, 0, 1);
    Geom::Vec3 velocity(0, 0, -3);

    actor->CallThink();
    actor->CallTickPhysics(0.1f);
    actor->CallBump(actor.Get());
    actor->CallBumpInto(actor.Get());
    actor->CallBounce(normal);
    actor->CallLanded(nullptr, velocity, 2.0f);
    actor->CallTakeDamage(nullptr, 30.0f, Name("fire"));
    actor->CallJump(4.0f);
    actor->CallToggleWater(true);

    // An empty journal, full health and zero velocity together show that neither the recorded
    // operations nor the engine's damage and jump ran.
    EXPECT_TRUE(RecordingPhysActor::journal.empty());
    EXPECT_EQ(actor->health, 100.0f);
    EXPECT_EQ(actor->velocity, Geom::Vec3(0, 0, 0));
    EXPECT_EQ(context->stack.Depth(), depth);
    // Cleared while the actor is still alive, so that its destruction finds no script binding.
    actor->scriptBinding = nullptr;
}

// The natives run the engine operations: a script class calls them as its parent.
TEST_F(PhysActorEventsTest, NativesRunTheEngineOperations)
{
    Ref<PhysActor> actor = Make();
    Ref<PhysActor> base = Make();
    VmStack stack(64);
    stack.thisObject = actor.Get();
    // Slots count back from the last push: 0 is the caller's this, 1 the base, 2 the damage, 3 the
    // name and 4 the result. TakeDamage thus takes 25 from the starting health of 100.
    stack.PushZeros(1);                                // a result slot
    stack.Push(Name("fire").Index());
    stack.Push(std::bit_cast<uint32_t>(25.0f));
    stack.Push(VmAddress(base.Get()));
    stack.Push(0);                                     // slot 0: the caller's this
    Engine::PhysActorNative::TakeDamage(&stack);
    EXPECT_EQ(actor->health, 75.0f);

    // The natives leave their arguments in place, so the same frame serves the calls that follow.
    Engine::PhysActorNative::SetBaseActor(&stack);     // slot 1 holds base
    EXPECT_EQ(actor->baseActor.Get(), base.Get());

    actor->sleeping = true;
    // With no arguments the result slot comes right after slot 0, so the answer overwrites the
    // base's address in slot 1.
    Engine::PhysActorNative::IsSleeping(&stack);
    EXPECT_EQ(*stack.At(1), 1u);
    Engine::PhysActorNative::WakeUp(&stack);
    Engine::PhysActorNative::IsSleeping(&stack);
    EXPECT_EQ(*stack.At(1), 0u);

    *stack.At(1) = std::bit_cast<uint32_t>(6.0f);
    // A walking actor jumps only from the ground. Its base has no velocity to add, so z is simply
    // the 6 from slot 1.
    actor->movement.onGround = true;
    Engine::PhysActorNative::Jump(&stack);
    EXPECT_EQ(actor->velocity.z, 6.0f);

    EXPECT_EQ(Engine::PhysActorNative::Table().size(), 17u);
    // Pins a position in the table as well as its size: an entry inserted before this one shifts
    // it and fails here.
    EXPECT_STREQ(Engine::PhysActorNative::Table()[6].name, "Engine::PhysActor::TakeDamage");
}

TEST_F(PhysActorEventsTest, TouchEventsKeepTheirActorsAliveUntilTheyRun)
{
    Ref<RecordingPhysActor> a = Make<RecordingPhysActor>("a");
    Ref<RecordingPhysActor> b = Make<RecordingPhysActor>("b");
    const int32_t liveBefore = LiveEventHolders<Engine::TouchEvent>();
    // The event gets references of its own, which are all that keep the actors alive after the two
    // resets below.
    Engine::PostPhysicsEvent(Engine::TouchEvent{Ref<PhysActor>(a.Get()), Ref<PhysActor>(b.Get())});
    EXPECT_EQ(LiveEventHolders<Engine::TouchEvent>(), liveBefore + 1);
    a.Reset();                                         // destroyed but for the event's references
    b.Reset();
    EXPECT_EQ(Drain(), 1u);
    EXPECT_EQ(RecordingPhysActor::journal, (std::vector<std::string>{"b.Bump(a)", "a.BumpInto(b)"}));
    // Running the event must also free its holder. The count is compared with the one taken at the
    // start, so holders from elsewhere do not matter.
    EXPECT_EQ(LiveEventHolders<Engine::TouchEvent>(), liveBefore);
}

TEST_F(PhysActorEventsTest, TouchEventsSkipActorsAwaitingDeletion)
{
    // Deletes the first actor in one pass and the second in the other: either one awaiting
    // deletion is enough to suppress both calls.
    for (int which = 0; which < 2; ++which) {
        Ref<RecordingPhysActor> a = Make<RecordingPhysActor>("a");
        Ref<RecordingPhysActor> b = Make<RecordingPhysActor>("b");
        Engine::PostPhysicsEvent(Engine::TouchEvent{Ref<PhysActor>(a.Get()), Ref<PhysActor>(b.Get())});
        (which == 0 ? a : b)->Delete();
        Drain();
    }
    EXPECT_TRUE(RecordingPhysActor::journal.empty());
}

TEST_F(PhysActorEventsTest, BaseChangedBumpsTheBaseThenTheRider)
{
    Ref<RecordingPhysActor> rider = Make<RecordingPhysActor>("rider");
    Ref<RecordingPhysActor> base = Make<RecordingPhysActor>("base");
    // Linking only posts; the bumps wait for Drain. The base is told first, then the rider.
    rider->SetBaseActor(base.Get());
    EXPECT_TRUE(RecordingPhysActor::journal.empty()) << "posted, not run";
    EXPECT_EQ(Drain(), 1u);
    EXPECT_EQ(RecordingPhysActor::journal, (std::vector<std::string>{"base.Bump(rider)", "rider.BumpInto(base)"}));
}

TEST_F(PhysActorEventsTest, WaterAndBounceEventsRunTheirEffects)
{
    Ref<RecordingPhysActor> actor = Make<RecordingPhysActor>("a");
    // The plain enter event must change the movement type without waking the actor; only the wake
    // variant posted further down clears the flag.
    actor->sleeping = true;
    Engine::PostPhysicsEvent(Engine::EnterWaterEvent{Ref<PhysActor>(actor.Get())});
    Drain();
    EXPECT_EQ(actor->movement.type, PhysActor::MT_SWIMMING);
    EXPECT_TRUE(actor->sleeping);
    Engine::PostPhysicsEvent(Engine::LeaveWaterEvent{Ref<PhysActor>(actor.Get())});
    Drain();
    EXPECT_EQ(actor->movement.type, PhysActor::MT_WALKING);
    Engine::PostPhysicsEvent(Engine::EnterWaterWakeEvent{Ref<PhysActor>(actor.Get())});
    Engine::PostPhysicsEvent(Engine::BounceEvent{Ref<PhysActor>(actor.Get()), Geom::Vec3(0, 0, 1)});
    // The second reference is empty, so this also runs a landing without another actor.
    Engine::PostPhysicsEvent(Engine::LandedEvent{Ref<PhysActor>(actor.Get()), Ref<PhysActor>(), Geom::Vec3(0, 0, -5), 2.0f});
    Drain();
    EXPECT_EQ(actor->movement.type, PhysActor::MT_SWIMMING);
    EXPECT_FALSE(actor->sleeping);
    // Landed has no engine operation: nothing for a plain actor.
    EXPECT_EQ(RecordingPhysActor::journal, (std::vector<std::string>{"a.ToggleWater(true)", "a.ToggleWater(false)",
                                                                     "a.ToggleWater(true)", "a.Bounce(1)"}));
    // No holder may remain after the drain, or its references would keep the actor alive.
    EXPECT_EQ(LiveEventHolders<Engine::LandedEvent>(), 0);
    EXPECT_EQ(LiveEventHolders<Engine::BounceEvent>(), 0);
    EXPECT_EQ(LiveEventHolders<Engine::EnterWaterEvent>(), 0);
}

TEST_F(PhysActorEventsTest, WithoutAQueueEventsAreDroppedWithTheirReferences)
{
    // Removes the hook that would take the posted call, leaving the event nowhere to go.
    PostDeferredCall.Reset();
    Ref<PhysActor> actor = Make();
    Engine::PostPhysicsEvent(Engine::EnterWaterEvent{Ref<PhysActor>(actor.Get())});
    // The one remaining reference is the test's own, so the dropped event released its copy at
    // once.
    EXPECT_EQ(Core::Object::StrongCount(actor.Get()), 1);
    EXPECT_EQ(LiveEventHolders<Engine::EnterWaterEvent>(), 0);
}
