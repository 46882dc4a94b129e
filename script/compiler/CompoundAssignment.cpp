// Compound assignments (+= -= ... |=) and the swap operator <->.
//
// A compound assignment reads its target as a value, runs the binary
// operator's code on the two operands and stores the result back, so the
// target expression is evaluated twice. String += appends in place; a
// struct target calls its own operator function of the compound symbol.
#include <cstdint>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmOpcodes.h"

namespace {

struct CompoundSymbolRow {
    uint16_t kind;
    const char* symbol;
};

// A struct target's operator function is found by the compound symbol.
constexpr CompoundSymbolRow kCompoundSymbolRows[] = {
    {AST_OP_ADD_ASSIGN, "+="}, {AST_OP_SUB_ASSIGN, "-="},  {AST_OP_MUL_ASSIGN, "*="},  {AST_OP_DIV_ASSIGN, "/="},
    {AST_OP_MOD_ASSIGN, "%="}, {AST_OP_SHL_ASSIGN, "<<="}, {AST_OP_SHR_ASSIGN, ">>="}, {AST_OP_AND_ASSIGN, "&="},
    {AST_OP_XOR_ASSIGN, "^="}, {AST_OP_OR_ASSIGN, "|="},
};

const char* CompoundSymbol(uint16_t kind)
{
    for (const CompoundSymbolRow& row : kCompoundSymbolRows)
        if (row.kind == kind)
            return row.symbol;
    return nullptr;
}

QualType CompoundOperandType(AstNode* node, int32_t index, ScriptCompiler& compiler)
{
    QualType type;
    if (index < node->ChildCount() && node->Child(index))
        node->Child(index)->GetResultType(type, compiler);
    return type;
}

// s += value: the string at the target's address grows in place.
bool GenerateStringAppend(ScriptCompiler& compiler, AstNode* node)
{
    if (!node->Child(0)->GenerateStore(compiler, 0, 0))
        return false;
    const int32_t before = compiler.LocalCount();
    AstNode* value = node->Child(1);
    if (!value->GenerateCode(compiler))
        return false;
    if (compiler.LocalCount() <= before)
        return compiler.ReportError(value, "rhs must return a value");
    DataType* string = compiler.BuiltinType(DataType::KindString);
    if (!compiler.ConvertValue(value, compiler.localTypes.Last(), string, true))
        return false;
    const bool discard = node->IsValueUnused();
    compiler.EmitBuiltin(discard ? BuiltinPStrAddAssign : BuiltinPStrAddAssignLoad);
    compiler.PopLocal(true);
    compiler.PopLocal(true);
    if (!discard)
        compiler.AllocLocal(QualType(string));
    return true;
}

// The target struct's operator function of the compound symbol, taking the
// target and the value; null when it has none (or two).
AstFunc* FindCompoundOperator(ScriptCompiler& compiler, AstNode* node, const QualType& target)
{
    const QualType value = CompoundOperandType(node, 1, compiler);
    const char* symbol = CompoundSymbol(node->kind);
    const SymbolScope* scope = target.type ? target.type->definitionScope : nullptr;
    return symbol && scope ? scope->FindBinaryOperator(compiler, String(symbol), target, value) : nullptr;
}

// That function called in the node's place.
bool GenerateStructCompound(ScriptCompiler& compiler, AstNode* node, const QualType& target)
{
    AstFunc* function = FindCompoundOperator(compiler, node, target);
    if (!function)
        return compiler.ReportError(node, "matching operator not found!");
    return GenerateOperatorCall(compiler, node, function);
}

// a <-> b: the bytes of two locations of one type exchanged.
bool GenerateSwap(ScriptCompiler& compiler, AstNode* node)
{
    const QualType left = CompoundOperandType(node, 0, compiler);
    const QualType right = CompoundOperandType(node, 1, compiler);
    if (!left.type || left.type != right.type || left.Kind() == DataType::KindVoid)
        return compiler.ReportError(node, "invalid type for swap operator");
    if (!node->IsValueUnused())
        return compiler.ReportError(node, "swap operator must be a standalone expression");
    if (!node->Child(0)->GenerateStore(compiler, 0, 0) || !node->Child(1)->GenerateStore(compiler, 0, 0))
        return false;
    compiler.Emit(VmWord(VmOp::pswap, left.StripReference().Size()));
    compiler.PopLocal(true);
    compiler.PopLocal(true);
    return true;
}

// The operation runs in the common kind of target and value, so a floating
// constant on a whole-number target (x *= 0.5 for an int x) keeps its own
// kind: taking the target's kind early would turn that into x *= 0. A
// whole-number constant still takes the target's kind, so that a uint keeps
// its 32-bit wrap-around (h *= 0xdb91908d) without a long operation.
bool KeepsAFloatingConstant(ScriptCompiler& compiler, AstNode* node)
{
    const int32_t target = CompoundOperandType(node, 0, compiler).Kind();
    const int32_t value = CompoundOperandType(node, 1, compiler).Kind();
    return target >= DataType::KindBool && target <= DataType::KindULong &&
           (value == DataType::KindFloat || value == DataType::KindDouble);
}

}  // namespace

bool AstCompoundAssign::Declare(ScriptCompiler& compiler)
{
    if (!AstNode::Declare(compiler))
        return false;
    return kind == AST_OP_SWAP || KeepsAFloatingConstant(compiler, this) || ConvertAssignedConstant(compiler, this);
}

bool AstCompoundAssign::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    if (ChildCount() != 2 || !children[0] || !children[1])
        return compiler.ReportError(this, "invalid operator type");
    if (kind == AST_OP_SWAP)
        return GenerateSwap(compiler, this);
    const QualType target = CompoundOperandType(this, 0, compiler);
    if (kind == AST_OP_ADD_ASSIGN && target.Kind() == DataType::KindString)
        return GenerateStringAppend(compiler, this);
    if (target.Kind() == DataType::KindStruct)
        return GenerateStructCompound(compiler, this, target);
    if (!GenerateBinaryOperation(compiler, this))
        return false;
    return StoreIntoTarget(compiler, this, false);
}

bool AstCompoundAssign::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t)
{
    if (parent && (IsAssignmentKind(parent->kind) || parent->kind == AST_CALL))
        return compiler.ReportError(this, "unsupported construct");
    if (ChildCount() == 0 || !children[0])
        return compiler.ReportError(this, "not an lvalue");
    // The operation runs first and its value is dropped; the target's
    // location is what stands here.
    const int32_t level = compiler.LocalCount();
    if (!GenerateCode(compiler) || !compiler.ExitScope(level))
        return false;
    return children[0]->GenerateStore(compiler, allowConst, 0);
}

QualType& AstCompoundAssign::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    if (kind == AST_OP_SWAP) {
        out = QualType(compiler.BuiltinType(DataType::KindVoid));
        return out;
    }
    const QualType left = CompoundOperandType(this, 0, compiler);
    const QualType right = CompoundOperandType(this, 1, compiler);
    if (left.Kind() != DataType::KindStruct && right.Kind() != DataType::KindStruct) {
        out = QualType(compiler.BuiltinType(DataType::PromoteKinds(left.Kind(), right.Kind())));
        return out;
    }
    // A struct target's own compound operator is what runs; a struct value
    // into a builtin target has none.
    AstFunc* function = left.Kind() == DataType::KindStruct ? FindCompoundOperator(compiler, this, left) : nullptr;
    out = function && function->functionType.type ? function->functionType.type->element
                                                  : QualType(compiler.BuiltinType(DataType::KindVoid));
    return out;
}

AstNode* AstCompoundAssign::GetTypeNode() { return kind == AST_OP_SWAP ? nullptr : BinaryOperatorTypeNode(this); }
