// The code of identifiers: loading the value a name stands for (variables
// in the frame, in global data or in the object; function references and
// delegates) and pushing a variable's address for a store.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// Where a variable lives decides how it is reached: through this, by a frame slot, or by an offset
// in global data. Unsupported becomes a compile error in both GenerateCode and GenerateStore.
enum class VariableStorage { Member, Local, Global, Unsupported };

VariableStorage StorageOf(const AstNode* declaration)
{
    // Static is tested before the scope, because a static declared inside a class or a function
    // body has an aggregate or local scope and still lives in global data.
    if (IsStaticDeclaration(declaration))
        return VariableStorage::Global;
    const SymbolScope* scope = declaration->scope;
    if (!scope)
        return VariableStorage::Unsupported;
    if (scope->IsAggregate())
        return VariableStorage::Member;
    if (scope->IsLocal())
        return VariableStorage::Local;
    return scope->IsGlobal() ? VariableStorage::Global : VariableStorage::Unsupported;
}

// The load of a scalar kind from a frame slot and from global data (kinds
// from raw pointer on share the last row; long and ulong go through builtins).
struct VariableLoadRow {
    VmOp local;
    VmOp global;
};

// The row index is the DataType kind, so the rows must stay in the order of the kind numbers. The
// halt rows of long and ulong are not reached from LoadLocal or LoadGlobal, which branch to
// builtins for these kinds first.
constexpr VariableLoadRow kVariableLoads[] = {
    {VmOp::halt, VmOp::halt},               // void
    {VmOp::lpush8u, VmOp::gload8u},         // bool
    {VmOp::lpush8u, VmOp::gload8u},         // byte
    {VmOp::lpush8, VmOp::gload8},           // sbyte
    {VmOp::lpush16, VmOp::gload16},         // short
    {VmOp::lpush16u, VmOp::gload16u},       // ushort
    {VmOp::lpush32, VmOp::gload32},         // char
    {VmOp::lpush32, VmOp::gload32},         // enum
    {VmOp::lpush32, VmOp::gload32},         // int
    {VmOp::lpush32, VmOp::gload32},         // uint
    {VmOp::halt, VmOp::halt},               // long: *LPUSH64, *GLOAD64
    {VmOp::halt, VmOp::halt},               // ulong
    {VmOp::lpush32f, VmOp::gload32f},       // float
    {VmOp::lpush64d, VmOp::gload64d},       // double
    {VmOp::lpush32, VmOp::gload32},         // name
    {VmOp::lpushptr, VmOp::gloadptr},       // raw pointer and above
};
// This catches a kind added or removed without its row, but not two rows in the wrong order.
static_assert(std::size(kVariableLoads) == DataType::KindRawPtr + 1);

const VariableLoadRow& LoadRowOf(int32_t kind)
{
    return kVariableLoads[kind < DataType::KindRawPtr ? kind : DataType::KindRawPtr];
}

// A value of a pointer kind copied without a reference of its own.
QualType Borrowed(QualType type)
{
    // The type is taken by value, so the bit marks only the entry on the type stack and the
    // variable's declared type stays as it was.
    if (type.Kind() == DataType::KindStrongPtr)
        type.qualifiers |= QualBorrowed;
    return type;
}

// Leaves the address of the member on top. A member at offset 0 shares the address of the object,
// so the add is left out for it.
void EmitOffsetFromThis(ScriptCompiler& compiler, int32_t offset)
{
    compiler.Emit(VmWord(VmOp::pushthis_adr));
    if (offset != 0)
        compiler.EmitWithOperand(VmWord(VmOp::aadd_iconst), offset);
}

// Room for a struct's words, then a copy into it from the address that
// pushSource leaves on top (through its copy function when it has one).
template <typename PushSource>
bool CopyStructOntoStack(ScriptCompiler& compiler, const QualType& type, PushSource pushSource)
{
    // Bytes are rounded up to whole 32-bit words: 5 bytes take (5 + 3) / 4 = 2 words, and 8 bytes
    // also take 2.
    const int32_t words = (type.Size() + 3) / 4;
    compiler.Emit(VmWord(DataType::NeedsDestruction(type) ? VmOp::pushz_raw : VmOp::push_raw, words));
    // The room just made has moved every frame slot by that many words. The type stack does not
    // know of it yet, so the callback gets the count and corrects its own slots.
    pushSource(words);
    // The source address is one word on top of the room, so the room now starts at slot 1. Its
    // address goes on last, which leaves the destination above the source.
    compiler.Emit(VmWord(VmOp::lpushadr, 1));
    bool called = true;
    if (type.type->copyFunction >= 0) {
        called = compiler.EmitCall(type.type->copyFunction);
        // The call leaves both addresses on the stack, and they must go so that the struct itself
        // ends on top. The pcopy branch needs no such pop.
        compiler.Emit(VmWord(VmOp::pop, 2));
    } else {
        compiler.Emit(VmWord(VmOp::pcopy, type.Size()));
    }
    // The type entry is added only now, when the addresses are gone and the stack holds just the
    // struct's words.
    compiler.AllocLocal(type);
    return called;
}

// A reference to a function's code: its distance when known, else a
// forward jump the function patches when its code is placed.
bool EmitFunctionReference(ScriptCompiler& compiler, AstFunc* function)
{
    // A negative position means the function's code is not placed yet. The jump is then remembered
    // in the function's own callFixups.
    if (function->codePosition >= 0)
        return compiler.EmitJumpTo(VmOp::push_func, function->codePosition);
    function->callFixups.Add(compiler.EmitForwardJump(VmWord(VmOp::push_func)));
    return true;
}

}  // namespace

// Sorts the name into function, constant or variable, in that order, and leaves its value on the
// stack with a matching entry on the type stack. Functions and constants must come first, since
// the position check further down is meant for variables.
bool AstIdent::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    if (!target)
        return compiler.ReportError(this, "symbol not found: `%s'", name.CStr());
    if (!CheckAccess(compiler))
        return false;
    compiler.AddLineInfo(position);
    if (target->kind == AST_FUNC)
        return LoadFunction(compiler);
    // An enum item, or a const variable with a literal initialiser, is emitted as that literal, so
    // no storage is read.
    if (AstNode* constant = GetConstantNode(compiler))
        return constant->GenerateCode(compiler);
    QualType type = DeclaredTypeOf(target, compiler);
    const int32_t offset = target->codePosition;
    // For a variable, codePosition is the offset of its storage, and it is negative as long as
    // none has been given to it.
    if (offset < 0)
        return compiler.ReportError(this, "variable used before allocated: %s", name.CStr());
    // A dynamic array is loaded under its sibling type, without QualNeedsDestruction. The variable
    // keeps its elements, so dropping the loaded value must not destroy them.
    if (type.Kind() == DataType::KindDynamicArray && type.type->siblings[0])
        type = QualType(type.type->siblings[0], type.qualifiers & ~uint64_t(QualNeedsDestruction));
    switch (StorageOf(target)) {
    case VariableStorage::Member:
        return LoadMember(compiler, type, offset);
    case VariableStorage::Local:
        return LoadLocal(compiler, type, offset);
    case VariableStorage::Global:
        return LoadGlobal(compiler, type, offset);
    default:
        return compiler.ReportError(this, "unsupported symbol scope type");
    }
}

bool AstIdent::LoadFunction(ScriptCompiler& compiler)
{
    AstFunc* function = static_cast<AstFunc*>(target);
    if (function->qualifiers & QualIntrinsic)
        return compiler.ReportError(this, "can't create function pointers to intrinsic functions");
    // A function that is no method needs no object, so its reference alone is the value.
    if (!(function->qualifiers & QualMethod)) {
        if (!EmitFunctionReference(compiler, function))
            return false;
        compiler.AllocLocal(function->functionType);
        return true;
    }
    // A delegate: the function reference, then the object.
    SymbolScope* aggregate = scope ? scope->EnclosingAggregate(false) : nullptr;
    // The object of a delegate is the this of the place where the name is used, so the aggregate
    // is sought from the identifier's scope and not from the function's.
    if (!aggregate)
        return compiler.ReportError(this, "this not accessible - can't create delegate");
    if (aggregate->kind != SymbolScope::Class)
        return compiler.ReportError(this, "delegates can only be used with classes");
    // A method with a vtable slot is stored as 2 * slot + 1, so slot 3 becomes 7 and each such
    // value is odd. With QualQualified on the name the reference goes to that one function's code
    // instead, and the access check runs first.
    if (function->vtableSlot >= 0 && !(qualifiers & QualQualified)) {
        compiler.Emit(VmWord(VmOp::pushz_raw, 1));
        compiler.EmitPushInt(2 * function->vtableSlot + 1);
        compiler.Emit(VmWord(VmOp::lstore32, 1));
    } else if (!CheckMethodAccess(compiler, function->scope, this) || !EmitFunctionReference(compiler, function)) {
        return false;
    }
    // The object goes on after the function word, so it ends on top in both cases.
    compiler.Emit(VmWord(VmOp::pushthis_adr));
    compiler.AllocLocal(function->functionType);
    return true;
}

bool AstIdent::LoadMember(ScriptCompiler& compiler, const QualType& type, int32_t offset)
{
    // A member is reached through this, which exists only where the identifier stands inside an
    // aggregate.
    if (!scope || !scope->EnclosingAggregate(false))
        return compiler.ReportError(this, "this not accessible from here");
    const int32_t kind = type.Kind();
    if (kind == DataType::KindArrayRef) {
        // An array reference is a data pointer with its count 4 bytes behind it. At offset 16 the
        // count is read from 20 first and the pointer from 16 second, which leaves the pointer on
        // top as LoadLocal and LoadGlobal do.
        EmitOffsetFromThis(compiler, offset + 4);
        compiler.Emit(VmWord(VmOp::pload32_imm, 0));
        EmitOffsetFromThis(compiler, offset);
        compiler.Emit(VmWord(VmOp::ploadptr_imm, 0));
        compiler.AllocLocal(type);
        return true;
    }
    EmitOffsetFromThis(compiler, offset);
    if (kind == DataType::KindStaticArray) {
        // A static array is not copied: its address is the value, and QualReference on the entry
        // says so.
        compiler.AllocLocal(QualType(type.type, type.qualifiers | QualReference));
        return true;
    }
    return LoadFromAddress(this, type, compiler);
}

bool AstIdent::LoadLocal(ScriptCompiler& compiler, const QualType& type, int32_t offset)
{
    // Slots count from the top of the stack, so this number holds only until the next push. Code
    // below that pushes something first has to add the words it pushed.
    const int32_t slot = compiler.SlotOfLocal(offset);
    const int32_t kind = type.Kind();
    const bool reference = type.IsReference();
    if (kind == DataType::KindStaticArray) {
        // A reference's slot holds the address already and is loaded, while a plain array's slot
        // is the array and has its address taken. Both ways leave one address.
        compiler.Emit(VmWord(reference ? VmOp::lpushptr : VmOp::lpushadr, slot));
        compiler.AllocLocal(QualType(type.type, type.qualifiers | QualReference));
        return true;
    }
    if (kind == DataType::KindArrayRef && !reference) {
        compiler.Emit(VmWord(VmOp::lpush32, slot + 1));         // count below
        // The count pushed just before moved the frame by one word. With slot 4 the count was read
        // from 5, and the pointer that was at 4 is now at 5 too.
        compiler.Emit(VmWord(VmOp::lpushptr, slot + 1));        // data pointer on top
        compiler.AllocLocal(type);
        return true;
    }
    if (reference) {
        if (kind == DataType::KindVoid || kind == DataType::KindNull)
            return compiler.ReportError(this, "cannot dereference this type");
        // The slot holds the address of the value, so the pointer is pushed and LoadFromAddress
        // does the rest by type.
        compiler.Emit(VmWord(VmOp::lpushptr, slot));
        return LoadFromAddress(this, type, compiler);
    }
    if (kind == DataType::KindDelegate || kind == DataType::KindWeakPtr) {
        compiler.Emit(VmWord(VmOp::lpushadr, slot));
        return LoadFromAddress(this, type, compiler);
    }
    if (type.IsMethodPointer())
        return compiler.ReportError(this, "cannot load method");
    bool loaded = true;
    if (kind == DataType::KindStruct) {
        // With a 12-byte struct at slot 4, three words of room are made first, so the source is
        // then found at slot 7.
        loaded = CopyStructOntoStack(compiler, type, [&](int32_t words) {
            compiler.Emit(VmWord(VmOp::lpushadr, words + slot));
        });
    } else if (kind == DataType::KindString) {
        compiler.EmitPushInt(slot);
        compiler.EmitBuiltin(BuiltinLPushStr);
        compiler.AllocLocal(type);
    } else if (kind == DataType::KindLong || kind == DataType::KindULong) {
        // The builtin gets the slot as it was before this argument was pushed, with no correction
        // added here.
        compiler.EmitPushInt(slot);
        compiler.EmitBuiltin(BuiltinLPush64);
        compiler.AllocLocal(type);
    } else {
        compiler.EmitWithOperand(VmWord(LoadRowOf(kind).local), slot);
        compiler.AllocLocal(Borrowed(type));
    }
    if (target->qualifiers & QualAddressTaken) {
        // Marks the variable's address as used after its by-value load.
        compiler.Emit(VmWord(VmOp::lpushadr, slot));
        compiler.Emit(VmWord(VmOp::pop, 1));
    }
    return loaded;
}

bool AstIdent::LoadGlobal(ScriptCompiler& compiler, const QualType& type, int32_t offset)
{
    const int32_t kind = type.Kind();
    if (type.IsReference())
        return compiler.ReportError(this, "global references not supported");
    if (kind == DataType::KindArrayRef) {
        // Offsets into global data do not move when the stack grows, so unlike in LoadLocal the
        // second load needs no correction.
        compiler.EmitWithOperand(VmWord(VmOp::gload32), offset + 4);
        compiler.EmitWithOperand(VmWord(VmOp::gloadptr), offset);
        compiler.AllocLocal(type);
        return true;
    }
    if (kind == DataType::KindStaticArray) {
        compiler.EmitGlobalAddress(offset);
        compiler.AllocLocal(QualType(type.type, type.qualifiers | QualReference));
        return true;
    }
    if (kind == DataType::KindDelegate || kind == DataType::KindWeakPtr) {
        compiler.EmitGlobalAddress(offset);
        return LoadFromAddress(this, type, compiler);
    }
    if (type.IsMethodPointer())
        return compiler.ReportError(this, "cannot load method");
    // The word count is ignored, because the room made on the stack does not change a global
    // address.
    if (kind == DataType::KindStruct)
        return CopyStructOntoStack(compiler, type, [&](int32_t) { compiler.EmitGlobalAddress(offset); });
    if (kind == DataType::KindString || kind == DataType::KindLong || kind == DataType::KindULong) {
        compiler.EmitPushInt(offset);
        compiler.EmitBuiltin(kind == DataType::KindString ? BuiltinGStrLoad : BuiltinGLoad64);
        compiler.AllocLocal(type);
        return true;
    }
    const bool emitted = compiler.EmitWithOperand(VmWord(LoadRowOf(kind).global), offset);
    compiler.AllocLocal(Borrowed(type));
    return emitted;
}

// Leaves an address on the stack for a store to write through. allowConst lifts the const checks,
// and throughPointer asks for the address an object pointer holds instead of the address of the
// pointer variable.
bool AstIdent::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer)
{
    if (!target)
        return compiler.ReportError(this, "symbol not found: `%s'", name.CStr());
    if (!CheckAccess(compiler))
        return false;
    const QualType type = DeclaredTypeOf(target, compiler);
    if (type.IsConst() && !allowConst && !(qualifiers & QualReturnTarget))
        return compiler.ReportError(this, "cannot modify constant");
    const int32_t offset = target->codePosition;
    if (offset < 0)
        return compiler.ReportError(this, "variable used before allocated: %s", name.CStr());
    // For kinds that are not object pointers the request is dropped, and the variable's own
    // address is pushed.
    const bool through = throughPointer && IsObjectPointerKind(type.Kind());
    const bool reference = type.IsReference();
    // One load serves either case: a reference and a followed pointer both hold the wanted address
    // in the variable. Only a followed reference to a pointer needs a second load, which comes
    // after the switch.
    const bool followPointer = reference || through;
    switch (StorageOf(target)) {
    case VariableStorage::Global:
        if (followPointer)
            compiler.EmitWithOperand(VmWord(VmOp::gloadptr), offset);
        else
            compiler.EmitGlobalAddress(offset);
        break;
    case VariableStorage::Member:
        if (!scope || !scope->EnclosingAggregate(false))
            return compiler.ReportError(this, "this not accessible from here");
        // This applies to members alone. A static of the class was sorted into Global, so a const
        // method may still write it.
        if (!allowConst && scope->InConstMethod())
            return compiler.ReportError(this, "this is const");
        compiler.Emit(VmWord(VmOp::pushthis_adr));
        // ploadptr_imm takes the offset as its operand, so it needs no add before it. Only the
        // plain address needs one, and not at offset 0.
        if (followPointer)
            compiler.EmitWithOperand(VmWord(VmOp::ploadptr_imm), offset);
        else if (offset != 0)
            compiler.EmitWithOperand(VmWord(VmOp::aadd_iconst), offset);
        break;
    case VariableStorage::Local: {
        const int32_t slot = compiler.SlotOfLocal(offset);
        compiler.Emit(VmWord(followPointer ? VmOp::lpushptr : VmOp::lpushadr, slot));
        if (!followPointer && (target->qualifiers & QualAddressTaken))
            compiler.MarkLabel(false);
        break;
    }
    default:
        return compiler.ReportError(this, "unsupported symbol scope type");
    }
    // The first load gave the address of the pointer variable, and this one reads the pointer out
    // of it.
    if (reference && through)
        compiler.Emit(VmWord(VmOp::ploadptr_imm, 0));
    // A followed pointer is entered as the pointer value it now is, without the reference bit.
    // Otherwise the entry is the variable's type marked as a reference, whose base type tells the
    // store what to write.
    compiler.AllocLocal(through ? type.StripReference() : QualType(type.type, type.qualifiers | QualReference));
    return true;
}
