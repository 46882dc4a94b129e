// Pre- and post-increment and -decrement: the operand's address, then one
// in-place increment (pinc*, or *PINC64 / *PINC64_POST for 64-bit kinds);
// an int local is rewritten into liadd_iconst on its slot.
//
// An operand with side effects is evaluated twice, once as a value and once
// for its address. Every value dropped on the way is dropped by its type
// (ExitScope), so a 64-bit value takes both its slots with it and the VM
// stack stays in step with the type stack.
#include <cstdint>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

bool IsIncrementKind(int32_t kind) { return kind >= DataType::KindByte && kind <= DataType::KindULong; }

bool IsPreIncrement(const AstNode* node)
{
    return node->kind == AST_UOP_PREINC || node->kind == AST_UOP_PREDEC;
}

int32_t IncrementStep(uint16_t kind) { return kind == AST_UOP_PREINC || kind == AST_UOP_POSTINC ? 1 : -1; }

// The increment through an address of a kind below long; the post forms
// leave the old value.
VmOp IncrementOpcode(int32_t kind, bool post)
{
    switch (kind) {
    case DataType::KindByte: return post ? VmOp::pinc8u_post : VmOp::pinc8u;
    case DataType::KindSByte: return post ? VmOp::pinc8_post : VmOp::pinc8;
    case DataType::KindShort: return post ? VmOp::pinc16_post : VmOp::pinc16;
    case DataType::KindUShort: return post ? VmOp::pinc16u_post : VmOp::pinc16u;
    default: return post ? VmOp::pinc32_post : VmOp::pinc32;
    }
}

// The lpushadr just emitted for an int local, taken back when its slot
// fits the fused word (no jump target behind it).
bool TakeBackLocalAddress(ScriptCompiler& compiler, int32_t highestSlot, int32_t& slot)
{
    const int32_t last = compiler.CodeSize() - 1;
    if (last < 0 || last < compiler.labelBarrier || !Is(compiler.code[last], VmOp::lpushadr))
        return false;
    slot = OperandOf(compiler.code[last]);
    if (slot < 0 || slot > highestSlot)
        return false;
    compiler.code.Resize(last);
    return true;
}

// The local itself is stepped; the new (pre) or old (post) value is pushed
// unless the node's value is unused.
void EmitFusedIncrement(ScriptCompiler& compiler, int32_t slot, int32_t step, bool post, bool discard)
{
    const uint32_t s = uint32_t(slot);
    if (post && !discard) {
        compiler.Emit(VmWord(VmOp::lpush32, slot));
        compiler.Emit(VmWordSlots(VmOp::liadd_iconst, s + 1, s + 1, step));
        return;
    }
    compiler.Emit(VmWordSlots(VmOp::liadd_iconst, s, s, step));
    if (!post && !discard)
        compiler.Emit(VmWord(VmOp::lpush32, slot));
}

// A struct's own "++" or "--" (the post forms call the pre form's), with
// the operand as its argument.
bool GenerateStructStep(ScriptCompiler& compiler, AstNode* node, const QualType& operandType)
{
    const bool up = node->kind == AST_UOP_PREINC || node->kind == AST_UOP_POSTINC;
    bool ambiguous = false;
    AstFunc* function =
        FindStructOperator(compiler, up ? AST_UOP_PREINC : AST_UOP_PREDEC, operandType, nullptr, ambiguous);
    if (!function || ambiguous)
        return compiler.ReportError(node, "matching operator not found!");
    return GenerateOperatorCall(compiler, node, function);
}

// The increment of operand by node's step: its address, then the word.
bool GenerateIncrement(ScriptCompiler& compiler, AstNode* node, AstNode* operand, bool post)
{
    QualType operandType;
    operand->GetResultType(operandType, compiler);
    if (operandType.Kind() == DataType::KindStruct)
        return GenerateStructStep(compiler, node, operandType);
    if (!IsIncrementKind(operandType.Kind()))
        return compiler.ReportError(node, post ? "invalid type for post-op" : "invalid type for pre-op");
    if (!operand->GenerateStore(compiler, 0, 0))
        return false;
    const QualType& address = compiler.localTypes.Last();
    const QualType value(address.type, address.qualifiers & ~uint64_t(QualReference | QualConst));
    const int32_t kind = value.Kind();
    const int32_t step = IncrementStep(node->kind);
    const bool discard = node->IsValueUnused();
    int32_t slot = 0;
    if ((kind == DataType::KindInt || kind == DataType::KindUInt) &&
        TakeBackLocalAddress(compiler, post ? 254 : 255, slot)) {
        compiler.PopLocal(true);
        EmitFusedIncrement(compiler, slot, step, post, discard);
        if (!discard)
            compiler.AllocLocal(value);
        return true;
    }
    if (kind == DataType::KindLong || kind == DataType::KindULong) {
        compiler.EmitPushInt(step);
        compiler.EmitBuiltin(post ? BuiltinPInc64Post : BuiltinPInc64);
    } else {
        compiler.Emit(VmWord(IncrementOpcode(kind, post), step));
    }
    compiler.PopLocal(true);
    compiler.AllocLocal(value);
    return true;
}

}  // namespace

bool AstPreIncDec::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    if (ChildCount() == 0 || !children[0])
        return compiler.ReportError(this, "invalid type for pre-op");
    AstNode* operand = children[0];
    if (!operand->IsSideEffectFree()) {
        // Evaluated once for its value, dropped; nested pre-forms have then
        // done their steps, and this one applies to the innermost operand.
        const int32_t level = compiler.LocalCount();
        if (!operand->GenerateCode(compiler) || !compiler.ExitScope(level))
            return false;
        while (IsPreIncrement(operand) && operand->ChildCount() > 0 && operand->Child(0))
            operand = operand->Child(0);
    }
    return GenerateIncrement(compiler, this, operand, false);
}

bool AstPreIncDec::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t)
{
    const int32_t level = compiler.LocalCount();
    if (!GenerateCode(compiler) || !compiler.ExitScope(level))
        return false;
    return children[0]->GenerateStore(compiler, allowConst, 0);
}

AstNode* AstPreIncDec::GetTypeNode() { return ChildCount() > 0 && children[0] ? children[0]->GetTypeNode() : nullptr; }

bool AstPostIncDec::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    if (ChildCount() == 0 || !children[0])
        return compiler.ReportError(this, "invalid type for post-op");
    AstNode* operand = children[0];
    // With side effects the first evaluation's value is the result, and the
    // old value the increment leaves is dropped.
    const bool evaluatedTwice = !operand->IsSideEffectFree();
    if (evaluatedTwice) {
        const int32_t before = compiler.LocalCount();
        if (!operand->GenerateCode(compiler))
            return false;
        if (compiler.LocalCount() <= before)
            return compiler.ReportError(operand, "operand must return a value");
    }
    const int32_t incrementLevel = compiler.LocalCount();
    if (!GenerateIncrement(compiler, this, operand, true))
        return false;
    return !evaluatedTwice || compiler.ExitScope(incrementLevel);
}

AstNode* AstPostIncDec::GetTypeNode() { return ChildCount() > 0 && children[0] ? children[0]->GetTypeNode() : nullptr; }
