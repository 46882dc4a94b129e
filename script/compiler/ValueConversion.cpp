// The implicit and explicit conversions of the script language, applied to
// the value on top of the VM stack (its type is the newest entry of the
// type stack), and the stores of a value into a global variable.
#include "script/compiler/ScriptCompiler.h"

#include "script/compiler/CodeWords.h"
#include "script/compiler/CompilerBits.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// What a cell of the conversion table emits.
enum class ConversionAction : uint8_t { Nothing, Opcode, Builtin, Impossible };

// How code is read depends on action: as a VmOp, as a builtin number, or not at all for Nothing
// and Impossible.
struct ConversionCell {
    ConversionAction action;
    int16_t code;                      // the opcode or builtin number
    bool mayLoseValue;
};

constexpr ConversionCell kNone{ConversionAction::Nothing, 0, false};
// For pairs that share their bits but not their range: the uint 4294967295 taken as int is -1, so
// no instruction is needed but a warning is due.
constexpr ConversionCell kNoneLossy{ConversionAction::Nothing, 0, true};
constexpr ConversionCell kNever{ConversionAction::Impossible, 0, false};
// Opcode and builtin numbers are narrowed to 16 bits in a cell, so both must stay within int16_t.
constexpr ConversionCell CellWord(VmOp op, bool loss = false) { return {ConversionAction::Opcode, int16_t(op), loss}; }
constexpr ConversionCell CellCall(VmBuiltin builtin, bool loss = false)
{
    return {ConversionAction::Builtin, int16_t(builtin), loss};
}

// Must equal the number ConversionClass returns for kinds without a row; ConvertScalar compares
// against it before indexing the table.
constexpr int32_t kConversionTableClasses = 11;   // classes 0 .. 10 have table rows
constexpr bool kLossy = true;

// [target class][source class]; classes: bool, char, int, uint, long, ulong,
// float, double, name, string, null.
constexpr ConversionCell kConversionTable[kConversionTableClasses][kConversionTableClasses] = {
    {// to bool
     kNone, CellWord(VmOp::icmpnz), CellWord(VmOp::icmpnz), CellWord(VmOp::icmpnz), CellCall(BuiltinLCmpNz),
     CellCall(BuiltinLCmpNz), CellWord(VmOp::fcmpnz), CellWord(VmOp::dcmpnz), CellWord(VmOp::icmpnz),
     CellCall(BuiltinConvStoBool), kNever},
    {// to char
     kNone, kNone, kNone, kNoneLossy, CellCall(BuiltinConvLtoI, kLossy), CellCall(BuiltinConvLtoI, kLossy),
     CellWord(VmOp::conv_ftoi, kLossy), CellWord(VmOp::conv_dtoi, kLossy), kNever, kNever, kNever},
    {// to int
     kNone, kNone, kNone, kNoneLossy, CellCall(BuiltinConvLtoI, kLossy), CellCall(BuiltinConvLtoI, kLossy),
     CellWord(VmOp::conv_ftoi, kLossy), CellWord(VmOp::conv_dtoi, kLossy), kNever, kNever, kNever},
    {// to uint
     kNone, kNone, kNone, kNone, CellCall(BuiltinConvLtoI, kLossy), CellCall(BuiltinConvLtoI, kLossy),
     CellWord(VmOp::conv_ftoui, kLossy), CellWord(VmOp::conv_dtoui, kLossy), kNever, kNever, kNever},
    {// to long
     CellCall(BuiltinConvItoL), CellCall(BuiltinConvItoL), CellCall(BuiltinConvItoL), CellCall(BuiltinConvUItoL),
     kNone, kNoneLossy, CellCall(BuiltinConvFtoL, kLossy), CellCall(BuiltinConvDtoL, kLossy), kNever, kNever, kNever},
    {// to ulong
     CellCall(BuiltinConvItoL), CellCall(BuiltinConvItoL), CellCall(BuiltinConvItoL), CellCall(BuiltinConvUItoL),
     kNone, kNone, CellCall(BuiltinConvFtoUL, kLossy), CellCall(BuiltinConvDtoUL, kLossy), kNever, kNever, kNever},
    {// to float
     CellWord(VmOp::conv_itof), CellWord(VmOp::conv_itof, kLossy), CellWord(VmOp::conv_itof, kLossy),
     CellWord(VmOp::conv_uitof, kLossy), CellCall(BuiltinConvLtoF, kLossy), CellCall(BuiltinConvULtoF, kLossy), kNone,
     CellWord(VmOp::conv_dtof, kLossy), kNever, kNever, kNever},
    {// to double
     CellWord(VmOp::conv_itod), CellWord(VmOp::conv_itod), CellWord(VmOp::conv_itod), CellWord(VmOp::conv_uitod),
     CellCall(BuiltinConvLtoD, kLossy), CellCall(BuiltinConvULtoD, kLossy), CellWord(VmOp::conv_ftod), kNone, kNever,
     kNever, kNever},
    {// to name
     kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNone, CellCall(BuiltinConvStoN), kNever},
    {// to string
     kNever, CellCall(BuiltinConvCtoS), CellCall(BuiltinConvItoS), CellCall(BuiltinConvUItoS), CellCall(BuiltinConvLtoS),
     CellCall(BuiltinConvULtoS), CellCall(BuiltinConvFtoS), CellCall(BuiltinConvDtoS), CellCall(BuiltinConvNtoS), kNone,
     kNever},
    {// to null
     kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNever, kNone},
};

// The store word of a global of each kind 1 .. 16 (halt: none).
constexpr VmOp kGlobalStoreOf[] = {
    VmOp::halt,     VmOp::gstore8,  VmOp::gstore8,  VmOp::gstore8,  VmOp::gstore16,  VmOp::gstore16,
    VmOp::gstore32, VmOp::gstore32, VmOp::gstore32, VmOp::gstore32, VmOp::halt,      VmOp::halt,
    VmOp::gstore32f, VmOp::gstore64d, VmOp::gstore32, VmOp::gstoreptr, VmOp::gstoreptr,
};

// Recognised by spelling, not by identity: a type without a stored name is compared through its
// generated text. A change to how TypeText writes array references would silently disable both
// string conversions in ConvertValue.
bool IsByteArrayRef(const DataType* type)
{
    return type->kind == DataType::KindArrayRef &&
           (type->name.IsEmpty() ? type->TypeText() : type->name) == "[](const byte)";
}

}  // namespace

// Row and column number for kConversionTable, so the order here must match the order of its rows.
// The small integers and enums share class 2 with int; int to short therefore meets the cell
// [2][2], which emits nothing and never warns.
int32_t ConversionClass(int32_t kind)
{
    switch (kind) {
    case DataType::KindBool:
        return 0;
    case DataType::KindChar:
        return 1;
    case DataType::KindByte:
    case DataType::KindSByte:
    case DataType::KindShort:
    case DataType::KindUShort:
    case DataType::KindEnum:
    case DataType::KindInt:
        return 2;
    case DataType::KindUInt:
        return 3;
    case DataType::KindLong:
        return 4;
    case DataType::KindULong:
        return 5;
    case DataType::KindFloat:
        return 6;
    case DataType::KindDouble:
        return 7;
    case DataType::KindNameType:
        return 8;
    case DataType::KindString:
        return 9;
    case DataType::KindNull:
        return 10;
    default:
        // One past the last row, which sends the pair to the special cases after the table in
        // ConvertScalar.
        return 11;
    }
}

// Identical types are returned as they are, without promotion; otherwise the result is a builtin
// type chosen from the two kinds alone.
DataType* ScriptCompiler::CommonType(DataType* a, DataType* b)
{
    return a == b ? a : BuiltinType(DataType::PromoteKinds(a->kind, b->kind));
}

// Replaces the newest type entry after an instruction has changed the value's type. With an empty
// type stack it just adds the entry.
void ScriptCompiler::RetypeTop(DataType* to)
{
    if (!localTypes.IsEmpty())
        PopLocal(true);
    AllocLocal(QualType(to));
}

bool ScriptCompiler::ReportConversionError(AstNode* node, const DataType* from, const DataType* to)
{
    return ReportError(node, "cannot convert from %s to %s", from->TypeText().CStr(), to->TypeText().CStr());
}

// The rules are tried in order and the first that fits decides. Besides enabling precision
// warnings, warn makes the rules stricter: a plain int becomes an enum only when warn is false.
// Several rules succeed without changing the type entry, so a caller that needs the new type there
// must set it, as GenerateLogicalNot does.
bool ScriptCompiler::ConvertValue(AstNode* node, const QualType& from, DataType* to, bool warn)
{
    DataType* source = from.type;
    const int32_t sk = source->kind;
    const int32_t tk = to->kind;
    // For simple kinds an equal kind means an equal value format. Structs, pointers and the kinds
    // from KindStaticArray on are left out, because two types of such a kind can still differ in
    // class or element.
    const bool sameKind = sk == tk && sk != DataType::KindStruct && sk < DataType::KindStaticArray && !DataType::IsPointerKind(sk);
    if (source == to || sameKind)
        return true;
    // Array references have no class in the conversion table, so both directions between them and
    // strings must be caught before ConvertScalar, which would find no rule.
    if (tk == DataType::KindString && IsByteArrayRef(source)) {
        EmitBuiltin(BuiltinConvARefToStr);
        RetypeTop(to);
        return true;
    }
    if (sk == DataType::KindString && IsByteArrayRef(to)) {
        EmitBuiltin(BuiltinConvStrToARef);
        RetypeTop(to);
        return true;
    }
    if (DataType::IsPointerKind(sk) && tk == DataType::KindBool)
        return ConvertPointerToBool(source);
    // An int type whose base is this very enum passes even when warn is set; this must precede the
    // next test, which would keep it from the table.
    if (tk == DataType::KindEnum && sk == DataType::KindInt && source->base.type == to)
        return true;
    // With warn set, an enum target skips the table and, if no later rule fits, ends in the
    // conversion error. With warn false, a non-enum source such as int still reaches it.
    if (tk != DataType::KindEnum || (!warn && sk != DataType::KindEnum)) {
        const int32_t handled = ConvertScalar(node, from, to, warn);
        // A negative result means no rule applied and nothing was emitted, so the rules below can
        // still be tried.
        if (handled >= 0)
            return handled == 1;
    }
    if (DataType::IsPointerKind(tk) && DataType::IsPointerKind(sk))
        return ConvertPointer(source, to);
    if (tk == DataType::KindDynamicArray && sk == DataType::KindArrayRef &&
        DataType::Matches(to->element.type, source->element.type, false))
        return EmitArrayRefToDynamic(QualType(to));
    // Constness may be added but not dropped: a reference to const elements accepts a mutable
    // array, while a mutable reference refuses const elements.
    if (tk == DataType::KindArrayRef && (sk == DataType::KindStaticArray || sk == DataType::KindArrayRef) &&
        (to->element.IsConst() || !source->element.IsConst()) &&
        DataType::Matches(to->element.type, source->element.type, false)) {
        if (sk == DataType::KindStaticArray) {
            // A static array's count is known at compile time but is not part of its value. These
            // three words add it, so the one-word value becomes a two-word reference; for an array
            // of 5 elements, 5 is pushed.
            Emit(VmWord(VmOp::lpushptr, 0));
            EmitPushInt(source->elementCount);
            Emit(VmWord(VmOp::lstore32, 2));
            RetypeTop(to);
        }
        return true;
    }
    return ReportConversionError(node, source, to);
}

// Step 5 of the rules: -1 when the pair is not one of its cases, else 1 on
// success and 0 after an error.
int32_t ScriptCompiler::ConvertScalar(AstNode* node, const QualType& from, DataType* to, bool warn)
{
    DataType* source = from.type;
    const int32_t sk = source->kind;
    const int32_t tk = to->kind;
    // Null is already a zero word, which is also the null value of these one-word kinds, so no
    // code is needed.
    if (sk == DataType::KindNull && (DataType::IsPointerKind(tk) || tk == DataType::KindFunctionPtr))
        return 1;
    if (sk == DataType::KindNull && tk == DataType::KindDelegate) {
        // The second word makes a null delegate: the type stack counts both.
        Emit(VmWord(VmOp::pushz_raw, 1));
        RetypeTop(to);
        return 1;
    }
    // For double to int the classes are 7 and 2, and cell [2][7] gives conv_dtoi with a warning.
    // For int to double, cell [7][2] gives conv_itod without one, because a double holds each
    // 32-bit int exactly. A float does not: 16777217 becomes 16777216, hence the lossy mark on int
    // to float.
    const int32_t targetClass = ConversionClass(tk);
    const int32_t sourceClass = ConversionClass(sk);
    if (targetClass < kConversionTableClasses && sourceClass < kConversionTableClasses) {
        const ConversionCell& cell = kConversionTable[targetClass][sourceClass];
        // The error is turned into 0, not -1, so that ConvertValue stops instead of trying further
        // rules and reporting a second time.
        if (cell.action == ConversionAction::Impossible)
            return ReportConversionError(node, source, to) ? 1 : 0;
        // Only a warning: the conversion is still emitted and counts as a success.
        if (warn && cell.mayLoseValue)
            ReportWarning(node, WarningPrecisionLoss, "conversion may lose precision (%s to %s)",
                          source->TypeText().CStr(), to->TypeText().CStr());
        if (cell.action == ConversionAction::Opcode)
            Emit(VmWord(VmOp(cell.code)));
        else if (cell.action == ConversionAction::Builtin)
            EmitBuiltin(cell.code);
        RetypeTop(to);
        return 1;
    }
    if (tk == DataType::KindBool && sk == DataType::KindFunctionPtr) {
        Emit(VmWord(VmOp::conv_ptob));
        return 1;
    }
    // A delegate takes two words, so one is popped and the test reads the remaining one.
    if (tk == DataType::KindBool && sk == DataType::KindDelegate) {
        Emit(VmWord(VmOp::pop, 1));
        Emit(VmWord(VmOp::conv_ptob));
        return 1;
    }
    // Only a method pointer can become a delegate. A plain function pointer yields -1 and ends as
    // a conversion error in ConvertValue.
    if (tk == DataType::KindDelegate && sk == DataType::KindFunctionPtr && from.IsMethodPointer())
        return 1;
    return -1;
}

// The pointer stays where it is, marked so that nothing destroys it; the
// test result is moved over it.
bool ScriptCompiler::ConvertPointerToBool(DataType* source)
{
    // Guarantees an entry for the pointer, since Last() below needs one.
    if (localTypes.IsEmpty())
        AllocLocal(QualType(source));
    QualType& top = localTypes.Last();
    // Must be worked out before the next line sets QualBorrowed, which would make each pointer
    // look unowned. Raw pointers never own; weak and strong ones do unless marked borrowed.
    const bool owned = source->kind != DataType::KindRawPtr && !(top.qualifiers & QualBorrowed);
    top.qualifiers |= QualBorrowed;
    Emit(VmWord(VmOp::pcmpnz));
    bool called = true;
    // The test result now lies above the pointer, so the pointer's slot is 1, not 0. Testing
    // before the release keeps the result independent of what the destructor does to that slot.
    if (owned && source->destructorFunction >= 0) {
        Emit(VmWord(VmOp::lpushadr, 1));
        called = EmitCall(source->destructorFunction);
        Emit(VmWord(VmOp::pop, 1));
    }
    Emit(VmWord(VmOp::lmove32, 1));
    // Drops the upper copy of the result, so one word has replaced one word.
    Emit(VmWord(VmOp::pop, 1));
    return called;
}

// Between raw, weak and strong pointers: an owned reference of another kind
// is released first; a target class the source does not derive from is
// checked at run time.
bool ScriptCompiler::ConvertPointer(DataType* source, DataType* to)
{
    if (localTypes.IsEmpty())
        AllocLocal(QualType(source));
    QualType& top = localTypes.Last();
    const bool owned = source->kind != DataType::KindRawPtr && !(top.qualifiers & QualBorrowed);
    // True for a cast to the same class or towards a base, which needs no check at run time. A
    // target without an element type counts as not derived and takes the checked path.
    const bool derives = to->element.type && to->element.type->IsBaseOf(source->element.type);
    top.type = to;
    bool called = true;
    bool released = false;
    // Between two strong or two weak pointers the reference simply passes to the result. Between
    // different kinds the count held is of the wrong sort, so the source type's destructor gives
    // it up and the result is a borrowed pointer.
    if (owned && source->kind != to->kind) {
        Emit(VmWord(VmOp::lpushadr, 0));
        called = EmitCall(source->destructorFunction);
        Emit(VmWord(VmOp::pop, 1));
        released = true;
    }
    if (!derives) {
        EmitPushName(Name::FromString(to->element.type ? to->element.type->name : String()));
        // The value still holds a reference here, and a failed check must not lose it. The class
        // test therefore leaves the pointer in place, and the jump skips the release when the test
        // succeeds.
        if (owned && !released && source->destructorFunction >= 0) {
            EmitBuiltin(BuiltinIsaNoPop);
            const int32_t kept = EmitForwardJump(VmWord(VmOp::ibnz_p));
            Emit(VmWord(VmOp::lpushadr, 0));
            called = EmitCall(source->destructorFunction) && called;
            // Removes the destructor's argument and the released pointer; the zero pushed next
            // makes the result of the failed cast null, again one word.
            Emit(VmWord(VmOp::pop, 2));
            Emit(VmWord(VmOp::pushz_raw, 1));
            called = ResolveJump(kept) && called;
        } else {
            // Nothing is left to release on this path, so one builtin does the check. Raw targets
            // share the weak variant.
            EmitBuiltin(to->kind == DataType::KindStrongPtr ? BuiltinFixStrong : BuiltinFixWeak);
        }
    }
    // Without this mark the entry would claim a reference that was given up above or never held,
    // and a later cleanup would release it once too often.
    if (released || !owned)
        localTypes.Last().qualifiers |= QualBorrowed;
    return called;
}

// Stores the value on top of the stack at a global's offset and removes it from the stack. Success
// is false when a needed call cannot be emitted or the type has no store.
bool ScriptCompiler::GenerateGlobalStore(AstNode* node, const DataType* type, int32_t offset)
{
    const int32_t kind = type->kind;
    switch (kind) {
    case DataType::KindWeakPtr:
    case DataType::KindStrongPtr: {
        EmitGlobalAddress(offset);
        // The global takes its own reference before the stack's one is released. In the reverse
        // order, the last reference could vanish and the object be destroyed before it is stored.
        bool called = EmitCall(type->copyFunction);
        Emit(VmWord(VmOp::pop, 1));
        // The global's address has just been popped, so slot 0 is the pointer again; the final pop
        // removes its address and the pointer itself.
        Emit(VmWord(VmOp::lpushadr, 0));
        called = EmitCall(type->destructorFunction) && called;
        Emit(VmWord(VmOp::pop, 2));
        return called;
    }
    case DataType::KindArrayRef:
        Emit(VmWord(VmOp::lpushadr, 0));
        EmitGlobalAddress(offset);
        Emit(VmWord(VmOp::pcopy, type->size));
        // Removes the reference itself, which is two words: pointer and count.
        Emit(VmWord(VmOp::pop, 2));
        return true;
    case DataType::KindStruct: {
        // Rounds the size up to whole stack words: a struct of 10 bytes takes (10 + 3) / 4 = 3.
        const int32_t words = (type->size + 3) / 4;
        Emit(VmWord(VmOp::lpushadr, 0));
        EmitGlobalAddress(offset);
        if (type->copyFunction < 0) {
            Emit(VmWord(VmOp::pcopy, type->size));
            Emit(VmWord(VmOp::pop, words));
            return true;
        }
        const bool called = EmitCall(type->copyFunction);
        // Unlike pcopy, the call leaves its two address arguments on the stack, so they are
        // removed with the value: 5 words for a struct of 10 bytes, against 3 above.
        Emit(VmWord(VmOp::pop, words + 2));
        return called;
    }
    case DataType::KindString:
        EmitPushInt(offset);
        EmitBuiltin(BuiltinGStrStore);
        return true;
    case DataType::KindLong:
    case DataType::KindULong:
        // A small offset is pushed as a number for the builtin to use; one too large for an
        // operand is turned into a full address, which needs the other builtin.
        if (FitsOperand(offset)) {
            EmitPushInt(offset);
            EmitBuiltin(BuiltinGStore64);
        } else {
            EmitGlobalAddress(offset);
            EmitBuiltin(BuiltinPStore64Imm0);
        }
        return true;
    default:
        break;
    }
    // The range test keeps the index inside kGlobalStoreOf, and halt marks kinds without a store
    // word; both failures end in the error below.
    if (kind >= DataType::KindBool && kind <= DataType::KindFunctionPtr && kGlobalStoreOf[kind] != VmOp::halt)
        return EmitGlobalAccess(VmWord(kGlobalStoreOf[kind]), offset);
    return ReportError(node, "unsupported type for global copy");
}
