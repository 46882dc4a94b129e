// The types operator expressions yield, answered without emitting code, and
// the look-up of the operator function a struct operand selects.
#include <cstdint>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

struct OperatorSymbolRow {
    uint16_t kind;
    const char* symbol;
};

// Binary kinds share their symbol with their compound assignment.
constexpr OperatorSymbolRow kOperatorSymbolRows[] = {
    {AST_OP_MUL, "*"},        {AST_OP_DIV, "/"},        {AST_OP_MOD, "%"},        {AST_OP_ADD, "+"},
    {AST_OP_SUB, "-"},        {AST_OP_SHL, "<<"},       {AST_OP_SHR, ">>"},       {AST_OP_LT, "<"},
    {AST_OP_LEQ, "<="},       {AST_OP_GT, ">"},         {AST_OP_GEQ, ">="},       {AST_OP_EQ, "=="},
    {AST_OP_NEQ, "!="},       {AST_OP_AND, "&"},        {AST_OP_XOR, "^"},        {AST_OP_OR, "|"},
    {AST_OP_MUL_ASSIGN, "*"}, {AST_OP_DIV_ASSIGN, "/"}, {AST_OP_MOD_ASSIGN, "%"}, {AST_OP_ADD_ASSIGN, "+"},
    {AST_OP_SUB_ASSIGN, "-"}, {AST_OP_SHL_ASSIGN, "<<"}, {AST_OP_SHR_ASSIGN, ">>"}, {AST_OP_AND_ASSIGN, "&"},
    {AST_OP_XOR_ASSIGN, "^"}, {AST_OP_OR_ASSIGN, "|"},   {AST_UOP_PLUS, "+"},      {AST_UOP_MINUS, "-"},
    {AST_UOP_NOT, "~"},       {AST_UOP_LNOT, "!"},      {AST_UOP_PREINC, "++"},   {AST_UOP_PREDEC, "--"},
};

bool IsStructType(const QualType& type) { return type.Kind() == DataType::KindStruct; }

bool IsComparisonKind(uint16_t kind) { return kind >= AST_OP_LT && kind <= AST_OP_NEQ; }

QualType OperandType(AstNode* node, int32_t index, ScriptCompiler& compiler)
{
    QualType type;
    if (index < node->ChildCount() && node->Child(index))
        node->Child(index)->GetResultType(type, compiler);
    return type;
}

AstFunc* OperatorIn(ScriptCompiler& compiler, const QualType& owner, const String& symbol, const QualType& left,
                    const QualType* right)
{
    const SymbolScope* scope = owner.type ? owner.type->definitionScope : nullptr;
    if (!scope)
        return nullptr;
    return right ? scope->FindBinaryOperator(compiler, symbol, left, *right)
                 : scope->FindUnaryOperator(compiler, symbol, left);
}

// The return type of the operator function a struct operand selects; void
// when there is none (or two).
QualType& StructOperatorResult(QualType& out, ScriptCompiler& compiler, uint16_t kind, const QualType& left,
                               const QualType* right)
{
    bool ambiguous = false;
    AstFunc* function = FindStructOperator(compiler, kind, left, right, ambiguous);
    if (function && !ambiguous && function->functionType.type)
        out = function->functionType.type->element;
    else
        out = QualType(compiler.BuiltinType(DataType::KindVoid));
    return out;
}

// An operand's value type: what it yields, not where it is.
QualType ValueTypeOf(const QualType& operand)
{
    return QualType(operand.type, operand.qualifiers & ~uint64_t(QualReference | QualConst));
}

}  // namespace

const char* OperatorSymbol(uint16_t kind)
{
    for (const OperatorSymbolRow& row : kOperatorSymbolRows)
        if (row.kind == kind)
            return row.symbol;
    return nullptr;
}

AstFunc* FindStructOperator(ScriptCompiler& compiler, uint16_t kind, const QualType& left, const QualType* right,
                            bool& ambiguous)
{
    ambiguous = false;
    const char* symbol = OperatorSymbol(kind);
    if (!symbol)
        return nullptr;
    const String name(symbol);
    AstFunc* fromLeft = IsStructType(left) ? OperatorIn(compiler, left, name, left, right) : nullptr;
    const bool otherStruct = right && IsStructType(*right) && right->type != left.type;
    AstFunc* fromRight = otherStruct ? OperatorIn(compiler, *right, name, left, right) : nullptr;
    ambiguous = fromLeft && fromRight;
    return fromLeft ? fromLeft : fromRight;
}

QualType& AstBinaryOp::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    const bool remembering = compiler.operatorNesting > 0;
    if (remembering && rememberedPass == compiler.operatorPass) {
        out = rememberedType;
        return out;
    }
    const QualType left = OperandType(this, 0, compiler);
    const QualType right = OperandType(this, 1, compiler);
    if (IsStructType(left) || IsStructType(right))
        StructOperatorResult(out, compiler, kind, left, &right);
    else if (IsComparisonKind(kind))
        out = QualType(compiler.BuiltinType(DataType::KindBool));
    else
        out = QualType(compiler.BuiltinType(DataType::PromoteKinds(left.Kind(), right.Kind())));
    if (remembering) {
        rememberedType = out;
        rememberedPass = compiler.operatorPass;
    }
    return out;
}

QualType& AstLogicalOp::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindBool));
    return out;
}

QualType& AstUnaryOp::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    const QualType operand = OperandType(this, 0, compiler);
    if (IsStructType(operand))
        return StructOperatorResult(out, compiler, kind, operand, nullptr);
    out = kind == AST_UOP_LNOT ? QualType(compiler.BuiltinType(DataType::KindBool)) : ValueTypeOf(operand);
    return out;
}

QualType& AstPreIncDec::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    const QualType operand = OperandType(this, 0, compiler);
    if (IsStructType(operand))
        return StructOperatorResult(out, compiler, kind, operand, nullptr);
    out = ValueTypeOf(operand);
    return out;
}

QualType& AstPostIncDec::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    // The post forms call the overload of their pre form.
    const QualType operand = OperandType(this, 0, compiler);
    if (IsStructType(operand))
        return StructOperatorResult(out, compiler, kind == AST_UOP_POSTINC ? AST_UOP_PREINC : AST_UOP_PREDEC,
                                    operand, nullptr);
    out = ValueTypeOf(operand);
    return out;
}

QualType& AstComma::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = OperandType(this, ChildCount() - 1, compiler);
    return out;
}

QualType& AstSizeof::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindInt));
    return out;
}
