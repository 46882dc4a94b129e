// Code of the unary operators + - ~ ! on values of the builtin kinds.
#include <cstdint>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmOpcodes.h"

namespace {

// A range test, so it relies on the numeric kinds standing together between KindBool and
// KindDouble in the enumeration.
bool IsUnaryNumericKind(int32_t kind) { return kind >= DataType::KindBool && kind <= DataType::KindDouble; }

bool IsUnaryWideKind(int32_t kind) { return kind == DataType::KindLong || kind == DataType::KindULong; }

// The instruction of - on a numeric kind.
uint32_t NegationWord(int32_t kind)
{
    // The 64-bit integers go through a builtin call; the other numeric kinds have an instruction
    // of their own.
    if (IsUnaryWideKind(kind))
        return VmWord(VmOp::bcall, BuiltinLNeg);
    if (kind == DataType::KindFloat)
        return VmWord(VmOp::fneg);
    // Everything that is neither 64-bit nor floating, bool and the unsigned kinds included, is
    // negated as a 32-bit integer.
    return kind == DataType::KindDouble ? VmWord(VmOp::dneg) : VmWord(VmOp::ineg);
}

// The test for zero of ! on a numeric kind.
uint32_t ZeroTestWord(int32_t kind)
{
    if (IsUnaryWideKind(kind))
        return VmWord(VmOp::bcall, BuiltinLCmpZ);
    if (kind == DataType::KindFloat)
        return VmWord(VmOp::fcmpz);
    return kind == DataType::KindDouble ? VmWord(VmOp::dcmpz) : VmWord(VmOp::icmpz);
}

bool GenerateLogicalNot(ScriptCompiler& compiler, AstNode* node, const QualType& value)
{
    DataType* boolean = compiler.BuiltinType(DataType::KindBool);
    int32_t kind = value.Kind();
    if (!IsUnaryNumericKind(kind)) {
        // A string or pointer has no zero test of its own, so it becomes a bool first; the kind is
        // then reset so that ZeroTestWord picks icmpz for the converted value.
        if (!compiler.ConvertValue(node, value, boolean, true))
            return false;
        kind = DataType::KindBool;
    }
    compiler.Emit(ZeroTestWord(kind));
    // The type entry is replaced here because ZeroTestWord only picks an instruction: !0.5f emits
    // fcmpz and leaves a bool where the float was.
    compiler.PopLocal(true);
    compiler.AllocLocal(QualType(boolean));
    return true;
}

}  // namespace

bool AstUnaryOp::GenerateCode(ScriptCompiler& compiler)
{
    AstNode* operand = ChildCount() == 1 ? children[0] : nullptr;
    if (!operand)
        return compiler.ReportError(this, "invalid operator type");
    QualType operandType;
    // Structs branch off before the operand's value is generated, since GenerateStructOperator
    // receives the whole node.
    if (operand->GetResultType(operandType, compiler).Kind() == DataType::KindStruct)
        return GenerateStructOperator(compiler, this, operandType, nullptr);
    if (!GenerateValue(compiler, operand, "operand must return a value"))
        return false;
    // A copy, because GenerateLogicalNot replaces the entry on the type stack that this was read
    // from.
    const QualType value = compiler.localTypes.Last();
    const int32_t kind = value.Kind();
    switch (this->kind) {
    case AST_UOP_PLUS:
        // Plus emits nothing: the operand's value and type entry already are the result.
        return IsUnaryNumericKind(kind) || compiler.ReportError(this, "illegal type for unary +");
    case AST_UOP_MINUS:
        if (!IsUnaryNumericKind(kind))
            return compiler.ReportError(this, "illegal type for unary -");
        compiler.Emit(NegationWord(kind));
        return true;
    case AST_UOP_NOT:
        // The range ends at KindULong, so float and double, which + and - accept, are refused
        // here.
        if (kind < DataType::KindBool || kind > DataType::KindULong)
            return compiler.ReportError(this, "illegal type for unary ~");
        compiler.Emit(IsUnaryWideKind(kind) ? VmWord(VmOp::bcall, BuiltinLNot) : VmWord(VmOp::inot));
        return true;
    case AST_UOP_LNOT:
        return GenerateLogicalNot(compiler, this, value);
    default:
        return compiler.ReportError(this, "invalid operator type");
    }
}
