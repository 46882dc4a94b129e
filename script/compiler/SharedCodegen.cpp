// Code-generation routines the node classes share: loading a value through
// an address, writing a literal into global data, and the ownership of a
// call's pointer result.
#include "script/compiler/AstWalks.h"

#include <cstring>
#include <new>

#include "script/compiler/AstNode.h"
#include "script/compiler/AstText.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// The load of a scalar kind with operand 1 (an index of 0 is pushed first).
VmOp ScalarLoadOf(int32_t kind)
{
    // Kinds without a case of their own, such as int, uint, char and enum, fill a whole slot and
    // take the plain 32-bit load.
    switch (kind) {
    case DataType::KindBool:
    case DataType::KindByte:
        return VmOp::pload8u;
    case DataType::KindSByte:
        return VmOp::pload8;
    case DataType::KindShort:
        return VmOp::pload16;
    case DataType::KindUShort:
        return VmOp::pload16u;
    case DataType::KindFloat:
        return VmOp::pload32f;
    case DataType::KindDouble:
        return VmOp::pload64d;
    case DataType::KindRawPtr:
    case DataType::KindFunctionPtr:
        return VmOp::ploadptr;
    default:
        return VmOp::pload32;
    }
}

// A struct: room for its words over the address, then a copy into them.
bool LoadStructFromAddress(const QualType& type, ScriptCompiler& compiler)
{
    // The slot that holds the address becomes one of the struct's words, so only words - 1 more
    // are pushed: a size of 10 gives 3 words and 2 new slots.
    const int32_t words = (type.type->size + 3) / 4;
    const bool destructible = DataType::NeedsDestruction(type);
    if (words > 1)
        compiler.Emit(VmWord(destructible ? VmOp::pushz_raw : VmOp::push_raw, words - 1));
    compiler.Emit(VmWord(VmOp::lpushptr, words - 1));
    // The copy function may release what its destination held, so the destination must start as
    // zeros. pushz_raw cleared the new slots; this clears the old address slot, which for 3 words
    // is slot 4 with the pushed 0 counted.
    if (destructible) {
        compiler.Emit(VmWord(VmOp::push_iconst, 0));
        compiler.Emit(VmWord(VmOp::lstore32, words + 1));
    }
    compiler.Emit(VmWord(VmOp::lpushadr, 1));
    if (!destructible) {
        compiler.Emit(VmWord(VmOp::pcopy, type.type->size));
        return true;
    }
    // The copy function leaves both addresses for its caller to pop, whereas pcopy takes them off
    // itself.
    const bool called = compiler.EmitCall(type.type->copyFunction);
    compiler.Emit(VmWord(VmOp::pop, 2));
    return called;
}

}  // namespace

// Expects the address on top of the stack and puts the value in its place, then records a local of
// the type without its reference.
bool LoadFromAddress(AstNode* node, const QualType& type, ScriptCompiler& compiler)
{
    QualType loaded = type.StripReference();
    const int32_t kind = loaded.Kind();
    bool generated = true;
    if (DataType::IsPointerKind(kind)) {
        if (kind == DataType::KindWeakPtr)
            compiler.EmitBuiltin(BuiltinFixWeakRef);
        compiler.Emit(VmWord(VmOp::ploadptr_imm, 0));
        // The memory read from still holds its reference, so this copy is marked as borrowed and
        // must not release it.
        loaded.qualifiers |= QualBorrowed;
    } else if (kind == DataType::KindStruct) {
        generated = LoadStructFromAddress(loaded, compiler);
    } else if (kind == DataType::KindDelegate || kind == DataType::KindDynamicArray ||
               kind == DataType::KindArrayRef) {
        // The first word is loaded above the address, the address is fetched again from slot 1,
        // and the second word overwrites the original at slot 2. The first word ends on top with
        // no slot left over.
        compiler.Emit(VmWord(VmOp::lpushptr, 0));
        compiler.Emit(VmWord(VmOp::ploadptr_imm, 0));
        compiler.Emit(VmWord(VmOp::lpushptr, 1));
        if (kind == DataType::KindDelegate) {
            compiler.Emit(VmWord(VmOp::ploadptr_imm, 4));
            compiler.Emit(VmWord(VmOp::lstoreptr, 2));
        } else {
            compiler.Emit(VmWord(VmOp::pload32_imm, 4));
            compiler.Emit(VmWord(VmOp::lstore32, 2));
        }
        // The local shares the array's storage, so it loses the destruction flag and does not free
        // what the array still uses.
        if (kind == DataType::KindDynamicArray && loaded.type->siblings[0])
            loaded = QualType(loaded.type->siblings[0], loaded.qualifiers & ~uint64_t(QualNeedsDestruction));
    } else if (kind > DataType::KindString) {
        // This test depends on the order of the kinds: those after KindString that no branch above
        // took stay as an address.
        loaded.qualifiers |= QualReference;
    } else {
        compiler.Emit(VmWord(VmOp::push_iconst, 0));
        if (kind == DataType::KindString) {
            compiler.EmitBuiltin(BuiltinPLoadStr);
        } else if (loaded.IsMethodPointer()) {
            return compiler.ReportError(node, "cannot load method");
        } else if (kind == DataType::KindLong || kind == DataType::KindULong) {
            compiler.Emit(VmWord(VmOp::push_iconst, 1));
            compiler.EmitBuiltin(BuiltinPLoad64);
        } else {
            compiler.Emit(VmWord(ScalarLoadOf(kind), 1));
        }
    }
    compiler.AllocLocal(loaded);
    return generated;
}

// The literal's bits are cut to the width of the type and stored without conversion, so a float
// global needs a literal that already holds float bits.
bool StoreConstantToGlobal(AstNode* literal, const QualType& type, int32_t offset, ScriptCompiler& compiler)
{
    uint8_t* at = compiler.tables.GlobalBase() + offset;
    const uint64_t value = literal->value;
    switch (type.Kind()) {
    // Tested on 32 bits before narrowing: 256 gives 1, where a plain cut to a byte would give 0.
    case DataType::KindBool:
        *at = uint32_t(value) != 0 ? 1 : 0;
        return true;
    case DataType::KindByte:
    case DataType::KindSByte:
        *at = uint8_t(value);
        return true;
    case DataType::KindShort:
    case DataType::KindUShort: {
        const uint16_t half = uint16_t(value);
        std::memcpy(at, &half, sizeof(half));
        return true;
    }
    case DataType::KindChar:
    case DataType::KindEnum:
    case DataType::KindInt:
    case DataType::KindUInt:
    case DataType::KindFloat:
    case DataType::KindNameType: {
        const uint32_t word = uint32_t(value);
        std::memcpy(at, &word, sizeof(word));
        return true;
    }
    case DataType::KindLong:
    case DataType::KindULong:
    case DataType::KindDouble:
        std::memcpy(at, &value, sizeof(value));
        return true;
    case DataType::KindNull:
        return true;
    case DataType::KindRawPtr:
    case DataType::KindWeakPtr:
    case DataType::KindStrongPtr:
    case DataType::KindFunctionPtr:
    case DataType::KindDelegate:
        // A null literal for a reference global: the zeroed data already is.
        if (literal->kind == AST_CONST_NULL)
            return true;
        break;
    case DataType::KindString:
        if (literal->kind != AST_STRING_LIT)
            break;
        // The global data is raw bytes, so the String is constructed in place rather than
        // assigned.
        new (at) String(static_cast<const AstText*>(literal)->name);
        compiler.tables.AddStringGlobal(offset);
        return true;
    default:
        break;
    }
    return compiler.ReportError(literal, "invalid type for direct global init");
}

void MarkOwnedResult(QualType& type, const AstNode* node)
{
    // A reference result keeps the mark even when it comes from a call, since it is the address of
    // a pointer held elsewhere.
    if (DataType::IsPointerKind(type.Kind()) && !type.IsReference() && (node->kind == AST_CALL || node->kind == AST_NEW))
        type.qualifiers &= ~uint64_t(QualBorrowed);
}

bool GenerateValue(ScriptCompiler& compiler, AstNode* node, const char* noValue)
{
    // A void call can generate without error and still leave nothing, so the local count before
    // and after decides whether there is a value.
    const int32_t before = compiler.LocalCount();
    if (!node->GenerateCode(compiler))
        return false;
    if (compiler.LocalCount() <= before)
        return compiler.ReportError(node, "%s", noValue);
    return true;
}
