// Runs nested through natives: a script __cmp that sorts again re-enters the
// VM from the sort native at every level. Each level holds native frames
// that chkstk does not see, so the context bounds the nesting and refuses the
// run past the bound with "stack overflow"; the natives below it and the
// outer runs go on. Run on an engine thread, whose stack is 1 MiB.
#include <gtest/gtest.h>

#include <string>

#include "core/threads/Thread.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Each comparison sorts two more keys, down to `levels` comparisons deep.
std::string NestedSortProgram(int32_t levels)
{
    return "native __format void printf(string format, ...);\n"
           "int levels = " + std::to_string(levels) + ";\n"
           "int depth = 0;\n"
           "int deepest = 0;\n"
           "struct Key\n"
           "{\n"
           "    int key;\n"
           "    static int __cmp(const Key& a, const Key& b)\n"
           "    {\n"
           "        depth++;\n"
           "        if (depth > deepest)\n"
           "            deepest = depth;\n"
           "        if (depth < levels) {\n"
           "            array<Key> keys;\n"
           "            keys.push(b);\n"
           "            keys.push(a);\n"
           "            keys.sort();\n"
           "        }\n"
           "        depth--;\n"
           "        return a.key - b.key;\n"
           "    }\n"
           "}\n"
           "void main()\n"
           "{\n"
           "    array<Key> keys;\n"
           "    Key k;\n"
           "    k.key = 2;\n"
           "    keys.push(k);\n"
           "    k.key = 1;\n"
           "    keys.push(k);\n"
           "    deepest = 0;\n"
           "    keys.sort();\n"
           "    printf(\"deepest %d, first %d\\n\", deepest, keys[0].key);\n"
           "}\n";
}

struct NestedRunOutcome {
    bool built = false;
    int32_t firstResult = -1;
    int32_t secondResult = -1;
    std::string output;
    std::string vmErrors;
    std::string messages;
};

// On an engine thread, except under AddressSanitizer: its frames are several
// times larger than the bound allows for, and the test's own thread, with
// the process's 8 MiB stack, holds them.
NestedRunOutcome RunNestedSortOnAnEngineThread(int32_t mode, int32_t levels)
{
    NestedRunOutcome outcome;
    auto body = [&] {
        ScriptSourceRun run(mode);
        outcome.built = run.CompileAndBuild(NestedSortProgram(levels));
        outcome.messages = run.messages;
        if (!outcome.built)
            return;
        outcome.firstResult = run.Call("main");
        outcome.secondResult = run.Call("main");   // the bound counts only open runs
        outcome.output = run.output;
        outcome.vmErrors = run.vmErrors;
    };
#if defined(__SANITIZE_ADDRESS__)
    body();
#else
    Thread thread;
    thread.SetBody(Thread::Body::FromLambda(body));
    EXPECT_TRUE(thread.Start());
    thread.Join();
#endif
    return outcome;
}

TEST(NestedRunDepthRun, RunsNestedPastTheBoundAreRefusedWithStackOverflow)
{
    // main is the outermost run; every comparison one run more.
    constexpr int32_t kDeepestComparison = ScriptContext::kMaxNestedRuns - 1;
    const struct {
        const char* name;
        int32_t levels;
        const char* error;            // the start of the VM error text, or ""
    } rows[] = {
        {"just within the bound", kDeepestComparison, ""},
        {"one level past it", kDeepestComparison + 1, "stack overflow\n"},
        {"endless", 1 << 20, "stack overflow\n"},
    };
    for (const auto& row : rows) {
        for (const int32_t mode : kEveryScriptMode) {
            SCOPED_TRACE(std::string(row.name) + " in mode " + std::to_string(mode));
            const NestedRunOutcome outcome = RunNestedSortOnAnEngineThread(mode, row.levels);
            ASSERT_TRUE(outcome.built) << outcome.messages;
            EXPECT_EQ(outcome.firstResult, 0) << outcome.vmErrors;
            EXPECT_EQ(outcome.secondResult, 0) << outcome.vmErrors;
            const std::string line = "deepest " + std::to_string(kDeepestComparison) + ", first 1\n";
            EXPECT_EQ(outcome.output, line + line);
            if (*row.error == '\0') {
                EXPECT_EQ(outcome.vmErrors, "");
            } else {
                EXPECT_EQ(outcome.vmErrors.rfind(row.error, 0), 0u) << outcome.vmErrors;
            }
        }
    }
}

}  // namespace
