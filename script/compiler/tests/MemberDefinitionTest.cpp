// Member access, subscripts and new on types built from source by the
// struct and class definitions: a parsed function's accesses, run through
// the passes up to preparation, generate against its locals laid out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/Name.h"
#include "script/compiler/AstNode.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/DefinitionTestSupport.h"

namespace {

using ScriptTest::DefinitionBuild;
using ScriptTest::ListCode;

// Generates code for field reads, a subscript and `new` on types that were laid out from source,
// to check that the offsets and constructor positions recorded there are the ones used. The
// fixture prepares a small program, gives f's locals their slots by hand and gathers f's accesses
// with CollectKind, which appends matches parent first. The tests pick accesses by index and
// generate them one at a time through Code. A generated value stays on the modelled stack, so it
// has to be popped before another local is read.
void CollectKind(AstNode* node, uint16_t kind, std::vector<AstNode*>& out)
{
    if (!node)
        return;
    if (node->kind == kind)
        out.push_back(node);
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        CollectKind(node->Child(i), kind, out);
}

// f's locals v (slots 5-6), a (slot 4) and arr (slots 0-3), allocated in
// its body scope as the declarations would.
class MemberDefinitionBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        build.compiler.fusion = 0;
        ASSERT_TRUE(build.Prepare("struct Vec { float x; int y; }\n"
                                  "class Actor { int hp; }\n"
                                  "void f() { Vec v; Actor a; int[4] arr; v.y; a.hp; arr[2]; new Actor; }\n"))
            << build.Messages();
        AstNode* function = build.FindFunction("f");
        ASSERT_NE(function, nullptr);
        std::vector<AstNode*> declarations;
        CollectKind(function, AST_VAR_DECL, declarations);
        // The search starts at f, so the fields of Vec and Actor are not counted. Fatal failures
        // in SetUp also keep the test bodies from running.
        ASSERT_EQ(declarations.size(), 3u);
        SymbolScope* body = declarations[0]->scope;
        build.compiler.PushScope(body->parent);
        build.compiler.PushScope(body);
        // Allocated in source order with the last on top: arr takes 0-3, a slot 4 and v 5-6.
        for (AstNode* declaration : declarations)
            declaration->codePosition = body->AllocLocal(DeclaredTypeOf(declaration, build.compiler), false);
        // The three calls append to one list, so their order fixes the indices the tests use: two
        // member accesses, then the subscript, then `new`.
        CollectKind(function, AST_OP_DOT, accesses);
        CollectKind(function, AST_OP_SUBSCRIPT, accesses);
        CollectKind(function, AST_NEW, accesses);
        ASSERT_EQ(accesses.size(), 4u);
    }
    std::string Code(AstNode* node)
    {
        const int32_t mark = build.compiler.CodeSize();
        EXPECT_TRUE(node->GenerateCode(build.compiler)) << build.Messages();
        return ListCode(build.compiler, mark);
    }

    DefinitionBuild build;
    std::vector<AstNode*> accesses;             // v.y, a.hp, arr[2], new Actor
};

TEST_F(MemberDefinitionBuild, FieldsAreReachedAtTheOffsetsTheDefinitionsGaveThem)
{
    const DataType* actor = build.Type("Actor");
    ASSERT_NE(actor, nullptr);
    const DataType::Member* hp = actor->FindMember(String("hp"));
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(Code(accesses[0]), "lpushadr 5; aadd_iconst 4; push_iconst 0; pload32 1");
    build.compiler.PopLocal(true);
    // The offset is taken from the built type, so the test does not depend on what the class
    // places before hp.
    EXPECT_EQ(Code(accesses[1]),
              "lpushptr 4; aadd_iconst " + std::to_string(hp->offset) + "; push_iconst 0; pload32 1");
    build.compiler.PopLocal(true);
    // Element 2 of four-byte ints lies at byte 8, passed as the load's offset without a separate
    // add. With a.hp's value still on the stack, arr would start at slot 1.
    EXPECT_EQ(Code(accesses[2]), "lpushadr 0; push_iconst 8; pload32 1");
}

TEST_F(MemberDefinitionBuild, NewCallsTheConstructorTheClassWasGiven)
{
    const DataType* actor = build.Type("Actor");
    ASSERT_NE(actor, nullptr);
    ASSERT_GE(actor->constructorFunction, 0);
    const int32_t mark = build.compiler.CodeSize();
    const std::string code = Code(accesses[3]);
    // The call is the third word from the mark, and its operand counts from the word after it,
    // hence mark + 3.
    const std::string expected = "push_iconst " + std::to_string(Name("Actor").Index()) + "; bcall \"*NEW\"; call " +
                                 std::to_string(actor->constructorFunction - (mark + 3)) +
                                 "; pop 1; bcall \"*ADD_STRONG\"";
    EXPECT_EQ(code, expected);
    const QualType& result = build.compiler.localTypes.Last();
    EXPECT_EQ(result.Kind(), DataType::KindStrongPtr);
    EXPECT_EQ(result.type->element.type, actor);
}

}  // namespace
