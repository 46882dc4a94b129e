// Engine::Mover: the state machine and the events that drive it.
#include "engine/objects/tests/MoverTestSupport.h"

#include "engine/objects/Light.h"
#include "engine/objects/MoverNatives.h"
#include "script/vm/VmStack.h"

namespace {

using Engine::Mover;

// Drives a Mover by hand through its transitions, touches, triggers, damage, uses and script
// natives, and compares the state and side effects left behind. No physics step is run: where a
// case needs a given state it writes moverState directly, so the transition that would lead there,
// with its sound, timer and event, does not happen. Side effects are read back from the world and
// the sound slots, which keep what earlier calls left. So values are reset or set to a marker
// before a call, and a marker still there afterwards shows the field was not written.
class MoverTest : public MoverTestBase {
protected:
    // A mover with a navigation area, a shader parameter per state, the two
    // end events naming two other closed movers (whose opening shows the
    // trigger) and a timer value that no transition writes.
    Mover* MakeDoor()
    {
        Mover* door = MakeMover();
        // The nav column of the transition table shows this area as "3 open" or "3 blocked".
        door->navMeshArea = 3;
        door->startMoveDelay = 0.25f;
        door->shaderParamClosed = Geom::Vec4(1.0f, 0.0f, 0.0f, 0.0f);
        door->shaderParamOpen = Geom::Vec4(2.0f, 0.0f, 0.0f, 0.0f);
        door->shaderParamOpening = Geom::Vec4(3.0f, 0.0f, 0.0f, 0.0f);
        door->shaderParamClosing = Geom::Vec4(4.0f, 0.0f, 0.0f, 0.0f);
        door->endOpenEvent = Name("opened");
        door->endCloseEvent = Name("closed");
        // The event movers join the door in the package. They carry a tag and the door does not,
        // which is how Triggered tells them apart.
        for (const char* tag : {"opened", "closed"})
            MakeMover()->tag = Name(tag);
        return door;
    }
    // The tags of the event movers that were triggered (they left MOV_CLOSED).
    std::string Triggered()
    {
        // The children are cast without a check, so the package may hold nothing but movers when
        // this runs. An event mover starts closed, so another state means its event reached it. If
        // both were triggered the tags would run together as "openedclosed", which matches no row.
        std::string tags;
        for (Core::Object* child : package->children) {
            Mover* mover = static_cast<Mover*>(child);
            if (!mover->tag.IsNone() && mover->moverState != Mover::MOV_CLOSED)
                tags += mover->tag.ToString().CStr();
        }
        return tags;
    }
};

TEST_F(MoverTest, NewMoverDefaults)
{
    // Later tests lean on these defaults: the open time of 5 is what FinishOpening writes to
    // moverDelay in the table below, and the closed time of -1 is what FinishClosing writes.
    const Mover* mover = Make<Mover>("Engine::Mover");
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSED);
    EXPECT_EQ(mover->stayOpenTime, 5.0f);
    EXPECT_EQ(mover->stayClosedTime, -1.0f);
    EXPECT_EQ(mover->moveTime, 0.5f);
    EXPECT_EQ(mover->touchOpenClass, Name("Engine::PhysActor"));
    EXPECT_EQ(mover->collision.shape, Engine::PhysActor::CS_BRUSH);
    EXPECT_EQ(mover->movement.type, Engine::PhysActor::MT_BRUSH);
    EXPECT_TRUE(mover->CanToggle());
}

// One row per operation from each state: what it leaves behind.
TEST_F(MoverTest, TransitionTable)
{
    enum Operation { kStartOpening, kStartClosing, kFinishOpening, kFinishClosing, kToggle };
    struct Row {
        Mover::MoverState from;
        Operation operation;
        Mover::MoverState to;
        float delay;                                  // 7.5 when untouched
        const char* sound;
        float target;                                 // shaderParamTarget.x; 9 when untouched
        const char* event;
        const char* nav;
    };
    constexpr auto C = Mover::MOV_CLOSED, O = Mover::MOV_OPEN, OG = Mover::MOV_OPENING, CG = Mover::MOV_CLOSING;
    // Four states times five operations make 20 rows, and six of them change something. The others
    // must do nothing, such as a finishing call on a mover that is not moving that way. Closing
    // blocks the area as soon as it starts, while opening frees it only when finished.
    // StartClosing leaves the delay at 7.5, so it does not write moverDelay at all.
    const Row rows[] = {
        {C, kStartOpening, OG, 0.25f, "0:start-open", 3.0f, "", ""},
        {C, kStartClosing, C, 7.5f, "", 9.0f, "", ""},
        {C, kFinishOpening, C, 7.5f, "", 9.0f, "", ""},
        {C, kFinishClosing, C, 7.5f, "", 9.0f, "", ""},
        {C, kToggle, OG, 0.25f, "0:start-open", 3.0f, "", ""},
        {O, kStartOpening, O, 7.5f, "", 9.0f, "", ""},
        {O, kStartClosing, CG, 7.5f, "0:start-close", 4.0f, "", "3 blocked"},
        {O, kFinishOpening, O, 7.5f, "", 9.0f, "", ""},
        {O, kFinishClosing, O, 7.5f, "", 9.0f, "", ""},
        {O, kToggle, CG, 7.5f, "0:start-close", 4.0f, "", "3 blocked"},
        {OG, kStartOpening, OG, 7.5f, "", 9.0f, "", ""},
        {OG, kStartClosing, OG, 7.5f, "", 9.0f, "", ""},
        {OG, kFinishOpening, O, 5.0f, "0:end-open", 2.0f, "opened", "3 open"},
        {OG, kFinishClosing, OG, 7.5f, "", 9.0f, "", ""},
        {OG, kToggle, OG, 7.5f, "", 9.0f, "", ""},
        {CG, kStartOpening, CG, 7.5f, "", 9.0f, "", ""},
        {CG, kStartClosing, CG, 7.5f, "", 9.0f, "", ""},
        {CG, kFinishOpening, CG, 7.5f, "", 9.0f, "", ""},
        {CG, kFinishClosing, C, -1.0f, "0:end-close", 1.0f, "closed", ""},
        {CG, kToggle, CG, 7.5f, "", 9.0f, "", ""},
    };
    // A new package for each row keeps the event movers of earlier rows, some of them already
    // opening, out of what Triggered reports.
    for (const Row& row : rows) {
        package->Release();
        package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
        package->AddRef();
        Boxes().navChanges.clear();
        Mover* door = MakeDoor();
        door->moverState = row.from;
        // The markers 7.5 and 9 differ from the times and shader parameters the door holds, so a
        // write cannot go unnoticed.
        door->moverDelay = 7.5f;
        door->shaderParamTarget = Geom::Vec4(9.0f, 9.0f, 9.0f, 9.0f);
        ClearSounds(*door);
        switch (row.operation) {
        case kStartOpening: door->StartOpening(); break;
        case kStartClosing: door->StartClosing(); break;
        case kFinishOpening: door->FinishOpening(); break;
        case kFinishClosing: door->FinishClosing(); break;
        case kToggle: door->ToggleOpening(); break;
        }
        SCOPED_TRACE(testing::Message() << "from " << row.from << ", operation " << row.operation);
        EXPECT_EQ(door->moverState, row.to);
        EXPECT_EQ(door->moverDelay, row.delay);
        EXPECT_EQ(Played(*door), row.sound);
        EXPECT_EQ(door->shaderParamTarget.x, row.target);
        EXPECT_EQ(Triggered(), row.event);
        // The last change alone is compared here; the size check that follows rules out an earlier
        // one hidden behind it.
        EXPECT_EQ(Boxes().navChanges.empty() ? std::string() : Boxes().navChanges.back(), row.nav);
        EXPECT_LE(Boxes().navChanges.size(), 1u);
    }
}

TEST_F(MoverTest, CanToggleWhenClosedOrOpenWithoutTimer)
{
    Mover* mover = MakeMover();
    // In the open state the times 5 and 0 refuse the toggle and -1 allows it. The two moving rows
    // use -1 as well, so there it must be the movement that refuses.
    const struct {
        Mover::MoverState state;
        float stayOpenTime;
        bool can;
    } cases[] = {{Mover::MOV_CLOSED, 5.0f, true},   {Mover::MOV_OPEN, 5.0f, false},   {Mover::MOV_OPEN, 0.0f, false},
                 {Mover::MOV_OPEN, -1.0f, true},    {Mover::MOV_OPENING, -1.0f, false}, {Mover::MOV_CLOSING, -1.0f, false}};
    for (const auto& c : cases) {
        mover->moverState = c.state;
        mover->stayOpenTime = c.stayOpenTime;
        EXPECT_EQ(mover->CanToggle(), c.can) << c.state << " " << c.stayOpenTime;
    }
}

TEST_F(MoverTest, TouchOpensForTheTouchClassOnly)
{
    Mover* mover = MakeMover();
    Ref<Engine::PhysActor> walker = MakeCapsule(Geom::Vec3(0.0f, 0.0f, 0.0f));
    mover->Bump(nullptr);
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSED);
    // The same walker is refused and then accepted with nothing changed but touchOpenClass, so the
    // class test alone decides.
    mover->touchOpenClass = Name("Engine::NavAgent");
    mover->Bump(walker.Get());                        // a physics actor, but not of the class
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSED);
    mover->touchOpenClass = Name("Engine::PhysActor");
    mover->Bump(walker.Get());
    EXPECT_EQ(mover->moverState, Mover::MOV_OPENING);

    // Open: only a mover without an open timer closes on touch.
    mover->moverState = Mover::MOV_OPEN;
    // stayOpenTime is still the default 5, so the touch is ignored. With -1 below, the same touch
    // starts the closing.
    mover->Bump(walker.Get());
    EXPECT_EQ(mover->moverState, Mover::MOV_OPEN);
    mover->stayOpenTime = -1.0f;
    mover->Bump(walker.Get());
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSING);
}

TEST_F(MoverTest, TriggerRestartsTheOpenTimerTogglesOrDoesNothing)
{
    Mover* mover = MakeMover();
    mover->moverState = Mover::MOV_OPEN;
    mover->moverDelay = 5.0f;
    // Three ticks of one second take moverDelay from 5 to 2. The trigger then puts the full 5 back
    // instead of toggling.
    for (int i = 0; i < 3; ++i)
        mover->Tick(1.0f);
    EXPECT_FLOAT_EQ(mover->moverDelay, 2.0f);
    mover->Trigger(nullptr);
    EXPECT_EQ(mover->moverDelay, 5.0f);
    EXPECT_EQ(mover->moverState, Mover::MOV_OPEN);

    mover->stayOpenTime = 0.0f;                       // closes only by toggling: the trigger does nothing
    // A marker: a trigger that restarted the timer would overwrite it with the open time, 0.
    mover->moverDelay = 1.0f;
    mover->Trigger(nullptr);
    EXPECT_EQ(mover->moverDelay, 1.0f);
    EXPECT_EQ(mover->moverState, Mover::MOV_OPEN);

    // A negative time leaves no timer to restart, and CanToggle now allows closing, so the same
    // call toggles.
    mover->stayOpenTime = -1.0f;
    mover->Trigger(nullptr);
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSING);
    mover->Trigger(nullptr);                          // moving: nothing
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSING);
}

TEST_F(MoverTest, TriggerOnceWorksOnce)
{
    Mover* mover = MakeMover();
    mover->triggerOnce = true;
    mover->Trigger(nullptr);
    EXPECT_EQ(mover->moverState, Mover::MOV_OPENING);
    EXPECT_TRUE(mover->triggered);
    // Puts the mover back where a trigger would open it, so that the triggered flag is what stops
    // the second call.
    mover->moverState = Mover::MOV_CLOSED;
    mover->Trigger(nullptr);
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSED);
}

TEST_F(MoverTest, DamageTriggersOnlyWhenAsked)
{
    Mover* mover = MakeMover();
    Ref<Engine::PhysActor> attacker = MakeCapsule(Geom::Vec3(0.0f, 0.0f, 0.0f));
    // The damage is taken whether or not it triggers: 100 goes to 90 here and to 80 below.
    // triggerOnDamage decides only if the hit also opens the mover.
    mover->TakeDamage(attacker.Get(), 10.0f, Name());
    EXPECT_EQ(mover->health, 90.0f);
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSED);
    mover->triggerOnDamage = true;
    mover->TakeDamage(attacker.Get(), 10.0f, Name());
    EXPECT_EQ(mover->health, 80.0f);
    EXPECT_EQ(mover->moverState, Mover::MOV_OPENING);
}

TEST_F(MoverTest, UseNeedsTheUserClassAndAKeyItem)
{
    Ref<JournalPhysActor> player = MakeOwn<JournalPhysActor>();
    Ref<JournalActorPlain> machine = MakeOwn<JournalActorPlain>();   // not a physics actor: carries nothing
    Ref<Engine::Light> lamp = MakeOwn<Engine::Light>();
    Ref<Core::Object> model(Make<Core::Object>("Engine::Model"));
    struct Case {
        const char* useClass;
        const char* keyClass;
        bool machineUses;
        bool carriesLamp;
        bool success;
    };
    // Classes match through their parents: the lamp, a Light, also serves as an Engine::Actor key,
    // and the player as an Engine::PhysActor user. The last row succeeds without the lamp, because
    // a user that is no physics actor has no inventory to search and is not asked for the key.
    const Case cases[] = {
        {"", "", false, false, false},                                   // the default lets nobody in
        {"Engine::PhysActor", "", false, false, true},
        {"Engine::Brush", "", false, false, false},
        {"Engine::PhysActor", "Engine::Light", false, false, false},      // only a model carried
        {"Engine::PhysActor", "Engine::Light", false, true, true},
        {"Engine::PhysActor", "Engine::Actor", false, true, true},        // the lamp is an actor
        {"Engine::Actor", "Engine::Light", true, false, true},
    };
    for (const Case& c : cases) {
        // Each case gets a new, closed door, so a success shows as MOV_OPENING and no state
        // carries over.
        Mover* door = MakeMover();
        door->useOpenClass = Name(c.useClass);
        door->useNeedInventoryClass = Name(c.keyClass);
        door->useMessage = String("welcome");
        door->useFailMessage = String("locked");
        player->inventory.Clear();
        player->inventory.Add(model);
        if (c.carriesLamp)
            player->inventory.Add(Ref<Core::Object>(lamp.Get()));
        // The journals are static, one per class and shared by its instances, so both are emptied
        // before each use.
        JournalPhysActor::journal.clear();
        JournalActorPlain::journal.clear();
        ClearSounds(*door);
        door->Use(c.machineUses ? static_cast<Engine::Actor*>(machine.Get()) : player.Get());

        SCOPED_TRACE(testing::Message() << c.useClass << " / " << c.keyClass);
        const std::vector<std::string>& told = c.machineUses ? JournalActorPlain::journal : JournalPhysActor::journal;
        // An assertion that ends the test, because the next check indexes the list.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], c.success ? "from an actor: welcome 2.000000" : "from an actor: locked 2.000000");
        // Movement sounds play in slot 0 and use sounds in slot 1, so a successful use leaves both
        // to be seen. Played lists them by slot number, which says nothing about which came first.
        EXPECT_EQ(Played(*door), c.success ? "0:start-open 1:use" : "1:use-fail");   // a success also opens
        EXPECT_EQ(door->moverState, c.success ? Mover::MOV_OPENING : Mover::MOV_CLOSED);
    }
    player->inventory.Clear();
}

TEST_F(MoverTest, UseWithoutMessagesAndWithoutToggling)
{
    Ref<JournalPhysActor> player = MakeOwn<JournalPhysActor>();
    Mover* door = MakeMover();
    door->useOpenClass = Name("Engine::PhysActor");
    door->moverState = Mover::MOV_OPEN;               // open with a timer: a use cannot close it
    door->Use(player.Get());
    // The user's class matches, but with useMessage left unset no text is sent.
    EXPECT_TRUE(JournalPhysActor::journal.empty());
    EXPECT_EQ(door->moverState, Mover::MOV_OPEN);
    door->Use(nullptr);                               // nobody: a failed use, no one to tell
    // Both uses share slot 1, so this shows the second one's sound; what the first left there is
    // not checked.
    EXPECT_EQ(Played(*door), "1:use-fail");
}

// The natives run the engine operations: a script class calls them as its parent.
TEST_F(MoverTest, NativesRunTheEngineOperations)
{
    Mover* door = MakeMover();
    // Needed for the Trigger row: from the open state it has to toggle, and with a positive open
    // time it would restart the timer instead.
    door->stayOpenTime = -1.0f;
    Ref<Engine::PhysActor> walker = MakeCapsule(Geom::Vec3(0.0f, 0.0f, 0.0f));
    VmStack stack(64);
    // The natives take the mover from thisObject and their argument from the stack. Slots count
    // from the top, so pushing the walker first and the 0 after it puts the walker in slot 1.
    stack.thisObject = door;
    stack.Push(VmAddress(walker.Get()));
    stack.Push(0);                                     // slot 0: the caller's this
    using namespace Engine::MoverNative;
    const struct {
        NativeFunction native;
        Mover::MoverState from;
        Mover::MoverState to;
    } steps[] = {
        {&Bump, Mover::MOV_CLOSED, Mover::MOV_OPENING},       {&FinishOpening, Mover::MOV_OPENING, Mover::MOV_OPEN},
        {&Trigger, Mover::MOV_OPEN, Mover::MOV_CLOSING},      {&StartOpening, Mover::MOV_CLOSED, Mover::MOV_OPENING},
        {&StartClosing, Mover::MOV_OPEN, Mover::MOV_CLOSING}, {&ToggleOpening, Mover::MOV_CLOSED, Mover::MOV_OPENING},
        {&Use, Mover::MOV_CLOSED, Mover::MOV_CLOSED},          // nobody may use it by default
    };
    // The state is written before each call, so a row does not depend on the one before it. The
    // argument is pushed once and serves all rows.
    for (const auto& step : steps) {
        door->moverState = step.from;
        step.native(&stack);
        EXPECT_EQ(door->moverState, step.to) << step.from;
    }
    // Moved first, so that movement.origin can match only if Loaded brings it up to date.
    door->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    Loaded(&stack);
    EXPECT_NE(door->flags & Core::Object::kFlagSerialPhysics, 0u);
    EXPECT_EQ(door->movement.origin, door->origin);

    // A plain actor, or an object that is no actor, touches as nobody.
    Ref<Engine::Actor> plain = MakeOwn<Engine::Actor>();
    // touchOpenClass is still the default Engine::PhysActor, which the walker met above and
    // neither of these does. The argument is replaced in its slot, without another push.
    for (const void* toucher : {static_cast<const void*>(plain.Get()), static_cast<const void*>(package)}) {
        *stack.At(1) = VmAddress(toucher);
        door->moverState = Mover::MOV_CLOSED;
        Bump(&stack);
        EXPECT_EQ(door->moverState, Mover::MOV_CLOSED);
    }

    // This test calls eight natives, the seven in steps and Loaded, and the table has as many
    // entries. A native added to the table needs a new count here, and the two index checks fix
    // the first and last places.
    ASSERT_EQ(Table().size(), 8u);
    EXPECT_STREQ(Table()[0].name, "Engine::Mover::Bump");
    EXPECT_STREQ(Table()[7].name, "Engine::Mover::ToggleOpening");
}

}  // namespace
