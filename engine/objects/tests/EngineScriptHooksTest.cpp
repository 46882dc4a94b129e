// The script module reaching the engine classes through the hooks their
// start-up binds: the event indices of the three event classes follow each
// binding of the game's program.
#include <gtest/gtest.h>

#include <string>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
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
    EXPECT_NE(ScriptModule::unbindEngineClasses, nullptr);
    ShutdownEngineClasses();
    EXPECT_EQ(ScriptModule::registerNatives, nullptr);
    EXPECT_EQ(ScriptModule::bindEngineClasses, nullptr);
    EXPECT_EQ(ScriptModule::unbindEngineClasses, nullptr);
    InitEngineClasses();
}

// Each program overrides some of the events; the next binding forgets the
// ones the new program lacks.
TEST_F(EngineScriptHooksTest, EventIndicesFollowEachBinding)
{
    using Engine::Actor;
    using Engine::PhysActor;
    using Engine::ZoneInfo;
    const struct {
        const char* classes;
        bool tick, use, think, onEnter, onExit;
    } programs[] = {
        {"class Actor { void Tick(float seconds) { } }\n"
         "class PhysActor : Actor { void Think() { } }\n"
         "class ZoneInfo : Actor { void OnEnter(Actor actor) { } }\n",
         true, false, true, true, false},
        {"class Actor { void Use(Actor user) { } }\n"
         "class ZoneInfo : Actor { void OnExit(Actor actor) { } }\n",
         false, true, false, false, true},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.classes);
        StartProgram(std::string("namespace Engine {\n") + program.classes + "}\n");
        EXPECT_EQ(Resolved(Actor::scriptEventIndices[Actor::kEventTick]), program.tick);
        EXPECT_EQ(Resolved(Actor::scriptEventIndices[Actor::kEventUse]), program.use);
        EXPECT_EQ(Resolved(PhysActor::scriptEventIndices[PhysActor::kEventThink]), program.think);
        EXPECT_EQ(Resolved(ZoneInfo::onEnterIndex), program.onEnter);
        EXPECT_EQ(Resolved(ZoneInfo::onExitIndex), program.onExit);
    }
}

// The engine classes outlive the module: once its program is gone, objects
// the engine creates are native again instead of carrying the freed
// program's tables (which their release would call through). A binding that
// is not the program's stays.
TEST_F(EngineScriptHooksTest, TheProgramsVtablesLeaveTheEngineClassesWithIt)
{
    ClassDesc* actorClass = Class("Engine::Actor");
    ClassDesc* lightClass = Class("Engine::Light");
    int sentinel = 0;
    lightClass->SetInstanceBinding(&sentinel);
    StartProgram("namespace Core { native class Object { } }\n"
                 "namespace Engine { native class Actor : Core::Object { } class Crate : Actor { } }\n");
    ASSERT_NE(actorClass->instanceBinding, nullptr);
    ScriptModule::Destroy();
    EXPECT_EQ(actorClass->instanceBinding, nullptr);
    EXPECT_EQ(lightClass->instanceBinding, &sentinel);
    lightClass->SetInstanceBinding(nullptr);

    Core::Object* actor = ClassRegistry::Get()->CreateObject(Name("Engine::Actor"));
    ASSERT_NE(actor, nullptr);
    actor->AddRef();
    actor->Release();
}

}  // namespace
