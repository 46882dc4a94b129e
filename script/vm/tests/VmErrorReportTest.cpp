// The VM error report: live locals, the fields of this, the call stack with
// its 100-line limit, the boundary of a nested run, the three receivers of
// the text, and the frame count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/Log.h"
#include "script/vm/tests/ScriptSourceRun.h"
#include "script/vm/tests/ScriptTestProgram.h"

namespace {

// deep(n): a body local r (a reference holding 0), then deep(n - 1) until n
// is 0, which divides by zero at word 13.
//   2 pushz_raw 1   3 lpush32 2   4 ibz_p 11   5 lpush32 2   6 iadd_iconst -1
//   7 call deep     8 pop 1       9 pop 1     10 ret 0
//  11 push_iconst 1  12 push_iconst 0  13 idiv  14 pop 1  15 pop 1  16 ret 0
constexpr int32_t kDeepFault = 13;
// One past the last word of deep, the ret at word 16. The ranges of locals take it as their end,
// and that end does not belong to the range.
constexpr int32_t kDeepEnd = 17;

// Emits words 2 to 16, the layout listed above. It has to be the first thing put into an
// assembler, because DescribeDeep and the tests name these words by fixed numbers.
void AssembleDeep(VmAssembler& code)
{
    VmAssembler::Label deep = code.NewLabel();
    VmAssembler::Label fault = code.NewLabel();
    code.Bind(deep);
    code.Function("deep");
    code.Op(VmOp::pushz_raw, 1);
    // Slot 0 is r, slot 1 the return address and slot 2 the argument n. The branch that follows
    // pops this copy, so the same index still finds n at word 5.
    code.Op(VmOp::lpush32, 2);
    code.Branch(VmOp::ibz_p, fault);
    code.Op(VmOp::lpush32, 2);
    code.Op(VmOp::iadd_iconst, -1);
    // The return address stored here is word 8, so a waiting caller is reported with the line of
    // word 8 and not that of the call word 7.
    code.Branch(VmOp::call, deep);
    code.Op(VmOp::pop, 1);
    code.Op(VmOp::pop, 1);
    code.Op(VmOp::ret, 0);
    code.Bind(fault);
    code.Op(VmOp::push_iconst, 1);
    code.Op(VmOp::push_iconst, 0);
    // Computes 1 / 0 with the divisor on top. When a test swaps this word for one that succeeds,
    // the pops below run and the recursion unwinds normally.
    code.Op(VmOp::idiv);
    code.Op(VmOp::pop, 1);
    code.Op(VmOp::pop, 1);
    code.Op(VmOp::ret, 0);
}

// Adds the debug records that the report reads for deep. The offsets and word numbers repeat the
// layout of AssembleDeep by hand, so a change to one function needs the same change in the other.
void DescribeDeep(ScriptTestProgram& program, bool withLines)
{
    VmProgramInfo& info = program.Info();
    DataType* intType = program.Engine().compiler->BuiltinType(DataType::KindInt);
    // Offsets are in bytes from the slot of the return address: the argument n lies one slot above
    // it at 4, and the body local r one slot below it at -4.
    info.AddLocal({String("n"), QualType(intType), 4, 2, kDeepEnd});
    // The range starts at word 3, since r has no slot until the pushz_raw at word 2 has run. The
    // extra type argument marks a reference, which is why the report shows "ref null" and not 0.
    info.AddLocal({String("r"), QualType(intType, 0x1000), -4, 3, kDeepEnd});
    // Shares the slot of r, but its range ends at the faulting word 13. As the end is exclusive it
    // is no longer live there, and the expected reports leave it out.
    info.AddLocal({String("gone"), QualType(intType), -4, 3, kDeepFault});
    if (withLines) {
        info.AddLine(2, 10, String("deep.script"));
        info.AddLine(8, 12, String("deep.script"));
        info.AddLine(11, 13, String("deep.script"));
    }
}

// Cuts at each newline and keeps what follows the last one, even when that is empty: "a\nb" gives
// two entries, "a\n" gives "a" and "", and an empty text gives one empty entry.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// What a context's error delegate saw, with the frame count at the fault.
struct ErrorRecorder {
    std::vector<std::string> texts;
    std::vector<int32_t> depths;

    // The lambda holds the recorder and the context by reference, so both must stay in place and
    // alive for as long as the context can raise an error.
    void Attach(ScriptContext& context)
    {
        context.onVmError.BindLambda([this, &context](const String& text) {
            texts.push_back(text.CStr());
            // The depth has to be taken inside the callback, while the faulting frames are still
            // on the stack. By the time RunFunction returns they have been dropped.
            depths.push_back(context.runner.CallDepth(context.runner.errorAddress));
        });
    }
};

// Collects the log lines written during its lifetime. The registered callback captures this, so a
// recorder has to stay where it was built until its destructor removes the callback.
class LogRecorder {
public:
    LogRecorder() { Log::Get()->AddCallback(callback_); }
    ~LogRecorder() { Log::Get()->RemoveCallback(callback_); }
    std::vector<std::string> lines;

private:
    // Member initializers run before the constructor body, so the callback is complete when
    // AddCallback gets it. It is kept as a member because RemoveCallback needs the same one again.
    LogCallback callback_ = LogCallback::FromLambda([this](const String& line) { lines.push_back(line.CStr()); });
};

TEST(VmErrorReport, RecursionTwoHundredDeep)
{
    for (int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug}) {
        SCOPED_TRACE(mode);
        VmAssembler code;
        AssembleDeep(code);
        ScriptTestProgram program(mode, code);
        DescribeDeep(program, true);
        Ref<ScriptContext> context = program.Engine().CreateContext(0);
        ErrorRecorder errors;
        errors.Attach(*context);
        LogRecorder log;

        // The argument n belongs to the caller: deep returns with ret 0, which takes off only the
        // return address. Hence the Pop(1) after the run, also when the run fails.
        context->stack.Push(200);
        testing::internal::CaptureStdout();
        int32_t result = context->RunFunction(program.Function("deep"));
        std::string printed = testing::internal::GetCapturedStdout();
        context->stack.Pop(1);

        EXPECT_EQ(result, VmResult::VmError);
        ASSERT_EQ(errors.texts.size(), 1u);
        // The limit counts the lines after the message. These seven entries are the message and
        // six lines, 94 callers bring the lines to 100, and "... snip ..." stands for the rest,
        // which makes 102 entries.
        std::vector<std::string> expected = {"divide by zero", "=== locals: ===", "n = 0", "r = ref null", "",
                                             "=== call stack: ===", "deep [13: deep.script]"};
        for (int i = 0; i < 94; ++i)
            expected.push_back("deep [12: deep.script]");
        expected.push_back("... snip ...");
        EXPECT_EQ(SplitLines(errors.texts[0]), expected);
        EXPECT_EQ(expected.size(), 1u + 100u + 1u);
        // The calls run from n = 200 down to n = 0, so 201 frames are live. The depth counts them
        // all, although the text stops after 100 lines.
        EXPECT_EQ(errors.depths, std::vector<int32_t>{201});
        // The three receivers get different forms: the delegate the bare text, the log the text
        // after "VM Error: ", and stdout that same line with a newline added.
        EXPECT_EQ(log.lines, std::vector<std::string>{"VM Error: " + errors.texts[0]});
        EXPECT_EQ(printed, "VM Error: " + errors.texts[0] + "\n");
        EXPECT_EQ(context->stack.sp, context->stack.top);
    }
}

// Without line records the frames are bare names and the depth is 0.
TEST(VmErrorReport, ProgramWithoutLineRecords)
{
    VmAssembler code;
    AssembleDeep(code);
    ScriptTestProgram program(ScriptEngine::kModeDebug, code);
    DescribeDeep(program, false);
    Ref<ScriptContext> context = program.Engine().CreateContext(0);
    ErrorRecorder errors;
    errors.Attach(*context);
    // Starting from 2 gives the frames n = 2, 1 and 0, so three bare names are expected.
    context->stack.Push(2);
    EXPECT_EQ(context->RunFunction(program.Function("deep")), VmResult::VmError);
    context->stack.Pop(1);
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(SplitLines(errors.texts[0]),
              (std::vector<std::string>{"divide by zero", "=== locals: ===", "n = 0", "r = ref null", "",
                                        "=== call stack: ===", "deep", "deep", "deep"}));
    EXPECT_EQ(errors.depths, std::vector<int32_t>{0});
}

// A native re-enters the VM; the report of a fault in the nested run ends
// at its word-0 return address and never shows the outer run's main.
void ReenterDeep(VmStack* stack)
{
    // The native finds the context through the stack it is given, so it needs no global. It pushes
    // and pops its own argument and leaves the outer run's stack as it found it.
    ScriptContext* context = stack->context;
    stack->Push(2);
    // The failure of the nested run comes back as a plain result. The native then returns
    // normally, so the outer run goes on and reaches its end.
    EXPECT_EQ(context->RunFunction(context->engine->FindFunction("deep")), VmResult::VmError);
    stack->Pop(1);
}

// Expects one report with three frames, n = 2, 1 and 0, and a depth of 3. main, which waits below
// them in the ncall, is neither listed nor counted.
TEST(VmErrorReport, NestedRunEndsTheWalk)
{
    for (int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug}) {
        SCOPED_TRACE(mode);
        VmAssembler code;
        AssembleDeep(code);
        code.Function("main");
        // The index of the native is known only after AddNative, which needs the finished program.
        // The position is noted here so that the placeholder operand 0 can be patched later.
        int32_t nativeCall = code.Here();
        code.Op(VmOp::ncall, 0);
        code.Op(VmOp::ret, 0);
        ScriptTestProgram program(mode, code);
        *program.Word(nativeCall) = VmWord(VmOp::ncall, program.AddNative("reenter", &ReenterDeep));
        DescribeDeep(program, true);
        Ref<ScriptContext> context = program.Engine().CreateContext(0);
        ErrorRecorder errors;
        errors.Attach(*context);

        EXPECT_EQ(context->RunFunction(program.Function("main")), VmResult::Halted);
        ASSERT_EQ(errors.texts.size(), 1u);
        EXPECT_EQ(SplitLines(errors.texts[0]),
                  (std::vector<std::string>{"divide by zero", "=== locals: ===", "n = 0", "r = ref null", "",
                                            "=== call stack: ===", "deep [13: deep.script]", "deep [12: deep.script]",
                                            "deep [12: deep.script]"}));
        EXPECT_EQ(errors.depths, std::vector<int32_t>{3});
        EXPECT_EQ(context->stack.sp, context->stack.top);
    }
}

// Without an address there is nothing to walk: the text carries no locals or call stack headings,
// CallStack is empty and CallDepth is 0. The message still reaches stdout and the delegate.
TEST(VmErrorReport, NullAddressGivesTheMessageAlone)
{
    VmAssembler code;
    ScriptTestProgram program(ScriptEngine::kModeDebug, code);
    Ref<ScriptContext> context = program.Engine().CreateContext(0);
    ErrorRecorder errors;
    errors.Attach(*context);
    testing::internal::CaptureStdout();
    EXPECT_EQ(context->runner.VmError(nullptr, "boom"), VmResult::VmError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VM Error: boom\n");
    EXPECT_EQ(errors.texts, std::vector<std::string>{"boom"});
    EXPECT_TRUE(context->runner.CallStack(nullptr).IsEmpty());
    EXPECT_EQ(context->runner.CallDepth(nullptr), 0);
}

// Methods of class Bar (base Base): direct faults at once; shadowed faults
// between a loadthis and its popthis, where this holds the object of a call
// being made; plain has no "::".
struct MethodProgram {
    VmAssembler code;
    MethodProgram()
    {
        // Both functions get the same faulting body, so a difference between their reports can
        // come only from the name.
        for (const char* name : {"Bar::direct", "plain"}) {
            code.Function(name);
            code.Op(VmOp::push_iconst, 1);
            code.Op(VmOp::push_iconst, 0);
            code.Op(VmOp::idiv);
            code.Op(VmOp::ret, 0);
        }
        code.Function("Bar::shadowed");
        code.Op(VmOp::pushthis);
        // loadthis swaps this with the top slot. The slot below the operands then holds the outer
        // this until popthis puts it back, and the division fails within that stretch.
        code.Op(VmOp::loadthis);
        code.Op(VmOp::push_iconst, 1);
        code.Op(VmOp::push_iconst, 0);
        code.Op(VmOp::idiv);
        code.Op(VmOp::popthis);
        code.Op(VmOp::ret, 0);
        code.Function("Bar::afterCall");
        code.Op(VmOp::pushthis);
        code.Op(VmOp::loadthis);
        // Here the pair is closed before the division. this is the method's own object again, and
        // the report lists its fields.
        code.Op(VmOp::popthis);
        code.Op(VmOp::push_iconst, 1);
        code.Op(VmOp::push_iconst, 0);
        code.Op(VmOp::idiv);
        code.Op(VmOp::ret, 0);
    }
};

TEST(VmErrorReport, FieldsOfThisFromTheRootClassDown)
{
    MethodProgram methods;
    ScriptTestProgram program(ScriptEngine::kModeDebug, methods.code);
    DataType* base = program.AddClass("Base");
    // x at byte 16 and y at byte 20 match the order of the two words 7 and 9 given to AddObject,
    // so the report should show x = 7 and y = 9, the base class first.
    program.AddField(base, "x", 16);
    DataType* bar = program.AddClass("Bar", base);
    program.AddField(bar, "y", 20);
    program.AddMethod(bar, "direct", program.Function("Bar::direct"));
    program.AddMethod(bar, "shadowed", program.Function("Bar::shadowed"));
    program.AddMethod(bar, "afterCall", program.Function("Bar::afterCall"));
    // plain is a method of Bar and is called on the same object, yet its function name has no
    // class part, so its report has no this section.
    program.AddMethod(bar, "plain", program.Function("plain"));
    void* object = program.AddObject(program.AddVtable(bar, {-1}), {7, 9});
    Ref<ScriptContext> context = program.Engine().CreateContext(0);
    ErrorRecorder errors;
    errors.Attach(*context);

    struct Row {
        HashedName method;
        std::vector<std::string> report;
    };
    const Row rows[] = {
        {"direct",
         {"divide by zero", "=== locals: ===", "", "=== this: ===", "x = 7", "y = 9", "=== call stack: ===",
          "Bar::direct"}},
        {"afterCall",
         {"divide by zero", "=== locals: ===", "", "=== this: ===", "x = 7", "y = 9", "=== call stack: ===",
          "Bar::afterCall"}},
        {"shadowed", {"divide by zero", "=== locals: ===", "", "=== call stack: ===", "Bar::shadowed"}},
        {"plain", {"divide by zero", "=== locals: ===", "", "=== call stack: ===", "plain"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method.text);
        // One recorder serves the four rows, so the text of the previous row must go before the
        // size check.
        errors.texts.clear();
        EXPECT_EQ(context->CallMethod(row.method, object), VmResult::VmError);
        ASSERT_EQ(errors.texts.size(), 1u);
        EXPECT_EQ(SplitLines(errors.texts[0]), row.report);
        EXPECT_EQ(context->stack.sp, context->stack.top);
        // A failed method call must also put this back, even for shadowed, which stops between
        // loadthis and popthis.
        EXPECT_EQ(context->stack.thisObject, nullptr);
    }
}

// The walk reads the opcode under a breakpoint from the opcode copy, so a
// breakpoint on a call word keeps its frame; GetCallStack answers for the pc
// the debug loop left at the last native call.
ScriptTestProgram* gProbedProgram = nullptr;

// Runs in place of the fault in the deepest frame and asks the context for its call stack. A
// native receives only the stack, so the program to patch comes from the global.
void ProbeCallStack(VmStack* stack)
{
    ScriptContext* context = stack->context;
    uint32_t& callWord = *gProbedProgram->Word(7);
    // Replaces only the opcode of the recursive call at word 7. The operand with the call target
    // stays, so writing the call opcode back restores the whole word.
    VmWriteOpcode(callWord, VmRunner::kBreakOpcode);
    Array<String> lines = context->GetCallStack();
    VmWriteOpcode(callWord, uint8_t(VmOp::call));
    std::vector<std::string> seen;
    for (const String& line : lines)
        seen.push_back(line.CStr());
    // The lines are those of an error report without its message: locals first, then the frames
    // with the innermost on top.
    EXPECT_EQ(seen, (std::vector<std::string>{"=== locals: ===", "n = 0", "r = ref null", "", "=== call stack: ===",
                                             "deep [13: deep.script]", "deep [12: deep.script]",
                                             "deep [12: deep.script]"}));
    EXPECT_EQ(context->GetCallDepth(), 3);
    SourceLocation where;
    EXPECT_TRUE(context->GetSourceLocation(where));
    EXPECT_EQ(where.line, 13);
    EXPECT_STREQ(where.file.CStr(), "deep.script");
    EXPECT_EQ(where.column, 0);
}

TEST(VmErrorReport, CallStackOfANativeUnderABreakpointedCall)
{
    VmAssembler code;
    AssembleDeep(code);
    ScriptTestProgram program(ScriptEngine::kModeDebug, code);
    // The fault becomes the probe; the probe leaves both pushes, so one pop 2.
    *program.Word(kDeepFault) = VmWord(VmOp::ncall, program.AddNative("probe", &ProbeCallStack));
    *program.Word(kDeepFault + 1) = VmWord(VmOp::pop, 2);
    // Must be set before the run, since the probe reads it, and the program has to outlive that
    // run.
    gProbedProgram = &program;
    DescribeDeep(program, true);
    Ref<ScriptContext> context = program.Engine().CreateContext(0);
    context->stack.Push(2);
    EXPECT_EQ(context->RunFunction(program.Function("deep")), VmResult::Halted);
    context->stack.Pop(1);
}

// A program built from source: reference arguments show the value they
// refer to, a string's in quotes.
TEST(VmErrorReport, ReferenceLocalsShowWhatTheyReferTo)
{
    const std::string source = "int Divide(int& r, string& s, int z)\n"
                               "{\n"
                               "    int local = 3;\n"
                               "    return r / z + local;\n"
                               "}\n"
                               "void main()\n"
                               "{\n"
                               "    int value = 42;\n"
                               "    string text = \"txt\";\n"
                               "    Divide(value, text, 0);\n"
                               "}\n";
    for (int32_t mode : {ScriptEngine::kModeRelease, ScriptEngine::kModeDebug}) {
        SCOPED_TRACE(mode);
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(source)) << run.messages;
        // The capture only keeps the report off the test output. Its result is dropped, and the
        // text is checked through run.vmErrors instead.
        testing::internal::CaptureStdout();
        EXPECT_EQ(run.RunMainProgram(), VmResult::VmError);
        testing::internal::GetCapturedStdout();
        // Locals come from the innermost frame alone, so value and text of main appear only
        // through the references r and s. The last empty entry comes from a newline at the end of
        // vmErrors.
        EXPECT_EQ(SplitLines(run.vmErrors),
                  (std::vector<std::string>{"divide by zero", "=== locals: ===", "r = ref 42", "s = ref \"txt\"", "z = 0",
                                            "local = 3", "", "=== call stack: ===", "Divide [4: test.script]",
                                            "main [10: test.script]", ""}));
    }
}

}  // namespace
