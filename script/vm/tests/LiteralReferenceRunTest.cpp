// String literals where a reference stands, compiled from source: a const
// reference (an argument or a local) is bound to the program's constant,
// in every mode; a reference that may write refuses the literal.
#include <gtest/gtest.h>

#include <string>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kLiteralReferenceSource = R"(native __format void printf(string format, ...);

string Echo(const string& s) { return s + "!"; }
bool Same(const string& a, const string& b) { return a == b; }

void main()
{
    const string& r = "bound";
    printf("%s %s %d %d\n", Echo("hi"), r, Same("x", "x"), Same("x", r));
}
)";

class LiteralReferenceRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(LiteralReferenceRun, AConstReferenceReadsTheLiteral)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kLiteralReferenceSource)) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "hi! bound 1 0\n");
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, LiteralReferenceRun, ::testing::ValuesIn(kEveryScriptMode));

TEST(LiteralReference, AReferenceThatMayWriteRefusesTheLiteral)
{
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    EXPECT_FALSE(run.CompileAndBuild("void Upper(string& s) { s.toupper(); }\nvoid main() { Upper(\"x\"); }\n"));
    EXPECT_NE(run.messages.find("test.script:2:21: not an lvalue"), std::string::npos) << run.messages;
}

}  // namespace
