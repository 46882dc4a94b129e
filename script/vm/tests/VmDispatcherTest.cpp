// The debug dispatcher in engine mode 2: breakpoints, single steps, stop
// requests and the break delegate; the run entry points and their results.
#include <gtest/gtest.h>

#include "script/vm/tests/VmTestSupport.h"

namespace {

// f stores 1, 2 and 3 into globals 0, 4 and 8, one instruction at a time.
VmAssembler VmStepProgram()
{
    VmAssembler a;
    a.Function("f");
    for (int32_t i = 0; i < 3; ++i) {
        a.Op(VmOp::push_iconst, i + 1);
        a.Op(VmOp::gstore32, 4 * i);
    }
    a.Op(VmOp::ret, 0);
    // g records the address of its top slot (the return address) in global 12.
    a.Function("g");
    a.Op(VmOp::lpushadr, 0);
    a.Op(VmOp::gstore32, 12);
    a.Op(VmOp::ret, 0);
    // h holds a break instruction of its own, then stores 5 in global 16.
    a.Function("h");
    a.Op(VmOp::break_, 0);
    a.Op(VmOp::push_iconst, 5);
    a.Op(VmOp::gstore32, 16);
    a.Op(VmOp::ret, 0);
    return a;
}

struct VmBreakCall {
    int32_t result;
    int32_t pcIndex;       // the VmStack's pc as a word index
    uint32_t global0;      // progress of f when the delegate ran
    int32_t depth;         // slots on the stack
    bool operator==(const VmBreakCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const VmBreakCall& c)
{
    return out << "{" << c.result << ", pc " << c.pcIndex << ", g0 " << c.global0 << ", depth " << c.depth << "}";
}

// A mode-2 machine whose break delegate records every call and then asks
// `answer` (the call's number from 0) what to do.
struct VmDebugSession {
    VmTestMachine machine{VmStepProgram()};
    std::vector<VmBreakCall> calls;
    std::function<bool(int32_t call, int32_t* result)> answer;

    VmDebugSession()
    {
        machine.Runner().debugBits = VmRunner::kDebugLoopBit;
        machine.Runner().breakDelegate.BindLambda([this](ScriptContext*, int32_t* result) {
            VmStack& s = machine.Stack();
            calls.push_back({*result, int32_t(s.pc - machine.Word(0)), machine.GlobalWord(0), s.Depth()});
            return answer(int32_t(calls.size() - 1), result);
        });
    }
    int32_t F() const { return machine.FunctionIndex("f"); }
    uint32_t StopFlag() { return machine.Stack().PauseRequest().load(); }
    void SetStopFlag(uint32_t v) { machine.Stack().PauseRequest().store(v); }
    void SetBreakpoint(int32_t index) { VmWriteOpcode(*machine.Word(index), VmRunner::kBreakOpcode); }
};

TEST(VmDispatcher, ABreakpointOnTheFirstWordReachesTheDelegateAndStaysArmed)
{
    VmDebugSession session;
    session.SetBreakpoint(session.F());
    session.answer = [&](int32_t, int32_t*) {
        session.SetStopFlag(0);
        return false;
    };
    EXPECT_EQ(session.machine.Runner().RunByName("f"), VmResult::Halted);
    // One call: the step off the breakpoint is silent.
    EXPECT_EQ(session.calls, (std::vector<VmBreakCall>{{9, session.F(), 0, 1}}));
    EXPECT_EQ(session.machine.GlobalWord(8), 3u);
    EXPECT_EQ(VmOpOf(*session.machine.Word(session.F())), VmOp::break_);
    EXPECT_EQ(session.StopFlag(), 0u);
    EXPECT_EQ(session.machine.Stack().sp, session.machine.Stack().top);

    // Armed for the next run too.
    session.calls.clear();
    EXPECT_EQ(session.machine.Runner().RunByName("f"), VmResult::Halted);
    EXPECT_EQ(session.calls.size(), 1u);
}

TEST(VmDispatcher, LeavingTheStopFlagSetStepsOneInstructionAtATime)
{
    VmDebugSession session;
    session.SetBreakpoint(session.F());
    session.answer = [&](int32_t call, int32_t*) {
        if (call == 2)
            session.SetStopFlag(0);
        return false;
    };
    EXPECT_EQ(session.machine.Runner().RunByName("f"), VmResult::Halted);
    int32_t f = session.F();
    // The first step runs the saved push under the breakpoint, the second its store.
    EXPECT_EQ(session.calls, (std::vector<VmBreakCall>{{9, f, 0, 1}, {10, f + 1, 0, 2}, {10, f + 2, 1, 1}}));
    EXPECT_EQ(session.machine.GlobalWord(8), 3u);
    EXPECT_EQ(VmOpOf(*session.machine.Word(f)), VmOp::break_);
}

TEST(VmDispatcher, AStopFlagSetBeforeTheRunLetsExactlyOneInstructionRun)
{
    VmDebugSession session;
    session.SetStopFlag(1);
    session.answer = [&](int32_t, int32_t*) {
        session.SetStopFlag(0);
        return false;
    };
    EXPECT_EQ(session.machine.Runner().RunByName("f"), VmResult::Halted);
    EXPECT_EQ(session.calls, (std::vector<VmBreakCall>{{10, session.F() + 1, 0, 2}}));
    EXPECT_EQ(session.machine.GlobalWord(8), 3u);
}

TEST(VmDispatcher, SteppingThroughAWholeRunEndsWithTheFlagCleared)
{
    VmDebugSession session;
    session.SetStopFlag(1);
    session.answer = [](int32_t, int32_t*) { return false; };
    EXPECT_EQ(session.machine.Runner().RunByName("f"), VmResult::Halted);
    // A stop after each of f's seven instructions, the last one at word 0 after ret.
    ASSERT_EQ(session.calls.size(), 7u);
    EXPECT_EQ(session.calls.back(), (VmBreakCall{10, 0, 1, 0}));
    EXPECT_EQ(session.StopFlag(), 0u);
}

TEST(VmDispatcher, ADelegateReturningTrueEndsTheRunWithItsResult)
{
    for (int32_t stored : {-1, 42}) {
        VmDebugSession session;
        session.SetBreakpoint(session.F() + 2);
        session.answer = [&](int32_t, int32_t* result) {
            if (stored >= 0)
                *result = stored;
            return true;
        };
        EXPECT_EQ(session.machine.Runner().RunByName("f"), stored >= 0 ? stored : VmResult::Breakpoint);
        EXPECT_EQ(session.calls, (std::vector<VmBreakCall>{{9, session.F() + 2, 1, 1}}));
        // Abandoned: the frame stays on the stack.
        EXPECT_EQ(session.machine.Stack().Depth(), 1);
        EXPECT_EQ(session.machine.Stack().stopIndex, session.F() + 2);
    }
}

// A break whose saved opcode is break too is the program's own, and so is
// a break in code without saved opcodes: there is no instruction to step
// over, so every resumption stops there again and tells the delegate.
TEST(VmDispatcher, ABreakWithoutAnotherSavedOpcodeIsNoBreakpointToStepOver)
{
    for (const bool withCopy : {true, false}) {
        SCOPED_TRACE(withCopy ? "saved opcode is break" : "no saved opcodes");
        VmDebugSession session;
        if (!withCopy)
            session.machine.Program().opcodeCopy = nullptr;
        const int32_t h = session.machine.FunctionIndex("h");
        session.answer = [&](int32_t call, int32_t*) {
            session.SetStopFlag(0);
            return call == 2;
        };
        EXPECT_EQ(session.machine.Runner().RunByName("h"), VmResult::Breakpoint);
        EXPECT_EQ(session.calls, (std::vector<VmBreakCall>{{9, h, 0, 1}, {9, h, 0, 1}, {9, h, 0, 1}}));
        EXPECT_EQ(VmOpOf(*session.machine.Word(h)), VmOp::break_);
        EXPECT_EQ(session.machine.GlobalWord(16), 0u);
    }
}

TEST(VmDispatcher, OtherModesReturnNineAtABreakpointWithoutTheDelegate)
{
    for (uint32_t bits : {0u, VmRunner::kReentrantBit}) {
        VmDebugSession session;
        session.machine.Runner().debugBits = bits;
        session.SetBreakpoint(session.F() + 1);
        session.answer = [](int32_t, int32_t*) { return false; };
        EXPECT_EQ(session.machine.Runner().RunByName("f"), VmResult::Breakpoint);
        EXPECT_TRUE(session.calls.empty());
        EXPECT_EQ(session.machine.Stack().stopIndex, session.F() + 1);
        EXPECT_EQ(session.machine.Stack().Depth(), 2);
    }
}

TEST(VmDispatcher, ACleanRunLeavesTheFlagClear)
{
    VmDebugSession session;
    session.answer = [](int32_t, int32_t*) { return false; };
    EXPECT_EQ(session.machine.Runner().RunByName("f"), VmResult::Halted);
    EXPECT_TRUE(session.calls.empty());
    EXPECT_EQ(session.StopFlag(), 0u);
}

TEST(VmRunEntries, RunByNamePushesTheAddressOfWordZero)
{
    VmTestMachine machine(VmStepProgram());
    VmStack& stack = machine.Stack();
    stack.Push(77);
    uint32_t* before = stack.sp;
    EXPECT_EQ(machine.Runner().RunByName("no such function"), VmResult::NotFound);
    EXPECT_EQ(stack.sp, before);
    EXPECT_EQ(machine.Runner().FindFunction("no such function"), -1);

    EXPECT_EQ(machine.Runner().RunByName("g"), VmResult::Halted);
    EXPECT_EQ(stack.sp, before);
    EXPECT_EQ(machine.GlobalWord(12), VmAddress(before - 1));
    EXPECT_EQ(before[-1], machine.CodeAddress(0));
    EXPECT_EQ(machine.Runner().FindFunction("g"), machine.FunctionIndex("g"));
}

TEST(VmRunEntries, GlobalConstructorAndDestructorRuns)
{
    VmRunner empty;
    EXPECT_EQ(empty.RunGlobalConstructors(), VmResult::NoProgram);
    EXPECT_EQ(empty.RunGlobalDestructors(), VmResult::NoProgram);
    EXPECT_EQ(empty.RunByName("f"), VmResult::NoProgram);
    EXPECT_EQ(empty.FindFunction("f"), -1);

    VmTestMachine withoutThem(VmStepProgram());
    VmRunner programOnly;
    programOnly.SetProgram(&withoutThem.Program());
    EXPECT_EQ(programOnly.RunGlobalConstructors(), VmResult::NoProgram);
    EXPECT_EQ(withoutThem.Runner().RunGlobalConstructors(), VmResult::Halted);
    EXPECT_EQ(withoutThem.Runner().RunGlobalDestructors(), VmResult::Halted);
    EXPECT_EQ(withoutThem.Stack().sp, withoutThem.Stack().top);

    VmAssembler a;
    const std::pair<const char*, int32_t> functions[] = {{"$$global_ctor", 0}, {"$$global_dtor", 4}};
    for (auto [name, offset] : functions) {
        a.Function(name);
        a.Op(VmOp::push_iconst, 1);
        a.Op(VmOp::gstore32, offset);
        a.Op(VmOp::ret, 0);
    }
    VmTestMachine with(a);
    EXPECT_EQ(with.Runner().RunGlobalConstructors(), VmResult::Halted);
    EXPECT_EQ(with.GlobalWord(0), 1u);
    EXPECT_EQ(with.GlobalWord(4), 0u);
    EXPECT_EQ(with.Runner().RunGlobalDestructors(), VmResult::Halted);
    EXPECT_EQ(with.GlobalWord(4), 1u);
    EXPECT_EQ(with.Stack().sp, with.Stack().top);
}

}  // namespace

namespace {

TEST(VmProgramView, CodeAddressesAreComparedUnsigned)
{
    VmTestMachine machine(VmStepProgram());
    const VmProgram& program = machine.Program();
    uint32_t begin = machine.CodeAddress(0), end = begin + 4 * uint32_t(program.codeCount);
    ASSERT_GE(begin, 0x80000000u);
    const struct {
        uint32_t address;
        bool inside;
    } cases[] = {
        {begin, true}, {end - 4, true}, {end - 1, true}, {end, false}, {begin - 4, false},
        {0x10, false}, {0x7ffffffc, false}, {0xfffffffc, false}, {begin ^ 0x80000000u, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(program.IsCodeAddress(c.address), c.inside) << std::hex << c.address;
    EXPECT_EQ(program.IndexOf(program.WordAt(5)), 5);
}

}  // namespace
