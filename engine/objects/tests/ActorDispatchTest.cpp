// The dispatchers' native path: actors that are not instances of a script
// class, or have no script context on the calling thread, get the C++
// operation with the caller's arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/Object.h"
#include "engine/objects/Actor.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "script/module/ScriptModule.h"
#include "script/vm/ScriptContext.h"

// As a vector of floats the three parts compare exactly, and a failed expectation prints them.
inline std::vector<float> DispatchVecParts(const Geom::Vec3& v) { return {v.x, v.y, v.z}; }

// Records each operation with its arguments.
class DispatchRecordingActor : public Engine::Actor {
public:
    // std::to_string writes six decimals, so 0.5 is recorded as "Tick 0.500000". The expected
    // strings depend on that format.
    void Tick(float s) override { calls.push_back("Tick " + std::to_string(s)); }
    void TickAsync(float s) override { calls.push_back("TickAsync " + std::to_string(s)); }
    void PostTickAsync(float s) override { calls.push_back("PostTickAsync " + std::to_string(s)); }
    // Reads the flag while the hook runs, which shows whether CallLoaded set it before the call. A
    // check afterwards would find it cleared.
    void Loaded() override { calls.push_back((flags & kFlagRestoring) ? "Loaded restoring" : "Loaded"); }
    // Comparing with this instead of printing the pointer keeps the recorded text the same from
    // run to run.
    void MigrateFrom(Actor* a) override { calls.push_back(a == this ? "MigrateFrom self" : "MigrateFrom other"); }
    void Trigger(Actor* a) override { calls.push_back(a == this ? "Trigger self" : "Trigger other"); }
    void Use(Actor* a) override { calls.push_back(a == this ? "Use self" : "Use other"); }
    void RenderHUD(Core::Object* o) override { calls.push_back(o == this ? "RenderHUD self" : "RenderHUD other"); }
    void TextMessage(Actor*, const String& text, float v) override
    {
        calls.push_back("TextMessage " + std::string(text.CStr()) + " " + std::to_string(v));
    }
    Geom::Vec3 GetEyePos() override
    {
        calls.push_back("GetEyePos");
        return Geom::Vec3(1.0f, 2.0f, 3.0f);
    }
    std::vector<std::string> calls;
};

class ActorDispatchTest : public EngineClassesTest {
protected:
    // The module goes before the fixture's own teardown, also when a test leaves one behind, so
    // the next test starts without it.
    void TearDown() override
    {
        ScriptModule::Destroy();
        EngineClassesTest::TearDown();
    }

    // The order of calls here is the order of the expected list. The actor passes itself as the
    // argument, so a lost or changed pointer shows up as "other".
    static void CallEveryEvent(DispatchRecordingActor& a)
    {
        a.CallTick(0.5f);
        a.CallTickAsync(0.25f);
        a.CallPostTickAsync(0.125f);
        a.CallLoaded(true);
        a.CallMigrateFrom(&a);
        a.CallTrigger(&a);
        a.CallUse(&a);
        a.CallRenderHUD(&a);
        a.CallTextMessage(&a, String("hi"), 2.0f);
        const Geom::Vec3 eye = a.CallGetEyePos();
        EXPECT_EQ(DispatchVecParts(eye), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    }
};

TEST_F(ActorDispatchTest, ActorsWithoutAScriptPathGetTheNativeOperation)
{
    // "Loaded restoring" follows from CallLoaded(true), which raises the flag before the hook.
    const std::vector<std::string> expected = {
        "Tick 0.500000", "TickAsync 0.250000", "PostTickAsync 0.125000", "Loaded restoring", "MigrateFrom self",
        "Trigger self", "Use self", "RenderHUD self", "TextMessage hi 2.000000", "GetEyePos",
    };
    // Only its address matters, as a binding word that is not null. These rows must not reach the
    // script path, which would read it as a vtable.
    int binding = 0;
    struct Row {
        const char* what;
        void* scriptBinding;
        uint32_t flags;
        bool moduleWithoutContexts;
    };
    // Each row lacks something the script path needs: the binding word, the script-class flag, the
    // module, or a context for the calling thread.
    const Row rows[] = {
        {"plain actor", nullptr, 0, false},
        {"binding word without the flag", &binding, 0, false},
        {"flag without the binding word", nullptr, Core::Object::kFlagScriptClass, false},
        {"script instance, no module", &binding, Core::Object::kFlagScriptClass, false},
        {"script instance, module without contexts", &binding, Core::Object::kFlagScriptClass, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.moduleWithoutContexts)
            ScriptModule::Create();
        DispatchRecordingActor actor;
        actor.scriptBinding = row.scriptBinding;
        actor.flags = row.flags;
        CallEveryEvent(actor);
        EXPECT_EQ(actor.calls, expected);
        EXPECT_EQ(actor.flags & Core::Object::kFlagRestoring, 0u);
        // Cleared before the actor is destroyed, because the word points at a plain int and not at
        // a script vtable.
        actor.scriptBinding = nullptr;
        ScriptModule::Destroy();
    }
}

TEST_F(ActorDispatchTest, CallLoadedClearsTheRestoringFlagAlsoWhenItWasSet)
{
    DispatchRecordingActor actor;
    // The flag is set beforehand and the argument is false: CallLoaded must leave a flag that is
    // already up for the hook to see, and still lower it afterwards.
    actor.flags |= Core::Object::kFlagRestoring;
    actor.CallLoaded(false);
    EXPECT_EQ(actor.calls, std::vector<std::string>{"Loaded restoring"});
    EXPECT_EQ(actor.flags & Core::Object::kFlagRestoring, 0u);
}

TEST_F(ActorDispatchTest, PlainActorsAnswerTheBaseBehaviour)
{
    Engine::Actor actor;
    actor.origin = Geom::Vec3(4.0f, 5.0f, 6.0f);
    EXPECT_EQ(DispatchVecParts(actor.CallGetEyePos()), (std::vector<float>{4.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(actor.CallGetSaveInfoText(&actor).IsEmpty());
}

TEST_F(ActorDispatchTest, WithoutAScriptEngineEveryEventIndexIsZero)
{
    // A value that ResolveScriptEvents does not produce here, so a zero afterwards proves that the
    // entry was written and not merely left at zero.
    for (int32_t& index : Engine::Actor::scriptEventIndices)
        index = -5;
    Engine::Actor::ResolveScriptEvents();
    for (int32_t index : Engine::Actor::scriptEventIndices)
        EXPECT_EQ(index, 0);
}

// A script-class instance goes to its thread's context (here one without a
// program, so the call runs nothing): the native operation is not reached
// and the stack and the pushed String are back as they were.
TEST_F(ActorDispatchTest, ScriptInstancesTakeTheScriptPathAndLeaveTheStackAsItWas)
{
    ScriptModule* module = ScriptModule::Create();
    Ref<ScriptContext> context(new ScriptContext(64));
    module->threadContexts.Add(context);
    // The binding points at the second word, so reading the word before it stays inside the array
    // and finds a null type.
    uint32_t typelessVtable[2] = {0, 0};              // the word before a script vtable names its type
    Engine::Actor::ResolveScriptEvents();             // no engine: every index 0, which runs nothing
    DispatchRecordingActor actor;
    actor.scriptBinding = &typelessVtable[1];
    actor.flags = Core::Object::kFlagScriptClass;
    // Copies of a string held in a counted block raise RefCount, so a copy left on the stack by
    // CallTextMessage would show in the comparison below.
    const String text("a message that is long enough for a block");
    const int32_t textShares = text.RefCount();
    const int32_t depth = context->stack.Depth();

    actor.CallTick(0.5f);
    actor.CallLoaded(true);
    actor.CallTrigger(&actor);
    actor.CallTextMessage(&actor, text, 2.0f);
    actor.CallGetEyePos();
    EXPECT_TRUE(actor.CallGetSaveInfoText(&actor).IsEmpty());

    // The recorder stays empty because the script path replaces the C++ operation instead of
    // running in addition to it.
    EXPECT_TRUE(actor.calls.empty());
    EXPECT_EQ(context->stack.Depth(), depth);
    EXPECT_EQ(text.RefCount(), textShares);
    // The script path has to lower the flag as well, even though no hook ran.
    EXPECT_EQ(actor.flags & Core::Object::kFlagRestoring, 0u);
    actor.scriptBinding = nullptr;
}
