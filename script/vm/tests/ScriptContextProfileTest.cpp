// The per-function profile of a context, on a fake timer: calls, self,
// child, inclusive and top-level times, callers, and the report the
// destructor prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/system/Timer.h"
#include "script/vm/tests/ScriptTestProgram.h"

namespace {

// Drives a context's profiler by hand and from script code, on a clock that moves only when this
// code changes gFakeTicks. FakeTimer installs the counter, ProfileFixture owns the program and
// collects the lines the engine prints, and the tests then compare the profile entries with times
// worked out by hand. Entries live in the context, so they are read before its reference is reset;
// the reset is what makes the report appear in the fixture's output.
uint64_t gFakeTicks = 0;

uint64_t FakeTicks() { return gFakeTicks; }

// The timer runs on gFakeTicks at 1000 ticks per second while it lives.
class FakeTimer {
public:
    FakeTimer()
    {
        // The counter is global, so it still holds the end time of an earlier test until it is
        // cleared here.
        gFakeTicks = 0;
        // At 1000 ticks per second one tick is one millisecond, so 40 ticks print as 40.000000
        // msec.
        Timer::SetTickSource(&FakeTicks, 1000, false);
    }
    ~FakeTimer() { Timer::Init(); }
};

// The output lambda captures this, so a fixture must stay where it was built, and it must outlive
// the contexts that report into it. The member code comes before program because program is built
// from it.
struct ProfileFixture {
    VmAssembler code;
    std::unique_ptr<ScriptTestProgram> program;
    std::vector<std::string> output;

    explicit ProfileFixture(const VmAssembler& source)
        : code(source), program(std::make_unique<ScriptTestProgram>(ScriptEngine::kModeDebug, code))
    {
        // The ids given to ProfileEnter and ProfileExit are positions in this table: 0 prints as
        // f, 1 as g.
        program->SetStrings({"f", "g"});
        program->Engine().onOutput.BindLambda([this](const String& line) { output.push_back(line.CStr()); });
    }
};

// The id must have been entered before. The reference points into the context's profile and ends
// with the context.
const ProfileEntry& EntryOf(ScriptContext& context, int32_t id)
{
    return context.profile.EntryAt(context.profile.FindIndex(id)).value;
}

// The keys are positions of entries in the profile, not function ids, so callers compare them with
// FindIndex results.
std::vector<int32_t> CallersOf(const ProfileEntry& entry)
{
    std::vector<int32_t> callers;
    for (const auto& caller : entry.callers)
        callers.push_back(caller.key);
    return callers;
}

// f calls itself, and the inner f calls g:
//   t=0 enter f, 10 enter f, 15 enter g, 18 exit g, 25 exit f, 40 exit f.
TEST(ScriptContextProfile, RecursionCallersAndReport)
{
    FakeTimer timer;
    ProfileFixture fixture{VmAssembler()};
    Ref<ScriptContext> context = fixture.program->Engine().CreateContext(0);
    const struct {
        uint64_t at;
        bool enter;
        int32_t id;
    } steps[] = {{0, true, 0}, {10, true, 0}, {15, true, 1}, {18, false, 1}, {25, false, 0}, {40, false, 0}};
    for (const auto& step : steps) {
        gFakeTicks = step.at;
        if (step.enter)
            context->ProfileEnter(step.id);
        else
            context->ProfileExit(step.id);
    }

    const ProfileEntry& f = EntryOf(*context, 0);
    const ProfileEntry& g = EntryOf(*context, 1);
    const int32_t fIndex = context->profile.FindIndex(0);
    EXPECT_EQ(f.calls, 2u);
    EXPECT_EQ(f.inclusiveTime, 40u);       // once, when the outer call returned
    // The inner call owns 10 to 15 and 18 to 25, 5 + 7 = 12; the outer one owns 0 to 10 and 25 to
    // 40, 10 + 15 = 25. The 3 ticks of g are in neither.
    EXPECT_EQ(f.selfTime, 37u);            // 12 of the inner call, 25 of the outer
    EXPECT_EQ(f.childTime, 0u);
    EXPECT_EQ(f.topLevelTime, 40u);
    EXPECT_EQ(f.recursionDepth, 0);
    EXPECT_EQ(CallersOf(f), std::vector<int32_t>{fIndex});
    EXPECT_EQ(g.calls, 1u);
    EXPECT_EQ(g.inclusiveTime, 3u);
    EXPECT_EQ(g.selfTime, 3u);
    EXPECT_EQ(g.topLevelTime, 0u);
    EXPECT_EQ(CallersOf(g), std::vector<int32_t>{fIndex});
    EXPECT_EQ(context->profileCurrent, -1);
    EXPECT_TRUE(context->profileStack.IsEmpty());

    // The header contains the context's address, so it has to be formatted while the context still
    // exists.
    char header[128];
    std::snprintf(header, sizeof header, "context %08X (percentage of context totals, 100%% = 40.000000 msec)",
                  VmAddress(context.Get()));
    context.Reset();
    EXPECT_EQ(fixture.output,
              (std::vector<std::string>{"", header, std::string(79, '-'),
                                        "f #2 (37.000000 / 40.000000 msec 92.50% / 100.00%)", "    called from: f",
                                        "g #1 (3.000000 / 3.000000 msec 7.50% / 7.50%)", "    called from: f"}));
}

// Natives that compiled code would reach through the profiling builtins,
// and one that lets time pass.
void ProfileEnterNative(VmStack* stack) { stack->context->ProfileEnter(int32_t(stack->sp[0])); }
void ProfileExitNative(VmStack* stack) { stack->context->ProfileExit(int32_t(stack->sp[0])); }
void AdvanceTimeNative(VmStack* stack) { gFakeTicks += stack->sp[0]; }

// rec(n): enter, 5 ticks pass, rec(n - 1) while n > 0, exit.
TEST(ScriptContextProfile, ScriptRecursionAddsItsInclusiveTimeOnce)
{
    FakeTimer timer;
    VmAssembler code;
    VmAssembler::Label rec = code.NewLabel();
    VmAssembler::Label leave = code.NewLabel();
    std::vector<int32_t> enters, exits, ticks;
    code.Bind(rec);
    code.Function("rec");
    code.Op(VmOp::push_iconst, 0);
    // Here is taken before the ncall is emitted, so it is the index of that word. Its operand 0 is
    // a placeholder until the native has been registered.
    enters.push_back(code.Here());
    code.Op(VmOp::ncall, 0);
    code.Op(VmOp::pop, 1);
    code.Op(VmOp::push_iconst, 5);
    ticks.push_back(code.Here());
    code.Op(VmOp::ncall, 0);
    code.Op(VmOp::pop, 1);
    code.Op(VmOp::lpush32, 1);
    code.Branch(VmOp::ibz_p, leave);
    code.Op(VmOp::lpush32, 1);
    code.Op(VmOp::iadd_iconst, -1);
    code.Branch(VmOp::call, rec);
    code.Op(VmOp::pop, 1);
    code.Bind(leave);
    // Both the recursive path and the n == 0 branch arrive here, so each enter gets its exit.
    code.Op(VmOp::push_iconst, 0);
    exits.push_back(code.Here());
    code.Op(VmOp::ncall, 0);
    code.Op(VmOp::pop, 1);
    code.Op(VmOp::ret, 0);
    ProfileFixture fixture(code);
    ScriptTestProgram& program = *fixture.program;
    *program.Word(enters[0]) = VmWord(VmOp::ncall, program.AddNative("enter", &ProfileEnterNative));
    *program.Word(exits[0]) = VmWord(VmOp::ncall, program.AddNative("exit", &ProfileExitNative));
    *program.Word(ticks[0]) = VmWord(VmOp::ncall, program.AddNative("tick", &AdvanceTimeNative));

    Ref<ScriptContext> context = program.Engine().CreateContext(0);
    context->stack.Push(3);
    EXPECT_EQ(context->RunFunction(program.Function("rec")), VmResult::Halted);
    context->stack.Pop(1);
    const ProfileEntry& f = EntryOf(*context, 0);
    EXPECT_EQ(f.calls, 4u);
    // Starting at n = 3 gives four calls of 5 ticks. Adding the inclusive time of each nested call
    // would give 20 + 15 + 10 + 5 = 50 instead of 20.
    EXPECT_EQ(f.inclusiveTime, 20u);
    EXPECT_EQ(f.selfTime, 20u);
    EXPECT_EQ(f.topLevelTime, 20u);
    EXPECT_EQ(f.recursionDepth, 0);
}

TEST(ScriptContextProfile, AContextThatRanNoProfiledCodePrintsNothing)
{
    VmAssembler code;
    code.Function("empty");
    code.Op(VmOp::ret, 0);
    ProfileFixture fixture(code);
    Ref<ScriptContext> context = fixture.program->Engine().CreateContext(0);
    EXPECT_EQ(context->RunFunction(fixture.program->Function("empty")), VmResult::Halted);
    context.Reset();
    EXPECT_TRUE(fixture.output.empty());
}

// With no top-level time (every profiled call still open under another)
// the shares print as 0 rather than as a division by zero.
TEST(ScriptContextProfile, SharesOfAnEmptyTotal)
{
    FakeTimer timer;
    ProfileFixture fixture{VmAssembler()};
    Ref<ScriptContext> context = fixture.program->Engine().CreateContext(0);
    context->ProfileEnter(0);
    gFakeTicks = 4;
    context->ProfileEnter(1);
    gFakeTicks = 6;
    context->ProfileExit(1);
    context.Reset();
    ASSERT_EQ(fixture.output.size(), 6u);
    EXPECT_EQ(fixture.output[3], "g #1 (2.000000 / 2.000000 msec 0.00% / 0.00%)");
    EXPECT_EQ(fixture.output[4], "    called from: f");
    // f was entered but never left, so its call is counted while its times stay 0. It is listed
    // after g although it was entered first.
    EXPECT_EQ(fixture.output[5], "f #1 (0.000000 / 0.000000 msec 0.00% / 0.00%)");
}

}  // namespace
