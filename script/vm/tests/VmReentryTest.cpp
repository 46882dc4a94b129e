// Stop requests from another thread, and runs nested inside natives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "script/vm/tests/VmTestSupport.h"

namespace {

// Natives receive just a VmStack, so they reach the machine through this pointer. A test that
// installs VmNestingNative sets it before running and clears it at the end, since the machine is a
// local of the test.
VmTestMachine* vmReentryMachine = nullptr;

// Native 0: runs function "inner" as a nested run, with the re-entrant bit
// set for its duration as a context does, and stores its result in global 8.
void VmNestingNative(VmStack* stack)
{
    VmRunner& runner = vmReentryMachine->Runner();
    uint32_t bits = runner.debugBits;
    runner.debugBits |= VmRunner::kReentrantBit;
    // Return address for "inner": its final ret lands on word 0, the halt, and that ends the
    // nested run without unwinding into "outer".
    stack->Push(vmReentryMachine->CodeAddress(0));
    int32_t result = runner.Run(vmReentryMachine->Word(vmReentryMachine->FunctionIndex("inner")));
    // Puts back the saved value instead of clearing the bit, so a bit that was already set before
    // the native ran would survive it.
    runner.debugBits = bits;
    std::memcpy(vmReentryMachine->Globals() + 8, &result, 4);
}

// Native 1: asks for a stop, as a debugger thread would.
void VmStopAskingNative(VmStack* stack) { stack->PauseRequest().store(1); }

// After the two words of the assembler, "outer" takes words 2 to 5 and "inner" words 6 to 9. Each
// function writes its global only after its ncall, so globals 0 and 4 tell how far each had come
// at a stop.
VmAssembler VmNestingProgram()
{
    VmAssembler a;
    a.Function("outer");
    a.Op(VmOp::ncall, 0);
    a.Op(VmOp::push_iconst, 7);
    a.Op(VmOp::gstore32, 4);
    a.Op(VmOp::ret, 0);
    a.Function("inner");
    a.Op(VmOp::ncall, 1);
    a.Op(VmOp::push_iconst, 5);
    a.Op(VmOp::gstore32, 0);
    a.Op(VmOp::ret, 0);
    return a;
}

// Snapshot of one delegate call. The defaulted comparison lets a test check the number, order and
// content of all stops in one EXPECT_EQ.
struct VmReentryCall {
    int32_t result;
    int32_t pcIndex;
    uint32_t inner, outer;   // globals 0 and 4 when the delegate ran
    bool operator==(const VmReentryCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const VmReentryCall& c)
{
    return out << "{" << c.result << ", pc " << c.pcIndex << ", " << c.inner << ", " << c.outer << "}";
}

TEST(VmReentry, AStopAskedForDuringANestedRunTakesEffectAfterTheNative)
{
    VmTestMachine machine(VmNestingProgram());
    vmReentryMachine = &machine;
    machine.functions = {VmNestingNative, VmStopAskingNative};
    machine.RefreshTables();
    machine.Runner().debugBits = VmRunner::kDebugLoopBit;
    std::vector<VmReentryCall> calls;
    machine.Runner().breakDelegate.BindLambda([&](ScriptContext*, int32_t* result) {
        VmStack& s = machine.Stack();
        calls.push_back({*result, int32_t(s.pc - machine.Word(0)), machine.GlobalWord(0), machine.GlobalWord(4)});
        // Withdraws the request so that no second stop is recorded. Returning false resumes the
        // run, here at word 3, which still has to push the 7 for global 4.
        s.PauseRequest().store(0);
        return false;
    });

    EXPECT_EQ(machine.Runner().RunByName("outer"), VmResult::Halted);
    int32_t outer = machine.FunctionIndex("outer");
    // The inner run finished (global 0 written, result 0) before the outer one stopped after its ncall.
    EXPECT_EQ(calls, (std::vector<VmReentryCall>{{10, outer + 1, 5, 0}}));
    EXPECT_EQ(machine.GlobalWord(8), 0u);
    EXPECT_EQ(machine.GlobalWord(4), 7u);
    EXPECT_EQ(machine.Stack().PauseRequest().load(), 0u);
    // Both return addresses have been consumed, so neither the nested run nor the stop left a slot
    // behind.
    EXPECT_EQ(machine.Stack().sp, machine.Stack().top);
    vmReentryMachine = nullptr;
}

TEST(VmReentry, ABreakpointInANestedRunSingleStepsThere)
{
    VmTestMachine machine(VmNestingProgram());
    vmReentryMachine = &machine;
    // Native 1 does nothing here, so the breakpoint is the one cause of a stop.
    machine.functions = {VmNestingNative, [](VmStack*) {}};
    machine.RefreshTables();
    machine.Runner().debugBits = VmRunner::kDebugLoopBit;
    int32_t inner = machine.FunctionIndex("inner");
    // Patches word 7, the push of 5. The machine copied the opcodes when it was built, so its
    // opcodeCopy keeps the original one.
    VmWriteOpcode(*machine.Word(inner + 1), VmRunner::kBreakOpcode);
    std::vector<VmReentryCall> calls;
    machine.Runner().breakDelegate.BindLambda([&](ScriptContext*, int32_t* result) {
        VmStack& s = machine.Stack();
        calls.push_back({*result, int32_t(s.pc - machine.Word(0)), machine.GlobalWord(0), machine.GlobalWord(4)});
        // The first call leaves the request alone and the next instruction stops too; clearing it
        // on the second call ends the stepping.
        if (calls.size() == 2)
            s.PauseRequest().store(0);
        return false;
    });

    EXPECT_EQ(machine.Runner().RunByName("outer"), VmResult::Halted);
    // Global 0 is still 0 at both stops: the first comes before the push of 5, the second between
    // that push and its gstore32.
    EXPECT_EQ(calls, (std::vector<VmReentryCall>{{9, inner + 1, 0, 0}, {10, inner + 2, 0, 0}}));
    EXPECT_EQ(machine.GlobalWord(0), 5u);
    EXPECT_EQ(machine.GlobalWord(4), 7u);
    // The breakpoint stays in the code although the replaced push was carried out.
    EXPECT_EQ(VmOpOf(*machine.Word(inner + 1)), VmOp::break_);
    vmReentryMachine = nullptr;
}

TEST(VmReentry, AnotherThreadStopsALongLoop)
{
    // About a billion iterations: long enough for the request to land, and
    // an end (with result 0) rather than a hang should it never be seen.
    VmAssembler a;
    a.Function("spin");
    a.Op(VmOp::pushc_iconst, 0);
    VmAssembler::Label loop = a.NewLabel();
    a.Bind(loop);
    a.Op(VmOp::iadd_iconst, -1);
    // The branch is word 4 and the loop starts at word 3, so the operand is 3 - 5 = -2, counted
    // from the word after the branch.
    a.Branch(VmOp::ibnz, loop);
    a.Op(VmOp::ret, 0);
    VmTestMachine machine(a);
    machine.intConstants = {1 << 30};
    machine.RefreshTables();
    machine.Runner().debugBits = VmRunner::kDebugLoopBit;
    int32_t loopStart = a.LabelPosition(loop);
    std::vector<VmReentryCall> calls;
    machine.Runner().breakDelegate.BindLambda([&](ScriptContext*, int32_t* result) {
        calls.push_back({*result, int32_t(machine.Stack().pc - machine.Word(0)), 0, 0});
        // Unlike the false of the other tests, true ends the run, and RunByName reports Stopped.
        return true;
    });

    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        machine.Stack().PauseRequest().store(1);
    });
    int32_t result = machine.Runner().RunByName("spin");
    // Has to come before the checks: a failing ASSERT_EQ leaves the test, and destroying a thread
    // that is still joinable terminates the process.
    stopper.join();

    EXPECT_EQ(result, VmResult::Stopped);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].result, VmResult::Stopped);
    // The request can land before either instruction of the loop, so both positions are right.
    EXPECT_TRUE(calls[0].pcIndex == loopStart || calls[0].pcIndex == loopStart + 1) << calls[0].pcIndex;
    EXPECT_EQ(machine.Stack().stopIndex, calls[0].pcIndex);
}

}  // namespace
