// The dispatchers against script classes compiled from source and run by
// the VM: overrides receive the arguments and answer the results, classes
// without an override reach the native operation, actors that are no
// script instance get the C++ operation, and every call leaves the VM stack
// and the live Strings as they were. Also the per-worker contexts, the
// restoring flag of Loaded, GetSaveInfoText and the zone events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "core/text/StringData.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"
#include "engine/objects/tests/ScriptActorProgram.h"
#include "script/module/ScriptModule.h"

namespace {

// Scripted answers the events with a note or with a value that the C++ side cannot produce by
// itself (the eye position 7, 8, 9 and the "saved" texts), so a result shows which side ran. Bare
// and BareZone override nothing and show the path to the native operation. The two zone overrides
// call super, because keeping the zone's actor list is left to the native part.
const char* const kEventClasses = R"(
class Scripted : Engine::Actor
{
    override void Tick(float seconds) { Note("Tick %g", seconds); }
    override void TickAsync(float seconds) { Note("TickAsync %g", seconds); }
    override void PostTickAsync(float seconds) { Note("PostTickAsync %g", seconds); }
    override void Loaded()
    {
        Note("Loaded %d", (flags & 0x20000000) != 0);
        super::Loaded();
    }
    override void MigrateFrom(Engine::Actor previous) { Note("MigrateFrom %s", previous == this ? "self" : "other"); }
    override void Trigger(Engine::Actor instigator) { Note("Trigger %s", instigator == this ? "self" : "other"); }
    override void Use(Engine::Actor user) { Note("Use %s", user == this ? "self" : "other"); }
    override void RenderHUD(object canvas) { Note("RenderHUD %s", canvas == this ? "self" : "other"); }
    override void TextMessage(Engine::Actor sender, string text, float value)
    {
        Note("TextMessage %s %s %g", sender == this ? "self" : "other", text, value);
    }
    override Vec3 GetEyePos()
    {
        Vec3 eye;
        eye.x = 7.0;
        eye.y = 8.0;
        eye.z = 9.0;
        Note("GetEyePos");
        return eye;
    }
    override string GetSaveInfoText(object target) { return target == this ? "saved self" : "saved other"; }
}

class Bare : Engine::Actor
{
}

class EnteredZone : Engine::ZoneInfo
{
    override void OnEnter(Engine::Actor actor)
    {
        Note("OnEnter %s", actor != null ? "actor" : "null");
        super::OnEnter(actor);
    }
    override void OnExit(Engine::Actor actor)
    {
        Note("OnExit %s", actor != null ? "actor" : "null");
        super::OnExit(actor);
    }
}

class BareZone : Engine::ZoneInfo
{
}
)";

// Splits the vector into floats so that EXPECT_EQ can compare it with a plain list and print the
// components when they differ.
std::vector<float> EventTestParts(const Geom::Vec3& v) { return {v.x, v.y, v.z}; }

// The ten events with the arguments of the acceptance table: seconds, the
// actor itself as instigator, user, sender and canvas, and a text that needs
// a String block.
void CallEveryEvent(Engine::Actor& actor, std::vector<float>& eye)
{
    // The three tick values differ, so a tick sent to the wrong event shows in the notes. They are
    // exact in binary and print short with %g: 0.125f gives "0.125".
    actor.CallTick(0.5f);
    actor.CallTickAsync(0.25f);
    actor.CallPostTickAsync(0.125f);
    // True asks for a restoring load, which is why both expected lists contain a Loaded entry that
    // saw the flag.
    actor.CallLoaded(true);
    actor.CallMigrateFrom(&actor);
    actor.CallTrigger(&actor);
    actor.CallUse(&actor);
    actor.CallRenderHUD(&actor);
    // The String is a temporary and is gone at the end of this statement, so the caller can
    // compare the count of live blocks as soon as this function returns.
    actor.CallTextMessage(&actor, String("a message that is long enough for a block"), 2.0f);
    // The position goes back through the reference because the note of GetEyePos says that it ran
    // but not what it answered.
    eye = EventTestParts(actor.CallGetEyePos());
}

// What NotingActor writes for CallEveryEvent. The entries have no "@" and context name, since the
// C++ operations call AddNote directly, and no "#", since the calls come from worker 0. The list
// is the same whether the operation is reached straight from C++ or through the VM.
const std::vector<std::string> kNativeEvents = {
    "native Tick 0.5",
    "native TickAsync 0.25",
    "native PostTickAsync 0.125",
    "native Loaded restoring",
    "native MigrateFrom self",
    "native Trigger self",
    "native Use self",
    "native RenderHUD self",
    "native TextMessage self a message that is long enough for a block 2",
    "native GetEyePos",
};

// Eleven entries for ten calls: Loaded gives two, first the script's own note and then that of the
// native operation it calls through super. The other overrides do not call super, so a second
// "native" entry here would mean that both sides ran.
const std::vector<std::string> kScriptEvents = {
    "Tick 0.5@main",
    "TickAsync 0.25@main",
    "PostTickAsync 0.125@main",
    "Loaded 1@main",
    "native Loaded restoring",                        // super::Loaded
    "MigrateFrom self@main",
    "Trigger self@main",
    "Use self@main",
    "RenderHUD self@main",
    "TextMessage self a message that is long enough for a block 2@main",
    "GetEyePos@main",
};

}  // namespace

// Gives each test a freshly compiled program in the engine mode of the parameter, installed in the
// script module, and checks afterwards that its VM reported no error.
class ScriptActorEventsTest : public EngineClassesTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        program = std::make_unique<ScriptActorProgram>(GetParam(), kEventClasses);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a program
        // that did not compile.
        ASSERT_TRUE(program->built) << program->messages;
        // Four contexts: "main" and "worker1" to "worker3". The async test depends on this number,
        // as it expects workers 4 to 7 to find no context.
        program->InstallInModule(4);
        // The list of notes belongs to the process and not to the program, so entries left by an
        // earlier test are dropped here.
        ScriptActorProgram::TakeNotes();
    }
    void TearDown() override
    {
        // The order matters from here on. The errors are read while the program exists, and the
        // module goes before the program because it holds the engine and contexts whose error
        // handlers write into the program.
        EXPECT_EQ(program->vmErrors, "");
        ScriptModule::Destroy();
        program.reset();
        // The event indices are static and outlive the program. They are resolved again once the
        // module is gone, so that indices of the destroyed program do not stay behind for the next
        // test.
        Engine::Actor::ResolveScriptEvents();
        Engine::ZoneInfo::ResolveScriptEvents();
        EngineClassesTest::TearDown();
    }

    // Usable only while a module is installed, as the result of ScriptModule::Get() is not
    // checked. The module keeps the reference; callers get a plain pointer.
    static ScriptContext* MainContext() { return ScriptModule::Get()->mainContext.Get(); }

    std::unique_ptr<ScriptActorProgram> program;
};

// Makes the same ten calls on four kinds of actor and compares notes, returned position and what
// is left behind. The second row is the subtle one: the object is a real Scripted instance, but
// with kFlagScriptClass cleared the dispatchers must take the C++ operation, so the flag decides
// and not the class.
TEST_P(ScriptActorEventsTest, EachActorGetsTheScriptOverrideOrTheNativeOperation)
{
    struct Row {
        const char* what;
        const char* scriptClass;                      // null: a C++ actor of no script class
        bool clearFlag;
        const std::vector<std::string>* notes;
        std::vector<float> eye;
    };
    const Row rows[] = {
        {"actor of no script class", nullptr, false, &kNativeEvents, {1, 2, 3}},
        {"binding word set, flag clear", "Scripted", true, &kNativeEvents, {1, 2, 3}},
        {"script class overriding every event", "Scripted", false, &kScriptEvents, {7, 8, 9}},
        {"script class overriding none", "Bare", false, &kNativeEvents, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The actor of no script class is a NotingActor too, so its operations leave the same
        // notes as the native part of a script instance.
        Engine::Actor* actor = row.scriptClass ? program->New(row.scriptClass) : new NotingActor;
        ASSERT_NE(actor, nullptr);
        actor->AddRef();
        // The native GetEyePos is expected to answer this origin, so {1, 2, 3} stands for the C++
        // path and {7, 8, 9} for the override.
        actor->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
        if (row.clearFlag)
            actor->flags &= ~Core::Object::kFlagScriptClass;
        // The baselines are taken after the actor is made and referenced, so a difference later on
        // comes from the calls alone.
        const int32_t depth = MainContext()->stack.Depth();
        const int32_t strings = StringLiveBlockCount();
        const int32_t strong = actor->strongCount;

        std::vector<float> eye;
        CallEveryEvent(*actor, eye);

        EXPECT_EQ(ScriptActorProgram::TakeNotes(), *row.notes);
        EXPECT_EQ(eye, row.eye);
        // CallLoaded(true) lets the operations see the flag, but it must not stay on the actor
        // after the call.
        EXPECT_EQ(actor->flags & Core::Object::kFlagRestoring, 0u);
        EXPECT_EQ(MainContext()->stack.Depth(), depth);
        EXPECT_EQ(StringLiveBlockCount(), strings);
        EXPECT_EQ(actor->strongCount, strong);        // arguments are pushed uncounted
        // Script instances live in object heap memory and end through their last Release. The
        // plain actor came from new, so it is deleted directly.
        if (row.scriptClass)
            actor->Release();
        else
            delete actor;
    }
}

// Checks the sign convention of the resolved indices: a negative index is a virtual slot, and 0
// means that the script class has no such method.
TEST_P(ScriptActorEventsTest, EventsResolveToVirtualSlotsAndAMissingOneRunsNothing)
{
    for (int32_t index : Engine::Actor::scriptEventIndices)
        EXPECT_LT(index, 0);
    EXPECT_LT(Engine::ZoneInfo::onEnterIndex, 0);
    EXPECT_LT(Engine::ZoneInfo::onExitIndex, 0);

    // A program whose Engine::Actor lacks Use: index 0, and the call runs
    // neither a script method nor the native operation.
    ScriptModule::Destroy();
    // The new program is built before the assignment destroys the old one, so two programs exist
    // for a moment. The module was destroyed first, so it no longer holds the old engine.
    program = std::make_unique<ScriptActorProgram>(GetParam(), std::string(kEventClasses), true);
    EXPECT_FALSE(program->built);                     // Scripted overrides a Use the base lacks
    program = std::make_unique<ScriptActorProgram>(
        GetParam(), "class Quiet : Engine::Actor { override void Tick(float s) { Note(\"Tick %g\", s); } }", true);
    ASSERT_TRUE(program->built) << program->messages;
    // One context is enough, as the calls below come from the main thread.
    program->InstallInModule(1);
    EXPECT_EQ(Engine::Actor::scriptEventIndices[Engine::Actor::kEventUse], 0);
    EXPECT_LT(Engine::Actor::scriptEventIndices[Engine::Actor::kEventTick], 0);

    Engine::Actor* actor = program->New("Quiet");
    actor->AddRef();
    const int32_t depth = MainContext()->stack.Depth();
    // Quiet's native part is a NotingActor, so a fallback to C++ would leave "native Use self"
    // ahead of the Tick note. The exact comparison below therefore proves that neither side ran.
    actor->CallUse(actor);
    actor->CallTick(0.5f);
    EXPECT_EQ(ScriptActorProgram::TakeNotes(), std::vector<std::string>{"Tick 0.5@main"});
    EXPECT_EQ(MainContext()->stack.Depth(), depth);
    actor->Release();
}

// One CallLoaded on the parent reaches its children in the order they were added, with the
// parent's notes first. In the second row the parent and Bare see no flag and the child flagged
// beforehand sees its own: "Loaded 0", "Loaded 1", then a plain "native Loaded". In the third row
// the parent's own flag counts as restoring, so Bare sees it as well.
TEST_P(ScriptActorEventsTest, LoadedShowsTheRestoringFlagAndClearsItOnEveryActor)
{
    struct Row {
        const char* what;
        bool restoring;
        bool parentFlagBefore;
        std::vector<std::string> notes;
    };
    const Row rows[] = {
        {"restoring",
         true,
         false,
         {"Loaded 1@main", "native Loaded restoring", "Loaded 1@main", "native Loaded restoring",
          "native Loaded restoring"}},
        {"fresh load: only the child flagged before sees the flag",
         false,
         false,
         {"Loaded 0@main", "native Loaded", "Loaded 1@main", "native Loaded restoring", "native Loaded"}},
        {"fresh load of an actor whose flag was set",
         false,
         true,
         {"Loaded 1@main", "native Loaded restoring", "Loaded 1@main", "native Loaded restoring",
          "native Loaded restoring"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Engine::Actor* parent = program->New("Scripted");
        Engine::Actor* flaggedChild = program->New("Scripted");
        Engine::Actor* bareChild = program->New("Bare");
        // Only the parent is referenced and released by the test; the children are left to it.
        parent->AddRef();
        ASSERT_TRUE(parent->AddChild(flaggedChild));
        ASSERT_TRUE(parent->AddChild(bareChild));
        flaggedChild->flags |= Core::Object::kFlagRestoring;
        if (row.parentFlagBefore)
            parent->flags |= Core::Object::kFlagRestoring;

        parent->CallLoaded(row.restoring);

        EXPECT_EQ(ScriptActorProgram::TakeNotes(), row.notes);
        // The flag must be gone from all three, including where the test had set it before the
        // call.
        for (const Engine::Actor* actor : {parent, flaggedChild, bareChild})
            EXPECT_EQ(actor->flags & Core::Object::kFlagRestoring, 0u);
        parent->Release();
    }
}

TEST_P(ScriptActorEventsTest, SaveInfoTextComesFromTheScriptAndIsEmptyOtherwise)
{
    Engine::Actor* scripted = program->New("Scripted");
    Engine::Actor* bare = program->New("Bare");
    scripted->AddRef();
    bare->AddRef();
    // Has neither a script class nor a script object, so the empty text must come from the C++
    // side without a VM call.
    Engine::Actor plain;
    const int32_t depth = MainContext()->stack.Depth();
    const int32_t strings = StringLiveBlockCount();
    {
        // The results live in this inner scope, so their blocks are released before the live count
        // is compared below. The two targets differ to show that the object argument reaches the
        // script as the same object.
        const String self = scripted->CallGetSaveInfoText(scripted);
        const String other = scripted->CallGetSaveInfoText(bare);
        EXPECT_STREQ(self.CStr(), "saved self");
        EXPECT_STREQ(other.CStr(), "saved other");
        EXPECT_TRUE(bare->CallGetSaveInfoText(bare).IsEmpty());   // the native answer
        EXPECT_TRUE(plain.CallGetSaveInfoText(&plain).IsEmpty());
    }
    EXPECT_EQ(MainContext()->stack.Depth(), depth);
    EXPECT_EQ(StringLiveBlockCount(), strings);
    scripted->Release();
    bare->Release();
}

// Checks the notes for the script side and the actors list for the native side, since the native
// part of a zone is a plain ZoneInfo that writes no notes.
TEST_P(ScriptActorEventsTest, ZoneEventsTakeTheOverrideAndKeepTheActorList)
{
    auto* scriptedZone = program->New<Engine::ZoneInfo>("EnteredZone");
    auto* bareZone = program->New<Engine::ZoneInfo>("BareZone");
    Engine::Actor* actor = program->New("Bare");
    // The casts give the list one element type, which a braced list in a range for needs.
    for (Core::Object* object : {static_cast<Core::Object*>(scriptedZone), static_cast<Core::Object*>(bareZone),
                                 static_cast<Core::Object*>(actor)})
        object->AddRef();
    const int32_t depth = MainContext()->stack.Depth();

    scriptedZone->CallOnEnter(actor);
    // Null is passed on to the script and gets an entry in the list as well, hence the count of 2
    // below.
    scriptedZone->CallOnEnter(nullptr);
    bareZone->CallOnEnter(actor);
    EXPECT_EQ(ScriptActorProgram::TakeNotes(), (std::vector<std::string>{"OnEnter actor@main", "OnEnter null@main"}));
    ASSERT_EQ(scriptedZone->actors.count, 2);
    EXPECT_EQ(scriptedZone->actors[0].Get(), actor);
    ASSERT_EQ(bareZone->actors.count, 1);

    scriptedZone->CallOnExit(actor);
    bareZone->CallOnExit(actor);
    EXPECT_EQ(ScriptActorProgram::TakeNotes(), std::vector<std::string>{"OnExit actor@main"});
    // Leaving removes the entry of this actor and keeps the null one, which moves from index 1 to
    // index 0.
    ASSERT_EQ(scriptedZone->actors.count, 1);
    EXPECT_EQ(scriptedZone->actors[0].Get(), nullptr);
    EXPECT_EQ(bareZone->actors.count, 0);
    EXPECT_EQ(MainContext()->stack.Depth(), depth);
    for (Core::Object* object : {static_cast<Core::Object*>(scriptedZone), static_cast<Core::Object*>(bareZone),
                                 static_cast<Core::Object*>(actor)})
        object->Release();
}

// Moving from zone A to zone B: A's script OnExit runs before B's OnEnter.
TEST_P(ScriptActorEventsTest, AMoveBetweenZonesExitsTheOldOverrideBeforeEnteringTheNew)
{
    RecordingActorWorld world;
    auto* zoneA = program->New<Engine::ZoneInfo>("EnteredZone");
    auto* zoneB = program->New<Engine::ZoneInfo>("BareZone");
    Engine::Actor* actor = program->New("Bare");
    zoneA->AddRef();
    zoneB->AddRef();
    actor->AddRef();
    world.zoneA = zoneA;
    world.zoneB = zoneB;
    // With the split at 0, x = -1 lies in zone A and x = 1 in zone B.
    world.zoneSplitX = 0.0f;
    actor->origin = Geom::Vec3(-1.0f, 0.0f, 0.0f);
    // The zone is worked out during this update and not when the origin is written. The actor was
    // in no zone before, so there is an enter without an exit.
    actor->UpdateRenderTransform();
    EXPECT_EQ(ScriptActorProgram::TakeNotes(), std::vector<std::string>{"OnEnter actor@main"});
    actor->origin.x = 1.0f;
    actor->UpdateRenderTransform();
    // Zone B is a BareZone and leaves no note, so its enter is checked through its list below.
    EXPECT_EQ(ScriptActorProgram::TakeNotes(), std::vector<std::string>{"OnExit actor@main"});
    EXPECT_EQ(zoneA->actors.count, 0);
    ASSERT_EQ(zoneB->actors.count, 1);
    EXPECT_EQ(zoneB->actors[0].Get(), actor);
    actor->origin.x = -1.0f;                          // back: B's native exit, then A's script enter
    actor->UpdateRenderTransform();
    EXPECT_EQ(ScriptActorProgram::TakeNotes(), std::vector<std::string>{"OnEnter actor@main"});
    EXPECT_EQ(zoneB->actors.count, 0);
    EXPECT_EQ(zoneA->actors.count, 1);
    actor->Release();
    zoneA->Release();
    zoneB->Release();
}

TEST_P(ScriptActorEventsTest, TriggerEventReachesTheTaggedActorsOfTheOwnPackageInOrder)
{
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    package->AddRef();
    // As the package places the objects it makes.
    auto place = [package](Engine::Actor* actor) {
        // TriggerEvent looks among the actors of the source's own package, so the actor must know
        // its package as well as be its child.
        actor->package = package;
        return package->AddChild(actor);
    };
    const char* const classes[] = {"Scripted", "Bare", "Scripted", "Bare"};
    const char* const tags[] = {"door", "door", "lamp", "door"};
    for (int32_t i = 0; i < 4; ++i) {
        Engine::Actor* actor = program->New(classes[i]);
        actor->tag = Name(tags[i]);
        ASSERT_TRUE(place(actor));
    }
    package->CreateObject(Name("Core::Object"), false);
    Engine::Actor* source = program->New("Bare");
    ASSERT_TRUE(place(source));

    // Of the four tagged actors the first, second and fourth match, in child order, and "lamp" is
    // skipped. They note "other" because the instigator is the source and not the actor triggered.
    source->TriggerEvent(Name("door"));
    EXPECT_EQ(ScriptActorProgram::TakeNotes(),
              (std::vector<std::string>{"Trigger other@main", "native Trigger other", "native Trigger other"}));
    // An empty name must trigger nothing, even though the source itself was given no tag.
    source->TriggerEvent(Name());
    source->TriggerEvent(Name("nothing tagged so"));
    EXPECT_TRUE(ScriptActorProgram::TakeNotes().empty());
    package->Release();
}

// Worker i runs on context "worker<i>" while the module has one for it; a
// worker beyond the list (the job system restarted with more workers) gets
// the native operation.
TEST_P(ScriptActorEventsTest, AsyncTicksRunOnTheWorkersOwnContextOrNatively)
{
    // The larger of the two worker counts below. Each worker index has its own actor, so two
    // threads do not tick the same one.
    constexpr int32_t kMaxWorkers = 8;
    Engine::Actor* actors[kMaxWorkers];
    for (Engine::Actor*& actor : actors) {
        actor = program->New("Scripted");
        actor->AddRef();
    }
    // The contexts stay the four from SetUp in both passes. With 4 workers each index has one;
    // with 8 the indices 4 to 7 have none.
    for (int32_t workers : {4, 8}) {
        SCOPED_TRACE(workers);
        JobSystem::Global()->Start(workers);
        std::atomic<int32_t> ranOn[kMaxWorkers] = {};
        // Chunks go to whichever worker takes them: repeat until the ones
        // that matter (2, and 6 once there are eight) have run one.
        const int32_t wanted = workers == 4 ? 2 : 6;
        // Bounded to 200 rounds, so that a worker that gets no chunk leads to a failure below and
        // not to an endless loop.
        for (int32_t round = 0; round < 200 && ranOn[wanted].load() == 0; ++round) {
            auto body = [&](int32_t, int32_t) {
                const int32_t worker = JobSystem::Global()->GetCurrentWorkerIndex();
                actors[worker]->CallTickAsync(0.5f);
                // Counted after the call, so the number equals the notes this worker should have
                // left.
                ranOn[worker].fetch_add(1);
                // Keeps a worker busy long enough for the others to take chunks too, instead of
                // one thread finishing all 64.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            };
            JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(body), 64, 1);
        }
        ASSERT_GT(ranOn[wanted].load(), 0);
        int32_t expectedNotes = 0;
        std::vector<std::string> notes = ScriptActorProgram::TakeNotes();
        // Builds the exact note for each worker: "TickAsync 0.5@main" for 0, "TickAsync
        // 0.5@worker2#2" for 2 and "native TickAsync 0.5#6" for 6. They are counted and not
        // compared in order, since the threads interleave.
        for (int32_t worker = 0; worker < workers; ++worker) {
            std::string expected = worker == 0 ? "TickAsync 0.5@main"
                                   : worker < 4 ? "TickAsync 0.5@worker" + std::to_string(worker)
                                                : "native TickAsync 0.5";
            if (worker != 0)
                expected += "#" + std::to_string(worker);
            const int32_t seen = int32_t(std::count(notes.begin(), notes.end(), expected));
            EXPECT_EQ(seen, ranOn[worker].load()) << expected;
            expectedNotes += seen;
        }
        // The matched notes must make up the whole list, so a tick that ran on another worker's
        // context shows up here.
        EXPECT_EQ(expectedNotes, int32_t(notes.size()));
    }
    for (Engine::Actor* actor : actors)
        actor->Release();
}

// Runs each test of the suite once per engine mode.
INSTANTIATE_TEST_SUITE_P(EngineModes, ScriptActorEventsTest,
                         ::testing::Values(ScriptEngine::kModeDebug, ScriptEngine::kModeRelease, ScriptEngine::kModeJit),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             // The suffix must be unique and made of letters, digits or
                             // underscores for gtest to accept it.
                             return std::string("Mode") + std::to_string(info.param);
                         });
