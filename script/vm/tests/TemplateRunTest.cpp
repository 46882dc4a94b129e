// Template structs instantiated from source and run in every mode: each
// instance has its own copies of the nested enum and struct scopes, so a
// nested struct holds the instance's own element type; its methods are
// copies of the template's nodes of every kind.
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

INSTANTIATE_TEST_SUITE_P(Modes, TemplateRun, ::testing::ValuesIn(kEveryScriptMode));

// Method bodies copied into instances: real and character constants, the
// comma operator, increments, a label and its goto, continue, a function
// pointer type, a cast and this.
const char* const kTemplateBodySource = R"(native __format void printf(string format, ...);

int Twice(int v) { return v * 2; }

struct Calc<T>
{
    T base;
    int hits;

    double Scale() { return 0.5; }
    char Letter() { return u'q'; }
    int Count(int n)
    {
        int total = 0;
        for (int i = 0; i < n; i++) {
            if (i == 1)
                continue;
            total += (hits++, i);
        }
        int k = 0;
    again:
        ++k;
        if (k < 3)
            goto again;
        int function(int x) f = Twice;
        return total * 100 + k * 10 + f(2) + cast<int>(Scale() * 2.0);
    }
    T Own() { return this.base; }
}

void main()
{
    Calc<int> a;
    a.base = 4;
    Calc<string> b;
    b.base = "s";
    int counted = a.Count(4);
    printf("%d %d %s %d %lf\n", counted, a.hits, b.Own(), a.Letter(), a.Scale());
}
)";

class TemplateBodyRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(TemplateBodyRun, CopiedMethodsRunAsWritten)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kTemplateBodySource)) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "535 3 s 113 0.5\n");
    EXPECT_EQ(run.LeftoverStrings(), 0) << "String blocks left behind";
}

INSTANTIATE_TEST_SUITE_P(Modes, TemplateBodyRun, ::testing::ValuesIn(kEveryScriptMode));

// Templates of one name in two namespaces, used with the same arguments, are
// two instances: each runs its own methods, holds its own members and is a
// class of its own qualified name.
const char* const kNamespacedTemplateSource = R"(native __format void printf(string format, ...);

namespace A { class Box<T> { T v; int Tag() { return 1; } static int Kind() { return 10; } } }
namespace B { class Box<T> { T w; int Tag() { return 2; } static int Kind() { return 20; } } }

void main()
{
    A::Box<int> a = new A::Box<int>;
    B::Box<int> b = new B::Box<int>;
    a.v = 3;
    b.w = 4;
    printf("%d %d %d %d %d %d\n", a.Tag(), b.Tag(), A::Box<int>::Kind(), B::Box<int>::Kind(), a.v, b.w);
    printf("%d %d\n", a.is('A::Box<int>'), b.is('A::Box<int>'));
}
)";

class NamespacedTemplateRun : public ::testing::TestWithParam<int32_t> {};

TEST_P(NamespacedTemplateRun, EachNamespaceHasItsOwnInstance)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kNamespacedTemplateSource)) << run.messages;
    EXPECT_EQ(run.messages, "");
    EXPECT_EQ(run.RunMainProgram(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "1 2 10 20 3 4\n1 0\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, NamespacedTemplateRun, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
