// Code of the short-circuit operators && and ||: the left value is tested
// with a branch that keeps it (already 0 or 1) when it decides; otherwise
// the right value, normalised to 0 or 1, is the result.
#include <cstdint>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmOpcodes.h"

namespace {

// Kinds whose value is one word the integer tests can read; a 64-bit value
// takes two, so it goes through the conversion to bool like a pointer.
bool IsOneWordNumericKind(int32_t kind)
{
    return kind >= DataType::KindBool && kind <= DataType::KindDouble && kind != DataType::KindLong &&
           kind != DataType::KindULong;
}

// The operand's value, a one-word number or converted to bool.
bool GenerateLogicalOperand(ScriptCompiler& compiler, AstNode* operand, const char* noValue)
{
    if (!GenerateValue(compiler, operand, noValue))
        return false;
    const QualType value = compiler.localTypes.Last();
    if (IsOneWordNumericKind(value.Kind()))
        return true;
    return compiler.ConvertValue(operand, value, compiler.BuiltinType(DataType::KindBool), true);
}

VmOp TestByKind(int32_t kind, VmOp integerForm, VmOp floatForm, VmOp doubleForm)
{
    if (kind == DataType::KindFloat)
        return floatForm;
    return kind == DataType::KindDouble ? doubleForm : integerForm;
}

// (a && b) && c becomes a && (b && c): one branch per operand, all to the end.
void ReassociateLogical(AstNode& node)
{
    while (node.Child(0) && node.Child(0)->kind == node.kind && node.Child(0)->ChildCount() == 2) {
        AstNode* inner = node.TakeChild(0);
        AstNode* right = node.TakeChild(1);
        node.SetChild(0, inner->TakeChild(0));
        inner->SetChild(0, inner->TakeChild(1));
        inner->SetChild(1, right);
        node.SetChild(1, inner);
    }
}

}  // namespace

bool AstLogicalOp::GenerateCode(ScriptCompiler& compiler)
{
    if (ChildCount() != 2 || !children[0] || !children[1])
        return compiler.ReportError(this, "invalid operator type");
    ReassociateLogical(*this);
    const bool isAnd = kind == AST_OP_LAND;
    if (!GenerateLogicalOperand(compiler, children[0], "lhs must return a value"))
        return false;
    const int32_t leftKind = compiler.localTypes.Last().Kind();
    const bool alreadyBoolean =
        compiler.CodeSize() > compiler.lastLabel && IsBooleanWord(compiler.code.Last());
    VmOp branch = alreadyBoolean ? (isAnd ? VmOp::ibz : VmOp::ibnz)
                                 : isAnd ? TestByKind(leftKind, VmOp::icmpnz_bz, VmOp::fcmpnz_bz, VmOp::dcmpnz_bz)
                                         : TestByKind(leftKind, VmOp::icmpnz_bnz, VmOp::fcmpnz_bnz, VmOp::dcmpnz_bnz);
    compiler.PopLocal(true);
    const int32_t end = compiler.EmitForwardJump(VmWord(branch));
    if (!GenerateLogicalOperand(compiler, children[1], "rhs must return a value"))
        return false;
    const int32_t rightKind = compiler.localTypes.Last().Kind();
    compiler.Emit(VmWord(TestByKind(rightKind, VmOp::icmpnz, VmOp::fcmpnz, VmOp::dcmpnz)));
    compiler.PopLocal(true);
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindBool)));
    return compiler.ResolveJump(end);
}
