// A hand-assembled recursive fib: calls, returns, branches, the stack check
// and a result slot, as the compiler lays them out.
#include <gtest/gtest.h>

#include "script/vm/tests/VmTestSupport.h"

namespace {

// main stores fib(n) into global 0. fib's frame from the top: return
// address, n, result.
VmAssembler VmFibProgram(int32_t n)
{
    VmAssembler a;
    VmAssembler::Label fib = a.NewLabel(), recurse = a.NewLabel();
    a.Function("main");
    a.Op(VmOp::push_raw, 1);
    a.Op(VmOp::push_iconst, n);
    a.Branch(VmOp::call, fib);
    a.Op(VmOp::pop, 1);
    a.Op(VmOp::gstore32, 0);
    a.Op(VmOp::ret, 0);

    a.Bind(fib);
    a.Function("fib");
    a.Op(VmOp::chkstk, 8);
    a.Op(VmOp::lpush32, 1);
    a.Op(VmOp::push_iconst, 2);
    a.Branch(VmOp::ibge, recurse);
    a.Slots(VmOp::lmove32, 2, 1);       // result = n
    a.Op(VmOp::ret, 0);
    a.Bind(recurse);
    a.Op(VmOp::push_raw, 1);
    a.Op(VmOp::lpush32, 2);
    a.Op(VmOp::iadd_iconst, -1);
    a.Branch(VmOp::call, fib);
    a.Op(VmOp::pop, 1);
    a.Op(VmOp::push_raw, 1);
    a.Op(VmOp::lpush32, 3);
    a.Op(VmOp::iadd_iconst, -2);
    a.Branch(VmOp::call, fib);
    a.Op(VmOp::pop, 1);
    a.Op(VmOp::iadd);
    a.Op(VmOp::lstore32, 3);            // result = fib(n - 1) + fib(n - 2)
    a.Op(VmOp::ret, 0);
    return a;
}

TEST(VmFib, TwentyIsComputedOnEveryLoop)
{
    for (int32_t loop : kVmTestLoops) {
        SCOPED_TRACE(VmTestLoopName(loop));
        VmTestMachine machine(VmFibProgram(20));
        EXPECT_EQ(machine.CallOnLoop(loop, "main"), VmResult::Halted);
        EXPECT_EQ(machine.GlobalWord(0), 6765u);
        EXPECT_EQ(machine.Stack().sp, machine.Stack().top);
        EXPECT_EQ(machine.Stack().stopIndex, 0);
        EXPECT_TRUE(machine.errors.empty());
    }
}

TEST(VmFib, ASixtyFourSlotStackOverflows)
{
    for (int32_t loop : kVmTestLoops) {
        SCOPED_TRACE(VmTestLoopName(loop));
        VmTestMachine machine(VmFibProgram(20), 64);
        EXPECT_EQ(machine.CallOnLoop(loop, "main"), VmResult::VmError);
        EXPECT_EQ(machine.errors, std::vector<std::string>{"stack overflow"});
        EXPECT_EQ(machine.ErrorAddress(), machine.Word(machine.FunctionIndex("fib")));
        // The fault leaves the frames in place: the deepest one still lies within the storage.
        EXPECT_GE(machine.Stack().sp, machine.Stack().Floor());
    }
}

TEST(VmFib, TheRunnerRunsItByNameOnTheReleaseLoop)
{
    VmTestMachine machine(VmFibProgram(20));
    EXPECT_EQ(machine.Runner().RunByName("main"), VmResult::Halted);
    EXPECT_EQ(machine.GlobalWord(0), 6765u);
    EXPECT_EQ(machine.Stack().sp, machine.Stack().top);
}

}  // namespace
