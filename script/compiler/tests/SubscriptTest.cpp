// Subscripts on locals of a hand-built frame: the words per sequence kind
// in debug and release builds, constant indexes, the element's address for
// a store, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// The column comes first and the line second, so messages about these nodes begin with 7:5. Every
// node built here shares the location.
const SourceLocation kSubscriptWhere{5, 7, String("s.script")};

// A static function whose body holds one local of each indexed kind. The
// slots, top first once entered: i 0, s 1, arr 2-4, la 5-12, da 13-15,
// mixed 16-17, floats 18-20, names 21-22.
class SubscriptFrame : public ::testing::Test {
protected:
    // Mode 2 is the debug build with its range checks; the release frame below passes 1.
    explicit SubscriptFrame(int32_t mode = 2) : engine(mode)
    {
        // The frame takes its own reference to the global scope, given back in the destructor. The
        // argument and function scopes hang below it as children.
        global->AddRef();
        compiler.fusion = 0;                    // the listings show the subscripts' own words
    }
    // The trees go before the scopes, because identifiers and declarations in them point at body
    // or global. Both happen before the engine member is destroyed.
    ~SubscriptFrame() override
    {
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }
    // Takes the roots of hand-built trees. Nodes attached with AddChild are not entered here as
    // well, since they belong to the tree of a root that is.
    AstNode* Keep(AstNode* node)
    {
        nodes.push_back(node);
        return node;
    }
    // Builds the tree a parsed declaration would have: a list with the type node first, then the
    // declaration with its name below. The symbol entry lets Use resolve the name, and the slot
    // from AllocLocal is kept in codePosition. The method returns void because ASSERT_TRUE needs
    // that; a failed assertion leaves this method but not its caller.
    void Local(const char* name, AstNode* typeNode)
    {
        AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kSubscriptWhere));
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kSubscriptWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kSubscriptWhere, String(name)));
        declaration->scope = body;
        body->symbols.FindOrAdd(String(name)).Value() = declaration;
        ASSERT_TRUE(typeNode->BuildTypes(compiler)) << engine.Messages();
        QualType type;
        typeNode->GetResultType(type, compiler);
        declaration->codePosition = body->AllocLocal(type, false);
    }
    // The element type is the first child and the count the second, a constant already marked as
    // resolved.
    AstNode* StaticArrayOf(AstNode* element, int32_t count)
    {
        AstNode* array = NewAstNode<AstTypeArray>(AST_TYPE_ARRAY, kSubscriptWhere);
        array->AddChild(element);
        array->AddChild(Int(count));
        return array;
    }
    // A struct of the given member kinds, 4 bytes each, as a custom type node.
    AstNode* StructOf(std::initializer_list<int32_t> kinds)
    {
        DataType* record = new DataType();
        record->kind = DataType::KindStruct;
        record->alignment = 4;
        record->name = String("Fields");
        for (int32_t kind : kinds) {
            // The size so far serves as the next member's offset, so it must be read before it
            // grows: three floats lie at 0, 4 and 8, and the size ends at 12.
            record->members.Add(DataType::Member{String("m"), nullptr, QualType(compiler.BuiltinType(kind)), record->size});
            record->size += 4;
        }
        AstCustomType* typeNode = NewAstNode<AstCustomType>(AST_TYPE_ARRAY_REF, kSubscriptWhere);
        typeNode->builtType = QualType(compiler.RegisterType(record));
        // The built type is filled in by hand above, so the node is marked as checked before Local
        // calls BuildTypes on it.
        typeNode->SetFlags(NodeChecked);
        return typeNode;
    }
    // Call this before Use or Subscript, which need the names declared. The locals are declared
    // from the deepest to the topmost, because slots count from the top of the stack: i comes last
    // and gets 0, while names comes first and ends up below the 21 words of the others.
    void Enter()
    {
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        AstNode* dynamic = NewAstNode<AstTypeDynamicArray>(AST_TYPE_DYNAMIC_ARRAY, kSubscriptWhere);
        dynamic->AddChild(NewAstNode<AstTypeInt>(kSubscriptWhere));
        Local("names", StaticArrayOf(NewAstNode<AstTypeString>(kSubscriptWhere), 2));
        Local("floats", StructOf({DataType::KindFloat, DataType::KindFloat, DataType::KindFloat}));
        Local("mixed", StructOf({DataType::KindFloat, DataType::KindInt}));
        Local("da", dynamic);
        Local("la", StaticArrayOf(NewAstNode<AstTypeLong>(kSubscriptWhere), 4));
        Local("arr", StaticArrayOf(NewAstNode<AstTypeInt>(kSubscriptWhere), 3));
        Local("s", NewAstNode<AstTypeString>(kSubscriptWhere));
        Local("i", NewAstNode<AstTypeInt>(kSubscriptWhere));
    }
    AstNode* Use(const char* name)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kSubscriptWhere, String(name));
        ident->scope = body;
        EXPECT_TRUE(ident->Resolve(context)) << name;
        return ident;
    }
    // The value is stored unsigned, so -1 is kept as its 32-bit pattern; the refusal rows depend
    // on it being read as negative again.
    static AstNode* Int(int32_t value)
    {
        AstNode* constant = NewAstNode<AstConstInt>(kSubscriptWhere, nullptr);
        constant->value = uint32_t(value);
        constant->SetFlags(NodeResolved);
        return constant;
    }
    // The array is child 0 and the index child 1, the order the folding test relies on. Both are
    // handed over to the kept node.
    AstNode* Subscript(const char* array, AstNode* index)
    {
        AstNode* node = Keep(NewAstNode<AstOpSubscript>(AST_OP_SUBSCRIPT, kSubscriptWhere));
        node->AddChild(Use(array));
        node->AddChild(index);
        return node;
    }
    // The value's code from the mark on; the type stack grows by one entry.
    std::string Read(AstNode* node)
    {
        // Marking the current end of the code lets several reads run in one frame, each listing
        // just its own words. The caller must pop the result before the next read, or the slots in
        // the listings would shift.
        const int32_t mark = compiler.CodeSize();
        const int32_t values = compiler.LocalCount();
        EXPECT_TRUE(node->GenerateCode(compiler)) << engine.Messages();
        EXPECT_EQ(compiler.LocalCount(), values + 1);
        return ListCode(compiler, mark);
    }
    // Like Read, but through GenerateStore, which leaves the element's address instead of its
    // value.
    std::string Address(AstNode* node, uint32_t allowConst = 0)
    {
        const int32_t mark = compiler.CodeSize();
        const int32_t values = compiler.LocalCount();
        EXPECT_TRUE(node->GenerateStore(compiler, allowConst, 0)) << engine.Messages();
        EXPECT_EQ(compiler.LocalCount(), values + 1);
        return ListCode(compiler, mark);
    }
    const QualType& Top() const { return compiler.localTypes.Last(); }

    std::vector<AstNode*> nodes;
    // The engine must be declared before the compiler reference, as members are initialised in
    // this order and the reference is taken from the engine. The same holds for global, arguments
    // and body, each built from the one before.
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    ResolveContext context;
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* arguments = global->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
};

class ReleaseSubscriptFrame : public SubscriptFrame {
protected:
    ReleaseSubscriptFrame() : SubscriptFrame(1) {}
};

struct SubscriptReadRow {
    const char* what;
    const char* array;
    int32_t index;              // -1: the local i
    const char* code;
    // The kind expected on top of the type stack after the read, which is the element's and not
    // the array's.
    int32_t resultKind;
};

// Debug build. A constant index of a static array is a byte offset with
// scale 1; a computed one is checked against the count and scaled.
const SubscriptReadRow kDebugReads[] = {
    {"static, computed index", "arr", -1, "lpushadr 2; lpush32 1; range_iconst 3; pload32 4", DataType::KindInt},
    {"static, constant index", "arr", 2, "lpushadr 2; push_iconst 8; pload32 1", DataType::KindInt},
    {"static of longs", "la", -1, "lpushadr 5; lpush32 1; range_iconst 4; push_iconst 8; bcall \"*PLOAD64\"",
     DataType::KindLong},
    {"dynamic, computed index: range against the count",
     "da", -1, "lpushadr 13; lpushptr 0; ploadptr_imm 0; lswapptr; pload32_imm 4; lpush32 2; range; pload32 4",
     DataType::KindInt},
    {"dynamic, constant index: range too",
     "da", 5, "lpushadr 13; lpushptr 0; ploadptr_imm 0; lswapptr; pload32_imm 4; push_iconst 5; range; pload32 4",
     DataType::KindInt},
    {"string: the character, checked below 256", "s", -1,
     "lpushadr 1; lpush32 1; bcall \"*GETSTRCHAR\"; range_iconst 256", DataType::KindChar},
    {"strings, computed: the index scaled to a byte offset", "names", -1,
     "lpushadr 21; lpush32 1; range_iconst 2; imul_iconst 4; bcall \"*PLOADSTR\"", DataType::KindString},
    {"strings, constant: already a byte offset", "names", 1, "lpushadr 21; push_iconst 4; bcall \"*PLOADSTR\"",
     DataType::KindString},
    // Interpreter builds load a float as its 32 bits.
    {"a struct of three floats is an array of them", "floats", 1, "lpushadr 18; push_iconst 4; pload32 1",
     DataType::KindFloat},
};

// In the static row the pushed address takes a word, so i, slot 0, is read as lpush32 1. The
// dynamic row copies the array's address, loads the data pointer at 0, swaps it below the address
// and loads the count at 4. Two words now lie on the stack, hence lpush32 2, before range checks
// the index. A constant index of arr is scaled at once, 2 becoming 8 bytes; for da the 5 stays an
// element index, since its count is known just at run time.
TEST_F(SubscriptFrame, EachSequenceKindReadsItsElement)
{
    Enter();
    for (const SubscriptReadRow& row : kDebugReads) {
        SCOPED_TRACE(row.what);
        AstNode* index = row.index < 0 ? Use("i") : Int(row.index);
        EXPECT_EQ(Read(Subscript(row.array, index)), row.code);
        EXPECT_EQ(Top().Kind(), row.resultKind);
        EXPECT_FALSE(Top().IsReference());
        // Dropping the value brings the frame back to the slots that the next row's listing
        // expects.
        compiler.PopLocal(true);
    }
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

const SubscriptReadRow kReleaseReads[] = {
    {"static: no range check", "arr", -1, "lpushadr 2; lpush32 1; pload32 4", DataType::KindInt},
    // The array's address becomes its data pointer in one word.
    {"dynamic: the data pointer, no count, no range", "da", -1, "lpushptr 13; lpush32 1; pload32 4",
     DataType::KindInt},
    {"dynamic, constant index: a byte offset", "da", 5, "lpushptr 13; push_iconst 20; pload32 1", DataType::KindInt},
    {"string: no check", "s", -1, "lpushadr 1; lpush32 1; bcall \"*GETSTRCHAR\"", DataType::KindChar},
};

// With no run-time range to test, a constant index of a dynamic array can be scaled at once too: 5
// times 4 bytes gives 20, loaded with scale 1, where the debug build keeps 5 and scale 4.
TEST_F(ReleaseSubscriptFrame, ReleaseBuildsCheckNothing)
{
    Enter();
    for (const SubscriptReadRow& row : kReleaseReads) {
        SCOPED_TRACE(row.what);
        AstNode* index = row.index < 0 ? Use("i") : Int(row.index);
        EXPECT_EQ(Read(Subscript(row.array, index)), row.code);
        EXPECT_EQ(Top().Kind(), row.resultKind);
        compiler.PopLocal(true);
    }
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

// The address path shares the checks of the read and ends in aadd with the element size as scale.
// A constant index is already in bytes: element 3 of the longs is 3 times 8, so 24 with scale 1.
// The type on the stack is the element's, marked as a reference.
TEST_F(SubscriptFrame, AStoreLeavesTheElementsAddressTypedAsAReference)
{
    Enter();
    EXPECT_EQ(Address(Subscript("arr", Use("i"))), "lpushadr 2; lpush32 1; range_iconst 3; aadd 4");
    EXPECT_EQ(Top().Kind(), DataType::KindInt);
    EXPECT_TRUE(Top().IsReference());
    compiler.PopLocal(true);
    EXPECT_EQ(Address(Subscript("la", Int(3))), "lpushadr 5; push_iconst 24; aadd 1");
    EXPECT_EQ(Top().Kind(), DataType::KindLong);
    EXPECT_TRUE(Top().IsReference());
    compiler.PopLocal(true);
    EXPECT_EQ(Address(Subscript("da", Use("i"))),
              "lpushadr 13; lpushptr 0; ploadptr_imm 0; lswapptr; pload32_imm 4; lpush32 2; range; aadd 4");
    EXPECT_TRUE(Top().IsReference());
}

// The index column has one more special value than the read rows: -2 stands for the constant -1,
// because -1 already means the local i.
struct SubscriptRefusalRow {
    const char* what;
    const char* array;
    int32_t index;              // -1: the local i
    bool store;
    const char* message;
};

// Index 3 is the first one past the end of three elements, so the upper bound is tested right at
// its edge. mixed differs from the accepted floats in having members of two kinds.
const SubscriptRefusalRow kSubscriptRefusals[] = {
    {"s[i] = 'x'", "s", -1, true, "cannot modify string characters"},
    {"a struct of a float and an int", "mixed", 0, false, "cannot subscript non-array types"},
    {"an int", "i", 0, false, "cannot subscript non-array types"},
    {"arr[3] on three elements", "arr", 3, false, "constant array index out of range"},
    {"arr[-1]", "arr", -2, false, "constant array index out of range"},
    {"arr[-1] as a store", "arr", -2, true, "constant array index out of range"},
};

TEST_F(SubscriptFrame, RefusalsLeaveTheTypeStackAsItWas)
{
    Enter();
    for (const SubscriptRefusalRow& row : kSubscriptRefusals) {
        SCOPED_TRACE(row.what);
        // Cleared for each row, so that the count of exactly one error below is not upset by the
        // row before.
        engine.errors.clear();
        AstNode* index = row.index == -1 ? Use("i") : Int(row.index == -2 ? -1 : row.index);
        AstNode* node = Subscript(row.array, index);
        const int32_t values = compiler.LocalCount();
        const int32_t mark = compiler.CodeSize();
        EXPECT_FALSE(row.store ? node->GenerateStore(compiler, 0, 0) : node->GenerateCode(compiler));
        ASSERT_EQ(engine.errors.size(), 1u) << engine.Messages();
        EXPECT_EQ(engine.errors[0], std::string("7:5: ") + row.message);
        // The refusal may come after the array's address: the caller drops
        // the partial code with the failed build, but the stack must not
        // hold more than that address.
        EXPECT_LE(compiler.LocalCount(), values + 1);
        // Restores by hand what a failed generation may leave behind. First the type entries above
        // the old count go, then the code is cut back to the mark; without this the next row would
        // start with shifted slots.
        compiler.ExitScope(values);
        compiler.code.count = mark;
    }
}

// 20000000 is above 16777215, the largest 24-bit value, so the count cannot stand in the
// instruction itself. The check then uses range_ciconst, whose operand is an index into the
// integer pool.
TEST_F(SubscriptFrame, ACountBeyond24BitsIsCheckedAgainstAPooledConstant)
{
    Enter();
    // byte[20000000] huge; in global data at offset 0.
    AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kSubscriptWhere));
    AstNode* typeNode = list->AddChild(StaticArrayOf(NewAstNode<AstTypeByte>(kSubscriptWhere), 20000000));
    ASSERT_TRUE(typeNode->BuildTypes(compiler)) << engine.Messages();
    // Built by hand instead of with Local, which would allocate the array in the function's frame.
    // Here the declaration belongs to the global scope, and its position 0 shows up in the listing
    // as gloadadr 0.
    AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kSubscriptWhere));
    declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kSubscriptWhere, String("huge")));
    declaration->scope = global;
    declaration->codePosition = 0;
    global->symbols.FindOrAdd(String("huge")).Value() = declaration;
    const std::string code = Read(Subscript("huge", Use("i")));
    const std::string head = "gloadadr 0; lpush32 1; range_ciconst ";
    ASSERT_EQ(code.substr(0, head.size()), head) << code;
    // The pool index depends on what was pooled before, so it is read from the listing and
    // followed to the value rather than fixed in the expected text.
    const int32_t pooled = std::stoi(code.substr(head.size()));
    ASSERT_LT(pooled, compiler.tables.intPool.count);
    EXPECT_EQ(compiler.tables.intPool[pooled], 20000000);
    // The last 11 characters are the load itself, with scale 1 for a byte element.
    EXPECT_EQ(code.substr(code.size() - 11), "; pload8u 1");
}

TEST_F(SubscriptFrame, AnIndexThatFoldsToAConstantIsCheckedAtCompileTime)
{
    Enter();
    // -1 written as a negation folds into the constant -1.
    AstNode* statement = Keep(NewAstNode<AstNode>(AST_EXPR, kSubscriptWhere));
    AstNode* negation = NewAstNode<AstUnaryOp>(AST_UOP_MINUS, kSubscriptWhere);
    negation->AddChild(Int(1));
    AstNode* node = NewAstNode<AstOpSubscript>(AST_OP_SUBSCRIPT, kSubscriptWhere);
    node->AddChild(Use("arr"));
    node->AddChild(negation);
    statement->AddChild(node);
    statement->FoldConstants(compiler);
    // Checked first, because the range error at compile time depends on the index node being a
    // constant by now.
    ASSERT_EQ(node->Child(1)->kind, AST_CONST_INT);
    EXPECT_FALSE(node->GenerateCode(compiler));
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0], "7:5: constant array index out of range");
}

// Asks for types without generating code, so nothing has to be popped between the questions. For
// mixed the answer is void; the refusal message comes later, when code is generated.
TEST_F(SubscriptFrame, TheTypeOfASubscriptIsTheElementsAndBorrowsPointers)
{
    Enter();
    QualType type;
    EXPECT_EQ(Subscript("la", Use("i"))->GetResultType(type, compiler).Kind(), DataType::KindLong);
    EXPECT_EQ(Subscript("s", Use("i"))->GetResultType(type, compiler).Kind(), DataType::KindChar);
    EXPECT_EQ(Subscript("floats", Use("i"))->GetResultType(type, compiler).Kind(), DataType::KindFloat);
    EXPECT_EQ(Subscript("mixed", Use("i"))->GetResultType(type, compiler).Kind(), DataType::KindVoid);
    // The element type node of int[3] is its int keyword.
    AstNode* element = Subscript("arr", Use("i"))->GetTypeNode();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->kind, AST_TYPE_INT);
}

}  // namespace
