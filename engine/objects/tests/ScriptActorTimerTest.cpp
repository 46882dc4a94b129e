// Timers and state code of script-class actors compiled from source: a
// timer fires its method one period after it starts, loops or ends, drops
// the overshoot and is reused once ended; timers started by a timer method
// wait for the next tick; the state delegate runs every tick.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/Actor.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/ScriptActorProgram.h"
#include "script/module/ScriptModule.h"

namespace {

const char* const kTimedClass = R"(
class Timed : Engine::Actor
{
    void Ring() { Note("Ring"); }
    void State() { Note("State"); }
    void StartOnce() { Timer(0.5, Ring, 1); }
    void StartEndless() { Timer(0.5, Ring, 0); }
    void StartSpawner() { Timer(0.5, SpawnThree, 1); }
    void SpawnThree()
    {
        Note("SpawnThree");
        Timer(0.1, Ring, 1);
        Timer(0.1, Ring, 1);
        Timer(0.1, Ring, 1);
    }
}
)";

}  // namespace

class ScriptActorTimerTest : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        program = std::make_unique<ScriptActorProgram>(ScriptEngine::kModeDebug, kTimedClass);
        ASSERT_TRUE(program->built) << program->messages;
        program->InstallInModule(1);
        actor = program->New("Timed");
        actor->AddRef();
        ScriptActorProgram::TakeNotes();
    }
    void TearDown() override
    {
        actor->Release();
        EXPECT_EQ(program->vmErrors, "");
        ScriptModule::Destroy();
        program.reset();
        Engine::Actor::ResolveScriptEvents();
        EngineClassesTest::TearDown();
    }

    void Run(const char* method)
    {
        ScriptModule::Get()->mainContext->CallMethod(HashedName(method, int32_t(std::strlen(method))), actor);
    }
    // Ticks the actor (Timed reaches the native Tick) and answers what its
    // script said.
    std::vector<std::string> Tick(float seconds)
    {
        actor->CallTick(seconds);
        std::vector<std::string> notes = ScriptActorProgram::TakeNotes();
        if (notes.empty() || notes.front().rfind("native Tick", 0) != 0) {
            ADD_FAILURE() << "the native Tick did not run";
            return notes;
        }
        notes.erase(notes.begin());
        return notes;
    }

    std::unique_ptr<ScriptActorProgram> program;
    Engine::Actor* actor = nullptr;
};

using Notes = std::vector<std::string>;

TEST_F(ScriptActorTimerTest, AOneShotTimerFiresOnceAPeriodAfterItStarts)
{
    Run("StartOnce");
    ASSERT_EQ(actor->timers.count, 1);
    EXPECT_STREQ(actor->timers[0].param.CStr(), "Ring");
    EXPECT_EQ(Tick(0.25f), Notes{});
    EXPECT_EQ(Tick(0.25f), Notes{"Ring@main"});
    EXPECT_EQ(actor->timers[0].flags, 0u);
    EXPECT_EQ(Tick(0.5f), Notes{});
    Run("StartOnce");                                 // the ended timer is reused
    EXPECT_EQ(actor->timers.count, 1);
    EXPECT_EQ(actor->timers[0].flags, 1u);
}

TEST_F(ScriptActorTimerTest, AnEndlessTimerFiresEveryPeriodAndDropsTheOvershoot)
{
    Run("StartEndless");
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Tick(0.5f), Notes{"Ring@main"}) << i;
    EXPECT_EQ(Tick(0.7f), Notes{"Ring@main"});        // once, and the 0.2 s left over are dropped
    EXPECT_FLOAT_EQ(actor->timers[0].counter, 0.5f);
    EXPECT_EQ(Tick(0.4f), Notes{});
    EXPECT_EQ(actor->timers[0].flags, 1u);
}

// The timer method grows the timer array (moving it) while the tick walks
// it; the new timers are due at once but wait for the next tick.
TEST_F(ScriptActorTimerTest, TimersStartedByATimerMethodWaitForTheNextTick)
{
    Run("StartSpawner");
    const Engine::Actor::TimerInfo* before = actor->timers.items;
    EXPECT_EQ(Tick(0.5f), Notes{"SpawnThree@main"});
    ASSERT_EQ(actor->timers.count, 3);                // the spawner's ended slot is reused first
    EXPECT_NE(actor->timers.items, before);           // the array moved under the walk
    EXPECT_EQ(Tick(0.5f), (Notes{"Ring@main", "Ring@main", "Ring@main"}));
    for (const Engine::Actor::TimerInfo& timer : actor->timers)
        EXPECT_EQ(timer.flags, 0u);
}

TEST_F(ScriptActorTimerTest, ActorsOfNoScriptClassCountTheirTimersAndCallNothing)
{
    Run("StartOnce");
    actor->flags &= ~Core::Object::kFlagScriptClass;
    EXPECT_EQ(Tick(0.5f), Notes{});
    EXPECT_EQ(actor->timers[0].flags, 0u);
    actor->flags |= Core::Object::kFlagScriptClass;
}

TEST_F(ScriptActorTimerTest, TheStateDelegateRunsEveryTick)
{
    const ScriptEngine& engine = *program->engine;
    const int32_t state = engine.FindMethodIndex("State", Name("Timed"), false);
    ASSERT_GT(state, 0);
    actor->current_state_delegate = Engine::ScriptDelegate{actor, engine.GetFunctionAddress(state)};
    EXPECT_EQ(Tick(0.1f), Notes{"State@main"});
    EXPECT_EQ(Tick(0.1f), Notes{"State@main"});
    actor->current_state_delegate = Engine::ScriptDelegate();
    EXPECT_EQ(Tick(0.1f), Notes{});
}
