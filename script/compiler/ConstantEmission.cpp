// Constants and memory access: immediate operands or pool entries, split
// global offsets, and the standard sequences around strings, reference
// counts, constructors, destructors and the profiler.
#include "script/compiler/ScriptCompiler.h"

#include <cmath>
#include <cstring>

#include "script/compiler/CodeWords.h"
#include "script/compiler/CompilerBits.h"
#include "script/compiler/PeepholeTables.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// A global access with an offset beyond the operand goes through the
// global's address: the pointer form of the same width and variant.
constexpr Peephole::Pair kGlobalPointerForms[] = {
    {VmOp::gload8, VmOp::pload8_imm},          {VmOp::gload8u, VmOp::pload8u_imm},
    {VmOp::gload16, VmOp::pload16_imm},        {VmOp::gload16u, VmOp::pload16u_imm},
    {VmOp::gload32, VmOp::pload32_imm},        {VmOp::gload32f, VmOp::pload32f_imm},
    {VmOp::gload64d, VmOp::pload64d_imm},      {VmOp::gloadptr, VmOp::ploadptr_imm},
    {VmOp::gstore8, VmOp::pstore8_imm},        {VmOp::gstore16, VmOp::pstore16_imm},
    {VmOp::gstore32, VmOp::pstore32_imm},      {VmOp::gstore32f, VmOp::pstore32f_imm},
    {VmOp::gstore64d, VmOp::pstore64d_imm},    {VmOp::gstoreptr, VmOp::pstoreptr_imm},
    {VmOp::gstore8_np, VmOp::pstore8_imm_np},  {VmOp::gstore16_np, VmOp::pstore16_imm_np},
    {VmOp::gstore32_np, VmOp::pstore32_imm_np}, {VmOp::gstore32f_np, VmOp::pstore32f_imm_np},
    {VmOp::gstore64d_np, VmOp::pstore64d_imm_np}, {VmOp::gstoreptr_np, VmOp::pstoreptr_imm_np},
};
// Indexed by opcode byte. An opcode outside the pairs reads as kNoOpcode, which EmitWithOperand
// takes to mean that there is no pointer form.
constexpr Peephole::OpcodeMap kGlobalPointerFormOf =
    Peephole::FromPairs(kGlobalPointerForms, Peephole::Empty(), false);

// A whole number of at most 24 bits whose sign bit is clear: -0.0 and
// negative values go to the pool, so the integer form never loses a sign.
template <typename Real>
bool HasSmallIntegerForm(Real value)
{
    // NaN and infinity fail the comparison with the limit and go to the pool as well. 3.0 passes;
    // 0.5 fails because its truncation is 0.
    return !std::signbit(value) && value <= Real(kOperandLimit) && value == std::trunc(value);
}

}  // namespace

// Builds the word without emitting it. A value too wide for the operand goes into the integer
// pool, and the word then carries its pool index under another opcode.
uint32_t ScriptCompiler::IntOperand(int32_t value)
{
    if (FitsOperand(value))
        return VmWord(VmOp::push_iconst, value);
    return VmWord(VmOp::pushc_iconst, tables.AddInt(value));
}

void ScriptCompiler::EmitPushInt(int32_t value)
{
    Emit(IntOperand(value));
}

void ScriptCompiler::EmitPushFloat(float value)
{
    if (HasSmallIntegerForm(value)) {
        // With jitMode set the value is entered in the pool too, although the emitted word carries
        // the number itself.
        if (jitMode)
            tables.AddFloat(value);
        Emit(VmWord(VmOp::push_fconst, int32_t(value)));
    } else {
        Emit(VmWord(VmOp::pushc_fconst, tables.AddFloat(value)));
    }
}

void ScriptCompiler::EmitPushDouble(double value)
{
    if (HasSmallIntegerForm(value)) {
        if (jitMode)
            tables.AddDouble(value);
        Emit(VmWord(VmOp::push_dconst, int32_t(value)));
    } else {
        Emit(VmWord(VmOp::pushc_dconst, tables.AddDouble(value)));
    }
}

void ScriptCompiler::EmitPushLong(int64_t value)
{
    // A value in int range is pushed as one int and widened by the builtin; otherwise the int
    // pushed is the index of a pool entry. So 5 pushes 5, while 0x100000000 pushes its index, and
    // the builtin that follows tells the two apart.
    if (value >= INT32_MIN && value <= INT32_MAX) {
        EmitPushInt(int32_t(value));
        EmitBuiltin(BuiltinPushLConst);
    } else {
        EmitPushInt(tables.AddLong(value));
        EmitBuiltin(BuiltinPushCLConst);
    }
}

void ScriptCompiler::EmitPushULong(uint64_t value)
{
    // The limit is the largest int, not the largest uint: the builtin is the one EmitPushLong uses
    // for negative ints, so 0x80000000 would be widened as -2147483648. Such values take the pool,
    // which holds their 64 bits unchanged.
    if (value <= 0x7fffffffu) {
        EmitPushInt(int32_t(value));
        EmitBuiltin(BuiltinPushLConst);
    } else {
        EmitPushInt(tables.AddLong(int64_t(value)));
        EmitBuiltin(BuiltinPushCLConst);
    }
}

void ScriptCompiler::EmitPushName(Name value)
{
    // The name enters the table in both cases. Two different numbers are in play: the name's own
    // index, pushed directly when it fits, and its position in this table, which needs the builtin
    // to become a name.
    const int32_t index = tables.AddName(value);
    if (value.Index() <= uint32_t(kOperandLimit)) {
        Emit(VmWord(VmOp::push_iconst, int32_t(value.Index())));
    } else {
        Emit(VmWord(VmOp::push_iconst, index));
        EmitBuiltin(BuiltinLPushNameConst);
    }
}

void ScriptCompiler::EmitBuiltin(int32_t builtin)
{
    Emit(VmWord(VmOp::bcall, builtin));
}

// A template whose operand does not fit and has no split form is refused:
// its operand would wrap into the opcode byte.
bool ScriptCompiler::EmitWithOperand(uint32_t word, int32_t value)
{
    // A bcall word above 0xff already has its builtin number in the operand, so the value cannot
    // go there and is pushed ahead of the call as an argument.
    if (word > 0xff && Is(word, VmOp::bcall)) {
        EmitPushInt(value);
        Emit(word);
        return true;
    }
    if (value > -0x800000 && value < 0x800000) {
        Emit(WithOperand(word, value));
        return true;
    }
    const VmOp op = OpcodeOf(word);
    const VmOp pointerForm = kGlobalPointerFormOf[uint8_t(op)];
    // gloadadr has no entry in the map but can still be split, as EmitGlobalAddress does exactly
    // that.
    if (pointerForm == Peephole::kNoOpcode && op != VmOp::gloadadr) {
        codeFailed = 1;
        return ReportErrorAt(linePosition, "operand %d out of range for %s", value, VmOpcodeInfoOf(op).name);
    }
    // The address already includes the offset, so the pointer form gets offset 0. For gload32 at
    // 0x1234567 the words are gloadadr 0x4567, aaddh_iconst 0x123 and pload32_imm 0.
    EmitGlobalAddress(value);
    if (pointerForm != Peephole::kNoOpcode)
        Emit(VmWord(pointerForm, 0));
    return true;
}

void ScriptCompiler::EmitGlobalAddress(int32_t offset)
{
    if (FitsOperand(offset)) {
        Emit(VmWord(VmOp::gloadadr, offset));
        return;
    }
    // low lies between 0 and 65535 for negative offsets too, so the rest is a multiple of 65536
    // and the shift drops nothing.
    const int32_t low = offset & 0xffff;
    Emit(VmWord(VmOp::gloadadr, low));
    Emit(VmWord(VmOp::aaddh_iconst, (offset - low) >> 16));
}

void ScriptCompiler::EmitAddRef(const QualType& type)
{
    const int32_t kind = type.Kind();
    if (kind == DataType::KindRawPtr)
        return;
    // Every kind but the raw and strong pointer counts as weak here, so callers must pass a
    // pointer type.
    EmitBuiltin(kind == DataType::KindStrongPtr ? BuiltinAddStrong : BuiltinAddWeak);
}

bool ScriptCompiler::EmitCall(int32_t functionPosition)
{
    if (EmitJumpTo(VmOp::call, functionPosition))
        return true;
    // codeFailed records the failure even when a caller carries on emitting after the false
    // result.
    codeFailed = 1;
    return false;
}

bool ScriptCompiler::EmitConstructLocal(const QualType& type)
{
    // A negative function position means that the type has no constructor; nothing is emitted and
    // the call succeeds.
    if (type.IsReference() || type.type->constructorFunction < 0)
        return true;
    Emit(VmWord(VmOp::lpushadr, 0));
    // The result is held back so that the pop of the pushed address follows in either case.
    const bool called = EmitCall(type.type->constructorFunction);
    Emit(VmWord(VmOp::pop, 1));
    return called;
}

bool ScriptCompiler::EmitConstructGlobal(const QualType& type, int32_t offset)
{
    if (type.IsReference() || type.type->constructorFunction < 0)
        return true;
    EmitGlobalAddress(offset);
    const bool called = EmitCall(type.type->constructorFunction);
    Emit(VmWord(VmOp::pop, 1));
    return called;
}

bool ScriptCompiler::EmitDestroyLocal(const DataType* type, int32_t byteOffset)
{
    // Strings are released by builtins and never reach the destructor test below. Slots are four
    // bytes wide: byte offset 8 is slot 2.
    if (type->kind == DataType::KindString) {
        EmitDeleteLocalString(byteOffset / 4);
        return true;
    }
    if (type->destructorFunction < 0)
        return true;
    Emit(VmWord(VmOp::lpushadr, byteOffset / 4));
    const bool called = EmitCall(type->destructorFunction);
    Emit(VmWord(VmOp::pop, 1));
    return called;
}

void ScriptCompiler::EmitDeleteLocalString(int32_t slot)
{
    // Slots 0 and 1 have builtins of their own and take one word; a further slot has its number
    // pushed first.
    if (slot == 0) {
        EmitBuiltin(BuiltinLDelStr0);
    } else if (slot == 1) {
        EmitBuiltin(BuiltinLDelStr1);
    } else {
        EmitPushInt(slot);
        EmitBuiltin(BuiltinLDelStr);
    }
}

// Natives are called with ncall and nmcall: bcall reaches builtins only.
bool ScriptCompiler::EmitNativeCall(VmOp op, StringView native)
{
    const int32_t index = tables.FindFunction(native);
    if (index < 0) {
        codeFailed = 1;
        return ReportErrorAt(linePosition, "native function not found: `%.*s'", native.length, native.text);
    }
    Emit(VmWord(op, index));
    return true;
}

bool ScriptCompiler::EmitArrayRefToDynamic(const QualType& target)
{
    // Any other pair of types is left alone with success, so the call can be made without testing
    // the types first.
    if (target.Kind() != DataType::KindDynamicArray || localTypes.IsEmpty() ||
        localTypes.Last().Kind() != DataType::KindArrayRef)
        return true;
    // The element type's word and the two words of the view become the
    // three words of a new array holding copies of the elements.
    EmitPushInt(target.type->element.type->typeIndex);
    if (!EmitNativeCall(VmOp::ncall, "__da_fromaref"))
        return false;
    // The new array owns its block: whoever drops the value destroys it.
    PopLocal(true);
    // The record of the view is dropped before the array is recorded, which keeps localTypes in
    // step with the stack. The added qualifier is what marks the new value for destruction.
    AllocLocal(QualType(target.type, target.qualifiers | QualNeedsDestruction));
    return true;
}

void ScriptCompiler::EmitProfileEnter(const String& functionName)
{
    // Code generated inside an inlined body gets no records. EmitProfileExit tests the same
    // condition, so both calls must see the same state or the name stack loses its pairing.
    if (!profiling || inlineDepth != 0)
        return;
    profileNames.Add(functionName);
    EmitPushInt(tables.AddString(functionName));
    EmitBuiltin(BuiltinProfEnter);
}

void ScriptCompiler::EmitProfileExit()
{
    if (!profiling || inlineDepth != 0 || profileNames.IsEmpty())
        return;
    // The innermost entered name is the one closed, and it leaves the stack only after its exit
    // words are emitted.
    EmitPushInt(tables.AddString(profileNames.Last()));
    EmitBuiltin(BuiltinProfExit);
    profileNames.Resize(profileNames.count - 1);
}
