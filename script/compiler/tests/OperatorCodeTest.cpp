// Code of binary and unary operators on locals of a hand-built frame:
// operand order, conversions to the common type, and the instruction per
// operator and kind.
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

// The fixture builds a small function frame by hand, generates one expression at a time and
// compares the instruction listing with the expected text. Enter must come first in each test: it
// opens the scopes and lays out the locals. Use, Int and Operator then build a tree, and Code
// takes ownership of it, generates it and returns only the new instructions. Slot numbers count
// from the top of the stack, so a value left over from an earlier expression shifts every later
// read until PopLocal removes it.
const SourceLocation kOperatorCodeWhere{8, 3, String("b.script")};

// A static function's frame with locals of the keyword types, entered.
class OperatorCodeFrame : public ::testing::Test {
protected:
    // The compiler reference is bound to engine.Compiler() during member initialization, so engine
    // has to stay declared before it.
    OperatorCodeFrame()
    {
        global->AddRef();
        compiler.fusion = 0;                    // the listings show the operators' own words
    }
    ~OperatorCodeFrame() override
    {
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }
    AstNode* Keep(AstNode* node)
    {
        nodes.push_back(node);
        return node;
    }
    // Does by hand what a parsed declaration would need: the list node owns the type and the
    // declaration, the name is entered in body, and codePosition receives the offset AllocLocal
    // returns. The type must be worked out before the slot is taken, since it gives the size.
    void Local(const char* name, AstNode* typeNode)
    {
        AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kOperatorCodeWhere));
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kOperatorCodeWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kOperatorCodeWhere, String(name)));
        declaration->scope = body;
        body->symbols.FindOrAdd(String(name)).Value() = declaration;
        QualType type;
        typeNode->GetResultType(type, compiler);
        declaration->codePosition = body->AllocLocal(type, false);
    }
    // The order of the locals fixes the slot numbers in this file. They take 28 bytes or 7 slots,
    // the long two of them, and a slot is the distance from the top: x ends at 4, so (28 - 4) / 4
    // = 6. The others are y 5, u 4, l 2, f 1 and s 0. Adding or moving a local changes the
    // expected listings.
    void Enter()
    {
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        Local("x", NewAstNode<AstTypeInt>(kOperatorCodeWhere));
        Local("y", NewAstNode<AstTypeInt>(kOperatorCodeWhere));
        Local("u", NewAstNode<AstTypeUInt>(kOperatorCodeWhere));
        Local("l", NewAstNode<AstTypeLong>(kOperatorCodeWhere));
        Local("f", NewAstNode<AstTypeFloat>(kOperatorCodeWhere));
        Local("s", NewAstNode<AstTypeString>(kOperatorCodeWhere));
    }
    // Resolves the name in body, so Enter must have declared it. The node returned belongs to
    // nobody yet: the caller attaches it to a parent or passes it to Code.
    AstNode* Use(const char* name)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kOperatorCodeWhere, String(name));
        ident->scope = body;
        EXPECT_TRUE(ident->Resolve(context)) << name;
        return ident;
    }
    // Sets the value and the resolved flag directly, as there is no source text to take them from.
    AstNode* Int(int32_t value)
    {
        AstNode* constant = NewAstNode<AstConstInt>(kOperatorCodeWhere, nullptr);
        constant->value = uint32_t(value);
        constant->SetFlags(NodeResolved);
        return constant;
    }
    // Keeps the operands in the order given. Generation may exchange them in the tree, so a test
    // that looks at Child(0) afterwards sees the order that was really used.
    AstNode* Operator(uint16_t kind, AstNode* left, AstNode* right)
    {
        AstNode* node = NewAstNode<AstBinaryOp>(kind, kOperatorCodeWhere);
        node->AddChild(left);
        node->AddChild(right);
        return node;
    }
    // x * (x * (... x)): depth operators deep, x alone at depth 1.
    AstNode* Nested(int32_t depth)
    {
        // The depth must be at least 1; from 0 the recursion would not end.
        return depth == 1 ? Use("x") : Operator(AST_OP_MUL, Use("x"), Nested(depth - 1));
    }
    // The code of the operator (kept), from the mark on; the type stack grows by one.
    std::string Code(AstNode* node)
    {
        Keep(node);
        const int32_t mark = compiler.CodeSize();
        const int32_t values = compiler.LocalCount();
        EXPECT_TRUE(node->GenerateCode(compiler)) << engine.Messages();
        EXPECT_EQ(compiler.LocalCount(), values + 1);
        return ListCode(compiler, mark);
    }
    // Valid only while a value is on the type stack, so read it before PopLocal.
    int32_t TopKind() const { return compiler.localTypes.Last().Kind(); }

    std::vector<AstNode*> nodes;
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    ResolveContext context;
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* arguments = global->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
};

// Generation moves the literal to the right by exchanging the children in the tree itself, hence
// the check on Child(0). The sum is not popped, so the second listing starts one slot higher.
TEST_F(OperatorCodeFrame, ALiteralLeftOperandOfACommutativeOperatorGoesRight)
{
    Enter();
    AstNode* sum = Operator(AST_OP_ADD, Int(2), Use("x"));
    const std::string code = Code(sum);
    EXPECT_EQ(sum->Child(0)->kind, AST_IDENT);
    EXPECT_EQ(code, "lpush32 6; push_iconst 2; iadd");
    EXPECT_EQ(TopKind(), DataType::KindInt);
    // A subtraction keeps its order.
    AstNode* difference = Operator(AST_OP_SUB, Int(2), Use("x"));
    const std::string kept = Code(difference);
    EXPECT_EQ(kept, "push_iconst 2; lpush32 8; isub");   // x lies under the sum and the 2
}

TEST_F(OperatorCodeFrame, TheDeeperRightSideIsEvaluatedFirst)
{
    Enter();
    // The outer right side is an operator and the left a plain name, so the two change places.
    // Only the tree is checked here, not the listing.
    AstNode* product = Operator(AST_OP_MUL, Use("x"), Operator(AST_OP_MUL, Use("y"), Use("x")));
    Code(product);
    EXPECT_EQ(product->Child(0)->kind, AST_OP_MUL);
    EXPECT_EQ(product->Child(1)->kind, AST_IDENT);
}

// Of two sides of one depth the left stays first; the depths are compared
// whole, far below the first levels too.
TEST_F(OperatorCodeFrame, OnlyAStrictlyDeeperRightSideGoesFirst)
{
    struct Row {
        int32_t leftDepth;
        int32_t rightDepth;
        bool swapped;
    };
    // The pairs lie on both sides of equality at several depths. With 8 and 9 the right side is
    // deeper by one and goes first; with 17 and 16 the left is deeper and stays.
    const Row rows[] = {{1, 1, false}, {1, 2, true},  {2, 1, false}, {3, 3, false}, {3, 4, true},
                        {5, 4, false}, {4, 9, true},  {9, 9, false}, {8, 9, true},  {17, 16, false}};
    Enter();
    for (const Row& row : rows) {
        AstNode* left = Nested(row.leftDepth);
        AstNode* right = Nested(row.rightDepth);
        AstNode* product = Operator(AST_OP_MUL, left, right);
        Code(product);
        // Compares node addresses, which tells the two sides apart even when they have the same
        // shape. The products stay on the stack from row to row, which is harmless because no slot
        // is compared.
        EXPECT_EQ(product->Child(0), row.swapped ? right : left) << row.leftDepth << " " << row.rightDepth;
    }
}

// A type an operator remembered while its expression was generated is not
// the answer for a later expression: there its operand may have changed.
TEST_F(OperatorCodeFrame, AnOperatorsTypeFollowsItsOperandsFromOneExpressionToTheNext)
{
    Enter();
    AstNode* inner = Operator(AST_OP_SUB, Use("x"), Use("y"));
    AstNode* outer = Operator(AST_OP_SUB, inner, Use("y"));
    // x is read at 6. That push moves y from 5 to 6, and after the first isub one value is left,
    // so y is at 6 again.
    EXPECT_EQ(Code(outer), "lpush32 6; lpush32 6; isub; lpush32 6; isub");
    // Takes the result off the type stack, so the second generation starts from the same slots as
    // the first.
    compiler.PopLocal(true);
    // TakeChild detaches the old operand and leaves it to the caller, so it is deleted here before
    // the float takes its place.
    delete inner->TakeChild(1);
    inner->SetChild(1, Use("f"));
    const int32_t mark = compiler.CodeSize();
    ASSERT_TRUE(outer->GenerateCode(compiler)) << engine.Messages();   // kept already
    // With f inside, the inner subtraction is a float one: x is converted as soon as it is pushed,
    // and f is read at 1 + 1 = 2. The outer operator must see that new type and convert y as well.
    EXPECT_EQ(ListCode(compiler, mark), "lpush32 6; conv_itof; lpush32 2; fsub; lpush32 6; conv_itof; fsub");
    EXPECT_EQ(TopKind(), DataType::KindFloat);
}

// Only the end of the listing is compared, so the loads of the operands are left open unless a row
// spells them out. Each tail starts with "; " to pin the start of an instruction name: without it,
// an expected idiv would also accept uidiv.
struct BinaryCodeRow {
    const char* what;
    uint16_t op;
    const char* left;
    const char* right;
    const char* tail;           // the code ends with this
    int32_t resultKind;
};

const BinaryCodeRow kBinaryCodeRows[] = {
    {"int >> is arithmetic", AST_OP_SHR, "x", "y", "; isar", DataType::KindInt},
    {"uint >> is logical", AST_OP_SHR, "u", "u", "; ishr", DataType::KindUInt},
    {"uint / is unsigned", AST_OP_DIV, "u", "u", "; uidiv", DataType::KindUInt},
    {"uint < is unsigned", AST_OP_LT, "u", "u", "; uicmplt", DataType::KindBool},
    // int to uint keeps the bits: no instruction; the count is x, one slot
    // above its own slot 6 for the long's two.
    {"long << takes a uint count", AST_OP_SHL, "l", "x", "; bcall \"*LPUSH64\"; lpush32 8; bcall \"*LSHL\"", DataType::KindLong},
    {"long / traps", AST_OP_DIV, "l", "l", "; bcall_trap \"*LDIV\"", DataType::KindLong},
    {"int + float converts to float", AST_OP_ADD, "f", "x", "; conv_itof; fadd", DataType::KindFloat},
    {"float % is a builtin", AST_OP_MOD, "f", "f", "; bcall \"*FMOD\"", DataType::KindFloat},
    {"string + string", AST_OP_ADD, "s", "s", "; bcall \"*LSTRADD\"", DataType::KindString},
    {"string == string", AST_OP_EQ, "s", "s", "; bcall \"*SCMPEQ\"", DataType::KindBool},
    {"int != int", AST_OP_NEQ, "x", "y", "; icmpne", DataType::KindBool},
    {"long & long", AST_OP_AND, "l", "l", "; bcall \"*LAND\"", DataType::KindLong},
};

TEST_F(OperatorCodeFrame, EachOperatorAndKindHasItsInstruction)
{
    Enter();
    for (const BinaryCodeRow& row : kBinaryCodeRows) {
        SCOPED_TRACE(row.what);
        const std::string code = Code(Operator(row.op, Use(row.left), Use(row.right)));
        const std::string tail(row.tail);
        // Guards the subtraction below: for a listing shorter than the tail the unsigned
        // difference would wrap and substr would throw.
        ASSERT_GE(code.size(), tail.size()) << code;
        EXPECT_EQ(code.substr(code.size() - tail.size()), tail) << code;
        EXPECT_EQ(TopKind(), row.resultKind);
        // Each row must start with an empty type stack, because the shift row expects x at exactly
        // slot 8.
        compiler.PopLocal(true);
    }
}

// Each refused operator reports one error and leaves the type stack as it found it, so no pop is
// needed between them. Code is not used because it expects success and one new value.
TEST_F(OperatorCodeFrame, InvalidCombinationsAreReported)
{
    Enter();
    const int32_t values = compiler.LocalCount();
    EXPECT_FALSE(Keep(Operator(AST_OP_SHL, Use("f"), Use("x")))->GenerateCode(compiler));
    EXPECT_FALSE(Keep(Operator(AST_OP_SUB, Use("s"), Use("s")))->GenerateCode(compiler));
    ASSERT_EQ(engine.errors.size(), 2u);
    EXPECT_NE(engine.errors[0].find("invalid operator for specified type"), std::string::npos) << engine.errors[0];
    EXPECT_EQ(compiler.LocalCount(), values);
}

// Unlike the binary rows, the whole listing is compared, so a row also fixes how its operand is
// loaded.
struct UnaryCodeRow {
    const char* what;
    uint16_t op;
    const char* operand;        // null: the bool constant true
    const char* code;
    int32_t resultKind;
};

// For a long, the slot is itself pushed as an argument of the load routine: push_iconst 2 is the
// slot of l, not a value being negated. A bool keeps its kind under minus although the integer
// instruction is used.
const UnaryCodeRow kUnaryCodeRows[] = {
    {"-int", AST_UOP_MINUS, "x", "lpush32 6; ineg", DataType::KindInt},
    {"-bool keeps bool", AST_UOP_MINUS, nullptr, "push_iconst 1; ineg", DataType::KindBool},
    {"-long", AST_UOP_MINUS, "l", "push_iconst 2; bcall \"*LPUSH64\"; bcall \"*LNEG\"", DataType::KindLong},
    {"-float", AST_UOP_MINUS, "f", "lpush32 1; fneg", DataType::KindFloat},
    {"~uint", AST_UOP_NOT, "u", "lpush32 4; inot", DataType::KindUInt},
    {"~long", AST_UOP_NOT, "l", "push_iconst 2; bcall \"*LPUSH64\"; bcall \"*LNOT\"", DataType::KindLong},
    {"!float", AST_UOP_LNOT, "f", "lpush32 1; fcmpz", DataType::KindBool},
    {"!long", AST_UOP_LNOT, "l", "push_iconst 2; bcall \"*LPUSH64\"; bcall \"*LCMPZ\"", DataType::KindBool},
    {"!string tests the converted bool", AST_UOP_LNOT, "s",
     "push_iconst 0; bcall \"*LPUSHSTR\"; bcall \"*CONV_STOBOOL\"; icmpz", DataType::KindBool},
    {"+int emits nothing of its own", AST_UOP_PLUS, "x", "lpush32 6", DataType::KindInt},
};

TEST_F(OperatorCodeFrame, EachUnaryOperatorAndKindHasItsInstruction)
{
    Enter();
    for (const UnaryCodeRow& row : kUnaryCodeRows) {
        SCOPED_TRACE(row.what);
        AstNode* node = NewAstNode<AstUnaryOp>(row.op, kOperatorCodeWhere);
        if (row.operand) {
            node->AddChild(Use(row.operand));
        } else {
            // The frame has no bool local, so a null operand is replaced by a constant.
            AstNode* truth = NewAstNode<AstConstBool>(AST_CONST_BOOL, kOperatorCodeWhere);
            truth->value = 1;
            node->AddChild(truth);
        }
        EXPECT_EQ(Code(node), row.code);
        EXPECT_EQ(TopKind(), row.resultKind);
        compiler.PopLocal(true);
    }
}

TEST_F(OperatorCodeFrame, UnaryOperatorsRefuseKindsWithoutThem)
{
    Enter();
    const struct {
        uint16_t op;
        const char* operand;
        const char* message;
    } refused[] = {
        {AST_UOP_PLUS, "s", "illegal type for unary +"},
        {AST_UOP_MINUS, "s", "illegal type for unary -"},
        {AST_UOP_NOT, "f", "illegal type for unary ~"},
    };
    for (const auto& row : refused) {
        AstNode* node = Keep(NewAstNode<AstUnaryOp>(row.op, kOperatorCodeWhere));
        node->AddChild(Use(row.operand));
        // Emptied for each row, so the count of one below belongs to this operator alone.
        engine.errors.clear();
        EXPECT_FALSE(node->GenerateCode(compiler));
        ASSERT_EQ(engine.errors.size(), 1u) << row.message;
        EXPECT_NE(engine.errors[0].find(row.message), std::string::npos) << engine.errors[0];
        // A refused unary operator leaves its operand's value behind, unlike the refused binary
        // ones above, so it is taken off here before the next row.
        compiler.PopLocal(true);
    }
}

TEST_F(OperatorCodeFrame, ACommaDropsItsLeftValueAndYieldsItsRightOne)
{
    Enter();
    AstNode* comma = NewAstNode<AstComma>(AST_OP_COMMA, kOperatorCodeWhere);
    comma->AddChild(Use("x"));
    comma->AddChild(Use("l"));
    // Once x is popped the frame is back to its own slots, so l is read at 2. The long takes two
    // slots but counts as one value, which is why the check inside Code still expects one more.
    EXPECT_EQ(Code(comma), "lpush32 6; pop 1; push_iconst 2; bcall \"*LPUSH64\"");
    EXPECT_EQ(TopKind(), DataType::KindLong);
    QualType type;
    EXPECT_EQ(comma->GetResultType(type, compiler).Kind(), DataType::KindLong);
    compiler.PopLocal(true);
    // A literal on the left has no effect and no code.
    AstNode* literalFirst = NewAstNode<AstComma>(AST_OP_COMMA, kOperatorCodeWhere);
    literalFirst->AddChild(Int(1));
    literalFirst->AddChild(Use("x"));
    EXPECT_EQ(Code(literalFirst), "lpush32 6");
    compiler.PopLocal(true);
    // A string temporary on the left is released before it is popped.
    AstNode* stringFirst = NewAstNode<AstComma>(AST_OP_COMMA, kOperatorCodeWhere);
    stringFirst->AddChild(Use("s"));
    stringFirst->AddChild(Use("x"));
    const std::string code = Code(stringFirst);
    // rfind with position 0 can match only at the start, so this tests a prefix. Reading x at slot
    // 6 at the end shows that the string's slot is free again by then.
    EXPECT_EQ(code.rfind("push_iconst 0; bcall \"*LPUSHSTR\"; ", 0), 0u) << code;
    EXPECT_NE(code.find("DELSTR"), std::string::npos) << code;
    EXPECT_NE(code.find("pop 1; lpush32 6"), std::string::npos) << code;
}

TEST_F(OperatorCodeFrame, LogicalOperatorsBranchOverTheirRightOperand)
{
    Enter();
    AstNode* both = NewAstNode<AstLogicalOp>(AST_OP_LAND, kOperatorCodeWhere);
    both->AddChild(Use("x"));
    both->AddChild(Use("f"));
    // The branch keeps the tested 0 when it decides; f is read at slot 1 again.
    EXPECT_EQ(Code(both), "lpush32 6; icmpnz_bz 2; lpush32 1; fcmpnz");
    EXPECT_EQ(TopKind(), DataType::KindBool);
    compiler.PopLocal(true);
    // Here ibnz jumps when the comparison gave 1, which settles an or. Its operand equals the
    // number of instructions listed after it: 4 here, as it was 2 for the and above.
    AstNode* afterCompare = NewAstNode<AstLogicalOp>(AST_OP_LOR, kOperatorCodeWhere);
    afterCompare->AddChild(Operator(AST_OP_LT, Use("x"), Use("y")));
    afterCompare->AddChild(Use("l"));
    // A comparison already gives 0 or 1; a long is tested whole through its conversion to bool.
    EXPECT_EQ(Code(afterCompare),
              "lpush32 6; lpush32 6; icmplt; ibnz 4; push_iconst 2; bcall \"*LPUSH64\"; bcall \"*LCMPNZ\"; icmpnz");
    EXPECT_EQ(TopKind(), DataType::KindBool);
    compiler.PopLocal(true);
    // (x && y) && f is generated as x && (y && f): each test jumps to the end of its own operator.
    AstNode* inner = NewAstNode<AstLogicalOp>(AST_OP_LAND, kOperatorCodeWhere);
    inner->AddChild(Use("x"));
    inner->AddChild(Use("y"));
    AstNode* chain = NewAstNode<AstLogicalOp>(AST_OP_LAND, kOperatorCodeWhere);
    chain->AddChild(inner);
    chain->AddChild(Use("f"));
    // The listing is not compared. Generation regroups the tree, and the checks below read the new
    // shape: a name on the left, and on the right an operator that ends in a name.
    Code(chain);
    EXPECT_EQ(chain->Child(0)->kind, AST_IDENT);
    ASSERT_EQ(chain->Child(1)->kind, AST_OP_LAND);
    EXPECT_EQ(chain->Child(1)->Child(1)->kind, AST_IDENT);
}

}  // namespace
