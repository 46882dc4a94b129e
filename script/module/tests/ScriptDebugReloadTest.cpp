// The debugger while the game reloads its scripts: commands never reach a
// freed or half-made engine, and one that comes during a reload is carried
// out after it, against the new engine.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/io/MemoryStream.h"
#include "script/module/tests/ScriptDebugFixture.h"

namespace {

constexpr int32_t kReloads = 12;
// How long a command sent during a reload is given to show itself too early.
constexpr int kEarlyMilliseconds = 1000;

// Runs inside Init, once the new engine and its contexts exist (the natives
// hook), so a test acts in the middle of a reload.
std::function<void()> g_duringInit;

void RunDuringInit(ScriptEngine*)
{
    if (g_duringInit)
        g_duringInit();
}

class ScriptDebugReloadTest : public ScriptDebugTest {
protected:
    void SetUp() override
    {
        ScriptDebugTest::SetUp();
        savedHook_ = ScriptModule::registerNatives;
    }
    void TearDown() override
    {
        ScriptModule::registerNatives = savedHook_;
        g_duringInit = nullptr;
        ScriptDebugTest::TearDown();
    }

    // The debug script built into the module's engine, as the game's start-up
    // does after a reload: under engineLock, so no command reads a program
    // being built.
    bool BuildProgram()
    {
        MutexLock guard(module->engineLock);
        MemoryStream source = MemoryStream::FromCString(kDebugScript);
        return module->engine->CompileStream(source, String(kDebugScriptFile)) &&
               module->engine->Build(ScriptEngine::kBuildKeepAst);
    }

    std::string ExpectedContexts() const
    {
        std::string expected = "getcontexts\n";
        for (const Ref<ScriptContext>& context : module->engine->GetContexts())
            expected += Describe(context.Get()) + "\n";
        return expected;
    }
    std::string ExpectedDisassembly() const
    {
        std::string expected = "disassembly\n";
        for (int32_t index = 0; index < module->engine->GetCodeSize(); ++index)
            expected += std::string(module->engine->DisassembleWord(index).CStr()) + "\n";
        return expected;
    }
    int32_t PausedContexts() const
    {
        int32_t paused = 0;
        for (const Ref<ScriptContext>& context : module->engine->GetContexts())
            paused += context->stack.PauseRequest().load() != 0 ? 1 : 0;
        return paused;
    }

private:
    ScriptModule::EngineHook savedHook_ = nullptr;
};

// A debugger keeps asking, without waiting for answers, while the game
// reloads and rebuilds its scripts again and again. A command still in
// flight when a reload released the engine would read freed memory, which
// the sanitizer build reports.
TEST_F(ScriptDebugReloadTest, CommandsDuringRepeatedReloadsReadALiveEngine)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    const std::string file = kDebugScriptFile;
    const std::string commands[] = {
        "disassemble",
        "getcontexts",
        "getinternalscript",
        "toggle_breakpoint\n" + file + "\n5",
        "goto_definition\n" + file + "\n9\n5",
        "break_all",
        "resume_all",
        "delete_all_breakpoints",
    };
    std::atomic<bool> done{false};
    std::atomic<int32_t> rounds{0};
    std::thread asker([&] {
        while (!done) {
            for (const std::string& command : commands)
                client->Send(command);
            ++rounds;
        }
    });
    int32_t built = 0;
    for (int32_t i = 0; i < kReloads; ++i) {
        module->Reload();
        built += BuildProgram() ? 1 : 0;
    }
    done = true;
    asker.join();
    EXPECT_EQ(built, kReloads);
    EXPECT_GT(rounds.load(), kReloads);
    // Still served: the answer to a last request comes, whatever came before it.
    ASSERT_TRUE(client->Send("getcontexts"));
    EXPECT_EQ(client->NextStartingWith(ExpectedContexts()), ExpectedContexts());
}

// Commands that come while a reload is under way neither run then nor are
// dropped: each waits for the reload and is carried out against the new
// engine, in the order sent.
TEST_F(ScriptDebugReloadTest, ACommandDuringAReloadRunsAfterItOnTheNewEngine)
{
    ASSERT_TRUE(StartWithProgram());
    auto client = Connect();
    ASSERT_TRUE(client);
    ASSERT_GT(module->engine->GetCodeSize(), 0);            // the old engine's listing is not the new one's
    const struct {
        const char* command;
        std::function<std::string()> reply;                  // after the reload; empty: none
    } rows[] = {
        {"break_all", nullptr},
        {"getcontexts", [&] { return ExpectedContexts(); }},
        {"disassemble", [&] { return ExpectedDisassembly(); }},
    };
    bool quiet = false;
    int32_t pausedDuring = -1;
    g_duringInit = [&] {
        for (const auto& row : rows)
            client->Send(row.command);
        quiet = !client->Next(kEarlyMilliseconds).has_value();
        pausedDuring = PausedContexts();
    };
    ScriptModule::registerNatives = &RunDuringInit;
    module->Reload();
    g_duringInit = nullptr;
    EXPECT_TRUE(quiet) << "a reply came while the reload ran";
    EXPECT_EQ(pausedDuring, 0);
    EXPECT_EQ(client->Next(), "clear_errors");              // the reload's own notice, from its end
    for (const auto& row : rows) {
        if (row.reply) {
            EXPECT_EQ(client->Next(), row.reply()) << row.command;
        }
    }
    EXPECT_EQ(PausedContexts(), module->engine->GetContexts().count);
    EXPECT_GT(PausedContexts(), 0);
}

}  // namespace
