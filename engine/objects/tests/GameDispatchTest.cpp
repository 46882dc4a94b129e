// The game's reactions reach a script class's overrides by name, with the
// event pointer as the one argument of OnInputEvent; a script class that
// does not override them reaches the engine's, which do nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/objects/Game.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/ScriptActorProgram.h"
#include "script/module/ScriptModule.h"

namespace {

// OnInputEvent takes a uint because the event pointer reaches the script as a plain 32-bit word,
// which "%u" prints in decimal. PlainGame overrides nothing, so calls on it have only the engine's
// bodies to reach.
const char* const kGameClasses = R"(
class MyGame : Engine::Game
{
    void OnInputEvent(uint event) { Note("input %u", event); }
    void RenderOverlay() { Note("overlay"); }
    void OpenMenu() { Note("menu"); }
}

class PlainGame : Engine::Game
{
}
)";

}  // namespace

class GameDispatchTest : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        program = std::make_unique<ScriptActorProgram>(ScriptEngine::kModeDebug, kGameClasses);
        ASSERT_TRUE(program->built) << program->messages;
        program->InstallInModule(1);
        // Drops whatever was noted while the program was set up, so each test compares only its
        // own notes.
        ScriptActorProgram::TakeNotes();
    }
    void TearDown() override
    {
        // The errors are read while the program still exists. The module goes before the program
        // installed in it, and the script events are resolved again once both are gone.
        EXPECT_EQ(program->vmErrors, "");
        ScriptModule::Destroy();
        program.reset();
        Engine::Actor::ResolveScriptEvents();
        EngineClassesTest::TearDown();
    }

    std::unique_ptr<ScriptActorProgram> program;
};

TEST_F(GameDispatchTest, TheScriptOverridesRunByName)
{
    Engine::Game* game = program->New<Engine::Game>("MyGame");
    ASSERT_NE(game, nullptr);
    game->AddRef();
    // 0x1234 is 4660 in decimal, the number expected in the note. The pointer is made up, so
    // nothing on the way may read through it.
    game->CallOnInputEvent(reinterpret_cast<GameInputEvent*>(uintptr_t(0x1234)));
    game->CallRenderOverlay();
    game->CallOpenMenu();
    EXPECT_EQ(ScriptActorProgram::TakeNotes(),
              (std::vector<std::string>{"input 4660@main", "overlay@main", "menu@main"}));
    game->Release();
}

TEST_F(GameDispatchTest, WithoutOverridesTheEngineReactionsRunAndDoNothing)
{
    Engine::Game* game = program->New<Engine::Game>("PlainGame");
    ASSERT_NE(game, nullptr);
    game->AddRef();
    // Null is enough here, since the engine's reaction ignores its event.
    game->CallOnInputEvent(nullptr);
    game->CallRenderOverlay();
    game->CallOpenMenu();
    EXPECT_TRUE(ScriptActorProgram::TakeNotes().empty());
    game->Release();
}
