// Constant folding of operators: what folds to which literal, and what stays
// for run time (traps, undefined results, the floating remainder).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::TestEngine;

// Nodes in these tests share this one position, so the line check on a folded result shows that
// the new literal carries a position, but not whether it came from the operator or from an
// operand.
const SourceLocation kFoldWhere{4, 9, String("f.script")};

// A float occupies the low 32 bits of the value word with zeros above, while a double fills all
// 64. Working on bits rather than numbers lets a test tell -0.0 from 0.0, which compare equal as
// doubles.
uint64_t FoldFloatBits(float value) { return std::bit_cast<uint32_t>(value); }
uint64_t FoldDoubleBits(double value) { return std::bit_cast<uint64_t>(value); }
// The step through uint32_t stops sign extension: -1 becomes 0x00000000ffffffff, not 64 set bits.
// Results are compared over the whole word, so a folded int must be stored with a zero upper half
// too.
uint64_t FoldIntBits(int32_t value) { return uint32_t(value); }
uint64_t FoldLongBits(int64_t value) { return uint64_t(value); }

// A literal by kind and value word; strings take text.
struct FoldLiteral {
    uint16_t kind;
    // For a string this is still written to the node, but the rows leave it 0 and carry the
    // content in text.
    uint64_t value;
    const char* text = "";
};

// The kind must be one of the cases below, because any other leaves node null when the value is
// written. A default FoldLiteral {} therefore never comes here; the logical rows use it only on
// the side where a call is built instead.
AstNode* MakeFoldLiteral(const FoldLiteral& literal)
{
    AstNode* node = nullptr;
    switch (literal.kind) {
    case AST_CONST_BOOL: node = NewAstNode<AstConstBool>(literal.kind, kFoldWhere); break;
    case AST_CONST_CHAR: node = NewAstNode<AstConstChar>(literal.kind, kFoldWhere); break;
    case AST_CONST_INT: node = NewAstNode<AstConstInt>(kFoldWhere, nullptr); break;
    case AST_CONST_UINT: node = NewAstNode<AstConstUInt>(literal.kind, kFoldWhere); break;
    case AST_CONST_LONG: node = NewAstNode<AstConstLong>(literal.kind, kFoldWhere); break;
    case AST_CONST_ULONG: node = NewAstNode<AstConstULong>(literal.kind, kFoldWhere); break;
    case AST_CONST_FLOAT: node = NewAstNode<AstConstFloat>(literal.kind, kFoldWhere); break;
    case AST_CONST_DOUBLE: node = NewAstNode<AstConstDouble>(literal.kind, kFoldWhere); break;
    case AST_STRING_LIT: node = NewAstNode<AstStringLit>(AST_STRING_LIT, kFoldWhere, String(literal.text)); break;
    default: break;
    }
    node->value = literal.value;
    // The flag is set by hand because these tests run no resolving pass before folding.
    node->SetFlags(NodeResolved);
    return node;
}

// A non-literal operand standing for a call.
AstNode* MakeFoldCall()
{
    // A bare node of the call kind is enough: folding has to recognise by the kind alone that
    // there is no literal value here.
    AstNode* call = NewAstNode<AstNode>(AST_CALL, kFoldWhere);
    call->SetFlags(NodeResolved);
    return call;
}

// Chooses the node class from the kind, since each class brings its own folding. The unary test is
// a range check, so it relies on the unary kinds lying together between AST_UOP_PLUS and
// AST_UOP_LNOT. A kind that matches no earlier case becomes a binary operator.
AstNode* MakeFoldOperator(uint16_t kind, AstNode* left, AstNode* right = nullptr)
{
    AstNode* node = nullptr;
    if (kind == AST_OP_LAND || kind == AST_OP_LOR)
        node = NewAstNode<AstLogicalOp>(kind, kFoldWhere);
    else if (kind >= AST_UOP_PLUS && kind <= AST_UOP_LNOT)
        node = NewAstNode<AstUnaryOp>(kind, kFoldWhere);
    else if (kind == AST_SIZEOF)
        node = NewAstNode<AstSizeof>(kind, kFoldWhere);
    else
        node = NewAstNode<AstBinaryOp>(kind, kFoldWhere);
    // Order matters: the left operand must be child 0 and the right one child 1, or rows such as 7
    // / 2 would compute 2 / 7. Unary operators and sizeof pass no right operand and get a single
    // child.
    node->AddChild(left);
    if (right)
        node->AddChild(right);
    return node;
}

// An expression under a statement, folded until nothing changes as the
// driver does.
struct FoldedExpression {
    // The expression needs a parent because folding puts a new node in its place. The default
    // member initialisers run before this body, so statement already exists and passes is already
    // 0.
    FoldedExpression(ScriptCompiler& compiler, AstNode* expression)
    {
        statement->AddChild(expression);
        // Only calls that report a change are counted; the final call, which returns false, is
        // not. The loop ends only if FoldConstants returns false once nothing is left to fold.
        while (statement->FoldConstants(compiler))
            ++passes;
    }
    ~FoldedExpression() { delete statement; }
    // Reads the child afresh, since after a fold the node given to the constructor is no longer
    // the one under the statement. Tests should use this and not keep their own pointer to the
    // root expression.
    AstNode* Result() const { return statement->Child(0); }

    AstNode* statement = NewAstNode<AstNode>(AST_EXPR, kFoldWhere);
    int32_t passes = 0;
};

// One operator applied to two literals. resultText is read only when resultKind is AST_STRING_LIT,
// and resultValue only for the other folded kinds; an unfolded row uses neither.
struct BinaryFoldRow {
    const char* what;
    uint16_t op;
    FoldLiteral left;
    FoldLiteral right;
    uint16_t resultKind;        // AST_NONE: stays unfolded
    uint64_t resultValue;
    const char* resultText;
};

// The minimums have no positive counterpart: -(-2147483648) would be 2147483648, one more than an
// int holds. That is why dividing them by -1, or taking that remainder, is expected to stay
// unfolded.
constexpr int32_t kFoldIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kFoldLongMin = std::numeric_limits<int64_t>::min();

// Some results worked out. Division truncates toward zero, so -7 / 2 is -3 and -7 % 2 is -1, as -3
// * 2 - 1 = -7. An int shift count is taken modulo 32: 33 becomes 1, and 1 << 1 is 2. 200 * 3
// stays 600 because chars are promoted to int first. 16777216.0f + 3 is 16777219, which a float
// cannot hold; it lies midway between 16777218 and 16777220 and rounds to the latter. An
// overflowing float product folds to infinity, yet a division by floating zero is left alone.
const BinaryFoldRow kBinaryFoldRows[] = {
    {"7 / 2", AST_OP_DIV, {AST_CONST_INT, 7}, {AST_CONST_INT, 2}, AST_CONST_INT, 3, ""},
    {"-7 / 2", AST_OP_DIV, {AST_CONST_INT, FoldIntBits(-7)}, {AST_CONST_INT, 2}, AST_CONST_INT, FoldIntBits(-3), ""},
    {"-7 % 2", AST_OP_MOD, {AST_CONST_INT, FoldIntBits(-7)}, {AST_CONST_INT, 2}, AST_CONST_INT, FoldIntBits(-1), ""},
    {"1 << 33", AST_OP_SHL, {AST_CONST_INT, 1}, {AST_CONST_INT, 33}, AST_CONST_INT, 2, ""},
    {"-16 >> 2 is arithmetic", AST_OP_SHR, {AST_CONST_INT, FoldIntBits(-16)}, {AST_CONST_INT, 2}, AST_CONST_INT, FoldIntBits(-4), ""},
    {"uint >> 4 is logical", AST_OP_SHR, {AST_CONST_UINT, 0xfffffff0u}, {AST_CONST_UINT, 4}, AST_CONST_UINT, 0x0fffffffu, ""},
    {"int max + 1 wraps", AST_OP_ADD, {AST_CONST_INT, 0x7fffffff}, {AST_CONST_INT, 1}, AST_CONST_INT, FoldIntBits(kFoldIntMin), ""},
    {"char * char is int", AST_OP_MUL, {AST_CONST_CHAR, 200}, {AST_CONST_CHAR, 3}, AST_CONST_INT, 600, ""},
    {"uint compares unsigned", AST_OP_GT, {AST_CONST_UINT, 0xffffffffu}, {AST_CONST_UINT, 1}, AST_CONST_BOOL, 1, ""},
    {"int compares signed", AST_OP_GT, {AST_CONST_INT, FoldIntBits(-1)}, {AST_CONST_INT, 1}, AST_CONST_BOOL, 0, ""},
    {"3 < 4.0", AST_OP_LT, {AST_CONST_INT, 3}, {AST_CONST_DOUBLE, FoldDoubleBits(4.0)}, AST_CONST_BOOL, 1, ""},
    {"1 + 0.5 is double", AST_OP_ADD, {AST_CONST_INT, 1}, {AST_CONST_DOUBLE, FoldDoubleBits(0.5)}, AST_CONST_DOUBLE, FoldDoubleBits(1.5), ""},
    {"float product in single precision", AST_OP_MUL, {AST_CONST_FLOAT, FoldFloatBits(1e30f)}, {AST_CONST_FLOAT, FoldFloatBits(1e30f)},
     AST_CONST_FLOAT, FoldFloatBits(std::numeric_limits<float>::infinity()), ""},
    {"float sum rounds to float", AST_OP_ADD, {AST_CONST_FLOAT, FoldFloatBits(16777216.0f)}, {AST_CONST_INT, 3},
     AST_CONST_FLOAT, FoldFloatBits(16777220.0f), ""},
    {"long + int is long", AST_OP_ADD, {AST_CONST_LONG, FoldLongBits(1ll << 40)}, {AST_CONST_INT, FoldIntBits(-1)}, AST_CONST_LONG,
     FoldLongBits((1ll << 40) - 1), ""},
    {"long shift counts modulo 64", AST_OP_SHL, {AST_CONST_LONG, 1}, {AST_CONST_LONG, 65}, AST_CONST_LONG, 2, ""},
    {"ulong >> is logical", AST_OP_SHR, {AST_CONST_ULONG, ~uint64_t(0)}, {AST_CONST_ULONG, 60}, AST_CONST_ULONG, 15, ""},
    {"long >> is arithmetic", AST_OP_SHR, {AST_CONST_LONG, FoldLongBits(-256)}, {AST_CONST_LONG, 4}, AST_CONST_LONG, FoldLongBits(-16), ""},
    {"long compares signed", AST_OP_LT, {AST_CONST_LONG, FoldLongBits(-1)}, {AST_CONST_LONG, 1}, AST_CONST_BOOL, 1, ""},
    {"long min below zero", AST_OP_GEQ, {AST_CONST_LONG, FoldLongBits(kFoldLongMin)}, {AST_CONST_LONG, 0}, AST_CONST_BOOL, 0, ""},
    {"long -1 == int -1", AST_OP_EQ, {AST_CONST_LONG, FoldLongBits(-1)}, {AST_CONST_INT, FoldIntBits(-1)}, AST_CONST_BOOL, 1, ""},
    {"long high words differ", AST_OP_NEQ, {AST_CONST_LONG, FoldLongBits(1ll << 32)}, {AST_CONST_LONG, 0}, AST_CONST_BOOL, 1, ""},
    {"ulong compares unsigned", AST_OP_GT, {AST_CONST_ULONG, ~uint64_t(0)}, {AST_CONST_ULONG, 1}, AST_CONST_BOOL, 1, ""},
    {"ulong top bit is large", AST_OP_LEQ, {AST_CONST_ULONG, uint64_t(1) << 63}, {AST_CONST_ULONG, 1}, AST_CONST_BOOL, 0, ""},
    {"3 & 6 ^ | ", AST_OP_XOR, {AST_CONST_INT, 3}, {AST_CONST_INT, 6}, AST_CONST_INT, 5, ""},
    {"\"a\" + \"b\"", AST_OP_ADD, {AST_STRING_LIT, 0, "a"}, {AST_STRING_LIT, 0, "b"}, AST_STRING_LIT, 0, "ab"},
    {"\"a\" == \"a\"", AST_OP_EQ, {AST_STRING_LIT, 0, "a"}, {AST_STRING_LIT, 0, "a"}, AST_CONST_BOOL, 1, ""},
    {"\"a\" != \"a\"", AST_OP_NEQ, {AST_STRING_LIT, 0, "a"}, {AST_STRING_LIT, 0, "a"}, AST_CONST_BOOL, 0, ""},
    // Left for run time.
    {"\"a\" < \"b\"", AST_OP_LT, {AST_STRING_LIT, 0, "a"}, {AST_STRING_LIT, 0, "b"}, AST_NONE, 0, ""},
    {"1 / 0", AST_OP_DIV, {AST_CONST_INT, 1}, {AST_CONST_INT, 0}, AST_NONE, 0, ""},
    {"0 / 0", AST_OP_DIV, {AST_CONST_INT, 0}, {AST_CONST_INT, 0}, AST_NONE, 0, ""},
    {"1 % 0", AST_OP_MOD, {AST_CONST_INT, 1}, {AST_CONST_INT, 0}, AST_NONE, 0, ""},
    {"uint 1 / 0", AST_OP_DIV, {AST_CONST_UINT, 1}, {AST_CONST_UINT, 0}, AST_NONE, 0, ""},
    {"int min / -1", AST_OP_DIV, {AST_CONST_INT, FoldIntBits(kFoldIntMin)}, {AST_CONST_INT, FoldIntBits(-1)}, AST_NONE, 0, ""},
    {"int min % -1", AST_OP_MOD, {AST_CONST_INT, FoldIntBits(kFoldIntMin)}, {AST_CONST_INT, FoldIntBits(-1)}, AST_NONE, 0, ""},
    {"1L / 0L", AST_OP_DIV, {AST_CONST_LONG, 1}, {AST_CONST_LONG, 0}, AST_NONE, 0, ""},
    {"0L / 0L", AST_OP_DIV, {AST_CONST_LONG, 0}, {AST_CONST_LONG, 0}, AST_NONE, 0, ""},
    {"1L % 0", AST_OP_MOD, {AST_CONST_LONG, 1}, {AST_CONST_INT, 0}, AST_NONE, 0, ""},
    {"long min / -1", AST_OP_DIV, {AST_CONST_LONG, FoldLongBits(kFoldLongMin)}, {AST_CONST_LONG, FoldLongBits(-1)}, AST_NONE, 0, ""},
    {"long min % -1", AST_OP_MOD, {AST_CONST_LONG, FoldLongBits(kFoldLongMin)}, {AST_CONST_INT, FoldIntBits(-1)}, AST_NONE, 0, ""},
    {"ulong 1 % 0", AST_OP_MOD, {AST_CONST_ULONG, 1}, {AST_CONST_ULONG, 0}, AST_NONE, 0, ""},
    {"1.5 % 1.0", AST_OP_MOD, {AST_CONST_DOUBLE, FoldDoubleBits(1.5)}, {AST_CONST_DOUBLE, FoldDoubleBits(1.0)}, AST_NONE, 0, ""},
    {"2.0 / 0.0", AST_OP_DIV, {AST_CONST_DOUBLE, FoldDoubleBits(2.0)}, {AST_CONST_DOUBLE, 0}, AST_NONE, 0, ""},
    {"1.0f / 0", AST_OP_DIV, {AST_CONST_FLOAT, FoldFloatBits(1.0f)}, {AST_CONST_INT, 0}, AST_NONE, 0, ""},
    {"1.5 << 1", AST_OP_SHL, {AST_CONST_DOUBLE, FoldDoubleBits(1.5)}, {AST_CONST_INT, 1}, AST_NONE, 0, ""},
};

// One engine serves the whole table, so the error check after the loop covers all rows at once:
// even 1 / 0 must be left in place without a compile error.
TEST(OperatorFolding, BinaryOperatorsOnTwoLiterals)
{
    TestEngine engine;
    for (const BinaryFoldRow& row : kBinaryFoldRows) {
        SCOPED_TRACE(row.what);
        FoldedExpression folded(engine.Compiler(), MakeFoldOperator(row.op, MakeFoldLiteral(row.left), MakeFoldLiteral(row.right)));
        AstNode* result = folded.Result();
        // An unfolded operator must also keep both operands, because code is still to be generated
        // from it.
        if (row.resultKind == AST_NONE) {
            EXPECT_EQ(result->kind, row.op);
            EXPECT_EQ(result->ChildCount(), 2);
            continue;
        }
        // This is an assertion because the cast to AstText below is valid only for a string
        // literal. A mismatch ends the test, and the remaining rows are not run.
        ASSERT_EQ(result->kind, row.resultKind) << AstKindName(result->kind);
        // The replacement must be linked back to its new parent as well as placed in the child
        // list, since later passes may walk upwards.
        EXPECT_EQ(result->parent, folded.statement);
        EXPECT_EQ(result->position.line, kFoldWhere.line);
        if (row.resultKind == AST_STRING_LIT)
            EXPECT_EQ(std::string(static_cast<AstText*>(result)->name.CStr()), row.resultText);
        else
            EXPECT_EQ(result->value, row.resultValue);
    }
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

TEST(OperatorFolding, NestedOperatorsFoldFromTheLeaves)
{
    TestEngine engine;
    // (2 * 3) + (10 - -4) in one pass: children fold first.
    AstNode* product = MakeFoldOperator(AST_OP_MUL, MakeFoldLiteral({AST_CONST_INT, 2}), MakeFoldLiteral({AST_CONST_INT, 3}));
    // The inner value is itself an operator, so the subtraction becomes foldable only after the
    // minus has turned into the literal -4. Then 10 - -4 is 14, and 6 + 14 gives 20.
    AstNode* negated = MakeFoldOperator(AST_UOP_MINUS, MakeFoldLiteral({AST_CONST_INT, 4}));
    AstNode* difference = MakeFoldOperator(AST_OP_SUB, MakeFoldLiteral({AST_CONST_INT, 10}), negated);
    FoldedExpression folded(engine.Compiler(), MakeFoldOperator(AST_OP_ADD, product, difference));
    ASSERT_EQ(folded.Result()->kind, AST_CONST_INT);
    EXPECT_EQ(folded.Result()->value, 20u);
    // Folding one level per call would need three passes here: first the product and the minus,
    // then the difference, then the sum. One pass proves that a parent sees its children already
    // folded.
    EXPECT_EQ(folded.passes, 1);
}

TEST(OperatorFolding, AnOperandThatIsNotConstantKeepsTheOperator)
{
    TestEngine engine;
    FoldedExpression folded(engine.Compiler(), MakeFoldOperator(AST_OP_ADD, MakeFoldCall(), MakeFoldLiteral({AST_CONST_INT, 1})));
    EXPECT_EQ(folded.Result()->kind, AST_OP_ADD);
    EXPECT_EQ(folded.Result()->Child(0)->kind, AST_CALL);
    // Zero passes means the very first call reported no change. A fold that returned true without
    // replacing anything would keep the loop in FoldedExpression running forever.
    EXPECT_EQ(folded.passes, 0);
}

// Either side is a call or a literal. Where the flag says call, the FoldLiteral beside it is {}
// and is not looked at.
struct LogicalFoldRow {
    const char* what;
    uint16_t op;
    bool leftIsCall;
    FoldLiteral left;
    bool rightIsCall;
    FoldLiteral right;
    uint16_t resultKind;        // AST_CALL: the call alone; the operator kind: unfolded
    uint64_t resultValue;
};

// A deciding left literal removes the call, which matches run time, where short-circuiting would
// skip it. In f() && true the call comes first and must still run, so the operator stays. Operands
// of other types are reduced to a truth value: 5 gives 1, not 5, and 0.0 gives 0.
const LogicalFoldRow kLogicalFoldRows[] = {
    {"false && f()", AST_OP_LAND, false, {AST_CONST_BOOL, 0}, true, {}, AST_CONST_BOOL, 0},
    {"true || f()", AST_OP_LOR, false, {AST_CONST_BOOL, 1}, true, {}, AST_CONST_BOOL, 1},
    {"0 && f() is the bool false", AST_OP_LAND, false, {AST_CONST_INT, 0}, true, {}, AST_CONST_BOOL, 0},
    {"f() && true", AST_OP_LAND, true, {}, false, {AST_CONST_BOOL, 1}, AST_OP_LAND, 0},
    {"true && 5 is the bool true", AST_OP_LAND, false, {AST_CONST_BOOL, 1}, false, {AST_CONST_INT, 5}, AST_CONST_BOOL, 1},
    {"false || 0.0 is the bool false", AST_OP_LOR, false, {AST_CONST_BOOL, 0}, false, {AST_CONST_DOUBLE, 0}, AST_CONST_BOOL, 0},
    // The call's value is not known to be 0 or 1: the operator stays to normalise it.
    {"true && f()", AST_OP_LAND, false, {AST_CONST_BOOL, 1}, true, {}, AST_OP_LAND, 0},
};

TEST(OperatorFolding, LogicalOperatorsDecidedByTheirLeftLiteral)
{
    TestEngine engine;
    for (const LogicalFoldRow& row : kLogicalFoldRows) {
        SCOPED_TRACE(row.what);
        AstNode* left = row.leftIsCall ? MakeFoldCall() : MakeFoldLiteral(row.left);
        AstNode* right = row.rightIsCall ? MakeFoldCall() : MakeFoldLiteral(row.right);
        FoldedExpression folded(engine.Compiler(), MakeFoldOperator(row.op, left, right));
        ASSERT_EQ(folded.Result()->kind, row.resultKind) << AstKindName(folded.Result()->kind);
        // For a row that stays unfolded only the kind is compared, so its resultValue has no
        // effect.
        if (row.resultKind == AST_CONST_BOOL) {
            EXPECT_EQ(folded.Result()->value, row.resultValue);
        }
    }
}

// For an unfolded row resultKind equals op, and the test uses that equality to skip the value
// comparison.
struct UnaryFoldRow {
    const char* what;
    uint16_t op;
    FoldLiteral operand;
    uint16_t resultKind;        // the operator kind: unfolded
    uint64_t resultValue;
};

// Operands narrower than int are promoted first: ~ on char 1 gives the int -2, not the char 254.
// Negating int min wraps back to itself, unlike dividing it by -1, which is not folded. Negating
// 0.0 must set the sign bit; computing 0.0 - 0.0 would yield +0.0 and fail the bit comparison.
const UnaryFoldRow kUnaryFoldRows[] = {
    {"-5", AST_UOP_MINUS, {AST_CONST_INT, 5}, AST_CONST_INT, FoldIntBits(-5)},
    {"-true is int", AST_UOP_MINUS, {AST_CONST_BOOL, 1}, AST_CONST_INT, FoldIntBits(-1)},
    {"-int min wraps", AST_UOP_MINUS, {AST_CONST_INT, FoldIntBits(kFoldIntMin)}, AST_CONST_INT, FoldIntBits(kFoldIntMin)},
    {"-1L", AST_UOP_MINUS, {AST_CONST_LONG, 1}, AST_CONST_LONG, FoldLongBits(-1)},
    {"-1.5", AST_UOP_MINUS, {AST_CONST_DOUBLE, FoldDoubleBits(1.5)}, AST_CONST_DOUBLE, FoldDoubleBits(-1.5)},
    {"-2.0f", AST_UOP_MINUS, {AST_CONST_FLOAT, FoldFloatBits(2.0f)}, AST_CONST_FLOAT, FoldFloatBits(-2.0f)},
    {"-0.0 keeps the sign", AST_UOP_MINUS, {AST_CONST_DOUBLE, 0}, AST_CONST_DOUBLE, FoldDoubleBits(-0.0)},
    {"~0", AST_UOP_NOT, {AST_CONST_INT, 0}, AST_CONST_INT, FoldIntBits(-1)},
    {"~char 1 is int", AST_UOP_NOT, {AST_CONST_CHAR, 1}, AST_CONST_INT, FoldIntBits(-2)},
    {"~0UL inverts both words", AST_UOP_NOT, {AST_CONST_ULONG, 0}, AST_CONST_ULONG, ~uint64_t(0)},
    {"!0", AST_UOP_LNOT, {AST_CONST_INT, 0}, AST_CONST_BOOL, 1},
    {"!2.5", AST_UOP_LNOT, {AST_CONST_DOUBLE, FoldDoubleBits(2.5)}, AST_CONST_BOOL, 0},
    {"!\"\"", AST_UOP_LNOT, {AST_STRING_LIT, 0, ""}, AST_CONST_BOOL, 1},
    {"+7", AST_UOP_PLUS, {AST_CONST_INT, 7}, AST_CONST_INT, 7},
    {"~1.5 stays", AST_UOP_NOT, {AST_CONST_DOUBLE, FoldDoubleBits(1.5)}, AST_UOP_NOT, 0},
    {"-\"a\" stays", AST_UOP_MINUS, {AST_STRING_LIT, 0, "a"}, AST_UOP_MINUS, 0},
    {"+\"a\" stays", AST_UOP_PLUS, {AST_STRING_LIT, 0, "a"}, AST_UOP_PLUS, 0},
};

TEST(OperatorFolding, UnaryOperatorsOnALiteral)
{
    TestEngine engine;
    for (const UnaryFoldRow& row : kUnaryFoldRows) {
        SCOPED_TRACE(row.what);
        FoldedExpression folded(engine.Compiler(), MakeFoldOperator(row.op, MakeFoldLiteral(row.operand)));
        ASSERT_EQ(folded.Result()->kind, row.resultKind) << AstKindName(folded.Result()->kind);
        if (row.resultKind != row.op) {
            EXPECT_EQ(folded.Result()->value, row.resultValue);
        }
        // Holds in both outcomes: a new literal is linked to the statement, and an operator left
        // unfolded is still linked to it.
        EXPECT_EQ(folded.Result()->parent, folded.statement);
    }
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

// The element type has to be child 0 and the dimension child 1. The dimension may be an
// expression, as long as it is folded before the types are built.
AstNode* FoldStaticIntArray(AstNode* dimension)
{
    AstNode* array = NewAstNode<AstTypeArray>(AST_TYPE_ARRAY, kFoldWhere);
    array->AddChild(NewAstNode<AstTypeInt>(kFoldWhere));
    array->AddChild(dimension);
    return array;
}

TEST(OperatorFolding, SizeofATypeIsItsSizeInBytes)
{
    TestEngine engine;
    FoldedExpression ofArray(engine.Compiler(), MakeFoldOperator(AST_SIZEOF, FoldStaticIntArray(MakeFoldLiteral({AST_CONST_INT, 4}))));
    ASSERT_EQ(ofArray.Result()->kind, AST_CONST_INT) << engine.Messages();
    // Four ints of 4 bytes each. The result is an int literal, as it is for the long below.
    EXPECT_EQ(ofArray.Result()->value, 16u);
    FoldedExpression ofLong(engine.Compiler(), MakeFoldOperator(AST_SIZEOF, NewAstNode<AstTypeLong>(kFoldWhere)));
    ASSERT_EQ(ofLong.Result()->kind, AST_CONST_INT);
    EXPECT_EQ(ofLong.Result()->value, 8u);
    // An operand without a type node stays.
    FoldedExpression ofCall(engine.Compiler(), MakeFoldOperator(AST_SIZEOF, MakeFoldCall()));
    EXPECT_EQ(ofCall.Result()->kind, AST_SIZEOF);
}

TEST(OperatorFolding, AnArrayDimensionOfAProductCountsItsElements)
{
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    // int v[2 * 3]
    AstNode* dimension = MakeFoldOperator(AST_OP_MUL, MakeFoldLiteral({AST_CONST_INT, 2}), MakeFoldLiteral({AST_CONST_INT, 3}));
    // Only the dimension folds, in place under the array node; the array itself survives, so
    // Result() returns it with the literal 6 as its second child.
    FoldedExpression folded(compiler, FoldStaticIntArray(dimension));
    AstNode* array = folded.Result();
    // BuildTypes has to come before GetResultType, and after the fold, so that the element count
    // is taken from a literal.
    ASSERT_TRUE(array->BuildTypes(compiler)) << engine.Messages();
    QualType type;
    array->GetResultType(type, compiler);
    EXPECT_EQ(type.type->elementCount, 6);
    // 6 elements of 4 bytes make 24, so both the count and the size follow from the folded
    // product.
    EXPECT_EQ(type.Size(), 24);
}

}  // namespace
