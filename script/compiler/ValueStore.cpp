// StoreValue, the part initialiser lists of scalars and strings need: the
// value below the address stored through it, both consumed.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// The store through an address by kind (bool .. function pointer); halt: none.
constexpr VmOp kStoreThroughAddress[] = {
    VmOp::halt,          VmOp::pstore8_imm,   VmOp::pstore8_imm,    VmOp::pstore8_imm,  VmOp::pstore16_imm,
    VmOp::pstore16_imm,  VmOp::pstore32_imm,  VmOp::pstore32_imm,   VmOp::pstore32_imm, VmOp::pstore32_imm,
    VmOp::halt,          VmOp::halt,          VmOp::pstore32f_imm,  VmOp::pstore64d_imm, VmOp::pstore32_imm,
    VmOp::pstoreptr_imm, VmOp::pstoreptr_imm,
};
static_assert(std::size(kStoreThroughAddress) == DataType::KindFunctionPtr + 1);

}  // namespace

bool StoreValue(AstNode* node, ScriptCompiler& compiler, const QualType& target, const QualType&, bool discard,
                bool temporary, int32_t)
{
    const int32_t kind = target.Kind();
    if (!discard || temporary)
        return compiler.ReportError(node, "cannot assign to this type");
    if (kind == DataType::KindString) {
        compiler.Emit(VmWord(VmOp::push_iconst, 0));
        compiler.EmitBuiltin(BuiltinPStrStoreImm);
    } else if (kind == DataType::KindLong || kind == DataType::KindULong) {
        compiler.EmitBuiltin(BuiltinPStore64Imm0);
    } else if (kind >= 0 && kind <= DataType::KindFunctionPtr && kStoreThroughAddress[kind] != VmOp::halt) {
        compiler.Emit(VmWord(kStoreThroughAddress[kind], 0));
    } else {
        return compiler.ReportError(node, "cannot assign to this type");
    }
    compiler.PopLocal(true);
    compiler.PopLocal(true);
    return true;
}
