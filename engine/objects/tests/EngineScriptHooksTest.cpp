// The script module reaching the engine classes through the hooks their
// start-up binds: the event indices of the three event classes follow each
// binding of the game's program.
#include <gtest/gtest.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "script/module/ScriptModule.h"

namespace {

class EngineScriptHooksTest : public EngineClassesTest {
protected:
    void TearDown() override
    {
        ScriptModule::Destroy();
        EngineClassesTest::TearDown();
    }
    // Init, the program, its binding: as the game's start-up runs them.
    void StartProgram(const std::string& source)
    {
        ScriptModule* module = ScriptModule::Get() ? ScriptModule::Get() : ScriptModule::Create();
        if (module->engine)
            module->Reload();
        else
            module->Init();
        const std::string text = "int[] __global_prof_level;\n" + source;
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        ASSERT_TRUE(module->engine->CompileStream(stream, String("Game.script")));
        ASSERT_TRUE(module->engine->Build(0));
        ASSERT_TRUE(module->BindProgram());
    }
    static bool Resolved(int32_t index) { return index != 0; }
};

TEST_F(EngineScriptHooksTest, TheEngineClassesBindTheModuleHooksWhileRegistered)
{
    EXPECT_NE(ScriptModule::registerNatives, nullptr);
    EXPECT_NE(ScriptModule::bindEngineClasses, nullptr);
    ShutdownEngineClasses();
    EXPECT_EQ(ScriptModule::registerNatives, nullptr);
    EXPECT_EQ(ScriptModule::bindEngineClasses, nullptr);
    InitEngineClasses();
}

TEST_F(EngineScriptHooksTest, EventIndicesFollowEachBinding)
{
    using Engine::Actor;
    using Engine::PhysActor;
    StartProgram("namespace Engine {\n"
                 "  class Actor { void Tick(float seconds) { } }\n"
                 "  class PhysActor : Actor { void Think() { } }\n"
                 "  class ZoneInfo : Actor { void OnEnter(Actor actor) { } }\n"
                 "}\n");
    EXPECT_TRUE(Resolved(Actor::scriptEventIndices[Actor::kEventTick]));
    EXPECT_FALSE(Resolved(Actor::scriptEventIndices[Actor::kEventUse]));
    EXPECT_TRUE(Resolved(PhysActor::scriptEventIndices[PhysActor::kEventThink]));
    EXPECT_TRUE(Resolved(Engine::ZoneInfo::onEnterIndex));
    EXPECT_FALSE(Resolved(Engine::ZoneInfo::onExitIndex));

    StartProgram("namespace Engine {\n"
                 "  class Actor { void Use(Actor user) { } }\n"
                 "  class ZoneInfo : Actor { void OnExit(Actor actor) { } }\n"
                 "}\n");
    EXPECT_FALSE(Resolved(Actor::scriptEventIndices[Actor::kEventTick]));
    EXPECT_TRUE(Resolved(Actor::scriptEventIndices[Actor::kEventUse]));
    EXPECT_FALSE(Resolved(PhysActor::scriptEventIndices[PhysActor::kEventThink]));
    EXPECT_FALSE(Resolved(Engine::ZoneInfo::onEnterIndex));
    EXPECT_TRUE(Resolved(Engine::ZoneInfo::onExitIndex));
}

}  // namespace
