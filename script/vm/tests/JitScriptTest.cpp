// Script programs in engine mode 0: what translated code must give exactly
// as the release interpreter does (mode 1), its failures and their
// recovery, the engine's view of machine addresses, and how translated
// code meets natives, threads and the memory it lives in.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/text/HashedName.h"
#include "script/vm/VmSlots.h"
#include "script/vm/jit/VmJitX86.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Put in front of the script sources, since a script has to declare the native it prints with.
const std::string kJitPrintf = "native __format void printf(string format, ...);\n";

// The output of main in a mode, with the VM errors after it.
std::string JitRunMain(int32_t mode, const std::string& source)
{
    // Output, build messages and VM errors come back in one string, so a single comparison covers
    // them and a failing test shows the reason. Each call builds a fresh run, so no state passes
    // from one mode to the other.
    ScriptSourceRun run(mode);
    if (!run.CompileAndBuild(kJitPrintf + source))
        return "build failed: " + run.messages;
    run.RunMainProgram();
    return run.output + run.vmErrors;
}

struct JitSourceCase {
    const char* name;
    const char* source;
    const char* expected;
};

// A local's field written in a register and read back through its address
// (lpushadr, then a narrow load that reaches past the slot it names).
TEST(JitScripts, FreshLocalAddressesReadWhatWasStored)
{
    // The field under test follows an int, so it begins past the first word of the local. The
    // second case passes the value through another local and a return, and the last also prints
    // s.a, to show that storing the double left the int alone.
    const JitSourceCase cases[] = {
        {"byte after int", "struct S { int a; byte b; }\nvoid main() { S s; s.b = 5; printf(\"%d\\n\", s.b); }\n",
         "5\n"},
        {"byte read into a local",
         "struct S { int a; byte b; }\nint Get() { S s; s.a = 1; s.b = 5; int x = s.b; return x; }\n"
         "void main() { printf(\"%d\\n\", Get()); }\n",
         "5\n"},
        {"short after int", "struct S { int a; short b; }\nvoid main() { S s; s.b = -7; printf(\"%d\\n\", s.b); }\n",
         "-7\n"},
        {"double after int",
         "struct S { int a; double d; }\nvoid main() { S s; s.a = 1; s.d = 2.5; printf(\"%d %d\\n\", s.d == 2.5, s.a); }\n",
         "1 1\n"},
    };
    for (const JitSourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both modes are held to the same literal, not to each other, so an error they shared
        // would still show.
        EXPECT_EQ(JitRunMain(ScriptEngine::kModeJit, c.source), c.expected);
        EXPECT_EQ(JitRunMain(ScriptEngine::kModeRelease, c.source), c.expected);
    }
}

// An element of a local array reached through the array's address with an
// index that itself reads or writes the array: the access sees the index's
// writes, and later reads see the access's.
TEST(JitScripts, IndexedAccessesThroughALocalsAddressMeetTheIndexsSlots)
{
    // Element q holds q, and Run gets k = 7. So r[7] & k is 7, an index that was itself read from
    // the element about to be accessed. The assignment r[3] = 51 gives 51 & 3 = 3, an index that
    // names the element just written. A load that missed this write would print 3 instead of 51.
    const std::string fill = "int r[8]; for (int q = 0; q < 8; q++) r[q] = q;\n";
    const struct {
        const char* name;
        std::string body;
        const char* expected;
    } cases[] = {
        {"store where the index read the element", fill + "r[r[7] & k] = 100; printf(\"%d\\n\", r[7]);", "100\n"},
        {"add where the index read the element", fill + "r[r[7] & k] += 1; printf(\"%d\\n\", r[7]);", "8\n"},
        {"store where the index wrote the element", fill + "r[(r[3] = 51) & 3] = 7; printf(\"%d\\n\", r[3]);", "7\n"},
        {"load where the index wrote the element", fill + "int v = r[(r[3] = 51) & 3]; printf(\"%d\\n\", v);", "51\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // k arrives as a parameter, so the index is worked out when the code runs and is not a
        // constant in the source.
        const std::string source = "void Run(int k) {\n" + c.body + "\n}\nvoid main() { Run(7); }\n";
        EXPECT_EQ(JitRunMain(ScriptEngine::kModeJit, source), c.expected);
        EXPECT_EQ(JitRunMain(ScriptEngine::kModeRelease, source), c.expected);
    }
}

// The divisors come from the global zero, so the divisions are left for run time. Wrap divides the
// smallest int by -1: the quotient does not fit in 32 bits and the processor's signed divide would
// trap on it, so the translated code has to treat this divisor separately. The script result is
// the smallest int again, with remainder 0.
constexpr const char* kJitFailureSource =
    "int zero = 0;\n"
    "void Divide() { int x = 7 / zero; printf(\"%d\\n\", x); }\n"
    "void Modulo() { uint x = 7; uint z = zero; x = x % z; printf(\"%d\\n\", x); }\n"
    "void LongDivide() { long a = 5; long z = zero; long q = a / z; if (q == 0) printf(\"zero\\n\"); }\n"
    "class Host { native void Missing(int a); }\n"
    "Host host = new Host;\n"
    "void CallMissing() { host.Missing(3); }\n"
    "void Wrap() { int m = -2147483647 - 1; int d = m / (zero - 1); int r = m % (zero - 1); printf(\"%d %d\\n\", d, r); }\n"
    "void Good() { printf(\"good\\n\"); }\n";

// Each failure is the interpreter's VM error with result 8; the context's
// sp and this are back, and the next call runs normally.
TEST(JitScripts, FailuresReportAndTheNextCallRuns)
{
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease}) {
        SCOPED_TRACE(mode);
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(kJitPrintf + kJitFailureSource)) << run.messages;
        ASSERT_EQ(run.RunGlobalConstructors(), VmResult::Halted);
        ScriptContext& context = *run.context;
        // Taken after the global constructors, as the state that a failed call has to restore.
        uint32_t* const top = context.stack.sp;
        void* const self = context.stack.thisObject;
        for (const char* failing : {"Divide", "Modulo", "LongDivide", "CallMissing"}) {
            SCOPED_TRACE(failing);
            // Errors accumulate in the run, so they are cleared to look at one failure at a time.
            run.vmErrors.clear();
            EXPECT_EQ(run.Call(failing), VmResult::VmError);
            EXPECT_EQ(run.vmErrors.rfind("divide by zero", 0), 0u) << run.vmErrors;
            EXPECT_EQ(context.stack.sp, top);
            EXPECT_EQ(context.stack.thisObject, self);
            // Runs on the same context right after the failure, which shows that the failed call
            // left nothing behind that stops the next one.
            EXPECT_EQ(run.Call("Good"), VmResult::Halted);
        }
        run.vmErrors.clear();
        EXPECT_EQ(run.Call("Wrap"), VmResult::Halted);
        EXPECT_EQ(run.vmErrors, "");
        // Output accumulates over the calls: one good for each of the four failures, and nothing
        // from the failing functions, whose printf is not reached. The last line is from Wrap.
        EXPECT_EQ(run.output, "good\ngood\ngood\ngood\n-2147483648 0\n");
        EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted);
    }
}

// Code addresses are machine addresses in mode 0; the engine maps them back.
TEST(JitScripts, TheEngineNamesMachineAddresses)
{
    // Twice is looked up by name and not called. The delegate is called once through saved and
    // once through counter.step, so total ends at 2.
    const std::string source =
        "class Counter { int total; void delegate() step; void Add() { total += 1; } void Arm() { step = Add; } }\n"
        "int Twice(int v) { return 2 * v; }\n"
        "Counter counter = new Counter;\n"
        "void delegate() saved;\n"
        "void main() { counter.Arm(); saved = counter.step; saved(); counter.step(); printf(\"%d\\n\", counter.total); }\n";
    // One name per mode, compared after the loop: the addresses differ between the modes, but the
    // function they stand for must not.
    std::string delegateNames[2];
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease}) {
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(kJitPrintf + source)) << run.messages;
        ScriptEngine& engine = *run.engine;
        ASSERT_EQ(run.RunGlobalConstructors(), VmResult::Halted) << run.vmErrors;
        EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
        EXPECT_EQ(run.output, "2\n");
        const int32_t twice = engine.FindFunction(HashedName("Twice"));
        const uint32_t address = engine.GetFunctionAddress(twice);
        EXPECT_STREQ(engine.GetFunctionNameAt(address).CStr(), "Twice");
        // The global is read as raw memory: a delegate is two 32-bit words, the object first and
        // the code address after it.
        const uint8_t* step = static_cast<const uint8_t*>(engine.FindGlobal(String("saved")));
        ASSERT_NE(step, nullptr);
        const void* object = VmPointer<void>(VmSlot::Read<uint32_t>(step));
        delegateNames[mode == ScriptEngine::kModeJit ? 0 : 1] =
            engine.GetDelegateFunctionName(object, VmSlot::Read<uint32_t>(step + 4)).CStr();
        if (mode == ScriptEngine::kModeJit) {
            EXPECT_EQ(address, engine.jit->CodeAddress(twice));
            EXPECT_EQ(engine.jit->FindFunction(address), twice);
            // The lookup accepts a function's entry address alone; one byte further is no
            // function.
            EXPECT_EQ(engine.jit->FindFunction(address + 1), -1);
            EXPECT_STREQ(engine.GetFunctionNameContaining(address).CStr(), "");
            // Word indexes outside the code, below the first or at the end, have no machine
            // address and give 0.
            EXPECT_EQ(engine.jit->CodeAddress(-1), 0u);
            EXPECT_EQ(engine.jit->CodeAddress(engine.GetCodeSize()), 0u);
        }
        EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted) << run.vmErrors;
        // The Counter holds a delegate to itself, and saved holds another to it; after the
        // destructors no object may be left.
        EXPECT_EQ(run.LiveObjects(), 0);
    }
    EXPECT_FALSE(delegateNames[0].empty());
    EXPECT_EQ(delegateNames[0], delegateNames[1]);
}

// g++ assumes a 16-byte aligned stack at every call; translated code calls
// natives at any depth of script calls.
std::vector<uint32_t> gJitAlignments;

// Notes how far a local that asks for 16-byte alignment is from it. The compiler places such a
// local by relying on the caller's alignment.
void JitRecordAlignment(VmStack*)
{
    alignas(16) volatile uint8_t local[16] = {};
    gJitAlignments.push_back(uint32_t(reinterpret_cast<uintptr_t>(&local[0]) & 15));
}

TEST(JitScripts, NativesSeeAnAlignedStackAtEveryDepth)
{
    ScriptSourceRun run(ScriptEngine::kModeJit);
    // The native is registered before the build, as in the other tests here that bring their own.
    run.engine->RegisterNativeFunction(String("Probe"), &JitRecordAlignment);
    ASSERT_TRUE(run.CompileAndBuild(kJitPrintf + "native void Probe(int depth);\n"
                                                 "void Down(int n) { Probe(n); if (n < 9) Down(n + 1); }\n"
                                                 "void main() { Down(1); }\n"))
        << run.messages;
    // The list is a global, so entries of an earlier run of this test have to go first.
    gJitAlignments.clear();
    EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
    // Down calls Probe for n = 1 to 9, each time one script call deeper, so nine entries are
    // expected, each with remainder 0.
    EXPECT_EQ(gJitAlignments, std::vector<uint32_t>(9, 0u));
}

// A native that runs script code on its own context and returns: the outer
// function goes on with its locals.
void JitReenter(VmStack* stack)
{
    // The context comes from the stack the native was handed, so Inner runs on the stack that main
    // is still using.
    ScriptContext* context = stack->context;
    EXPECT_EQ(context->RunFunction(context->engine->FindFunction(HashedName("Inner"))), VmResult::Halted);
}

TEST(JitScripts, ANativeRunsTranslatedCodeAgain)
{
    ScriptSourceRun run(ScriptEngine::kModeJit);
    run.engine->RegisterNativeFunction(String("Reenter"), &JitReenter);
    // The values are chosen to be told apart: if Inner's frame overlapped main's, or a register of
    // main were lost across the native, a or b would not print as 11 and 31.
    ASSERT_TRUE(run.CompileAndBuild(kJitPrintf + "native void Reenter();\n"
                                                 "void Inner() { int x = 99; printf(\"inner %d\\n\", x); }\n"
                                                 "void main() { int a = 11; int b = 31; Reenter(); printf(\"%d %d\\n\", a, b); }\n"))
        << run.messages;
    EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "inner 99\n11 31\n");
}

// Four threads, four contexts, one translated program.
thread_local int32_t tJitReported = 0;
void JitReport(VmStack* stack) { tJitReported = int32_t(stack->sp[0]); }

TEST(JitScripts, ContextsOnFourThreadsRunAtOnce)
{
    ScriptSourceRun run(ScriptEngine::kModeJit);
    run.engine->RegisterNativeFunction(String("Report"), &JitReport);
    ASSERT_TRUE(run.CompileAndBuild(kJitPrintf + "native void Report(int v);\n"
                                                 "int Fib(int n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\n"
                                                 "void main() { Report(Fib(25)); }\n"))
        << run.messages;
    std::vector<Ref<ScriptContext>> contexts;
    // The contexts are created here, before a thread starts, so the threads share the engine only
    // for running code.
    for (int32_t i = 0; i < 4; ++i)
        contexts.push_back(run.engine->CreateContext(4096));
    std::atomic<int32_t> correct{0};
    std::vector<std::thread> threads;
    // The loop variable is captured by value, since it moves on while the threads run. The rest is
    // captured by reference and outlives them because of the joins below.
    for (int32_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // 75025 is Fib(25). The recursion keeps the threads inside translated code for long
            // enough to overlap.
            if (contexts[size_t(i)]->Call(HashedName("main")) == VmResult::Halted && tJitReported == 75025)
                correct.fetch_add(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Checked once on the main thread after the joins; the threads themselves just count.
    EXPECT_EQ(correct.load(), 4);
}

// The code never changes after the build: its memory is read-execute.
TEST(JitScriptsDeathTest, WritingIntoTheCodeFaults)
{
    ScriptSourceRun run(ScriptEngine::kModeJit);
    ASSERT_TRUE(run.CompileAndBuild(kJitPrintf + "void main() { }\n")) << run.messages;
    const uint8_t* base = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(run.engine->jit->GetCode(base, length));
    uint8_t* writable = const_cast<uint8_t*>(base);
    // EXPECT_DEATH runs the write in a child process, so the fault does not end the test program.
    // The volatile access keeps the compiler from dropping a store whose result is not used.
    EXPECT_DEATH(*reinterpret_cast<volatile uint8_t*>(writable) = 0x90, "");
}

TEST(JitScripts, NoExecutableMemoryFailsTheBuild)
{
    ScriptSourceRun run(ScriptEngine::kModeJit);
    // Compiled before allocations are made to fail, so the failure can only come from the build
    // step.
    ASSERT_TRUE(run.Compile(kJitPrintf + "void main() { printf(\"x\\n\"); }\n")) << run.messages;
    X86CodeBuffer::FailAllocationsForTesting(true);
    const bool built = run.Build();
    // The switch is static and would affect later tests, so it is reset before anything is
    // checked.
    X86CodeBuffer::FailAllocationsForTesting(false);
    EXPECT_FALSE(built);
    EXPECT_EQ(run.Call("main"), VmResult::NoProgram);
}

// POPCNT inline where the processor has it, else the builtin: one answer.
TEST(JitScripts, PopcntGivesTheBuiltinsAnswerEitherWay)
{
    // The arguments cover no bits, some bits and a full word: 0xF0F0 has two groups of four, which
    // makes 8, and 0xFFFFFFFF has 32.
    const std::string source = "void main() { uint a = 0; uint b = 0xF0F0; uint c = 0xFFFFFFFF;\n"
                               "    printf(\"%d %d %d\\n\", popcnt(a), popcnt(b), popcnt(c)); }\n";
    // -1 lifts the override, so the probe build finds out what the processor itself offers.
    VmJitX86::SetPopcntOverride(-1);
    ScriptSourceRun probe(ScriptEngine::kModeJit);
    ASSERT_TRUE(probe.CompileAndBuild(kJitPrintf + "void main() { }\n"));
    const bool processor = VmJitX86::PopcntAvailable();
    for (int32_t forced : {0, 1}) {
        if (forced == 1 && !processor)
            continue;   // the emulator may not offer the instruction
        SCOPED_TRACE(forced);
        VmJitX86::SetPopcntOverride(forced);
        ScriptSourceRun run(ScriptEngine::kModeJit);
        const bool built = run.CompileAndBuild(kJitPrintf + source);
        // Lifted before the assertion, which would leave the test on failure and let the forced
        // setting reach later tests.
        VmJitX86::SetPopcntOverride(-1);
        ASSERT_TRUE(built) << run.messages;
        // The override is already gone here, so this compares the choice that was made when the
        // program was built.
        EXPECT_EQ(VmJitX86::PopcntAvailable(), forced == 1);
        EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
        EXPECT_EQ(run.output, "0 8 32\n");
    }
}

// Bit scans (of 0 too) and byte swaps inline, and swaps of locations of
// every size: a word, a string, byte structs of 3 and 19 bytes (a loop over
// the words, then the halfword and the byte). The loops print the same.
TEST(JitScripts, BitScansByteSwapsAndSwapsOfEverySize)
{
    // For an input of 0 the processor's bit scans leave no defined result, so the inline code
    // needs a path of its own that gives -1. The 19-byte struct splits into four words, a halfword
    // at bytes 16 and 17 and a byte at 18.
    const std::string source = "struct Three { byte a; byte b; byte c; }\n"
                               "struct Odd { byte[19] data; }\n"
                               "void main() {\n"
                               "    uint zero = 0; uint v = 0x00F00010; uint top = 0x80000000;\n"
                               "    printf(\"%d %d %d %d %d %d\\n\", bsf(zero), bsr(zero), bsf(v), bsr(v),\n"
                               "           bsf(top), bsr(top));\n"
                               "    printf(\"%x %x\\n\", bswap(v), bswap(zero));\n"
                               "    int i = 1; int j = 2; i <-> j;\n"
                               "    string x = \"x\"; string y = \"y\"; x <-> y;\n"
                               "    Three t1; Three t2;\n"
                               "    t1.a = 1; t1.b = 2; t1.c = 3; t2.a = 4; t2.b = 5; t2.c = 6;\n"
                               "    t1 <-> t2;\n"
                               "    Odd o1; Odd o2;\n"
                               "    for (int k = 0; k < 19; k++) { o1.data[k] = k; o2.data[k] = 100 + k; }\n"
                               "    o1 <-> o2;\n"
                               "    printf(\"%d %d %s %s | %d %d %d %d %d %d\\n\", i, j, x, y,\n"
                               "           t1.a, t1.b, t1.c, t2.a, t2.b, t2.c);\n"
                               "    printf(\"%d %d %d %d %d %d\\n\", o1.data[0], o1.data[17], o1.data[18],\n"
                               "           o2.data[0], o2.data[17],\n"
                               "           o2.data[18]);\n"
                               "}\n";
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease}) {
        SCOPED_TRACE(mode);
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(kJitPrintf + source)) << run.messages;
        EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
        // In 0x00F00010 the lowest set bit is 4 and the highest is 23, and its bytes reversed are
        // 0x1000F000. Elements 0, 17 and 18 of the large struct each lie in a different piece of
        // the swap, so a piece left out would show.
        EXPECT_EQ(run.output, "-1 -1 4 23 31 31\n"
                              "1000f000 0\n"
                              "2 1 y x | 4 5 6 1 2 3\n"
                              "100 117 118 0 17 18\n");
    }
}

// Byte, short, float and double fields and elements reached through
// pointers (a class's fields, a struct's arrays through a reference, dynamic
// arrays at a variable index): narrow loads sign- or zero-extended, narrow
// increments through the address, and real loads and stores.
TEST(JitScripts, NarrowAndRealValuesThroughPointers)
{
    // The values sit near the limits of their types, so a wrong extension changes the output: a
    // byte of 200 must not turn negative, and 65535 in a ushort must wrap to 0 when incremented.
    // Fill gets its index as a parameter, and the real constants are exact in binary, so they
    // print without rounding.
    const std::string source =
        "class Fields\n"
        "{\n"
        "    byte b;\n"
        "    sbyte sb;\n"
        "    short s;\n"
        "    ushort us;\n"
        "    float f;\n"
        "    double d;\n"
        "}\n"
        "\n"
        "struct Packed { byte[4] b; sbyte[4] sb; short[4] s; ushort[4] us; float[4] f; double[4] d; }\n"
        "\n"
        "void Fill(Packed& p, int i)\n"
        "{\n"
        "    p.b[i] = 250;\n"
        "    p.sb[i] = -100;\n"
        "    p.s[i] = -30000;\n"
        "    p.us[i] = 60000;\n"
        "    p.f[i] = 1.25;\n"
        "    p.d[i] = -2.5;\n"
        "    p.b[i]++;\n"
        "    p.sb[i]--;\n"
        "    ++p.s[i];\n"
        "    --p.us[i];\n"
        "    p.f[i] += 1;\n"
        "    p.f[i] *= 3;\n"
        "    p.d[i] -= 0.125;\n"
        "}\n"
        "\n"
        "void main()\n"
        "{\n"
        "    Fields o = new Fields;\n"
        "    o.b = 200;\n"
        "    o.sb = -5;\n"
        "    o.s = -2;\n"
        "    o.us = 65535;\n"
        "    o.f = 0.5;\n"
        "    o.d = 0.25;\n"
        "    o.b++;\n"
        "    o.sb--;\n"
        "    o.s++;\n"
        "    o.us++;\n"
        "    float fOld = o.f;\n"
        "    o.f += 2;\n"
        "    double dOld = o.d;\n"
        "    o.d *= -4;\n"
        "    float fNew = o.f;\n"
        "    double dNew = o.d;\n"
        "    printf(\"%d %d %d %d %f %lf | %f %lf %f %lf\\n\", o.b, o.sb, o.s, o.us, o.f, o.d,\n"
        "           fOld, dOld, fNew, dNew);\n"
        "    Packed p;\n"
        "    int i = 2;\n"
        "    Fill(p, i);\n"
        "    printf(\"%d %d %d %d %f %lf\\n\", p.b[i], p.sb[i], p.s[i], p.us[i], p.f[i], p.d[i]);\n"
        "    array<byte> bytes;\n"
        "    array<sbyte> sbytes;\n"
        "    array<short> shorts;\n"
        "    array<ushort> ushorts;\n"
        "    array<float> floats;\n"
        "    array<double> doubles;\n"
        "    for (int k = 0; k < 3; k++) {\n"
        "        bytes.push(255 - k);\n"
        "        sbytes.push(-1 - k);\n"
        "        shorts.push(-1000 - k);\n"
        "        ushorts.push(65535 - k);\n"
        "        floats.push(0.5);\n"
        "        doubles.push(-0.5);\n"
        "    }\n"
        "    int j = 1;\n"
        "    floats[j] = 7.75;\n"
        "    doubles[j] = -8.5;\n"
        "    floats[j] -= 0.25;\n"
        "    doubles[j] += 1;\n"
        "    int sum = 0;\n"
        "    for (int k = 0; k < 3; k++)\n"
        "        sum += bytes[k] + sbytes[k] + shorts[k] + ushorts[k];\n"
        "    printf(\"%d %d %d %d %d %f %lf %d\\n\", bytes[j], sbytes[j], shorts[j], ushorts[j], sum,\n"
        "           floats[j], doubles[j], bytes.size);\n"
        "}\n";
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease}) {
        SCOPED_TRACE(mode);
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(kJitPrintf + source)) << run.messages;
        // The build must give no messages at all, so a warning about the narrowing stores would
        // fail here too.
        EXPECT_EQ(run.messages, "");
        EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
        EXPECT_EQ(run.output, "201 -6 -1 0 2.5 -1 | 0.5 0.25 2.5 -1\n"
                              "251 -101 -29999 59999 6.75 -2.625\n"
                              "254 -2 -1001 65534 194355 7.5 -7.5 3\n");
    }
}

}  // namespace
