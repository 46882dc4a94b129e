// Script contexts: the call operations and their result codes, the stack
// and this register around every call, re-entry from natives, and the
// default break report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/Heap.h"
#include "script/vm/tests/ScriptSourceRun.h"
#include "script/vm/tests/ScriptTestProgram.h"

namespace {

// Bar::first stores this->x (byte 16) in global 0, Bar::second this->y
// (byte 20) in global 4; Bar::fails puts its return address into this and
// divides by zero; empty returns.
struct CallProgram {
    // Receives the instructions in the order the constructor emits them; the fixture hands it to
    // the test program afterwards.
    VmAssembler code;
    CallProgram()
    {
        code.Function("empty");
        code.Op(VmOp::ret, 0);
        // The two methods differ just in the field they read and the global they write, so a test
        // can tell from the globals which one ran and on which object.
        const struct {
            const char* name;
            int32_t field, global;
        } stores[] = {{"Bar::first", 16, 0}, {"Bar::second", 20, 4}};
        for (const auto& store : stores) {
            code.Function(store.name);
            // Pushes the address of this, which the next instruction turns into the field's value.
            // The store is thus the third instruction, and the break test below relies on that
            // position.
            code.Op(VmOp::pushthis_adr);
            code.Op(VmOp::pload32_imm, store.field);
            code.Op(VmOp::gstore32, store.global);
            code.Op(VmOp::ret, 0);
        }
        code.Function("Bar::fails");
        // Copies the return address from the stack and loads it into this, so a call that fails
        // here has spoilt the register and must restore it for its caller.
        code.Op(VmOp::lpush32, 0);
        code.Op(VmOp::loadthis);
        code.Op(VmOp::push_iconst, 1);
        code.Op(VmOp::push_iconst, 0);
        // Divides 1 by 0, which raises the VM error while the method's frame is still on the
        // stack.
        code.Op(VmOp::idiv);
        code.Op(VmOp::ret, 0);
    }
};

struct CallFixture {
    // Member order matters: the program is built from source, and the class, vtable, objects and
    // context below are each made through the program.
    CallProgram source;
    ScriptTestProgram program{ScriptEngine::kModeDebug, source.code};
    DataType* bar = program.AddClass("Bar");
    // Slot 0 holds -1, slot 1 Bar::first and slot 2 Bar::second. A negative method index names a
    // slot, so -2 reaches Bar::second.
    uint32_t* vtable = program.AddVtable(bar, {-1, program.Function("Bar::first"), program.Function("Bar::second")});
    // The two values are the fields x and y. Distinct numbers in the two bound objects show which
    // object a call ran on: 7 or 9 from this one, 70 or 90 from the other.
    void* object = program.AddObject(vtable, {7, 9});
    void* other = program.AddObject(vtable, {70, 90});
    // Without a vtable the object leads to no script class, so a lookup by method name has nowhere
    // to search.
    void* unbound = program.AddObject(nullptr, {1, 2});
    Ref<ScriptContext> context = program.Engine().CreateContext(0);

    CallFixture()
    {
        program.AddMethod(bar, "first", program.Function("Bar::first"));
        // Registered by slot rather than by function index, so calling it by name must go through
        // the object's vtable.
        program.AddMethod(bar, "virtualSecond", -2);
        program.AddMethod(bar, "fails", program.Function("Bar::fails"));
    }
};

struct CallRow {
    const char* name;
    // Takes the fixture as a parameter because each row runs against a fresh one.
    std::function<int32_t(CallFixture&)> call;
    int32_t result;
    // Rows that should fail leave these at zero, which also checks that no method body stored
    // anything.
    uint32_t global0 = 0, global4 = 0;     // what the called method stored
};

TEST(ScriptContextCalls, ResultCodes)
{
    // A method reference is either odd, meaning twice the slot plus one, or a code address. So 2 *
    // 2 + 1 = 5 selects slot 2, Bar::second, and stores 9 in global 4.
    const CallRow rows[] = {
        {"CallMethod null object", [](CallFixture& f) { return f.context->CallMethod("first", nullptr); }, 5},
        {"CallMethod without the method", [](CallFixture& f) { return f.context->CallMethod("missing", f.object); }, 6},
        {"CallMethod without script class", [](CallFixture& f) { return f.context->CallMethod("first", f.unbound); },
         6},
        {"CallMethod by function index", [](CallFixture& f) { return f.context->CallMethod("first", f.object); }, 0, 7},
        {"CallMethod by vtable slot",
         [](CallFixture& f) { return f.context->CallMethod("virtualSecond", f.object); }, 0, 0, 9},
        {"CallMethodByIndex 0", [](CallFixture& f) { return f.context->CallMethodByIndex(0, f.object); }, 6},
        {"CallMethodByIndex null object",
         [](CallFixture& f) { return f.context->CallMethodByIndex(f.program.Function("Bar::first"), nullptr); }, 5},
        {"CallMethodByIndex function",
         [](CallFixture& f) { return f.context->CallMethodByIndex(f.program.Function("Bar::first"), f.other); }, 0,
         70},
        {"CallMethodByIndex slot", [](CallFixture& f) { return f.context->CallMethodByIndex(-1, f.object); }, 0, 7},
        {"CallMethodByPointer odd reference",
         [](CallFixture& f) { return f.context->CallMethodByPointer({f.object, 2 * 2 + 1}); }, 0, 0, 9},
        {"CallMethodByPointer code address",
         [](CallFixture& f) {
             // Code words are four bytes wide, so their addresses are even and cannot be mistaken
             // for an odd slot reference.
             return f.context->CallMethodByPointer({f.other, f.program.CodeAddress(f.program.Function("Bar::first"))});
         },
         0, 70},
        {"CallMethodByPointer null object", [](CallFixture& f) { return f.context->CallMethodByPointer({nullptr, 5}); },
         5},
        {"CallMethodByPointer null function", [](CallFixture& f) { return f.context->CallMethodByPointer({f.object, 0}); },
         5},
        {"RunFunction -1", [](CallFixture& f) { return f.context->RunFunction(-1); }, 3},
        {"RunFunction", [](CallFixture& f) { return f.context->RunFunction(f.program.Function("empty")); }, 0},
        {"RunAt null", [](CallFixture& f) { return f.context->RunAt(nullptr); }, 2},
        {"Call unknown", [](CallFixture& f) { return f.context->Call("nothing by this name"); }, 4},
        {"Call", [](CallFixture& f) { return f.context->Call("empty"); }, 0},
        {"RunGlobalConstructors without one", [](CallFixture& f) { return f.context->RunGlobalConstructors(); }, 0},
        {"RunGlobalDestructors without one", [](CallFixture& f) { return f.context->RunGlobalDestructors(); }, 0},
        {"VM error in a method", [](CallFixture& f) { return f.context->CallMethod("fails", f.object); }, 8},
    };
    for (const CallRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row starts with zero globals, so a store left by an earlier row
        // cannot satisfy a later check.
        CallFixture f;
        // The caller's state: two argument words and some other object in this.
        VmStack& stack = f.context->stack;
        stack.Push(0x1234);
        // A real code address serves as the caller's top word, so the slot holds what a return
        // address would look like and must still come back unchanged.
        stack.Push(f.program.CodeAddress(0));
        stack.thisObject = f.other;
        // Taken after both pushes, so it marks the exact position each call has to restore,
        // whether it succeeds or fails.
        uint32_t* sp = stack.sp;

        EXPECT_EQ(row.call(f), row.result);
        EXPECT_EQ(stack.sp, sp);
        EXPECT_EQ(stack.thisObject, f.other);
        // The stack grows downwards: sp[0] is the word pushed last and sp[1] the one before it.
        EXPECT_EQ(stack.sp[0], f.program.CodeAddress(0));
        EXPECT_EQ(stack.sp[1], 0x1234u);
        EXPECT_EQ(f.program.GlobalWord(0), row.global0);
        EXPECT_EQ(f.program.GlobalWord(4), row.global4);
    }
}

// A VM error leaves frames below the caller's slots; the call drops them,
// so the caller releases its String argument where it pushed it.
TEST(ScriptContextCalls, AfterAVmErrorTheCallerFindsItsArguments)
{
    CallFixture f;
    VmStack& stack = f.context->stack;
    String text("argument");
    stack.PushString(text);
    EXPECT_EQ(f.context->CallMethod("fails", f.object), VmResult::VmError);
    // Asserted because the lines below read the top slot and release a String there; at a
    // different depth they would treat some other word as a String.
    ASSERT_EQ(stack.Depth(), 1);
    // Compares the slot with the pointer word inside text, which shows that the slot still refers
    // to the same string block.
    EXPECT_EQ(VmPointer<void>(stack.sp[0]), *reinterpret_cast<void* const*>(&text));
    // The String is released while its slot is still on the stack; popping first would move sp
    // away from it.
    stack.DestroyStringAt(0);
    stack.Pop(1);
    EXPECT_EQ(stack.sp, stack.top);
}

// A break delegate that ends the run (at a breakpoint, 9, or on a pause
// request, 10) leaves the method's frame and its pushed words behind; the
// call drops them with the rest, so the caller's slots and this are intact.
TEST(ScriptContextCalls, AnAbandonedDebugRunLeavesTheCallerAsItWas)
{
    const struct {
        const char* name;
        bool breakpoint;     // on Bar::first's store; otherwise a pause is asked for
        int32_t result;
    } rows[] = {{"breakpoint", true, VmResult::Breakpoint}, {"pause request", false, VmResult::Stopped}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CallFixture f;
        // Skips the two instructions that push and load the field, one word each, to land on the
        // store to global 0.
        int32_t store = f.program.Function("Bar::first") + 2;
        if (row.breakpoint)
            VmWriteOpcode(*f.program.Word(store), VmRunner::kBreakOpcode);
        else
            f.context->stack.PauseRequest().store(1);
        std::vector<int32_t> seen;
        std::vector<int32_t> stoppedAt;
        // The handler leaves the result at the code it was given, 9 or 10, and the call then
        // returns that same code.
        f.context->onBreak.BindLambda([&](ScriptContext* context, int32_t* result) {
            seen.push_back(*result);
            // Subtracting the address of word 0 turns the program counter into a word index that
            // can be compared with function positions.
            stoppedAt.push_back(int32_t(context->stack.pc - f.program.Word(0)));
            return true;
        });
        VmStack& stack = f.context->stack;
        stack.Push(0x5678);
        stack.thisObject = f.other;
        uint32_t* sp = stack.sp;

        EXPECT_EQ(f.context->CallMethodByIndex(f.program.Function("Bar::first"), f.object), row.result);
        // One entry means the handler was called exactly once, with the code that the call
        // returned.
        EXPECT_EQ(seen, std::vector<int32_t>{row.result});
        // The pause stops after the method's first instruction.
        EXPECT_EQ(stoppedAt, std::vector<int32_t>{row.breakpoint ? store : f.program.Function("Bar::first") + 1});
        EXPECT_EQ(stack.sp, sp);
        EXPECT_EQ(stack.sp[0], 0x5678u);
        EXPECT_EQ(stack.thisObject, f.other);
        EXPECT_EQ(f.program.GlobalWord(0), 0u);     // the store never ran
    }
}

// The call operations allocate nothing (counted by the engine heap, which
// the sanitizer build replaces with malloc).
TEST(ScriptContextCalls, CallsAllocateNothing)
{
#if ENGINE_MALLOC_HEAP
    GTEST_SKIP() << "the heap is routed to malloc: nothing counts its calls";
#else
    // The fixture and the callables are made before the first count is taken, so their own
    // allocations stay out of the measurement.
    CallFixture f;
    int32_t first = f.program.Function("Bar::first");
    const std::function<int32_t()> calls[] = {
        [&] { return f.context->Call("empty"); },
        [&] { return f.context->CallMethod("first", f.object); },
        [&] { return f.context->CallMethodByIndex(first, f.object); },
        [&] { return f.context->CallMethodByIndex(-1, f.object); },
        [&] { return f.context->CallMethodByPointer({f.object, 2 * 2 + 1}); },
        [&] { return f.context->RunFunction(f.program.Function("empty")); },
        [&] { return f.context->RunGlobalConstructors(); },
    };
    for (const auto& call : calls) {
        HeapStatistics before = GlobalHeap().Statistics();
        EXPECT_EQ(call(), VmResult::Halted);
        HeapStatistics after = GlobalHeap().Statistics();
        // Allocations and resizes are summed because growing a block in place would also break the
        // rule.
        EXPECT_EQ(after.allocCalls + after.resizeCalls, before.allocCalls + before.resizeCalls);
    }
#endif
}

TEST(ScriptContextCalls, StackSizes)
{
    VmAssembler code;
    ScriptTestProgram program(ScriptEngine::kModeRelease, code);
    const struct {
        // Zero and negative requests fall back to 65536 slots; positive ones are taken as they
        // are.
        int32_t asked, slots;
    } rows[] = {{0, 65536}, {-5, 65536}, {100, 100}, {2048, 2048}};
    for (const auto& row : rows) {
        Ref<ScriptContext> context = program.Engine().CreateContext(row.asked);
        EXPECT_EQ(context->stack.storage.count, row.slots + 3) << row.asked;
        // The top is the address just past the requested slots, rounded down to 16 bytes. An
        // address ending in hex C therefore moves down by three words.
        uint32_t wordN = VmAddress(context->stack.storage.items + row.slots);
        EXPECT_EQ(VmAddress(context->stack.top), wordN & ~15u) << row.asked;
    }
    // The engine's own default context is smaller than one created with size 0: 2048 slots instead
    // of 65536.
    EXPECT_EQ(program.Engine().GetDefaultContext()->stack.storage.count, 2048 + 3);
}

TEST(ScriptContextCalls, WithoutAProgramEveryRunAnswers7)
{
    // Built directly instead of through an engine, so the context has no program behind it.
    Ref<ScriptContext> context(new ScriptContext(16));
    EXPECT_EQ(context->Call("f"), VmResult::NoProgram);
    EXPECT_EQ(context->RunFunction(2), VmResult::NoProgram);
    // The address is not a real code pointer. The missing program has to be noticed before it is
    // read.
    EXPECT_EQ(context->RunAt(reinterpret_cast<uint32_t*>(16)), VmResult::NoProgram);
    EXPECT_EQ(context->RunGlobalConstructors(), VmResult::NoProgram);
    EXPECT_EQ(context->RunGlobalDestructors(), VmResult::NoProgram);
    // A non-null object and a non-zero reference keep the null checks, which answer 5, from hiding
    // the result under test.
    uint32_t words[8] = {0, 0};
    EXPECT_EQ(context->CallMethodByPointer({words, 64}), VmResult::NoProgram);
    EXPECT_EQ(context->stack.sp, context->stack.top);

    // An engine whose program is not built yet has no code words to run.
    Ref<ScriptEngine> engine(new ScriptEngine(ScriptEngine::kModeDebug));
    // This context does have an engine, so the answer must come from the absence of built code
    // rather than of an engine.
    Ref<ScriptContext> early = engine->CreateContext(16);
    EXPECT_EQ(early->RunFunction(2), VmResult::NoProgram);
    EXPECT_EQ(early->Call("main"), VmResult::NoProgram);
    EXPECT_EQ(early->CallMethodByPointer({words, 64}), VmResult::NoProgram);
}

// Mode 0 lays its code out for the x86 JIT (no return-address slot under
// the frame): every call of a context runs translated code, which returns
// to its entry through the native stack and leaves sp where it was.
TEST(ScriptContextCalls, AJitModeProgramRunsAsMachineCode)
{
    ScriptSourceRun run(ScriptEngine::kModeJit);
    ASSERT_TRUE(run.CompileAndBuild("native __format void printf(string format, ...);\n"
                                    "class Thing { int n; }\n"
                                    "int counter = 3;\n"
                                    "int Twice(int v) { return 2 * v; }\n"
                                    "void main() { printf(\"%d\\n\", Twice(counter)); }\n"))
        << run.messages;
    ScriptContext& context = *run.context;
    uint32_t* const top = context.stack.sp;
    // Runs first because it gives counter its value 3; main then prints Twice(3), the 6 expected
    // in the output.
    EXPECT_EQ(run.RunGlobalConstructors(), VmResult::Halted);
    EXPECT_EQ(run.Call("main"), VmResult::Halted);
    EXPECT_EQ(run.Call("absent"), VmResult::NotFound);
    // The caller reserves the result slot before pushing the argument, so the result lies one word
    // above it. With 21 as argument, sp[1] becomes 42.
    context.stack.PushZeros(1);
    context.stack.Push(21);
    EXPECT_EQ(context.RunFunction(run.engine->FindFunction(HashedName("Twice"))), VmResult::Halted);
    EXPECT_EQ(context.stack.sp[1], 42u) << "the result slot above the argument";
    // The argument and the result slot are both still the caller's after the run and are dropped
    // together, which lets the final check find sp at its start.
    context.stack.Pop(2);
    EXPECT_NE(context.NewObjectByName(Name::FromString(String("Thing"))), nullptr);
    EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted);
    EXPECT_EQ(run.output, "6\n");
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(context.stack.sp, top);
}

// Re-entry: natives run script code on their own context while the loop
// that called them is inside the native call.
std::vector<uint32_t> gSeenBits;

// Serves both as the native behind probe and the global functions, and as a step in the nesting
// natives, so inner and outer readings land in one list in order.
void RecordBits(VmStack* stack) { gSeenBits.push_back(stack->context->runner.debugBits); }

// Records before, during and after the nested run, where the middle entry comes from probe. In
// debug mode that gives 1, 3, 1, so the extra bit must be gone once the inner run returns.
void NestByRunFunction(VmStack* stack)
{
    ScriptContext* context = stack->context;
    RecordBits(stack);
    EXPECT_EQ(context->RunFunction(context->engine->FindFunction("probe")), VmResult::Halted);
    RecordBits(stack);
}

void NestByRunAt(VmStack* stack)
{
    ScriptContext* context = stack->context;
    RecordBits(stack);
    // RunAt takes a code position, so the function index is first turned into its 32-bit VM
    // address and then into a pointer.
    uint32_t address = context->engine->GetFunctionAddress(context->engine->FindFunction("probe"));
    EXPECT_EQ(context->RunAt(VmPointer(address)), VmResult::Halted);
    RecordBits(stack);
}

// Leaves out the reading before the call, so its list has two entries: one from probe and one
// taken afterwards.
void NestByCall(VmStack* stack)
{
    EXPECT_EQ(stack->context->Call("probe"), VmResult::Halted);
    RecordBits(stack);
}

// Adds no reading of its own; the two entries come from the natives of the global constructor and
// destructor.
void NestByGlobalRuns(VmStack* stack)
{
    EXPECT_EQ(stack->context->RunGlobalConstructors(), VmResult::Halted);
    EXPECT_EQ(stack->context->RunGlobalDestructors(), VmResult::Halted);
}

TEST(ScriptContextReentry, NestedRunsAndTheReentrantBit)
{
    VmAssembler code;
    std::vector<std::pair<std::string, int32_t>> callers;
    for (const char* name : {"probe", "$$global_ctor", "$$global_dtor", "byRunFunction", "byRunAt", "byCall",
                             "byGlobalRuns"}) {
        code.Function(name);
        // Remembers where the native call of this function will stand, since its operand is filled
        // in later.
        callers.push_back({name, code.Here()});
        // The operand 0 is provisional: a native's index is known only once it has been added to a
        // program, and each row makes its own program.
        code.Op(VmOp::ncall, 0);
        code.Op(VmOp::ret, 0);
    }
    const struct {
        int32_t mode;
        const char* function;
        std::vector<uint32_t> bits;   // seen by the natives, in order
    } rows[] = {
        {ScriptEngine::kModeDebug, "byRunFunction", {1, 3, 1}},
        {ScriptEngine::kModeDebug, "byRunAt", {1, 3, 1}},
        {ScriptEngine::kModeDebug, "byCall", {1, 1}},
        {ScriptEngine::kModeDebug, "byGlobalRuns", {1, 1}},
        // RunFast counts no native calls: nothing is ever re-entrant there.
        {ScriptEngine::kModeRelease, "byRunFunction", {0, 0, 0}},
        {ScriptEngine::kModeDebugCodeFastLoop, "byRunAt", {2, 2, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.function) + " in mode " + std::to_string(row.mode));
        ScriptTestProgram program(row.mode, code);
        // Must keep the order of the names in the assembling loop above, because the patching loop
        // pairs the two lists by position.
        const std::pair<const char*, NativeFunction> natives[] = {
            {"probe", &RecordBits},      {"$$global_ctor", &RecordBits}, {"$$global_dtor", &RecordBits},
            {"byRunFunction", &NestByRunFunction}, {"byRunAt", &NestByRunAt}, {"byCall", &NestByCall},
            {"byGlobalRuns", &NestByGlobalRuns}};
        for (size_t i = 0; i < callers.size(); ++i)
            *program.Word(callers[i].second + 0) =
                VmWord(VmOp::ncall, program.AddNative(natives[i].first, natives[i].second));
        Ref<ScriptContext> context = program.Engine().CreateContext(0);
        // The list is global and would otherwise carry the readings of the previous row into this
        // one.
        gSeenBits.clear();
        EXPECT_EQ(context->RunFunction(program.Function(row.function)), VmResult::Halted);
        EXPECT_EQ(gSeenBits, row.bits);
        // The bits outlast the run with the value the first native saw, so nested runs have to put
        // back what they changed.
        EXPECT_EQ(context->runner.debugBits, gSeenBits.empty() ? 0u : row.bits.front());
        EXPECT_EQ(context->stack.sp, context->stack.top);
    }
}

// The default break report: a pause asked for from another thread stops the
// run; the report names the context, lists the call stack through onOutput
// and holds the run until the pause is lifted.
TEST(ScriptContextBreak, DefaultReportHoldsTheRunWhilePaused)
{
    // The function spins on global 0: it loads the word and branches back while it is zero. It can
    // end only after another thread stores something else there.
    VmAssembler code;
    VmAssembler::Label loop = code.NewLabel();
    code.Function("spin");
    code.Bind(loop);
    code.Op(VmOp::gload32, 0);
    code.Branch(VmOp::ibz_p, loop);
    code.Op(VmOp::ret, 0);
    ScriptTestProgram program(ScriptEngine::kModeDebug, code);
    Ref<ScriptContext> context = program.Engine().CreateContext(0);

    using Clock = std::chrono::steady_clock;
    std::vector<std::string> output;
    std::atomic<bool> reported{false};
    Clock::time_point reportTime;
    // The time is taken at the first line alone, so it marks the start of the report; the flag
    // then tells the debugger thread that the run has stopped.
    program.Engine().onOutput.BindLambda([&](const String& line) {
        if (output.empty())
            reportTime = Clock::now();
        output.push_back(line.CStr());
        reported = true;
    });
    // Asks for the pause, waits until the report has begun, then keeps the run held for another 40
    // ms so that the wait can be measured.
    std::thread debugger([&] {
        context->stack.PauseRequest().store(1);
        while (!reported)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // Set while the run is still held, so that after the pause is lifted the loop reads 1 and
        // falls through to its return. Without this store RunFunction would not come back.
        program.SetGlobalWord(0, 1);
        context->stack.PauseRequest().store(0);
    });
    int32_t result = context->RunFunction(program.Function("spin"));
    Clock::time_point end = Clock::now();
    // The thread uses locals of this test by reference, so it must finish before they go out of
    // scope.
    debugger.join();

    EXPECT_EQ(result, VmResult::Halted);
    char header[64];
    // The context appears as its 32-bit VM address in eight upper-case hex digits.
    std::snprintf(header, sizeof header, "debug break in context %08X", VmAddress(context.Get()));
    EXPECT_EQ(output, (std::vector<std::string>{header, "=== locals: ===", "", "=== call stack: ===", "spin"}));
    // The bound is 10 ms below the debugger's sleep, which leaves room for the time between the
    // first output line and the thread noticing the flag.
    EXPECT_GE(end - reportTime, std::chrono::milliseconds(30));
    EXPECT_EQ(context->stack.pauseRequest, 0u);
}

TEST(ScriptContextBreak, Describe)
{
    VmAssembler code;
    ScriptTestProgram program(ScriptEngine::kModeDebug, code);
    Ref<ScriptContext> context = program.Engine().CreateContext(0);
    context->SetName(String("worker3"));
    char expected[64];
    // A named context is described by its name followed by its address in brackets, which keeps
    // two contexts of the same name apart.
    std::snprintf(expected, sizeof expected, "worker3 (%08X)", VmAddress(context.Get()));
    EXPECT_STREQ(context->Describe().CStr(), expected);
}

}  // namespace
