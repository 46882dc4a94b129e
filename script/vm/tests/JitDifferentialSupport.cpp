/*
 * Runs one script program under the JIT and under the release interpreter and compares the printed
 * texts. The mode number doubles as the index into the pair of outputs, so the two modes have to
 * be 0 and 1. The comparison edits both texts in place before it walks them.
 */
#include "script/vm/tests/JitDifferentialSupport.h"

#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

void ExpectSameOutputLines(std::string (&outputs)[2], int32_t lines, const char* linePrefix)
{
    for (std::string& output : outputs)
        for (size_t at = output.find("-nan"); at != std::string::npos; at = output.find("-nan", at))
            output.erase(at, 1);
    // One offset serves both texts, because lines that matched are equally long.
    size_t start = 0;
    int32_t line = 0;
    while (start < outputs[1].size() || start < outputs[0].size()) {
        const size_t end0 = outputs[0].find('\n', start);
        const size_t end1 = outputs[1].find('\n', start);
        const std::string jit = outputs[0].substr(start, end0 == std::string::npos ? std::string::npos : end0 - start);
        const std::string fast = outputs[1].substr(start, end1 == std::string::npos ? std::string::npos : end1 - start);
        ASSERT_EQ(jit, fast) << linePrefix << line;
        // A last line without a newline is compared but not counted.
        if (end1 == std::string::npos)
            break;
        start = end1 + 1;
        ++line;
    }
    EXPECT_EQ(line, lines);
}

void ExpectJitPrintsWhatInterpreterPrints(const std::string& source, int32_t lines, const char* linePrefix)
{
    std::string outputs[2];
    for (int32_t mode : {ScriptEngine::kModeJit, ScriptEngine::kModeRelease}) {
        ScriptSourceRun run(mode);
        ASSERT_TRUE(run.CompileAndBuild(source)) << run.messages;
        EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
        outputs[mode] = run.output + run.vmErrors;
    }
    ExpectSameOutputLines(outputs, lines, linePrefix);
}
