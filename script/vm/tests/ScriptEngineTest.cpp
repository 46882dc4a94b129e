// The engine record: natives and native classes, contexts and their list,
// the queries, the vtable header, the finaliser, and destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/object/ScriptBinding.h"
#include "script/vm/VmVtable.h"
#include "script/vm/tests/ScriptTestProgram.h"

namespace {

// The stubs do nothing because no test here calls them; only their distinct addresses matter, as
// they show which of two registrations was kept.
void NativeA(VmStack*) {}
void NativeB(VmStack*) {}
void ThingFactory(void*) {}
void ThingDestroy(void*) {}
void OtherFactory(void*) {}

// Registering a name twice succeeds both times but keeps the first pointer and uses up no index.
// Tick takes 181, pow takes 182, and the repeated Tick adds nothing, so the count ends at 183.
TEST(ScriptEngineRecord, NativesFirstRegistrationWins)
{
    Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeDebug));
    EXPECT_TRUE(engine->RegisterNativeFunction(String("Engine::Actor::Tick"), &NativeA));
    EXPECT_TRUE(engine->RegisterNativeFunction(String("pow"), &NativeB));
    EXPECT_TRUE(engine->RegisterNativeFunction(String("Engine::Actor::Tick"), &NativeB));
    // The name lookup lives in the compiler's tables and the pointers in the program, so both must
    // use the same index for a native; the checks below read one with the index from the other.
    const NativeRegistry& tables = engine->compiler->tables;
    int32_t tick = tables.FindFunction("Engine::Actor::Tick");
    EXPECT_EQ(tick, 181);                               // after the builtins and the language's natives
    EXPECT_EQ(tables.FindFunction("pow"), 182);
    EXPECT_EQ(tables.FindFunction("missing"), -1);
    ASSERT_EQ(engine->program.functionCount, 183);
    EXPECT_EQ(engine->program.functions[tick], &NativeA);
    EXPECT_STREQ(engine->program.functionNames[182].CStr(), "pow");
}

// Classes and fields treat duplicates in opposite ways. A repeated class name returns the existing
// index and ignores the new size, alignment and functions, while a repeated field name overwrites
// the offset.
TEST(ScriptEngineRecord, NativeClassesAndTheirFields)
{
    Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeDebug));
    NativeClassBuilder thing = engine->RegisterNativeClass(String("Engine::Thing"), 32, 8, &ThingFactory, &ThingDestroy);
    // The second x replaces offset 4 with 12 instead of adding an entry, so two fields remain.
    thing.AddField(String("x"), 4).AddField(String("y"), 8).AddField(String("x"), 12);
    NativeClassBuilder again = engine->RegisterNativeClass(String("Engine::Thing"), 64, 16, &OtherFactory, nullptr);
    NativeClassBuilder other = engine->RegisterNativeClass(String("Engine::Other"), 4, 4, &OtherFactory, nullptr);
    EXPECT_TRUE(thing.valid);
    EXPECT_EQ(again.classIndex, thing.classIndex);
    EXPECT_EQ(other.classIndex, thing.classIndex + 1);
    const NativeClassEntry& record = engine->compiler->tables.nativeClasses[thing.classIndex];
    EXPECT_EQ(record.size, 32);
    EXPECT_EQ(record.alignment, 8);
    EXPECT_EQ(record.factory, &ThingFactory);
    EXPECT_EQ(record.destroy, &ThingDestroy);
    ASSERT_EQ(record.fields.Count(), 2);
    EXPECT_EQ(record.fields.EntryAt(record.fields.FindIndex(StringView("x"))).value, 12);
    EXPECT_EQ(record.fields.EntryAt(record.fields.FindIndex(StringView("y"))).value, 8);
    EXPECT_EQ(engine->compiler->tables.FindClass("Engine::Other"), other.classIndex);
}

TEST(ScriptEngineRecord, CompilerSwitchesAndDelegatesByMode)
{
    // Each row gives the switches one mode must produce: just-in-time code in mode 0 alone,
    // release in modes 0 and 1, and a different runner debug bit for each of modes 2 and 3.
    const struct {
        int32_t mode;
        uint8_t jit, release;
        uint32_t debugBits;
    } rows[] = {{0, 1, 1, 0}, {1, 0, 1, 0}, {2, 0, 0, 1}, {3, 0, 0, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        Ref<ScriptEngine> engine(new ScriptEngine(row.mode));
        EXPECT_EQ(engine->mode, row.mode);
        EXPECT_EQ(engine->compiler->jitMode, row.jit);
        EXPECT_EQ(engine->compiler->release, row.release);
        EXPECT_EQ(engine->compiler->engine, engine.Get());
        // Declared after the engine, so it is released first and leaves the list while the engine
        // still exists.
        Ref<ScriptContext> context = engine->CreateContext(100);
        EXPECT_EQ(context->runner.debugBits, row.debugBits);
        EXPECT_EQ(context->mode, row.mode);
        EXPECT_EQ(context->engine, engine.Get());
        EXPECT_EQ(context->runner.program, &engine->program);
        EXPECT_EQ(context->stack.compiler, engine->compiler.get());
        EXPECT_EQ(context->stack.context, context.Get());
        EXPECT_EQ(engine->GetDefaultContext()->runner.debugBits, row.debugBits);
        // The default context is already listed at index 0 before anyone asks for one, so a
        // created context starts at index 1.
        ASSERT_EQ(engine->contexts.count, 2);
        EXPECT_EQ(engine->contexts[0], engine->GetDefaultContext());
        EXPECT_EQ(engine->contexts[1], context.Get());
    }

    Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeDebug));
    std::vector<std::string> messages;
    engine->onError.BindLambda([&](const String& message, const SourceLocation& where) {
        messages.push_back(std::string(message.CStr()) + " @" + std::to_string(where.line));
    });
    engine->onWarning.BindLambda([&](const String& message, const SourceLocation&, int32_t number) {
        messages.push_back(std::string(message.CStr()) + " #" + std::to_string(number));
    });
    engine->compiler->ReportError(nullptr, "bad %d", 1);
    // The warning number comes before the format string and goes to the delegate as its own
    // argument, not as part of the text.
    engine->compiler->ReportWarning(nullptr, 2, "lossy %s", "float");
    EXPECT_EQ(messages, (std::vector<std::string>{"bad 1 @0", "lossy float #2"}));
    EXPECT_EQ(engine->compiler->inlineEnabled, 1);
    engine->SetInlining(false);
    EXPECT_EQ(engine->compiler->inlineEnabled, 0);
}

TEST(ScriptEngineRecord, GetContextsCopiesStrongReferences)
{
    Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeRelease));
    Ref<ScriptContext> a = engine->CreateContext(64);
    // A count of 1 right after creation shows that the engine's list holds no strong reference. If
    // it did, a context could never be destroyed by its users and so never leave the list.
    EXPECT_EQ(RefCounted::StrongCount(a.Get()), 1);
    {
        Array<Ref<ScriptContext>> copies = engine->GetContexts();
        ASSERT_EQ(copies.count, 2);
        EXPECT_EQ(copies[0].Get(), engine->GetDefaultContext());
        EXPECT_EQ(copies[1].Get(), a.Get());
        // One reference is the local one and the other belongs to the array; this second one alone
        // carries the context through the reset below.
        EXPECT_EQ(RefCounted::StrongCount(a.Get()), 2);
        a.Reset();                                  // the copy keeps it alive and listed
        EXPECT_EQ(engine->contexts.count, 2);
    }
    // The array went with the block and took the last reference along, so the context removed
    // itself and only the default one is left.
    EXPECT_EQ(engine->contexts.count, 1);
}

// Contexts take themselves off the list from their destructors, on
// whatever thread drops the last reference.
TEST(ScriptEngineRecord, ContextsLeaveTheListFromAnyThread)
{
    Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeDebug));
    Ref<ScriptContext> a = engine->CreateContext(64);
    Ref<ScriptContext> b = engine->CreateContext(64);
    Ref<ScriptContext> c = engine->CreateContext(64);
    // Raw pointers serve for identity checks only and add nothing to the reference counts.
    ScriptContext* aPointer = a.Get();
    ScriptContext* cPointer = c.Get();
    // The move leaves b empty, so the lambda owns the sole reference and the destructor runs on
    // the other thread. The lambda is mutable because Reset changes its captured copy.
    std::thread other([moved = std::move(b)]() mutable { moved.Reset(); });
    other.join();
    // The list was default, a, b, c; with b gone, c has moved from index 3 to index 2.
    ASSERT_EQ(engine->contexts.count, 3);
    EXPECT_EQ(engine->contexts[1], aPointer);
    EXPECT_EQ(engine->contexts[2], cPointer);

    // Listing and dropping at once from many threads leaves a consistent list.
    std::vector<std::thread> threads;
    std::atomic<int32_t> listed{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&engine, &listed] {
            for (int j = 0; j < 200; ++j) {
                Ref<ScriptContext> mine = engine->CreateContext(16);
                // The default context, a and c stay alive throughout, so no snapshot may be empty
                // and 4 threads times 200 rounds must count 800. A snapshot can also outlast
                // another thread's own reference, in which case the context is destroyed by the
                // thread that took the snapshot.
                listed += engine->GetContexts().count > 0 ? 1 : 0;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(listed.load(), 800);
    EXPECT_EQ(engine->contexts.count, 3);
}

// A small program with a class Bar: tick is virtual (slot 2) and Bar
// implements it; inherited is virtual without an own implementation.
struct QueryProgram {
    // The assembled functions start at word 2: main fills words 2 to 4, Bar::tick is word 5 and
    // Bar::plain is word 6, for a code size of 7. The numbers in the query test depend on this
    // layout, so adding an instruction here shifts them.
    VmAssembler code;
    QueryProgram()
    {
        code.Function("main");
        code.Op(VmOp::push_iconst, 1);
        code.Op(VmOp::pop, 1);
        code.Op(VmOp::ret, 0);
        code.Function("Bar::tick");
        code.Op(VmOp::ret, 0);
        code.Function("Bar::plain");
        code.Op(VmOp::ret, 0);
    }
};

TEST(ScriptEngineQueries, FunctionsMethodsClassesGlobals)
{
    QueryProgram source;
    ScriptTestProgram program(ScriptEngine::kModeDebug, source.code);
    ScriptEngine& engine = program.Engine();
    DataType* bar = program.AddClass("Bar");
    // A negative method index means a virtual slot, so -2 is slot 2; a positive one is the code
    // index of the function itself.
    program.AddMethod(bar, "tick", -2);
    program.AddMethod(bar, "inherited", -3);
    program.AddMethod(bar, "plain", program.Function("Bar::plain"));
    // Slots 0 to 3 in order. Slot 2 holds the code of tick, and slot 3, which inherited refers to,
    // is left without any.
    uint32_t* vtable = program.AddVtable(bar, {-1, -1, program.Function("Bar::tick"), -1});
    program.Info().AddGlobal(String("counter"), 16);

    EXPECT_EQ(engine.FindFunction("main"), 2);
    // Zero can stand for "not found" because no function starts at word 0.
    EXPECT_EQ(engine.FindFunction("nothing"), 0);
    // With the last argument true the lookup returns the virtual slot as the negative index; with
    // false it follows the vtable to the implementation, word 5 for tick, and gives 0 where the
    // slot has none.
    EXPECT_EQ(engine.FindMethodIndex("tick", Name("Bar"), true), -2);
    EXPECT_EQ(engine.FindMethodIndex("tick", Name("Bar"), false), program.Function("Bar::tick"));
    EXPECT_EQ(engine.FindMethodIndex("inherited", Name("Bar"), false), 0);
    EXPECT_EQ(engine.FindMethodIndex("inherited", Name("Bar"), true), -3);
    EXPECT_EQ(engine.FindMethodIndex("plain", Name("Bar"), false), program.Function("Bar::plain"));
    EXPECT_EQ(engine.FindMethodIndex("missing", Name("Bar"), true), 0);
    EXPECT_EQ(engine.FindMethodIndex("tick", Name("Nobody"), true), 0);
    EXPECT_EQ(engine.FindClassVtable(Name("Bar")), vtable);
    EXPECT_EQ(engine.FindClassVtable(Name("Nobody")), nullptr);
    EXPECT_EQ(engine.FindGlobal(String("counter")), program.Globals() + 16);
    EXPECT_EQ(engine.FindGlobal(String("nothing")), nullptr);

    // A virtual index is encoded as twice the slot plus one, so slot 3 gives 7. A real function
    // gives the address of its first code word.
    EXPECT_EQ(engine.GetFunctionAddress(-3), 7u);
    EXPECT_EQ(engine.GetFunctionAddress(2), program.CodeAddress(2));
    EXPECT_STREQ(engine.GetFunctionNameAt(program.CodeAddress(2)).CStr(), "main");
    // This lookup accepts the exact entry address only: word 3 lies inside main, and one past the
    // entry is no entry either.
    EXPECT_STREQ(engine.GetFunctionNameAt(program.CodeAddress(3)).CStr(), "");
    EXPECT_STREQ(engine.GetFunctionNameAt(program.CodeAddress(2) + 1).CStr(), "");
    // The containing lookup takes any word of the body, here main's final ret. Word 1 comes before
    // the first function and word 100 lies beyond the code, so both give an empty name.
    EXPECT_STREQ(engine.GetFunctionNameContaining(program.CodeAddress(4)).CStr(), "main");
    EXPECT_STREQ(engine.GetFunctionNameContaining(program.CodeAddress(1)).CStr(), "");
    EXPECT_STREQ(engine.GetFunctionNameContaining(program.CodeAddress(100)).CStr(), "");
    EXPECT_EQ(engine.GetCodeSize(), 7);

    void* object = program.AddObject(vtable, {});
    // The value 5 encodes slot 2, which can only be resolved through the object's class. The plain
    // code address below takes the other path, and a null object yields an empty name.
    EXPECT_STREQ(engine.GetDelegateFunctionName(object, 2 * 2 + 1).CStr(), "tick");
    EXPECT_STREQ(engine.GetDelegateFunctionName(object, program.CodeAddress(program.Function("Bar::plain"))).CStr(),
                 "plain");
    EXPECT_STREQ(engine.GetDelegateFunctionName(nullptr, 5).CStr(), "");

    // The label puts the star in front of the instruction at word 1; word 3 has no label and shows
    // a blank there.
    program.Info().AddLabel(1);
    EXPECT_STREQ(engine.DisassembleWord(1).CStr(), "00000001  000000f4 *ret 0");
    EXPECT_STREQ(engine.DisassembleWord(3).CStr(), "00000003  0000010e  pop 1");
    // Valid words run from 0 to 6, so index 7 is the first one out of range and gives an empty
    // string.
    EXPECT_STREQ(engine.DisassembleWord(7).CStr(), "");
}

TEST(ScriptEngineQueries, LineRecordsOnlyInTheDebugModes)
{
    for (int32_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        QueryProgram source;
        ScriptTestProgram program(mode, source.code);
        // Just the first two records match both file and line: the third has another line and the
        // fourth another file.
        for (const auto& [index, line, file] : {std::tuple{2, 10, "a"}, {3, 10, "a"}, {4, 11, "a"}, {5, 10, "b"}})
            program.Info().AddLine(index, line, String(file));
        Array<VmLineRecord> records = program.Engine().GetLineRecords(String("a"), 10);
        if (mode < 2) {
            EXPECT_TRUE(records.IsEmpty());
            continue;
        }
        ASSERT_EQ(records.count, 2);
        EXPECT_EQ(records[0].codeIndex, 2);
        EXPECT_EQ(records[1].codeIndex, 3);
    }
}

// The vtable header: the engine two words and the finaliser one word before
// the DataType word, so the finaliser lands where Core's teardown reads it.
TEST(ScriptEngineRecord, VtableHeader)
{
    // The argument is the DataType word, so words 0 and 1 receive the engine and the finaliser,
    // while slot 0 of the vtable is words[3]. The helpers take that slot address, and words 2 and
    // 3 must stay zero because the header setup does not own them.
    Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeDebug));
    uint32_t words[5] = {};
    engine->InitVtableHeader(&words[2]);
    EXPECT_EQ(words[0], VmAddress(engine.Get()));
    EXPECT_EQ(ScriptTeardownOf(&words[3]), &ScriptEngine::FinalizeObject);
    EXPECT_EQ(VmVtableEngine(&words[3]), engine.Get());
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 0u);
}

// The finaliser runs vtable word 0 on the default context, under its lock,
// with the object pushed for the destructor.
struct FinalizerSeen {
    ScriptContext* context = nullptr;
    uint32_t object = 0;
    bool lockedElsewhere = false;
};
// A native is a plain function pointer and can capture nothing, so the probe reports through this
// global.
FinalizerSeen gFinalizerSeen;

void DestructorProbe(VmStack* stack)
{
    gFinalizerSeen.context = stack->context;
    gFinalizerSeen.object = stack->sp[1];        // above the return address
    // The attempt must come from another thread, because the context lock can be taken again by
    // the thread that holds it and would seem free here. Joining before the return makes the
    // result visible to the test.
    std::thread other([stack] { gFinalizerSeen.lockedElsewhere = !stack->context->lock.TryLock(); });
    other.join();
}

TEST(ScriptEngineRecord, FinalizerRunsTheDestructorOnTheDefaultContext)
{
    VmAssembler code;
    code.Function("Thing::~Thing");
    // The native's index is known only after the program exists, and the program is built from
    // this code. The call is therefore assembled with operand 0 and its position kept, so that the
    // word can be patched afterwards.
    int32_t call = code.Here();
    code.Op(VmOp::ncall, 0);
    code.Op(VmOp::ret, 0);
    ScriptTestProgram program(ScriptEngine::kModeDebug, code);
    *program.Word(call) = VmWord(VmOp::ncall, program.AddNative("probe", &DestructorProbe));
    DataType* thing = program.AddClass("Thing");
    // The destructor has to sit in slot 0, since that is the slot the finaliser runs.
    uint32_t* vtable = program.AddVtable(thing, {program.Function("Thing::~Thing")});
    void* object = program.AddObject(vtable, {});

    gFinalizerSeen = {};
    // Fetching the finaliser from the vtable header, instead of naming it, also checks that the
    // header of a program's vtable is filled in.
    ScriptTeardownOf(vtable)(static_cast<Core::Object*>(object));
    ScriptContext* context = program.Engine().GetDefaultContext();
    EXPECT_EQ(gFinalizerSeen.context, context);
    EXPECT_EQ(gFinalizerSeen.object, VmAddress(object));
    EXPECT_TRUE(gFinalizerSeen.lockedElsewhere);
    // The stack pointer back at the top means that the pushed object and the return address are
    // both gone.
    EXPECT_EQ(context->stack.sp, context->stack.top);
    bool freeAgain = false;
    std::thread other([&] {
        // Tried on a second thread for the same reason as in the probe, and unlocked there because
        // the thread that took the lock has to release it.
        freeAgain = context->lock.TryLock();
        if (freeAgain)
            context->lock.Unlock();
    });
    other.join();
    EXPECT_TRUE(freeAgain);
}

// A destructor whose native releases another script object: the inner
// finaliser locks the default context again on the same thread.
std::vector<uint32_t> gFinalized;
void* gInnerObject = nullptr;

void RecordFinalized(VmStack* stack) { gFinalized.push_back(stack->sp[1]); }

void ReleaseInner(VmStack* stack)
{
    // Recorded before the nested call, so the outer object comes first in the list.
    RecordFinalized(stack);
    ScriptEngine::FinalizeObject(static_cast<Core::Object*>(gInnerObject));
}

// The inner destructor runs on the same context and stack while the outer one is still inside its
// native. A lock that could not be taken twice by one thread would hang here.
TEST(ScriptEngineRecord, FinalizersNestOnOneThread)
{
    VmAssembler code;
    code.Function("Outer::~Outer");
    int32_t outerCall = code.Here();
    code.Op(VmOp::ncall, 0);
    code.Op(VmOp::ret, 0);
    code.Function("Inner::~Inner");
    int32_t innerCall = code.Here();
    code.Op(VmOp::ncall, 0);
    code.Op(VmOp::ret, 0);
    ScriptTestProgram program(ScriptEngine::kModeDebug, code);
    *program.Word(outerCall) = VmWord(VmOp::ncall, program.AddNative("releaseInner", &ReleaseInner));
    *program.Word(innerCall) = VmWord(VmOp::ncall, program.AddNative("record", &RecordFinalized));
    void* outer = program.AddObject(program.AddVtable(program.AddClass("Outer"), {program.Function("Outer::~Outer")}), {});
    gInnerObject =
        program.AddObject(program.AddVtable(program.AddClass("Inner"), {program.Function("Inner::~Inner")}), {});

    gFinalized.clear();
    ScriptEngine::FinalizeObject(static_cast<Core::Object*>(outer));
    EXPECT_EQ(gFinalized, (std::vector<uint32_t>{VmAddress(outer), VmAddress(gInnerObject)}));
    ScriptContext* context = program.Engine().GetDefaultContext();
    EXPECT_EQ(context->stack.sp, context->stack.top);
    // The nested run must also leave the runner's debug bits as the engine's mode set them, or
    // later runs would lose their debug behaviour.
    EXPECT_EQ(context->runner.debugBits, VmRunner::kDebugLoopBit);
}

// Destruction: the default context goes first, so its profile report still
// reaches onOutput; a context that outlives the engine is cut loose.
TEST(ScriptEngineRecord, DestructionOrder)
{
    // Declared outside the block because the engine still writes to it through onOutput while
    // being destroyed.
    std::vector<std::string> output;
    Ref<ScriptContext> survivor;
    {
        Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeDebug));
        engine->onOutput.BindLambda([&output](const String& line) { output.push_back(line.CStr()); });
        engine->GetDefaultContext()->ProfileEnter(0);
        engine->GetDefaultContext()->ProfileExit(0);
        // Assigned to the outer variable, this reference keeps the context alive past the engine's
        // end.
        survivor = engine->CreateContext(32);
    }
    ASSERT_EQ(output.size(), 4u);
    EXPECT_EQ(output[3].substr(0, 5), "? #1 ");
    // The engine clears the back pointer of a context that is still listed, so both calls below
    // return NoProgram instead of reaching into a destroyed engine.
    EXPECT_EQ(survivor->engine, nullptr);
    EXPECT_EQ(survivor->Call("main"), VmResult::NoProgram);
    EXPECT_EQ(survivor->RunFunction(2), VmResult::NoProgram);
}

}  // namespace
