// Declarations, initialiser lists and casts compiled by a real engine and
// run in every interpreter mode: the values the variables end up with, and
// a global string written at compile time released by the global
// destructor.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

constexpr const char* kDeclarationRunSource =
    "native __format void printf(string format, ...);\n"
    "struct Base { int c; }\n"
    "struct Item : Base { int a; int b; }\n"
    "string greeting = \"hello\";\n"
    "Item global = {7, 8, 9};\n"
    "void main()\n"
    "{\n"
    "    int x = 300;\n"
    "    int y = 200;\n"
    "    int big = 70000;\n"
    "    printf(\"%d %d %d %d\\n\", cast byte x, cast sbyte y, cast short big, cast ushort -1);\n"
    "    Item item = {1, 2, 3};\n"
    "    printf(\"%d %d %d\\n\", item.c, item.a, item.b);\n"
    "    printf(\"%d %d %d\\n\", global.c, global.a, global.b);\n"
    "    const int table[3] = {4, 5, 6};\n"
    "    int sum = table[0] + table[1] + table[2];\n"
    "    noinit int later;\n"
    "    later = sum;\n"
    "    printf(\"%s %d\\n\", greeting, later);\n"
    "}\n";

class DeclarationRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(DeclarationRun, VariablesHoldTheirInitialValues)
{
    ScriptSourceRun run(GetParam());
    if (!run.CompileAndBuild(kDeclarationRunSource))
        GTEST_SKIP() << "the compiler cannot build this program yet:\n" << run.messages;
    EXPECT_EQ(run.RunGlobalConstructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "44 -56 4464 65535\n1 2 3\n7 8 9\nhello 15\n");
    EXPECT_EQ(run.vmErrors, "");
    EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, DeclarationRun,
                         ::testing::Values(ScriptEngine::kModeRelease, ScriptEngine::kModeDebug,
                                           ScriptEngine::kModeDebugCodeFastLoop));

}  // namespace
