// Template instantiation on parsed programs with builtin-type arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::PrintTree;
using ScriptTest::RecordingParser;

// Parses the source into the program list and instantiates its templates
// with the parser's reporting.
class TemplateFixture : public ::testing::Test {
protected:
    bool Instantiate(const std::string& source)
    {
        if (!recorder.ParseAndAppend(source))
            return false;
        ResolveContext context;
        context.errorDelegate = recorder.parser.errorDelegate;
        context.warningDelegate = recorder.parser.warningDelegate;
        return recorder.parser.InstantiateTemplates(context);
    }
    AstNode* TopLevel() { return recorder.parser.ProgramList()->Child(0); }
    // Every aggregate standing at top level, by name.
    std::vector<AstTypeStruct*> Aggregates()
    {
        std::vector<AstTypeStruct*> found;
        for (int32_t i = 0; i < TopLevel()->ChildCount(); ++i) {
            AstNode* node = TopLevel()->Child(i);
            if (node && (node->kind == AST_STRUCT || node->kind == AST_CLASS))
                found.push_back(static_cast<AstTypeStruct*>(node));
        }
        return found;
    }
    AstTypeStruct* Instance(const char* name)
    {
        for (AstTypeStruct* aggregate : Aggregates())
            if (aggregate->explicitName == name)
                return aggregate;
        return nullptr;
    }
    // The uses of templates left in the program (outside definitions).
    std::vector<AstNode*> Uses()
    {
        std::vector<AstNode*> found;
        AstQueue queue(TopLevel());
        while (AstNode* node = queue.NextMatch())
            if (node->HasFlags(NodeHasTemplateArgs))
                found.push_back(node);
        return found;
    }
    static bool Contains(const AstNode* root, const AstNode* node)
    {
        for (const AstNode* at = node; at; at = at->parent)
            if (at == root)
                return true;
        return false;
    }

    RecordingParser recorder;
};

TEST_F(TemplateFixture, OneInstancePerDistinctArgumentList)
{
    ASSERT_TRUE(Instantiate("struct optional<T> { T value; bool valid; }\n"
                            "optional<int> a;\noptional<int> b;\noptional<float> c;\n"))
        << recorder.Messages();
    EXPECT_EQ(recorder.Messages(), "");
    ASSERT_EQ(Aggregates().size(), 3u);
    AstTypeStruct* definition = Aggregates()[0];
    AstTypeStruct* ints = Instance("optional<int>");
    AstTypeStruct* floats = Instance("optional<float>");
    ASSERT_NE(ints, nullptr);
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(definition->flags, NodeCodeGenerated | NodeChecked);
    EXPECT_TRUE(ints->qualifiers & QualTemplateInstance);
    EXPECT_FALSE(ints->qualifiers & QualTemplateDefinition);
    // The instances stand beside the template.
    EXPECT_EQ(ints->parent, definition->parent);

    // Parameters bound to the first use's arguments.
    ASSERT_EQ(ints->templateParams.count, 1);
    EXPECT_TRUE(Contains(ints, ints->templateParams[0].typedefNode));
    EXPECT_EQ(ints->templateParams[0].typedefNode->Child(0)->kind, AST_TYPE_INT);
    EXPECT_EQ(floats->templateParams[0].typedefNode->Child(0)->kind, AST_TYPE_FLOAT);
    EXPECT_EQ(definition->templateParams[0].typedefNode->Child(0)->kind, AST_TYPE_VOID);

    // Every use names and points at its instance.
    const std::vector<AstNode*> uses = Uses();
    ASSERT_EQ(uses.size(), 3u);
    EXPECT_EQ(static_cast<AstText*>(uses[0])->name, "optional<int>");
    EXPECT_EQ(uses[0]->target, ints);
    EXPECT_EQ(uses[1]->target, ints);
    EXPECT_EQ(static_cast<AstText*>(uses[2])->name, "optional<float>");
    EXPECT_EQ(uses[2]->target, floats);
}

TEST_F(TemplateFixture, InstancesHaveTheirOwnScopesPointingIntoTheClone)
{
    ASSERT_TRUE(Instantiate("struct optional<T> { T value; void reset() { int x; } }\n"
                            "optional<int> a;\noptional<float> b;\n"))
        << recorder.Messages();
    AstTypeStruct* definition = Aggregates()[0];
    AstTypeStruct* ints = Instance("optional<int>");
    ASSERT_NE(ints, nullptr);
    SymbolScope* global = recorder.parser.GlobalScope();
    SymbolScope* copy = global->FindNamedChild("optional<int>");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, definition->scope);
    EXPECT_EQ(copy->owner, ints);
    EXPECT_EQ(copy->selfName, "optional<int>");
    EXPECT_EQ(copy->parent, definition->scope->parent);
    EXPECT_EQ(global->FindNamedChild("optional")->owner, definition);
    EXPECT_EQ(global->Find("optional<float>", nullptr, false), Instance("optional<float>"));

    // The clone's nodes stand in the copies, and the copies' symbols are the
    // clone's declarations.
    EXPECT_EQ(ints->scope, copy);
    ASSERT_GT(copy->symbols.Count(), 0);
    for (const auto& symbol : copy->symbols)
        EXPECT_TRUE(Contains(ints, symbol.value)) << symbol.key.CStr();
    for (const auto& symbol : definition->scope->symbols)
        EXPECT_TRUE(Contains(definition, symbol.value)) << symbol.key.CStr();
    int32_t nodesInCopies = 0;
    AstQueue queue(ints);
    while (AstNode* node = queue.NextMatch()) {
        if (!node->scope)
            continue;
        EXPECT_FALSE(definition->scope->IsInside(node->scope)) << AstKindName(node->kind);
        nodesInCopies += copy->IsInside(node->scope) ? 1 : 0;
    }
    EXPECT_GT(nodesInCopies, 3);
    // The method's scopes were copied under the instance's scope.
    EXPECT_EQ(copy->children.count, definition->scope->children.count);
}

TEST_F(TemplateFixture, ContainerArgumentsNameTheirElements)
{
    ASSERT_TRUE(Instantiate("struct box<T> { T v; }\nstruct S { int x; }\n"
                            "box<array<S>> a;\nbox<array<string>> b;\nbox<S[]> c;\nbox<void function(S s)> d;\n"))
        << recorder.Messages();
    for (const char* name : {"box<array<struct S>>", "box<array<string>>", "box<[](struct S)>", "box<void function(struct S)>"})
        EXPECT_NE(Instance(name), nullptr) << name;
    EXPECT_EQ(Aggregates().size(), 6u);
}

TEST_F(TemplateFixture, TwoArgumentsAreJoinedWithoutBlank)
{
    ASSERT_TRUE(Instantiate("struct map<K, V> { K key; V value; }\nmap<int, string> m;\n")) << recorder.Messages();
    AstTypeStruct* instance = Instance("map<int,string>");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->templateParams[1].typedefNode->Child(0)->kind, AST_TYPE_STRING);
}

TEST_F(TemplateFixture, NestedTemplateFollowsEachOuterInstance)
{
    ASSERT_TRUE(Instantiate("struct box<T> { T item; }\n"
                            "struct pair<T> { box<T> first; T second; }\n"
                            "pair<int> a;\npair<float> b;\n"))
        << recorder.Messages();
    for (const char* name : {"pair<int>", "pair<float>", "box<int>", "box<float>"})
        EXPECT_NE(Instance(name), nullptr) << name;
    EXPECT_EQ(Aggregates().size(), 6u);
    // The inner use inside each outer instance names and points at its own
    // inner instance; the use inside the template stays as written.
    for (const char* outer : {"pair<int>", "pair<float>"}) {
        AstNode* pair = Instance(outer);
        AstQueue queue(pair);
        AstNode* inner = nullptr;
        while (AstNode* node = queue.NextMatch())
            if (node->HasFlags(NodeHasTemplateArgs))
                inner = node;
        ASSERT_NE(inner, nullptr) << outer;
        const std::string expected = std::string("box<") + (outer[5] == 'i' ? "int" : "float") + ">";
        EXPECT_EQ(static_cast<AstText*>(inner)->name, expected.c_str());
        EXPECT_EQ(inner->target, Instance(expected.c_str()));
    }
    AstQueue queue(Aggregates()[1]);
    while (AstNode* node = queue.NextMatch())
        if (node->HasFlags(NodeHasTemplateArgs)) {
            EXPECT_EQ(static_cast<AstText*>(node)->name, "box");
        }
}

TEST_F(TemplateFixture, SelfReferenceNamesTheSameInstance)
{
    ASSERT_TRUE(Instantiate("struct link<T> { T value; link<T> next; }\nlink<int> a;\n")) << recorder.Messages();
    AstTypeStruct* instance = Instance("link<int>");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Aggregates().size(), 2u);
    AstQueue queue(instance);
    int32_t selfUses = 0;
    while (AstNode* node = queue.NextMatch())
        if (node->HasFlags(NodeHasTemplateArgs)) {
            EXPECT_EQ(node->target, instance);
            ++selfUses;
        }
    EXPECT_EQ(selfUses, 1);
}

// Uses with fixed arguments inside a template are named before the template
// is cloned; the clone's copies take those names while the map of names
// grows (enough of them to make it move its storage).
TEST_F(TemplateFixture, FixedUsesInsideATemplateKeepTheirNamesInEachInstance)
{
    constexpr int32_t kFixedUses = 40;
    std::string source = "struct optional<T> { T value; }\nstruct holder<T> { T own;";
    for (int32_t i = 0; i < kFixedUses; ++i)
        source += " optional<int> m" + std::to_string(i) + ";";
    source += " }\nholder<float> h;\n";
    ASSERT_TRUE(Instantiate(source)) << recorder.Messages();
    AstTypeStruct* holder = Instance("holder<float>");
    AstTypeStruct* ints = Instance("optional<int>");
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(ints, nullptr);
    AstQueue queue(holder);
    int32_t fixedUses = 0;
    while (AstNode* node = queue.NextMatch())
        if (node->HasFlags(NodeHasTemplateArgs)) {
            EXPECT_EQ(static_cast<AstText*>(node)->name, "optional<int>");
            EXPECT_EQ(node->target, ints);
            ++fixedUses;
        }
    EXPECT_EQ(fixedUses, kFixedUses);
}

TEST_F(TemplateFixture, UseThatBeginsAQualifiedName)
{
    ASSERT_TRUE(Instantiate("struct optional<T> { T value; static optional<T> some(T v) { optional<T> o; return o; } }\n"
                            "struct map<K, V> { V get() { return optional<V>::some(V()).value; } }\n"
                            "map<string, int> m;\n"))
        << recorder.Messages();
    for (const char* name : {"map<string,int>", "optional<int>"})
        EXPECT_NE(Instance(name), nullptr) << name;
    EXPECT_EQ(Aggregates().size(), 4u);
}

struct TemplateErrorRow {
    const char* source;
    const char* message;
};

const TemplateErrorRow kTemplateErrorRows[] = {
    {"struct pair<A, B> { A a; B b; }\npair<int> p;\n",
     "Error: invalid number of template arguments, expected 2 got 1 at line 2 near col 1 in file test.script\n"},
    {"struct plain { int x; }\nplain<int> p;\n",
     "Error: target not a template for plain at line 2 near col 1 in file test.script\n"},
    {"nothing<int> p;\n", "Error: couldn't find template target for nothing at line 1 near col 1 in file test.script\n"},
    // A container argument whose element has no type text of its own (a
    // parameter, a typedef) has none either: named without it, uses with
    // different elements would share one instance.
    {"struct box<T> { T v; }\nstruct A<T> { box<array<T>> m; }\nA<int> x;\nA<float> y;\n",
     "Error: cannot get template type text (unsupported) at line 2 near col 19 in file test.script\n"},
    {"struct box<T> { T v; }\nstruct A<T> { box<T[]> m; }\nA<int> x;\nA<float> y;\n",
     "Error: cannot get template type text (unsupported) at line 2 near col 20 in file test.script\n"},
    {"struct box<T> { T v; }\ntypedef int I;\ntypedef float J;\nbox<array<I>> a;\nbox<array<J>> b;\n",
     "Error: cannot get template type text (unsupported) at line 4 near col 5 in file test.script\n"},
    {"struct box<T> { T v; }\ntypedef int I;\ntypedef float J;\nbox<I function()> a;\nbox<J function()> b;\n",
     "Error: cannot get template type text (unsupported) at line 4 near col 5 in file test.script\n"},
};

TEST(TemplateErrors, EachReportedAtTheUse)
{
    for (const TemplateErrorRow& row : kTemplateErrorRows) {
        RecordingParser recorder;
        ASSERT_TRUE(recorder.ParseAndAppend(row.source)) << row.source;
        ResolveContext context;
        context.errorDelegate = recorder.parser.errorDelegate;
        EXPECT_FALSE(recorder.parser.InstantiateTemplates(context)) << row.source;
        EXPECT_EQ(recorder.Messages(), row.message);
    }
}

// A template whose instances use two new instances each never ends by
// itself: the instantiation stops at its cap of 10000 instances with one
// report at the use that would make the next one.
TEST(TemplateErrors, InstancesStopAtTheirCap)
{
    RecordingParser recorder;
    ASSERT_TRUE(recorder.ParseAndAppend("struct L<T> { T t; }\n"
                                        "struct R<T> { T t; }\n"
                                        "struct Tree<T> { Tree<L<T>> left; Tree<R<T>> right; }\n"
                                        "Tree<int> root;\n"));
    ResolveContext context;
    context.errorDelegate = recorder.parser.errorDelegate;
    EXPECT_FALSE(recorder.parser.InstantiateTemplates(context));
    ASSERT_EQ(recorder.errors.size(), 1u) << recorder.Messages();
    EXPECT_NE(recorder.errors[0].find("too many template instances (10000)"), std::string::npos) << recorder.errors[0];
}

// A template that nests itself in its own argument makes every instance name
// and argument longer than the last (by a step, or doubling through Pair):
// the instantiation stops once a name passes its cap, with one report at the
// nested use, long before the count cap would (the clones, growing with the
// names, used to fill the memory first).
TEST(TemplateErrors, SelfNestingStopsAtTheNameCap)
{
    struct Row {
        const char* source;
        const char* message;
    };
    const Row rows[] = {
        {"struct Rec<T> { T v; Rec<Rec<T>> r; }\nRec<int> x;\n",
         "Error: template nesting too deep for Rec at line 1 near col 22 in file test.script\n"},
        {"struct Pair<A, B> { A a; B b; }\nstruct P<T> { P<Pair<T, T>> p; }\nP<int> x;\n",
         "Error: template nesting too deep for Pair at line 2 near col 17 in file test.script\n"},
    };
    for (const Row& row : rows) {
        RecordingParser recorder;
        ASSERT_TRUE(recorder.ParseAndAppend(row.source)) << recorder.Messages();
        ResolveContext context;
        context.errorDelegate = recorder.parser.errorDelegate;
        EXPECT_FALSE(recorder.parser.InstantiateTemplates(context)) << row.source;
        EXPECT_EQ(recorder.Messages(), row.message) << row.source;
    }
}

TEST(TemplateErrors, ResolveSymbolsFailsWhenInstantiationFails)
{
    RecordingParser recorder;
    ASSERT_TRUE(recorder.ParseAndAppend("struct plain { int x; }\nplain<int> p;\n"));
    EXPECT_FALSE(recorder.parser.ResolveSymbols(false));
    EXPECT_EQ(recorder.errors.size(), 1u);
}

}  // namespace
