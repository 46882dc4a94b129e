// The engine's breakpoints on hand-assembled programs: toggling, entry
// numbers, the modes without breakpoints, clearing, and a run stopping at a
// breakpoint set through the engine.
#include <gtest/gtest.h>

#include <vector>

#include "script/vm/tests/ScriptTestProgram.h"

namespace {

// Two functions of a few words each; "second" stores 7 in global word 0.
VmAssembler BreakpointProgram()
{
    VmAssembler code;
    code.Function("first");
    code.Op(VmOp::push_iconst, 1);
    code.Op(VmOp::pop, 1);
    code.Op(VmOp::ret, 0);
    code.Function("second");
    code.Op(VmOp::push_iconst, 7);
    code.Op(VmOp::gstore32, 0);
    code.Op(VmOp::ret, 0);
    return code;
}

uint8_t OpcodeAt(ScriptTestProgram& program, int32_t index) { return uint8_t(VmLoadWord(*program.Word(index))); }

TEST(ScriptEngineBreakpoints, TogglingSetsThenRemovesAndReusesTheEntryNumber)
{
    ScriptTestProgram program(ScriptEngine::kModeDebug, BreakpointProgram());
    ScriptEngine& engine = program.Engine();
    const int32_t first = program.Function("first");
    const int32_t second = program.Function("second");
    const uint8_t original = OpcodeAt(program, first);

    EXPECT_EQ(engine.SetBreakpoint(String("a.script"), first, 0x1FF), 0);
    EXPECT_EQ(OpcodeAt(program, first), VmRunner::kBreakOpcode);
    EXPECT_EQ(engine.SetBreakpoint(String("a.script"), second, 3), 1);
    ASSERT_EQ(engine.breakpoints.count, 2);
    EXPECT_STREQ(engine.breakpoints[0].file.CStr(), "a.script");
    EXPECT_EQ(engine.breakpoints[0].flags, 0xFF);             // the low 8 bits only

    EXPECT_EQ(engine.SetBreakpoint(String("a.script"), first, 0), -1);   // the second call removes it
    EXPECT_EQ(OpcodeAt(program, first), original);
    EXPECT_EQ(engine.breakpoints[0].codeIndex, -1);
    EXPECT_EQ(engine.breakpoints[0].flags, 0);

    // The freed number 0 goes to the next new breakpoint.
    EXPECT_EQ(engine.SetBreakpoint(String("b.script"), first + 1, 5), 0);
    EXPECT_EQ(engine.breakpoints[0].codeIndex, first + 1);
    EXPECT_STREQ(engine.breakpoints[0].file.CStr(), "b.script");
    EXPECT_EQ(engine.breakpoints.count, 2);
}

TEST(ScriptEngineBreakpoints, RefusedOutsideTheDebugCodeModesAndOutsideTheCode)
{
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease}) {
        SCOPED_TRACE(mode);
        ScriptTestProgram program(mode, BreakpointProgram());
        const int32_t first = program.Function("first");
        const uint8_t original = OpcodeAt(program, first);
        EXPECT_EQ(program.Engine().SetBreakpoint(String("a"), first, 0), -1);
        EXPECT_EQ(program.Engine().SetBreakpoint(String("a"), first, 0), -1);
        EXPECT_EQ(OpcodeAt(program, first), original);
        EXPECT_EQ(program.Engine().breakpoints.count, 0);
    }
    ScriptTestProgram program(ScriptEngine::kModeDebugCodeFastLoop, BreakpointProgram());
    ScriptEngine& engine = program.Engine();
    EXPECT_EQ(engine.SetBreakpoint(String("a"), -1, 0), -1);
    EXPECT_EQ(engine.SetBreakpoint(String("a"), engine.GetCodeSize(), 0), -1);
    EXPECT_EQ(engine.breakpoints.count, 0);
    EXPECT_EQ(engine.SetBreakpoint(String("a"), program.Function("first"), 0), 0);   // mode 3 has them
}

TEST(ScriptEngineBreakpoints, ClearRestoresEveryPatchedWord)
{
    ScriptTestProgram program(ScriptEngine::kModeDebug, BreakpointProgram());
    ScriptEngine& engine = program.Engine();
    std::vector<uint32_t> before;
    for (int32_t i = 0; i < engine.GetCodeSize(); ++i)
        before.push_back(VmLoadWord(*program.Word(i)));
    for (int32_t i = 2; i < engine.GetCodeSize(); i += 2)
        EXPECT_GE(engine.SetBreakpoint(String("a"), i, 0), 0);
    EXPECT_EQ(engine.SetBreakpoint(String("a"), 2, 0), -1);   // one removed before the clear
    engine.ClearBreakpoints();
    for (int32_t i = 0; i < engine.GetCodeSize(); ++i)
        EXPECT_EQ(VmLoadWord(*program.Word(i)), before[size_t(i)]) << "word " << i;
    EXPECT_EQ(engine.breakpoints.count, 0);
    EXPECT_EQ(engine.SetBreakpoint(String("a"), 3, 0), 0);    // numbering starts again
}

TEST(ScriptEngineBreakpoints, ARunStopsAtABreakpointOnAFunctionsFirstWord)
{
    ScriptTestProgram program(ScriptEngine::kModeDebug, BreakpointProgram());
    ScriptEngine& engine = program.Engine();
    Ref<ScriptContext> context = engine.CreateContext(256);
    const int32_t second = program.Function("second");
    ASSERT_EQ(engine.SetBreakpoint(String("a"), second, 0), 0);
    std::vector<int32_t> results;
    std::vector<int32_t> stoppedAt;
    context->onBreak.BindLambda([&](ScriptContext* stopped, int32_t* result) {
        results.push_back(*result);
        stoppedAt.push_back(int32_t(stopped->stack.pc - program.Word(0)));
        return true;                                           // end the run there
    });
    EXPECT_EQ(context->Call("second"), VmResult::Breakpoint);
    EXPECT_EQ(results, std::vector<int32_t>{VmResult::Breakpoint});
    EXPECT_EQ(stoppedAt, std::vector<int32_t>{second});
    EXPECT_EQ(program.GlobalWord(0), 0u);                      // nothing after it ran

    // Removed, the word runs as it was compiled (the session left single
    // stepping on, as a debugger would turn it off).
    context->stack.PauseRequest().store(0);
    EXPECT_EQ(engine.SetBreakpoint(String("a"), second, 0), -1);
    EXPECT_EQ(context->Call("second"), VmResult::Halted);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(program.GlobalWord(0), 7u);
}

}  // namespace
