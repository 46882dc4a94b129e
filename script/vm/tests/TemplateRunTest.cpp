// Template structs instantiated from source and run in every mode: each
// instance has its own copies of the nested enum and struct scopes, so a
// nested struct holds the instance's own element type.
#include <gtest/gtest.h>

#include "script/vm/tests/ScriptSourceRun.h"

namespace {

const char* const kTemplateRunSource = R"(native __format void printf(string format, ...);

struct Holder<T>
{
    enum class State { Empty, Full }
    struct Inner { T x; int n; }
    T item;
    State mode;
    Inner inner;
    void Put(T v) { item = v; inner.x = v; inner.n++; mode = State::Full; }
    bool IsFull() { return mode == State::Full; }
}

void main()
{
    Holder<int> a;
    Holder<string> b;
    printf("%d %d\n", a.IsFull(), b.IsFull());
    a.Put(5);
    b.Put("s");
    b.Put("t");
    printf("%d %d %d %s %s %d\n", a.IsFull(), a.item, a.inner.x, b.item, b.inner.x, b.inner.n);
}
)";

class TemplateRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(TemplateRun, EachInstanceHasItsOwnNestedScopes)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kTemplateRunSource)) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "0 0\n1 5 5 t t 2\n");
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, TemplateRun,
                         ::testing::Values(ScriptEngine::kModeJit, ScriptEngine::kModeRelease, ScriptEngine::kModeDebug,
                                           ScriptEngine::kModeDebugCodeFastLoop));

}  // namespace
