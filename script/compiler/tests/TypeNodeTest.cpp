// Type nodes: array dimensions and layouts, shared array types, auto,
// typedef cycles and enums.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/StringBuilder.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::FindKind;
using ScriptTest::RecordingParser;
using ScriptTest::TestEngine;

// Builds type nodes by hand or parses short sources, then checks the types, sizes, type text and
// error messages that the compiler derives from them. Hand-made nodes pass through Declare where
// they have a name, then BuildTypes, and only then GetResultType, which fills in a QualType.
// Parsed sources first go through the parser's ResolveSymbols. Failures are read from the error
// list of each test's own TestEngine, so a message count covers that test alone. The location's
// first number is the column and its second the line, which is why messages begin with 2:6.
const SourceLocation kTypeWhere{6, 2, String("t.script")};

AstNode* TypeNodeInt() { return NewAstNode<AstTypeInt>(kTypeWhere); }

// The constant keeps its value as an unsigned word, so -2 is stored as 0xfffffffe. The dimension
// check must therefore look at it as a signed number to refuse it as not greater than zero.
AstNode* IntConstant(int32_t value)
{
    AstNode* constant = NewAstNode<AstConstInt>(AST_CONST_INT, kTypeWhere);
    constant->value = uint32_t(value);
    return constant;
}

// The order of children matters: the element type comes first and the dimension second. Both
// arguments are raw pointers that the array node takes over, so a caller holding an AstPtr has to
// release it first.
AstPtr StaticArray(AstNode* element, AstNode* dimension)
{
    AstPtr array(NewAstNode<AstTypeArray>(AST_TYPE_ARRAY, kTypeWhere));
    array->AddChild(element);
    array->AddChild(dimension);
    return array;
}

AstPtr DynamicArray(AstNode* element)
{
    AstPtr array(NewAstNode<AstTypeDynamicArray>(AST_TYPE_DYNAMIC_ARRAY, kTypeWhere));
    array->AddChild(element);
    return array;
}

// Each case isolates one reason for refusal. Zero and -2 are constant integers outside the range
// and give the range message, while the string "3" is constant but not an integer and gives the
// other one. The three failures share one engine, so the index into errors follows the order of
// the BuildTypes calls.
TEST(TypeNodes, StaticArrayDimensionsMustBePositiveConstants)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    AstPtr empty = StaticArray(TypeNodeInt(), IntConstant(0));
    EXPECT_FALSE(empty->BuildTypes(compiler));
    AstPtr negative = StaticArray(TypeNodeInt(), IntConstant(-2));
    EXPECT_FALSE(negative->BuildTypes(compiler));
    AstPtr text = StaticArray(TypeNodeInt(), NewAstNode<AstStringLit>(AST_STRING_LIT, kTypeWhere, String("3")));
    EXPECT_FALSE(text->BuildTypes(compiler));
    ASSERT_EQ(engine.errors.size(), 3u);
    EXPECT_EQ(engine.errors[0], "2:6: invalid array dims (must be > 0)");
    EXPECT_EQ(engine.errors[1], "2:6: invalid array dims (must be > 0)");
    EXPECT_EQ(engine.errors[2], "2:6: static array dims must be constant integer");
}

// A count that is valid on its own but whose bytes pass 2^31 - 1 gives no
// type: the size would wrap in the layout of everything that holds it.
TEST(TypeNodes, AStaticArrayOfMoreThanTwoGigabytesIsRefused)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // With 4-byte ints, 0x1fffffff elements take 2147483644 bytes, just under the limit of
    // 2147483647. One element more makes exactly 2^31 bytes and is refused.
    AstPtr largest = StaticArray(TypeNodeInt(), IntConstant(0x1fffffff));
    EXPECT_TRUE(largest->BuildTypes(compiler)) << engine.Messages();
    AstPtr tooLarge = StaticArray(TypeNodeInt(), IntConstant(0x20000000));
    EXPECT_FALSE(tooLarge->BuildTypes(compiler));
    // Both counts are small here, but the inner array takes 65536 * 4 = 262144 bytes and 8192 of
    // those make 2^31. The check therefore has to multiply by the size of the element type and not
    // look at the count alone.
    AstPtr nested = StaticArray(StaticArray(TypeNodeInt(), IntConstant(65536)).release(), IntConstant(8192));
    EXPECT_FALSE(nested->BuildTypes(compiler));
    ASSERT_EQ(engine.errors.size(), 2u);
    EXPECT_EQ(engine.errors[0], "2:6: static array too large");
    EXPECT_EQ(engine.errors[1], "2:6: static array too large");
}

// Scopes with "const int six = 6;" and "int n;" for dimensions.
class DimensionScopes : public ::testing::Test {
protected:
    // Member initialisers run before this body, so the scope already exists when the names are
    // declared. The AddRef is the fixture's own hold on the scope, given back by the Release in
    // the destructor.
    DimensionScopes()
    {
        global->AddRef();
        Declare("six", QualConst, IntConstant(6));
        Declare("n", 0, nullptr);
    }
    ~DimensionScopes() override
    {
        // The declaration nodes point to the scope, so they are deleted while the fixture still
        // holds its reference; the Release comes last.
        for (AstNode* node : lists)
            delete node;
        global->Release();
    }
    // Builds the tree a parser would give for one declaration: a list whose children are the type
    // and the declaration, with the name and the optional initialiser under the declaration. A
    // null initialiser adds no child, as for n. The symbol table maps the name to the declaration
    // and not to the list, while the destructor deletes only the lists, which are the roots of
    // these trees.
    void Declare(const char* name, uint64_t qualifiers, AstNode* initialiser)
    {
        AstNode* list = NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kTypeWhere);
        AstNode* type = list->AddChild(TypeNodeInt());
        // The qualifiers sit on the type node and not on the declaration. This is where six
        // becomes const, and so usable as a dimension, while n does not.
        type->qualifiers = qualifiers;
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kTypeWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kTypeWhere, String(name)));
        if (initialiser)
            declaration->AddChild(initialiser);
        declaration->scope = global;
        global->symbols.FindOrAdd(String(name)).Value() = declaration;
        lists.push_back(list);
    }
    // Makes an identifier and resolves it at once, because no ResolveSymbols pass runs over
    // hand-made nodes. The scope has to be set before Resolve, which looks the name up from there.
    // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    AstNode* Use(const char* name)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kTypeWhere, String(name));
        ident->scope = global;
        ResolveContext context;
        EXPECT_TRUE(ident->Resolve(context));
        return ident;
    }

    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    std::vector<AstNode*> lists;
};

TEST_F(DimensionScopes, AConstantDimensionGivesTheElementCount)
{
    AstPtr array = StaticArray(TypeNodeInt(), Use("six"));
    ASSERT_TRUE(array->BuildTypes(compiler)) << engine.Messages();
    QualType type;
    array->GetResultType(type, compiler);
    EXPECT_EQ(type.Kind(), DataType::KindStaticArray);
    EXPECT_EQ(type.type->elementCount, 6);
    // Six elements of 4 bytes make 24, and the array keeps the alignment of its int element.
    EXPECT_EQ(type.Size(), 24);
    EXPECT_EQ(type.Alignment(), 4);
    EXPECT_EQ(type.type->element.Kind(), DataType::KindInt);
    // A literal 6 must lead to the very same type record as the constant named six. Types are
    // compared by pointer, so a second record for an equal array would make the two look
    // different.
    AstPtr again = StaticArray(TypeNodeInt(), IntConstant(6));
    ASSERT_TRUE(again->BuildTypes(compiler));
    QualType other;
    EXPECT_EQ(again->GetResultType(other, compiler).type, type.type);
}

// An int variable has the right type but no value at compile time, so it gets the same message as
// a string literal and not the one about the range.
TEST_F(DimensionScopes, AVariableDimensionIsNotConstant)
{
    AstPtr array = StaticArray(TypeNodeInt(), Use("n"));
    EXPECT_FALSE(array->BuildTypes(compiler));
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0], "2:6: static array dims must be constant integer");
}

// Two separate nodes for an array of int must end in one shared type record. That record also
// carries the matching array reference type as its first sibling, and a view node built on its own
// has to find that same record instead of making another.
TEST(TypeNodes, DynamicArraysShareOneTypeAndItsArrayRef)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    AstPtr first = DynamicArray(TypeNodeInt());
    AstPtr second = DynamicArray(TypeNodeInt());
    ASSERT_TRUE(first->BuildTypes(compiler));
    ASSERT_TRUE(second->BuildTypes(compiler));
    QualType a, b;
    first->GetResultType(a, compiler);
    second->GetResultType(b, compiler);
    ASSERT_EQ(a.Kind(), DataType::KindDynamicArray);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.Size(), 12);
    EXPECT_EQ(a.Alignment(), 4);
    // The array needs destruction but the 8-byte view does not: a view that was destroyed like an
    // array would release elements that belong to something else.
    EXPECT_TRUE(a.qualifiers & QualNeedsDestruction);
    AstPtr view(NewAstNode<AstTypeArrayRef>(AST_TYPE_ARRAY_REF, kTypeWhere));
    view->AddChild(TypeNodeInt());
    ASSERT_TRUE(view->BuildTypes(compiler));
    QualType ref;
    view->GetResultType(ref, compiler);
    EXPECT_EQ(a.type->siblings[0], ref.type);
    EXPECT_EQ(ref.Size(), 8);
    EXPECT_EQ(ref.Alignment(), 4);
    EXPECT_FALSE(ref.qualifiers & QualNeedsDestruction);
    // Both texts go into one builder, so the expected string is the array's text, a space and then
    // the view's.
    StringBuilder text;
    EXPECT_TRUE(first->AppendTypeText(text));
    text.Append(" ");
    view->AppendTypeText(text);
    EXPECT_STREQ(String(text.GetView()).CStr(), "array<int> [](int)");
}

TEST(TypeNodes, ACopiedDynamicArrayBuildsItsOwnArrayRefNode)
{
    TestEngine engine;
    AstPtr original = DynamicArray(TypeNodeInt());
    ASSERT_TRUE(original->BuildTypes(engine.Compiler()));
    // The copy is taken after the original was built, so it starts from a node that already has
    // its types. Building the copy must still leave it with an array reference node.
    AstPtr copy(original->Clone());
    ASSERT_TRUE(copy->BuildTypes(engine.Compiler()));
    EXPECT_NE(static_cast<AstTypeDynamicArray*>(copy.get())->arrayRefNode, nullptr);
    // The array cloned here is a temporary that is gone at the end of the statement, so the clone
    // has to build from its own children. Its array reference node must differ from the
    // original's, since two trees sharing one node could not both own it.
    AstPtr fresh(DynamicArray(TypeNodeInt())->Clone());
    ASSERT_TRUE(fresh->BuildTypes(engine.Compiler()));
    EXPECT_NE(static_cast<AstTypeDynamicArray*>(fresh.get())->arrayRefNode,
              static_cast<AstTypeDynamicArray*>(original.get())->arrayRefNode);
}

TEST(TypeNodes, DynamicArraysOfStaticArraysAreRefused)
{
    TestEngine engine;
    // The inner array is released because the outer node takes it over. Its dimension of 4 is
    // valid, so the only error can come from the nesting.
    AstPtr array = DynamicArray(StaticArray(TypeNodeInt(), IntConstant(4)).release());
    EXPECT_FALSE(array->BuildTypes(engine.Compiler()));
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0], "2:6: dynamic arrays of static arrays not allowed");
}

// Void has no size to lay elements out with, so both kinds of array refuse it. Each kind has its
// own message, which tells a static array from a reference in the error list.
TEST(TypeNodes, ArraysOfVoidHaveNoElementType)
{
    TestEngine engine;
    AstPtr array = StaticArray(NewAstNode<AstTypeVoid>(kTypeWhere), IntConstant(2));
    EXPECT_FALSE(array->BuildTypes(engine.Compiler()));
    AstPtr view(NewAstNode<AstTypeArrayRef>(AST_TYPE_ARRAY_REF, kTypeWhere));
    view->AddChild(NewAstNode<AstTypeVoid>(kTypeWhere));
    EXPECT_FALSE(view->BuildTypes(engine.Compiler()));
    ASSERT_EQ(engine.errors.size(), 2u);
    EXPECT_EQ(engine.errors[0], "2:6: couldn't generate array elem type!");
    EXPECT_EQ(engine.errors[1], "2:6: couldn't generate array ref elem type!");
}

// The type of x comes from its initialiser, which is x again, so working it out would never end.
// The result is void instead, and asking a second time must not add another message. The auto for
// y in the same block must still come out as int.
TEST(TypeNodes, AnAutoThatNeedsItselfIsReportedOnce)
{
    RecordingParser recorder;
    ASSERT_TRUE(recorder.ParseAndAppend("void f() { auto x = x; auto y = 5; }")) << recorder.Messages();
    recorder.parser.ResolveSymbols(true);
    TestEngine engine;
    std::vector<AstNode*> autos;
    const AstNode* first = FindKind(recorder.parser.ProgramList(), AST_TYPE_AUTO);
    ASSERT_NE(first, nullptr);
    AstNode* selfish = const_cast<AstNode*>(first);
    QualType type;
    EXPECT_EQ(selfish->GetResultType(type, engine.Compiler()).Kind(), DataType::KindVoid);
    selfish->GetResultType(type, engine.Compiler());
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_NE(engine.errors[0].find("recursive auto declaration"), std::string::npos);
    // The second declaration list holds auto y = 5.
    AstNode* list = selfish->parent;
    // The way to the second auto goes up from the first: its parent is the declaration list and
    // the list's parent is the block. The loop skips that list, so what it finds belongs to y.
    AstNode* block = list->parent;
    AstNode* second = nullptr;
    for (int32_t i = 0; i < block->ChildCount(); ++i)
        if (block->Child(i) != list && FindKind(block->Child(i), AST_TYPE_AUTO))
            second = const_cast<AstNode*>(FindKind(block->Child(i), AST_TYPE_AUTO));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetResultType(type, engine.Compiler()).Kind(), DataType::KindInt);
    // The auto now answers with the type node of its deduced type, not with itself.
    EXPECT_EQ(second->GetTypeNode()->kind, AST_TYPE_INT);
    EXPECT_EQ(engine.errors.size(), 1u);
}

// A and B alias each other, while D reaches int through C. The cycle has to end with one message
// and a void type, and it must not disturb the sound chain beside it, which shares the engine.
TEST(TypeNodes, TypedefsThatNameEachOtherAreRecursion)
{
    RecordingParser recorder;
    ASSERT_TRUE(recorder.ParseAndAppend("typedef A B; typedef B A; typedef int C; typedef C D;"))
        << recorder.Messages();
    recorder.parser.ResolveSymbols(true);
    TestEngine engine;
    SymbolScope* global = recorder.parser.GlobalScope();
    // The lookup result is dereferenced without a check, so the names must be in the global scope
    // after parsing, before any Declare call.
    AstNode* b = *global->symbols.FindValue(String("B"));
    AstNode* a = *global->symbols.FindValue(String("A"));
    AstNode* d = *global->symbols.FindValue(String("D"));
    EXPECT_FALSE(b->Declare(engine.Compiler()));
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_NE(engine.errors[0].find("typedef recursion"), std::string::npos);
    QualType type;
    // Asking A for its type after B has reported the cycle gives void again; the count at the end
    // of the test shows that no second message was added.
    EXPECT_EQ(a->GetResultType(type, engine.Compiler()).Kind(), DataType::KindVoid);
    ASSERT_NE(a->GetTypeNode(), nullptr);             // the name it aliases, not followed round the cycle
    EXPECT_EQ(a->GetTypeNode()->kind, AST_IDENT);
    EXPECT_TRUE(d->Declare(engine.Compiler()));
    EXPECT_EQ(d->GetResultType(type, engine.Compiler()).Kind(), DataType::KindInt);
    EXPECT_TRUE(d->IsTypeKeyword());
    EXPECT_EQ(engine.errors.size(), 1u);
}

TEST(TypeNodes, EnumsGetAFourByteTypeAndTheirItemsAsMembers)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    AstPtr anonymous(NewAstNode<AstEnum>(AST_ENUM, kTypeWhere));
    // The first child is the place of the name, so an enum without one needs an empty leaf there.
    // Otherwise the first item would be taken for the name.
    anonymous->AddChild(NewAstNode<AstLeaf>(AST_EMPTY, kTypeWhere));
    AstNode* item = anonymous->AddChild(NewAstNode<AstEnumItem>(AST_ENUM_ITEM, kTypeWhere, String("First")));
    item->AddChild(IntConstant(0));
    ASSERT_TRUE(anonymous->Declare(compiler));
    ASSERT_TRUE(anonymous->BuildTypes(compiler));
    QualType type;
    anonymous->GetResultType(type, compiler);
    EXPECT_EQ(type.Kind(), DataType::KindEnum);
    EXPECT_TRUE(type.type->name.IsEmpty());
    // An enum without a name does not list its items in its type, although it has the item First.
    EXPECT_EQ(type.type->members.count, 0);

    AstPtr named(NewAstNode<AstEnum>(AST_ENUM, kTypeWhere));
    named->AddChild(NewAstNode<AstText>(AST_IDENT, kTypeWhere, String("Mode")));
    for (int32_t i = 0; i < 2; ++i) {
        AstNode* option = named->AddChild(
            NewAstNode<AstEnumItem>(AST_ENUM_ITEM, kTypeWhere, String(i == 0 ? "Walk" : "Run")));
        // The values are 0 * 5 + 1 = 1 for Walk and 1 * 5 + 1 = 6 for Run, so they differ from the
        // positions 0 and 1 and a mix-up would show.
        option->AddChild(IntConstant(i * 5 + 1));
    }
    ASSERT_TRUE(named->Declare(compiler));
    ASSERT_TRUE(named->BuildTypes(compiler));
    // The second call is deliberate: building again must succeed and must not add the items twice,
    // which the count of 2 below checks.
    ASSERT_TRUE(named->BuildTypes(compiler));
    named->GetResultType(type, compiler);
    EXPECT_STREQ(type.type->name.CStr(), "Mode");
    EXPECT_EQ(type.Size(), 4);
    EXPECT_EQ(type.Alignment(), 4);
    ASSERT_EQ(type.type->members.count, 2);
    EXPECT_STREQ(type.type->members[1].name.CStr(), "Run");
    // For an enum member the offset field holds the item's value and not a place in memory, so Run
    // has 6.
    EXPECT_EQ(type.type->members[1].offset, 6);
    StringBuilder text;
    named->AppendTypeText(text);
    EXPECT_STREQ(String(text.GetView()).CStr(), "enum Mode");
}

// The built-in string record has no name until a string type node is built. The second node meets
// the record already named and must pass just the same, without an error. The name must also be
// seen through the compiler's type table at that record's index.
TEST(TypeNodes, TheFirstStringCheckNamesTheStringRecord)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    DataType* builtin = compiler.BuiltinType(DataType::KindString);
    EXPECT_TRUE(builtin->name.IsEmpty());
    AstPtr first(NewAstNode<AstTypeString>(kTypeWhere));
    AstPtr second(NewAstNode<AstTypeString>(kTypeWhere));
    ASSERT_TRUE(first->BuildTypes(compiler));
    ASSERT_TRUE(second->BuildTypes(compiler));
    EXPECT_STREQ(builtin->name.CStr(), "string");
    EXPECT_STREQ(compiler.types[builtin->typeIndex]->name.CStr(), "string");
    EXPECT_TRUE(engine.errors.empty());
}

TEST(TypeNodes, FunctionAndDelegateTypesAreNamedBySignature)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // A delegate's children are the return type and then the parameter list; each parameter holds
    // its type and then its name.
    AstPtr delegate(NewAstNode<AstTypeDelegate>(AST_TYPE_DELEGATE, kTypeWhere));
    delegate->AddChild(NewAstNode<AstTypeVoid>(kTypeWhere));
    AstNode* parameters = delegate->AddChild(NewAstNode<AstNode>(AST_ARG_LIST, kTypeWhere));
    AstNode* parameter = parameters->AddChild(NewAstNode<AstArg>(AST_ARG, kTypeWhere));
    parameter->AddChild(TypeNodeInt());
    parameter->AddChild(NewAstNode<AstText>(AST_IDENT, kTypeWhere, String("count")));
    StringBuilder text;
    // The text is asked for before BuildTypes, so it has to come from the nodes alone. The
    // parameter's name, count, is left out because only types make up the signature.
    delegate->AppendTypeText(text);
    EXPECT_STREQ(String(text.GetView()).CStr(), "void delegate(int)");
    ASSERT_TRUE(delegate->BuildTypes(compiler)) << engine.Messages();
    QualType type;
    delegate->GetResultType(type, compiler);
    EXPECT_EQ(type.Kind(), DataType::KindDelegate);
    // Two 4-byte words: the object and the function.
    EXPECT_EQ(type.Size(), 8);
}

}  // namespace
