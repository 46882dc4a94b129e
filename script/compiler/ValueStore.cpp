// StoreValue: the store of the value on the stack into the location whose
// address lies on top of it, chosen by the target's kind.
//
// Stack on entry (top last): the value's words, a temporary's address when
// the value is a struct or dynamic array held by value, the target address.
// The type stack mirrors it. A value given by reference is a location
// itself: its address stands where the words would.
#include <cstdint>
#include <iterator>

#include "script/compiler/AstExpressions.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// Where a scalar store writes: a frame slot, global data, or through the
// address on the stack.
enum class StorePlace { Local, Global, Through };

// One kind's stores, each with its keeping (_np) form.
struct ScalarStoreRow {
    VmOp local;
    VmOp localKept;
    VmOp global;
    VmOp globalKept;
    VmOp through;
    VmOp throughKept;
};

constexpr ScalarStoreRow kStoreBytes = {VmOp::lstore8,         VmOp::lstore8_np,        VmOp::gstore8,
                                        VmOp::gstore8_np,      VmOp::pstore8_imm,       VmOp::pstore8_imm_np};
constexpr ScalarStoreRow kStoreHalves = {VmOp::lstore16,       VmOp::lstore16_np,       VmOp::gstore16,
                                         VmOp::gstore16_np,    VmOp::pstore16_imm,      VmOp::pstore16_imm_np};
constexpr ScalarStoreRow kStoreWords = {VmOp::lstore32,        VmOp::lstore32_np,       VmOp::gstore32,
                                        VmOp::gstore32_np,     VmOp::pstore32_imm,      VmOp::pstore32_imm_np};
constexpr ScalarStoreRow kStoreFloats = {VmOp::lstore32f,      VmOp::lstore32f_np,      VmOp::gstore32f,
                                         VmOp::gstore32f_np,   VmOp::pstore32f_imm,     VmOp::pstore32f_imm_np};
constexpr ScalarStoreRow kStoreDoubles = {VmOp::lstore64d,     VmOp::lstore64d_np,      VmOp::gstore64d,
                                          VmOp::gstore64d_np,  VmOp::pstore64d_imm,     VmOp::pstore64d_imm_np};
constexpr ScalarStoreRow kStorePointers = {VmOp::lstoreptr,    VmOp::lstoreptr_np,      VmOp::gstoreptr,
                                           VmOp::gstoreptr_np, VmOp::pstoreptr_imm,     VmOp::pstoreptr_imm_np};

// Kinds bool .. function ptr; long and ulong go through builtins instead.
const ScalarStoreRow* const kScalarStoreRows[] = {
    &kStoreBytes,  &kStoreBytes, &kStoreBytes,  &kStoreHalves, &kStoreHalves,  &kStoreWords,  &kStoreWords,   &kStoreWords,
    &kStoreWords,  nullptr,      nullptr,       &kStoreFloats, &kStoreDoubles, &kStoreWords,  &kStorePointers, &kStorePointers,
};
static_assert(std::size(kScalarStoreRows) == DataType::KindFunctionPtr);

bool IsScalarStoreKind(int32_t kind) { return kind >= DataType::KindBool && kind <= DataType::KindFunctionPtr; }

// The 64-bit stores (builtins): the slot or offset is pushed before the call.
int32_t LongStoreBuiltin(StorePlace place, bool keep)
{
    switch (place) {
    case StorePlace::Local: return keep ? BuiltinLStore64Np : BuiltinLStore64;
    case StorePlace::Global: return keep ? BuiltinGStore64Np : BuiltinGStore64;
    default: return keep ? BuiltinPStore64Imm0Np : BuiltinPStore64Imm0;
    }
}

// The last word, when it is op and no jump target lies behind it, is taken
// back: the store addresses the location itself.
bool TakeBackAddressWord(ScriptCompiler& compiler, VmOp op, int32_t& operand)
{
    const int32_t last = compiler.CodeSize() - 1;
    if (last < 0 || last < compiler.labelBarrier || !Is(compiler.code[last], op))
        return false;
    operand = OperandOf(compiler.code[last]);
    compiler.code.Resize(last);
    return true;
}

bool EmitScalarStore(ScriptCompiler& compiler, int32_t kind, StorePlace place, int32_t operand, bool keep)
{
    if (kind == DataType::KindLong || kind == DataType::KindULong) {
        if (place != StorePlace::Through)
            compiler.EmitPushInt(operand);
        compiler.EmitBuiltin(LongStoreBuiltin(place, keep));
        return true;
    }
    const ScalarStoreRow& row = *kScalarStoreRows[kind - DataType::KindBool];
    switch (place) {
    case StorePlace::Local:
        return compiler.EmitWithOperand(VmWord(keep ? row.localKept : row.local), operand);
    case StorePlace::Global:
        return compiler.EmitGlobalAccess(VmWord(keep ? row.globalKept : row.global), operand);
    default:
        compiler.Emit(VmWord(keep ? row.throughKept : row.through, 0));
        return true;
    }
}

// Pops the address type and, when the store consumed it, the value's.
void PopStoredTypes(ScriptCompiler& compiler, bool discard)
{
    compiler.PopLocal(true);
    if (discard)
        compiler.PopLocal(true);
}

bool StoreScalar(AstNode* node, ScriptCompiler& compiler, const QualType& target, bool discard)
{
    if (target.IsMethodPointer())
        return compiler.ReportError(node, "cannot store method");
    int32_t kind = target.Kind();
    int32_t operand = 0;
    bool stored;
    if (TakeBackAddressWord(compiler, VmOp::lpushadr, operand)) {
        // The JIT keeps a small local in a whole slot.
        if (compiler.jitMode && kind <= DataType::KindUShort && (target.qualifiers & QualLocal))
            kind = DataType::KindInt;
        stored = EmitScalarStore(compiler, kind, StorePlace::Local, operand, !discard);
    } else if (TakeBackAddressWord(compiler, VmOp::gloadadr, operand)) {
        stored = EmitScalarStore(compiler, kind, StorePlace::Global, operand, !discard);
    } else {
        stored = EmitScalarStore(compiler, kind, StorePlace::Through, 0, !discard);
    }
    PopStoredTypes(compiler, discard);
    return stored;
}

bool StoreString(ScriptCompiler& compiler, bool discard)
{
    compiler.Emit(VmWord(VmOp::push_iconst, 0));
    compiler.EmitBuiltin(discard ? BuiltinPStrStoreImm : BuiltinPStrStoreImmNp);
    PopStoredTypes(compiler, discard);
    return true;
}

int32_t WordsOf(const QualType& type) { return (type.Size() + 3) / 4; }

// Delegates and array refs: two words copied as they are.
bool StoreTwoWordValue(ScriptCompiler& compiler, const QualType& target, const QualType& value, bool discard)
{
    const int32_t size = target.StripReference().Size();
    if (value.IsReference()) {
        // From the source location to the target; the source address stays.
        compiler.Emit(VmWord(VmOp::pcopy_np, size));
    } else {
        compiler.Emit(VmWord(VmOp::lpushadr, 1));
        compiler.Emit(VmWord(VmOp::pcopy_rev, size));
    }
    compiler.PopLocal(true);
    if (discard) {
        compiler.Emit(VmWord(VmOp::pop, WordsOf(value)));
        compiler.PopLocal(true);
    }
    return true;
}

// A call of one of the type's special functions, which must exist by now.
bool CallSpecialFunction(AstNode* node, ScriptCompiler& compiler, int32_t position)
{
    if (position < 0)
        return compiler.ReportError(node, "failed to generate destructors");
    return compiler.EmitCall(position);
}

// Weak and strong pointers: the copy takes the pointer value and the
// target address and adjusts both counts.
bool StorePointer(AstNode* node, ScriptCompiler& compiler, const QualType& target, bool discard)
{
    const bool called = CallSpecialFunction(node, compiler, target.type->copyFunction);
    compiler.Emit(VmWord(VmOp::pop, 1));
    compiler.PopLocal(true);
    if (!discard)
        return called;
    return compiler.ExitScope(compiler.LocalCount() - 1) && called;
}

// A struct (or dynamic array) from a location: copied, the source address
// staying as the result when kept.
bool StoreAggregateFromLocation(AstNode* node, ScriptCompiler& compiler, const QualType& target, bool discard)
{
    const QualType stored = target.StripReference();
    bool called = true;
    if (DataType::NeedsDestruction(stored)) {
        called = CallSpecialFunction(node, compiler, stored.type->copyFunction);
        compiler.Emit(VmWord(VmOp::pop, discard ? 2 : 1));
    } else {
        compiler.Emit(VmWord(discard ? VmOp::pcopy : VmOp::pcopy_np, stored.Size()));
    }
    PopStoredTypes(compiler, discard);
    return called;
}

// A struct or dynamic array held as a temporary below its own address.
// Discarded, its words move into the target (whose old contents are
// destroyed first); kept, the target gets a copy and the temporary stays.
bool StoreAggregateFromTemporary(AstNode* node, ScriptCompiler& compiler, const QualType& target, bool discard,
                                 int32_t temporaryWords)
{
    const QualType stored = target.StripReference();
    const bool destructible = DataType::NeedsDestruction(stored);
    bool called = true;
    if (discard) {
        if (destructible)
            called = CallSpecialFunction(node, compiler, stored.type->destructorFunction);
        compiler.Emit(VmWord(VmOp::pcopy, stored.Size()));
        compiler.Emit(VmWord(VmOp::pop, temporaryWords));
    } else if (destructible) {
        called = CallSpecialFunction(node, compiler, stored.type->copyFunction);
        compiler.Emit(VmWord(VmOp::pop, 2));
    } else {
        compiler.Emit(VmWord(VmOp::pcopy, stored.Size()));
    }
    compiler.PopLocal(true);          // the target address
    compiler.PopLocal(true);          // the temporary's address
    if (discard)
        compiler.PopLocal(true);      // its words now belong to the target
    return called;
}

// A dynamic array from another one's location, or from an array ref value.
bool StoreDynamicArray(AstNode* node, ScriptCompiler& compiler, const QualType& target, const QualType& value,
                       bool discard)
{
    const bool byReference = value.IsReference();
    if (!byReference) {
        compiler.Emit(VmWord(VmOp::lpushadr, 1));
        compiler.Emit(VmWord(VmOp::lswapptr));
    }
    const bool called = CallSpecialFunction(node, compiler, target.type->copyFunction);
    const int32_t words = byReference ? (discard ? 2 : 1) : (discard ? 4 : 2);
    compiler.Emit(VmWord(VmOp::pop, words));
    PopStoredTypes(compiler, discard);
    return called;
}

}  // namespace

bool StoreValue(AstNode* node, ScriptCompiler& compiler, const QualType& target, const QualType& value, bool discard,
                bool temporary, int32_t temporaryWords)
{
    const int32_t kind = target.Kind();
    if (kind == DataType::KindString)
        return StoreString(compiler, discard);
    if (IsScalarStoreKind(kind))
        return StoreScalar(node, compiler, target, discard);
    switch (kind) {
    case DataType::KindDelegate:
    case DataType::KindArrayRef:
        return StoreTwoWordValue(compiler, target, value, discard);
    case DataType::KindWeakPtr:
    case DataType::KindStrongPtr:
        return StorePointer(node, compiler, target, discard);
    case DataType::KindStruct:
    case DataType::KindDynamicArray:
        if (temporary)
            return StoreAggregateFromTemporary(node, compiler, target, discard, temporaryWords);
        if (kind == DataType::KindStruct)
            return StoreAggregateFromLocation(node, compiler, target, discard);
        return StoreDynamicArray(node, compiler, target, value, discard);
    default:
        return compiler.ReportError(node, "cannot assign to this type");
    }
}
