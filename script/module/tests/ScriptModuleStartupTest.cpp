// The module's start-up as the game runs it: the "--debug" switches, the
// engine mode chosen from `script_vm`, the log delegates, the class switch
// and the contexts of the main thread and the job workers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "app/net/Net.h"
#include "core/io/MemoryStream.h"
#include "core/object/Object.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/CVarTable.h"
#include "core/tests/CoreLogTest.h"
#include "core/threads/JobSystem.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/module/ScriptModule.h"

namespace {

// Runs the module's Init and Startup under different values of script_vm and the debug flags, then
// reads back the engine's mode, the compiler's inlining, the contexts, the log and the network's
// user count. The flags and the native registration hook are static and would carry over into the
// next test, so the fixture resets them, after destroying the module and before the base fixture
// tears down. Startup derives the server flag from the debug argument, while tests that call Init
// directly set the flags they need themselves.
class ScriptModuleStartupTest : public CoreLogTest {
protected:
    void SetUp() override
    {
        CoreLogTest::SetUp();
        ScriptModule::debugFlag = false;
        ScriptModule::debugServerFlag = false;
    }
    void TearDown() override
    {
        ScriptModule::Destroy();
        ScriptModule::debugFlag = false;
        ScriptModule::debugServerFlag = false;
        ScriptModule::registerNatives = nullptr;
        CoreLogTest::TearDown();
    }

    // A missing context gets a name of its own, so a comparison fails with readable text instead
    // of reading through null.
    static std::string NameOf(const ScriptContext* context) { return context ? context->name.CStr() : "(none)"; }
};

TEST_F(ScriptModuleStartupTest, ScriptVmPicksTheEngineMode)
{
    // Capital letters in the setting are accepted. An unknown word and an empty value both fall
    // back to the debug mode.
    const struct {
        const char* scriptVm;
        int32_t mode;
        const char* logged;
    } rows[] = {
        {"JIT", ScriptEngine::kModeJit, "Script VM mode: jit"},
        {"Release", ScriptEngine::kModeRelease, "Script VM mode: release"},
        {"xyz", ScriptEngine::kModeDebug, "Script VM mode: debug"},
        {"", ScriptEngine::kModeDebug, "Script VM mode: debug"},
    };
    ScriptModule* module = ScriptModule::Create();
    for (const auto& row : rows) {
        CVars::script_vm.value = row.scriptVm;
        // The last two rows expect the same line, so without this the line logged for xyz would
        // satisfy the empty value too.
        log.lines.clear();
        module->Init();
        EXPECT_EQ(module->engine->mode, row.mode) << row.scriptVm;
        EXPECT_TRUE(Logged(row.logged)) << row.scriptVm;
        // The debug engine mode chosen by script_vm is not the same as running in debug: with both
        // flags off this line stays away and inlining stays on.
        EXPECT_FALSE(Logged("Running in debug mode")) << row.scriptVm;
        EXPECT_EQ(module->symbols != nullptr, true) << "the serializer hooks follow the new engine";
        EXPECT_EQ(module->engine->compiler->inlineEnabled, 1) << row.scriptVm;
    }
}

TEST_F(ScriptModuleStartupTest, TheDebugServerFlagAloneGivesTheFastLoopMode)
{
    // Set to show that the flag wins: release is ignored once the debug server is asked for.
    CVars::script_vm.value = "release";
    ScriptModule::debugServerFlag = true;
    ScriptModule* module = ScriptModule::Create();
    module->Init();
    EXPECT_EQ(module->engine->mode, ScriptEngine::kModeDebugCodeFastLoop);
    EXPECT_TRUE(Logged("Running in debug mode"));
    // The log does not tell the two debug modes apart; only engine->mode shows the fast loop.
    EXPECT_TRUE(Logged("Script VM mode: debug"));
    // Init takes one use of the network for the debug server and Destroy gives it back, so the
    // count goes 0, 1, 0.
    EXPECT_EQ(Net::UserCount(), 1);
    EXPECT_EQ(module->engine->compiler->inlineEnabled, 1);
    ScriptModule::Destroy();
    EXPECT_EQ(Net::UserCount(), 0);
}

TEST_F(ScriptModuleStartupTest, DebugArgumentAndStartupGiveTheDebugModeWithoutInlining)
{
    const char* withoutDebug[] = {"game", "-windowed"};
    ScriptModule::ParseArguments(2, withoutDebug);
    EXPECT_FALSE(ScriptModule::IsDebugEnabled());
    // The switch stands last, behind a longer word that begins the same way, and is still found.
    const char* withDebug[] = {"game", "--debugger", "--debug"};
    ScriptModule::ParseArguments(3, withDebug);
    EXPECT_TRUE(ScriptModule::IsDebugEnabled());

    CVars::script_vm.value = "jit";
    ScriptModule* module = ScriptModule::Create();
    module->Startup();
    EXPECT_TRUE(ScriptModule::debugServerFlag);
    // With the debug flag set as well, the engine gets the full debug mode rather than the fast
    // loop, and inlining is turned off. The jit setting is overridden.
    EXPECT_EQ(module->engine->mode, ScriptEngine::kModeDebug);
    EXPECT_EQ(module->engine->compiler->inlineEnabled, 0);
    EXPECT_TRUE(Logged("Running in debug mode"));
    EXPECT_TRUE(Logged("Script VM mode: debug"));
}

TEST_F(ScriptModuleStartupTest, StartupWithoutDebugLeavesTheServerOff)
{
    ScriptModule* module = ScriptModule::Create();
    module->Startup();
    EXPECT_FALSE(ScriptModule::debugServerFlag);
    // Without the switch, start-up does not touch the network at all.
    EXPECT_EQ(Net::UserCount(), 0);
    EXPECT_FALSE(Logged("Running in debug mode"));
}

TEST_F(ScriptModuleStartupTest, TheEngineDelegatesLogInTheirForms)
{
    ScriptModule* module = ScriptModule::Create();
    module->Init();
    ScriptEngine* engine = module->engine.Get();
    SourceLocation where;
    where.file = "Scripts/game/Door.script";
    where.line = 12;
    where.column = 7;
    // Init logs lines of its own; they are cleared so that only the delegates' output is searched.
    log.lines.clear();
    engine->onError.Invoke(String("undeclared identifier"), where);
    engine->onWarning.Invoke(String("unused variable"), where, 4);
    engine->onCompiling.Invoke(String("Scripts/Door.script"));
    engine->onResolved.Invoke(3);
    // The percent sign matters: "% d" is a valid printf conversion, so text passed on as a format
    // string would come out changed.
    engine->onOutput.Invoke(String("50% done"));
    const char* expected[] = {
        "Door.script 12(7): undeclared identifier",
        "[warn 4] Door.script 12(7): unused variable",
        "compiling Scripts/Door.script",
        "resolved in 3 steps",
        "50% done",
    };
    for (const char* line : expected)
        EXPECT_TRUE(Logged(line)) << line;
}

TEST_F(ScriptModuleStartupTest, ARealCompileErrorIsLoggedWithTheFileName)
{
    ScriptModule* module = ScriptModule::Create();
    module->Init();
    log.lines.clear();
    MemoryStream source = MemoryStream::FromCString("void f() { undeclaredThing = 1; }\n");
    module->engine->CompileStream(source, String("Scripts/sub/Broken.script"));
    module->engine->Build(0);
    // Only the file name and line are fixed here; the column and the wording are left to the
    // compiler.
    EXPECT_TRUE(LoggedPrefix("Broken.script 1("));
    EXPECT_TRUE(LoggedPrefix("compiling "));
}

TEST_F(ScriptModuleStartupTest, AClassChangeSwapsTheDescriptorOfAKnownClassOnly)
{
    ScriptModule* module = ScriptModule::Create();
    module->Init();
    // Derived from Core::Object with the same size and alignment, so an object made as the base
    // still fits the descriptor it is switched to.
    ClassDesc* other = new ClassDesc("Test::StartupOther", "Core::Object", sizeof(Core::Object),
                                     alignof(Core::Object), 0);
    // The change is asked for by name, so the class must be registered before the delegate can
    // find it.
    ASSERT_TRUE(ClassRegistry::Get()->AddClass(other));
    Ref<Core::Object> object(ClassDesc::CreateInstance(Core::Object::StaticClass()));

    module->engine->onClassChange.Invoke(object.Get(), Name("x"));
    EXPECT_TRUE(Logged("failed to change native vtable to x"));
    // An unknown name is only logged; the object keeps the descriptor it had.
    EXPECT_EQ(object->classDesc, Core::Object::StaticClass());

    module->engine->onClassChange.Invoke(object.Get(), Name("Test::StartupOther"));
    EXPECT_EQ(object->classDesc, other);
    object->classDesc = Core::Object::StaticClass();     // released as what it was made
}

TEST_F(ScriptModuleStartupTest, TheMainContextHasTheFullStack)
{
    ScriptModule* module = ScriptModule::Create();
    module->Init();
    EXPECT_EQ(NameOf(module->mainContext.Get()), "main");
    EXPECT_EQ(module->mainContext->stack.storage.count, 65536 + 3);
    EXPECT_EQ(module->mainContext->mode, module->engine->mode);
}

TEST_F(ScriptModuleStartupTest, EachJobWorkerGetsItsNamedContext)
{
    // Started before Init, which makes one context for each worker the job system has at that
    // moment.
    JobSystem::Global()->Start(4);
    ScriptModule* module = ScriptModule::Create();
    module->Init();
    ASSERT_EQ(module->threadContexts.count, 4);
    // Entry 0 is the main context itself, not a second one, so four workers need only worker1 to
    // worker3 besides it.
    EXPECT_EQ(module->threadContexts[0].Get(), module->mainContext.Get());
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_EQ(NameOf(module->threadContexts[i].Get()), "worker" + std::to_string(i));

    // The body runs on several threads at once, so it only counts atomically; the check follows on
    // the test's thread after the loop.
    std::atomic<int32_t> mismatches{0};
    auto body = [&](int32_t, int32_t) {
        const int32_t worker = JobSystem::Global()->GetCurrentWorkerIndex();
        const std::string expected = worker == 0 ? "main" : "worker" + std::to_string(worker);
        if (NameOf(ScriptModule::Get()->GetThreadContext()) != expected)
            ++mismatches;
    };
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(body), 512, 1);
    EXPECT_EQ(mismatches.load(), 0);

    // Made again for a restarted job system with fewer workers.
    JobSystem::Global()->Start(2);
    module->CreateWorkerContexts();
    // The list is rebuilt, not extended: it shrinks from 4 entries to 2, main and worker1.
    ASSERT_EQ(module->threadContexts.count, 2);
    EXPECT_EQ(NameOf(module->threadContexts[1].Get()), "worker1");
}

TEST_F(ScriptModuleStartupTest, TheNativeRegistrationRunsOnTheNewEngineWhenBound)
{
    // Static storage lets the lambda below write it without a capture. It is reset by hand because
    // the value would survive a repeated run of the test.
    static ScriptEngine* registeredOn;
    registeredOn = nullptr;
    ScriptModule* module = ScriptModule::Create();
    module->Init();                                         // unbound: skipped
    ScriptModule::registerNatives = [](ScriptEngine* engine) { registeredOn = engine; };
    // This Init makes another engine, and the hook must have been given that one, not the engine
    // of the first Init.
    module->Init();
    EXPECT_EQ(registeredOn, module->engine.Get());
}

}  // namespace
