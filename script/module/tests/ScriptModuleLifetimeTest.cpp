// The script module's life: what Create gives, what Destroy releases and in
// which order, the live-object warning, and the engine answering the
// serializer hooks' symbol look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/ObjectHeap.h"
#include "core/object/Object.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "script/module/ScriptModule.h"
#include "script/module/tests/DoorProgram.h"
#include "script/vm/tests/ScriptTestProgram.h"

namespace {

// Checks what a script module holds after Create and what is left once Destroy has run, judged by
// reference counts, the object heap's live count and the lines logged. A log callback copies the
// lines into a vector, so an empty vector means nothing was logged since set-up or the last clear.
// TearDown destroys the module while the core still stands, which also covers a test that stopped
// early at a failed ASSERT. Tests that destroy the module themselves rely on a second Destroy
// doing nothing.
class ScriptModuleLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &ScriptModuleLifetimeTest::Record));
    }
    void TearDown() override
    {
        ScriptModule::Destroy();
        // The callback is bound to this fixture, so it must leave the log before the fixture is
        // gone. An equal delegate, built anew, identifies it.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &ScriptModuleLifetimeTest::Record));
        Core::Shutdown();
    }
    void Record(const String& line) { lines.emplace_back(line.CStr()); }

    static Ref<Core::Object> NewObject() { return Ref<Core::Object>(ClassDesc::CreateInstance(Core::Object::StaticClass())); }

    std::vector<std::string> lines;
};

TEST_F(ScriptModuleLifetimeTest, CreateGivesOneEmptyModuleWithAnEnabledLock)
{
    ASSERT_EQ(ScriptModule::Get(), nullptr);
    ScriptModule* module = ScriptModule::Create();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ScriptModule::Get(), module);
    // A second Create hands back the existing module instead of replacing it.
    EXPECT_EQ(ScriptModule::Create(), module);

    EXPECT_EQ(module->engine.Get(), nullptr);
    EXPECT_EQ(module->mainContext.Get(), nullptr);
    EXPECT_EQ(module->gameObject.Get(), nullptr);
    EXPECT_EQ(module->threadContexts.count, 0);
    EXPECT_EQ(module->scriptClasses.count, 0);
    EXPECT_EQ(module->typeCache.Count(), 0);
    EXPECT_TRUE(module->clientLock.IsEnabled());
    EXPECT_EQ(module->reloadRequests, 0);
    EXPECT_FALSE(module->mainBreak);
    EXPECT_EQ(module->symbols, nullptr);
}

TEST_F(ScriptModuleLifetimeTest, CreateThenDestroyLogsNothingAndClearsTheGlobalPointer)
{
    // Objects left over from earlier would make Destroy log its warning and spoil the check for an
    // empty log.
    ASSERT_EQ(ObjectHeap::LiveCount(), 0);
    ScriptModule::Create();
    ScriptModule::Destroy();
    EXPECT_EQ(ScriptModule::Get(), nullptr);
    // The streamed text is evaluated only when the check fails, so front() is not reached on an
    // empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();

    ScriptModule::Destroy();                                   // nothing left to destroy
    EXPECT_TRUE(lines.empty());
}

TEST_F(ScriptModuleLifetimeTest, DestroyReportsObjectsStillAliveOnTheObjectHeap)
{
    struct LiveCase {
        int32_t objects;
        const char* line;                                      // null: nothing logged
    };
    constexpr LiveCase kCases[] = {
        {0, nullptr},
        {1, "Object heap contains live objects after ScriptModule deinit: count = 1"},
        {3, "Object heap contains live objects after ScriptModule deinit: count = 3"},
    };
    for (const LiveCase& row : kCases) {
        SCOPED_TRACE(row.objects);
        lines.clear();
        // Scoped to one row: the references go at the end of each pass. Kept across rows, the row
        // of 3 would count 1 + 3 = 4 objects.
        std::vector<Ref<Core::Object>> alive;
        for (int32_t i = 0; i < row.objects; ++i)
            alive.push_back(NewObject());
        ScriptModule::Create();
        ScriptModule::Destroy();
        EXPECT_EQ(ScriptModule::Get(), nullptr);
        if (row.line) {
            // One line carries the total; three live objects do not give three lines.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], row.line);
        } else {
            EXPECT_TRUE(lines.empty()) << lines.front();
        }
    }
}

TEST_F(ScriptModuleLifetimeTest, TheGameObjectIsReleasedBeforeTheObjectsAreCounted)
{
    // The module is the only holder here. Were the objects counted before this reference is
    // dropped, the warning with count = 1 would be logged.
    ScriptModule::Create()->gameObject = NewObject();
    ScriptModule::Destroy();
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(ObjectHeap::LiveCount(), 0);

    // Held elsewhere too, the game object outlives the module and is counted.
    Ref<Core::Object> shared = NewObject();
    ScriptModule::Create()->gameObject = shared;
    ScriptModule::Destroy();
    EXPECT_EQ(Core::Object::StrongCount(shared.Get()), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Object heap contains live objects after ScriptModule deinit: count = 1");
}

// The module's contexts (main and two workers) on an engine.
Ref<ScriptEngine> ScriptModuleGiveContexts(ScriptModule& module)
{
    Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeDebug));
    module.SetEngine(engine);
    module.mainContext = engine->CreateContext(0);
    module.mainContext->SetName(String("main"));
    // The main context is held twice by the module, as mainContext and as entry 0; the workers
    // follow at 1 and 2. Destroy has to drop both holds for the context to go.
    module.threadContexts.Add(module.mainContext);
    for (const char* name : {"worker1", "worker2"}) {
        module.threadContexts.Add(engine->CreateContext(0));
        module.threadContexts[module.threadContexts.count - 1]->SetName(String(name));
    }
    // A caller that stores the result shares the engine with the module; one that lets it go
    // leaves the module as the sole holder. The two tests below use one case each.
    return engine;
}

TEST_F(ScriptModuleLifetimeTest, DestroyReleasesTheContextsAndTheEngine)
{
    ScriptModule* module = ScriptModule::Create();
    Ref<ScriptEngine> engine = ScriptModuleGiveContexts(*module);
    ASSERT_EQ(engine->GetContexts().count, 4);               // the default context and the module's three
    // The local reference and the module's make two: the contexts, though made by the engine, add
    // no strong reference to it.
    ASSERT_EQ(RefCounted::StrongCount(engine.Get()), 2);

    ScriptModule::Destroy();
    EXPECT_EQ(RefCounted::StrongCount(engine.Get()), 1);     // ours alone
    Array<Ref<ScriptContext>> left = engine->GetContexts();
    ASSERT_EQ(left.count, 1);
    // What remains is the context the engine had before the module asked for its three, so 4 - 3 =
    // 1.
    EXPECT_EQ(left[0].Get(), engine->GetDefaultContext());
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(ScriptModuleLifetimeTest, AnEngineHeldOnlyByTheModuleIsDestroyed)
{
    ScriptModule* module = ScriptModule::Create();
    // The returned reference is a temporary that ends with this statement, so from here on only
    // the module keeps the engine alive and the pointer is a plain observer.
    ScriptEngine* engine = ScriptModuleGiveContexts(*module).Get();
    ScriptContext* worker = module->threadContexts[2].Get();
    // Taken before Destroy, the weak references keep the counters readable once the last strong
    // reference is gone. Without them the counts below would be read from released memory.
    RefCounted::AddWeakRef(engine);
    RefCounted::AddWeakRef(worker);

    ScriptModule::Destroy();
    EXPECT_EQ(RefCounted::StrongCount(worker), 0);
    EXPECT_EQ(RefCounted::StrongCount(engine), 0);
    RefCounted::ReleaseWeakRef(worker);
    RefCounted::ReleaseWeakRef(engine);
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(ScriptModuleLifetimeTest, TheEngineAnswersTheSymbolLookUps)
{
    DoorProgram doors;
    ScriptTestProgram& program = doors.program;
    uint32_t* vtable = doors.vtable;
    const uint32_t fire = doors.fire;
    const uint32_t shut = doors.shut;

    ScriptModule* module = ScriptModule::Create();
    // The program keeps its own reference to the engine and this adds the module's. Setting the
    // engine to null at the end of the test drops it again, which brings the count back to 1.
    module->SetEngine(Ref<ScriptEngine>(&program.Engine()));
    ASSERT_NE(module->symbols, nullptr);
    ScriptSymbols& symbols = *module->symbols;

    EXPECT_EQ(symbols.FunctionNameAt(fire), Name("Fire"));
    EXPECT_TRUE(symbols.FunctionNameAt(fire + 4).IsNone());   // inside Fire, not its start
    EXPECT_EQ(symbols.FindFunction(Name("Fire")), program.Function("Fire"));
    EXPECT_EQ(symbols.FindFunction(Name("Missing")), 0);
    EXPECT_EQ(symbols.FunctionAddress(program.Function("Fire")), fire);
    EXPECT_EQ(symbols.FunctionAddress(-1), 3u);               // virtual slot 1

    // The last argument chooses the kind of answer: true gives the virtual form, -1 for slot 1,
    // while false gives the index of the function itself.
    EXPECT_EQ(symbols.FindMethodIndex(Name("open"), Name("Door"), true), -1);
    EXPECT_EQ(symbols.FindMethodIndex(Name("open"), Name("Door"), false), program.Function("Door::open"));
    EXPECT_EQ(symbols.FindMethodIndex(Name("shut"), Name("Door"), false), program.Function("Door::shut"));
    // A look-up that finds nothing answers 0, as FindFunction does for Missing.
    EXPECT_EQ(symbols.FindMethodIndex(Name("open"), Name("Window"), true), 0);

    Ref<Core::Object> native = NewObject();
    EXPECT_TRUE(symbols.ScriptClassName(native.Get()).IsNone());
    // The binding is what ties a native object to a script class: before it the class name is
    // none, after it Door.
    native->scriptBinding = vtable;
    EXPECT_EQ(symbols.ScriptClassName(native.Get()), Name("Door"));
    // The 3 is the address that function index -1 gave above. It is resolved through the object's
    // class to open, whereas the code address of shut on the next line names its method directly.
    EXPECT_EQ(symbols.DelegateFunctionName(native.Get(), 3), Name("open"));
    EXPECT_EQ(symbols.DelegateFunctionName(native.Get(), shut), Name("shut"));
    // Fire is a valid function start but no method of Door, so it gives no delegate name for this
    // object.
    EXPECT_TRUE(symbols.DelegateFunctionName(native.Get(), fire).IsNone());
    // The vtable comes from the door program, not from the object, so the binding is taken away
    // before the object is released.
    native->scriptBinding = nullptr;

    // Replacing the engine by none leaves the hooks without symbols.
    module->SetEngine(nullptr);
    EXPECT_EQ(module->symbols, nullptr);
    EXPECT_EQ(RefCounted::StrongCount(&program.Engine()), 1);
}

}  // namespace
