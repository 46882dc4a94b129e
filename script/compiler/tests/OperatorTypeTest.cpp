// The types operator expressions yield, asked before any code exists.
#include <gtest/gtest.h>

#include <cstdint>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::TestEngine;

const SourceLocation kTypeOfWhere{2, 5, String("o.script")};

// Builds a constant of the given kind to serve as an operand. A kind without a case of its own
// falls to the default and becomes a bool constant, so a new row using another literal kind needs
// its case here first, or it would test bool without notice.
AstNode* TypedLiteral(uint16_t kind)
{
    AstNode* node = nullptr;
    switch (kind) {
    case AST_CONST_CHAR: node = NewAstNode<AstConstChar>(kind, kTypeOfWhere); break;
    case AST_CONST_INT: node = NewAstNode<AstConstInt>(kTypeOfWhere, nullptr); break;
    case AST_CONST_UINT: node = NewAstNode<AstConstUInt>(kind, kTypeOfWhere); break;
    case AST_CONST_LONG: node = NewAstNode<AstConstLong>(kind, kTypeOfWhere); break;
    case AST_CONST_FLOAT: node = NewAstNode<AstConstFloat>(kind, kTypeOfWhere); break;
    case AST_CONST_DOUBLE: node = NewAstNode<AstConstDouble>(kind, kTypeOfWhere); break;
    case AST_NAME_LIT: node = NewAstNode<AstNameLit>(String("n"), kTypeOfWhere); break;
    case AST_STRING_LIT: node = NewAstNode<AstStringLit>(AST_STRING_LIT, kTypeOfWhere, String("s")); break;
    default: node = NewAstNode<AstConstBool>(AST_CONST_BOOL, kTypeOfWhere); break;
    }
    return node;
}

// Builds the expression tree for one table row: picks the node class that matches the operator
// kind, then hangs one or two literals under it.
AstNode* TypedOperator(uint16_t kind, uint16_t left, uint16_t right)
{
    AstNode* node = nullptr;
    // Kinds with a class of their own are tested before the range from AST_UOP_PLUS to
    // AST_UOP_LNOT, and whatever is left becomes an AstBinaryOp. An operator with its own node
    // class therefore needs its branch above that last else.
    if (kind == AST_OP_LAND || kind == AST_OP_LOR)
        node = NewAstNode<AstLogicalOp>(kind, kTypeOfWhere);
    else if (kind == AST_OP_COMMA)
        node = NewAstNode<AstComma>(kind, kTypeOfWhere);
    else if (kind == AST_SIZEOF)
        node = NewAstNode<AstSizeof>(kind, kTypeOfWhere);
    else if (kind == AST_UOP_PREINC)
        node = NewAstNode<AstPreIncDec>(kind, kTypeOfWhere);
    else if (kind == AST_UOP_POSTDEC)
        node = NewAstNode<AstPostIncDec>(kind, kTypeOfWhere);
    else if (kind >= AST_UOP_PLUS && kind <= AST_UOP_LNOT)
        node = NewAstNode<AstUnaryOp>(kind, kTypeOfWhere);
    else
        node = NewAstNode<AstBinaryOp>(kind, kTypeOfWhere);
    // The left operand has to be added first, since child order is operand order: for the comma
    // the second child decides the type.
    node->AddChild(TypedLiteral(left));
    // A unary operator gets no second child at all, not an empty one.
    if (right != AST_NONE)
        node->AddChild(TypedLiteral(right));
    return node;
}

struct OperatorTypeRow {
    const char* what;
    uint16_t op;
    uint16_t left;
    uint16_t right;             // AST_NONE: unary
    // A DataType kind, not an AST kind; KindVoid stands for operands that have no common type, as
    // in name + int.
    int32_t resultKind;
};

// Each row goes through TypedOperator as it stands. The comma row, for example, builds an AstComma
// over an int constant and a string literal and expects KindString, the type of its second child.
const OperatorTypeRow kOperatorTypeRows[] = {
    {"int + double", AST_OP_ADD, AST_CONST_INT, AST_CONST_DOUBLE, DataType::KindDouble},
    {"char * char promotes to int", AST_OP_MUL, AST_CONST_CHAR, AST_CONST_CHAR, DataType::KindInt},
    {"uint - long", AST_OP_SUB, AST_CONST_UINT, AST_CONST_LONG, DataType::KindLong},
    {"long << int stays long", AST_OP_SHL, AST_CONST_LONG, AST_CONST_INT, DataType::KindLong},
    {"float < double is bool", AST_OP_LT, AST_CONST_FLOAT, AST_CONST_DOUBLE, DataType::KindBool},
    {"string == string is bool", AST_OP_EQ, AST_STRING_LIT, AST_STRING_LIT, DataType::KindBool},
    {"string + int is string", AST_OP_ADD, AST_STRING_LIT, AST_CONST_INT, DataType::KindString},
    {"name + int has no type", AST_OP_ADD, AST_NAME_LIT, AST_CONST_INT, DataType::KindVoid},
    {"double && int is bool", AST_OP_LAND, AST_CONST_DOUBLE, AST_CONST_INT, DataType::KindBool},
    {"-char keeps char", AST_UOP_MINUS, AST_CONST_CHAR, AST_NONE, DataType::KindChar},
    {"~long keeps long", AST_UOP_NOT, AST_CONST_LONG, AST_NONE, DataType::KindLong},
    {"!float is bool", AST_UOP_LNOT, AST_CONST_FLOAT, AST_NONE, DataType::KindBool},
    {"++ keeps the operand's type", AST_UOP_PREINC, AST_CONST_UINT, AST_NONE, DataType::KindUInt},
    {"-- keeps the operand's type", AST_UOP_POSTDEC, AST_CONST_LONG, AST_NONE, DataType::KindLong},
    {"(int, string) is string", AST_OP_COMMA, AST_CONST_INT, AST_STRING_LIT, DataType::KindString},
    {"sizeof is int", AST_SIZEOF, AST_CONST_DOUBLE, AST_NONE, DataType::KindInt},
};

// Asks the bare operator nodes for their type through GetResultType, without parsing or resolving
// anything first. One engine serves all rows, as only its compiler is needed.
TEST(OperatorTypes, EachOperatorYieldsItsType)
{
    TestEngine engine;
    for (const OperatorTypeRow& row : kOperatorTypeRows) {
        // The expectations don't stop the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(row.what);
        AstPtr node(TypedOperator(row.op, row.left, row.right));
        // A fresh QualType per row keeps the answer of an earlier row from passing for this one's.
        QualType type;
        node->GetResultType(type, engine.Compiler());
        EXPECT_EQ(type.Kind(), row.resultKind) << DataType::KindName(type.Kind());
        // A computed value is no constant; the comma passes its right operand's type on as it is.
        if (row.op != AST_OP_COMMA) {
            EXPECT_FALSE(type.IsConst());
        }
    }
}

TEST(OperatorTypes, OperatorSymbolsAreSharedWithCompoundAssignments)
{
    // The comparison is by text, not by address: a compound assignment gives the symbol of its
    // plain operator, without the '='.
    EXPECT_STREQ(OperatorSymbol(AST_OP_SHL), "<<");
    EXPECT_STREQ(OperatorSymbol(AST_OP_SHL_ASSIGN), "<<");
    EXPECT_STREQ(OperatorSymbol(AST_OP_OR_ASSIGN), "|");
    EXPECT_STREQ(OperatorSymbol(AST_UOP_NOT), "~");
    EXPECT_STREQ(OperatorSymbol(AST_UOP_PREDEC), "--");
    // Some operator kinds have no symbol and give null, so a caller has to test the result before
    // using it as a string. The two sides differ even for related operators: prefix decrement has
    // a text, postfix increment has none.
    EXPECT_EQ(OperatorSymbol(AST_OP_LAND), nullptr);
    EXPECT_EQ(OperatorSymbol(AST_UOP_POSTINC), nullptr);
    EXPECT_EQ(OperatorSymbol(AST_OP_SWAP), nullptr);
}

}  // namespace
