// Subscripts: reading an element of a static array, a dynamic array, an
// array ref, a struct whose members all share one type, or a character of a
// string; and the element's address for a store.
//
// The array's address comes first. Dynamic arrays and array refs hold
// {data pointer, count}: the data pointer replaces the address and, in a
// debug build, the count is loaded beside it so that `range` can check the
// index. A constant index of a static array is checked here and becomes a
// byte offset (scale 1); a computed one is checked by `range_iconst` in a
// debug build and scaled by the element size in the access word.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// Unsigned operands of range_iconst and of the scaled accesses.
constexpr int32_t kSubscriptUnsignedLimit = 0xffffff;

// What a subscript indexes, from the array operand's type.
struct IndexedSequence {
    int32_t kind = DataType::KindVoid;    // static, dynamic, array ref or string; void: not indexable
    QualType element;
    int32_t count = 0;                    // static arrays: the element count
};

IndexedSequence DescribeIndexed(const QualType& arrayType, ScriptCompiler& compiler)
{
    IndexedSequence sequence;
    const int32_t kind = arrayType.Kind();
    if (kind == DataType::KindString) {
        sequence.kind = kind;
        sequence.element = QualType(compiler.BuiltinType(DataType::KindChar));
    } else if (arrayType.IsUniformStruct()) {
        // Indexed like a static array of its members.
        sequence.kind = DataType::KindStaticArray;
        sequence.element = arrayType.type->members[0].type;
        sequence.count = arrayType.type->members.count;
    } else if (arrayType.IsArray()) {
        sequence.kind = kind;
        sequence.element = arrayType.type->element;
        sequence.count = arrayType.type->elementCount;
    }
    return sequence;
}

// The element as a reader sees it: a strong pointer copied out of an array
// holds no reference of its own.
QualType ReadElementType(QualType element)
{
    if (element.Kind() == DataType::KindStrongPtr && !element.IsReference())
        element.qualifiers |= QualBorrowed;
    return element;
}

// The last word, when no jump lands after it.
bool LastWordIs(const ScriptCompiler& compiler, VmOp op)
{
    return compiler.CodeSize() > compiler.labelBarrier && Is(compiler.code.Last(), op);
}

// Element kinds read by copying out of the element's address.
bool IsLoadedThroughAddress(int32_t kind)
{
    switch (kind) {
    case DataType::KindRawPtr:
    case DataType::KindDelegate:
    case DataType::KindWeakPtr:
    case DataType::KindStrongPtr:
    case DataType::KindStruct:
    case DataType::KindDynamicArray:
    case DataType::KindArrayRef:
        return true;
    default:
        return false;
    }
}

// The scaled load of a scalar element kind; halt for kinds without one.
VmOp ScaledLoadOf(int32_t kind)
{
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
    case DataType::KindChar:
    case DataType::KindEnum:
    case DataType::KindInt:
    case DataType::KindUInt:
    case DataType::KindNameType:
        return VmOp::pload32;
    case DataType::KindFloat:
        return VmOp::pload32f;
    case DataType::KindDouble:
        return VmOp::pload64d;
    case DataType::KindFunctionPtr:
        return VmOp::ploadptr;
    default:
        return VmOp::halt;
    }
}

}  // namespace

AstNode* ElementTypeNodeOf(AstNode* arrayTypeNode)
{
    AstNode* definition = DefinitionTypeNode(arrayTypeNode);
    if (!definition)
        return nullptr;
    switch (definition->kind) {
    case AST_TYPE_ARRAY:
    case AST_TYPE_DYNAMIC_ARRAY:
    case AST_TYPE_ARRAY_REF:
        return definition->ChildCount() > 0 ? definition->Child(0) : nullptr;
    case AST_TYPE_STRING:
        return SharedTypeNode(AST_TYPE_CHAR);
    case AST_STRUCT: {
        const DataType* aggregate = static_cast<AstCustomType*>(definition)->builtType.type;
        if (!aggregate || aggregate->members.IsEmpty() || !aggregate->members[0].declaration)
            return nullptr;
        return DeclaredTypeNode(aggregate->members[0].declaration);
    }
    default:
        return nullptr;
    }
}

// s[i]: the character's code, 0 to 255; *GETSTRCHAR answers -1 outside the
// text, which the debug check turns into an error.
bool AstOpSubscript::GenerateStringCharacter(ScriptCompiler& compiler, uint32_t allowConst)
{
    if (!children[0]->GenerateStore(compiler, allowConst, 0) || !children[1]->GenerateCode(compiler))
        return false;
    const QualType indexType = compiler.localTypes.Last();
    if (!compiler.ConvertValue(children[1], indexType, compiler.BuiltinType(DataType::KindInt), true))
        return false;
    compiler.EmitBuiltin(BuiltinGetStrChar);
    if (!compiler.release)
        compiler.Emit(VmWord(VmOp::range_iconst, 256));
    compiler.PopLocal(true);
    compiler.PopLocal(true);
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindChar)));
    return true;
}

bool AstOpSubscript::GenerateAccess(ScriptCompiler& compiler, bool store, uint32_t allowConst, uint32_t throughPointer)
{
    if (children.count != 2 || !children[0] || !children[1])
        return compiler.ReportError(this, "cannot subscript non-array types");
    compiler.AddLineInfo(position);
    QualType arrayType;
    children[0]->GetResultType(arrayType, compiler);
    const IndexedSequence sequence = DescribeIndexed(arrayType, compiler);
    if (sequence.kind == DataType::KindString) {
        if (store || !allowConst)
            return compiler.ReportError(this, "cannot modify string characters");
        return GenerateStringCharacter(compiler, allowConst);
    }
    if (sequence.kind == DataType::KindVoid)
        return compiler.ReportError(this, "cannot subscript non-array types");
    if (!allowConst && arrayType.IsConst())
        return compiler.ReportError(this, "cannot modify constant");
    const QualType element = sequence.element;
    const int32_t elementSize = element.Size();
    if (elementSize > kSubscriptUnsignedLimit)
        return compiler.ReportError(this, "array element size too big");
    if (!children[0]->GenerateStore(compiler, allowConst, 0))
        return false;
    const bool isStatic = sequence.kind == DataType::KindStaticArray;
    const bool checked = !compiler.release;
    if (!isStatic)
        LoadSequenceData(compiler, checked);
    int32_t scale = elementSize;
    bool byteOffset = false;
    if (children[1]->IsLiteral()) {
        if (!PushConstantIndex(compiler, sequence.kind, sequence.count, elementSize, scale, byteOffset))
            return false;
    } else if (!PushComputedIndex(compiler, sequence.kind, sequence.count)) {
        return false;
    }
    const int32_t elementKind = element.Kind();
    if (store || elementKind == DataType::KindStaticArray) {
        const bool through = throughPointer && IsObjectPointerKind(elementKind);
        compiler.Emit(VmWord(VmOp::aadd, scale));
        if (through)
            compiler.Emit(VmWord(VmOp::ploadptr_imm, 0));
        compiler.PopLocal(true);
        compiler.PopLocal(true);
        compiler.AllocLocal(through ? element.StripReference()
                                    : QualType(element.type, element.qualifiers | QualReference));
        return true;
    }
    if (IsLoadedThroughAddress(elementKind)) {
        compiler.Emit(VmWord(VmOp::aadd, scale));
        compiler.PopLocal(true);
        compiler.PopLocal(true);
        return LoadFromAddress(this, element, compiler);
    }
    if (!EmitScaledLoad(compiler, element, scale, byteOffset))
        return false;
    compiler.PopLocal(true);
    compiler.PopLocal(true);
    compiler.AllocLocal(ReadElementType(element));
    return true;
}

// The array's address on the stack becomes its data pointer; a debug build
// keeps the count above it.
void AstOpSubscript::LoadSequenceData(ScriptCompiler& compiler, bool checked)
{
    if (checked) {
        compiler.Emit(VmWord(VmOp::lpushptr, 0));
        compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindInt)));
    }
    if (LastWordIs(compiler, VmOp::lpushadr))
        compiler.code.Last() = WithOpcode(compiler.code.Last(), VmOp::lpushptr);
    else
        compiler.Emit(VmWord(VmOp::ploadptr_imm, 0));
    if (checked) {
        compiler.Emit(VmWord(VmOp::lswapptr));
        compiler.Emit(VmWord(VmOp::pload32_imm, 4));
    }
}

// A literal index: checked against a static array's count and pushed as a
// byte offset (scale 1), or as the index for `range` in a checked build.
bool AstOpSubscript::PushConstantIndex(ScriptCompiler& compiler, int32_t sequenceKind, int32_t count,
                                       int32_t elementSize, int32_t& scale, bool& byteOffset)
{
    AstNode* index = children[1]->ConvertConstant(DataType::KindInt, compiler);
    if (!index || index->kind != AST_CONST_INT)
        return compiler.ReportError(children[1], "cannot convert constant");
    const int32_t value = int32_t(uint32_t(index->value));
    const bool isStatic = sequenceKind == DataType::KindStaticArray;
    if (isStatic && (value < 0 || value >= count))
        return compiler.ReportError(this, "constant array index out of range");
    const QualType indexType(compiler.BuiltinType(DataType::KindInt));
    if (!isStatic && !compiler.release) {
        compiler.PopLocal(true);                // the count: range consumes it
        compiler.EmitPushInt(value);
        compiler.AllocLocal(indexType);
        compiler.Emit(VmWord(VmOp::range));
        scale = elementSize;
        byteOffset = false;
        return true;
    }
    // A byte offset beyond 32 bits stays an index the access scales.
    const int64_t offset = int64_t(value) * elementSize;
    byteOffset = offset == int32_t(offset);
    compiler.EmitPushInt(byteOffset ? int32_t(offset) : value);
    compiler.AllocLocal(indexType);
    scale = byteOffset ? 1 : elementSize;
    return true;
}

// A computed index: converted to int and checked in a debug build, by
// `range` against the loaded count or by `range_iconst` against a static
// array's count; an index that became a constant is checked here.
bool AstOpSubscript::PushComputedIndex(ScriptCompiler& compiler, int32_t sequenceKind, int32_t count)
{
    if (!children[1]->GenerateCode(compiler))
        return false;
    const QualType indexType = compiler.localTypes.Last();
    DataType* intType = compiler.BuiltinType(DataType::KindInt);
    if (!compiler.ConvertValue(children[1], indexType, intType, true))
        return false;
    const bool isStatic = sequenceKind == DataType::KindStaticArray;
    if (!isStatic && !compiler.release) {
        compiler.PopLocal(true);
        compiler.PopLocal(true);                // the count
        compiler.AllocLocal(QualType(intType));
        compiler.Emit(VmWord(VmOp::range));
        return true;
    }
    if (!isStatic)
        return true;
    if (LastWordIs(compiler, VmOp::push_iconst)) {
        const int32_t value = OperandOf(compiler.code.Last());
        if (value < 0 || value >= count)
            return compiler.ReportError(this, "constant array index out of range");
    } else if (!compiler.release) {
        if (count <= kSubscriptUnsignedLimit)
            compiler.Emit(VmWord(VmOp::range_iconst, count));
        else
            compiler.Emit(VmWord(VmOp::range_ciconst, compiler.tables.AddInt(count)));
    }
    return true;
}

// The load of a scalar or string element from data pointer and index.
bool AstOpSubscript::EmitScaledLoad(ScriptCompiler& compiler, const QualType& element, int32_t scale, bool byteOffset)
{
    const int32_t kind = element.Kind();
    if (kind == DataType::KindString) {
        if (!byteOffset)
            compiler.Emit(VmWord(VmOp::imul_iconst, scale));
        compiler.EmitBuiltin(BuiltinPLoadStr);
        return true;
    }
    if (kind == DataType::KindLong || kind == DataType::KindULong) {
        compiler.Emit(VmWord(VmOp::push_iconst, scale));
        compiler.EmitBuiltin(BuiltinPLoad64);
        return true;
    }
    if (element.IsMethodPointer())
        return compiler.ReportError(this, "cannot load method");
    const VmOp load = ScaledLoadOf(kind);
    if (load == VmOp::halt)
        return compiler.ReportError(this, "unsupported subscript elem type");
    compiler.Emit(VmWord(load, scale));
    return true;
}

bool AstOpSubscript::GenerateCode(ScriptCompiler& compiler) { return GenerateAccess(compiler, false, 1, 0); }

bool AstOpSubscript::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer)
{
    return GenerateAccess(compiler, true, allowConst, throughPointer);
}

bool AstOpSubscript::IsLValue(ScriptCompiler&) { return true; }

QualType& AstOpSubscript::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindVoid));
    if (children.count != 2 || !children[0])
        return out;
    QualType arrayType;
    children[0]->GetResultType(arrayType, compiler);
    const IndexedSequence sequence = DescribeIndexed(arrayType, compiler);
    if (sequence.kind != DataType::KindVoid)
        out = ReadElementType(sequence.element);
    return out;
}

AstNode* AstOpSubscript::GetTypeNode()
{
    AstNode* arrayNode = children.count == 2 ? children[0] : nullptr;
    return arrayNode ? ElementTypeNodeOf(arrayNode->GetTypeNode()) : nullptr;
}

AstNode* AstOpSubscript::GetTarget()
{
    AstNode* typeNode = GetTypeNode();
    return typeNode ? typeNode->GetTarget() : nullptr;
}

AstNode* AstOpSubscript::LookupDeclaration(String& outName, SymbolScope*& outScope)
{
    AstNode* typeNode = GetTypeNode();
    outName = String();
    outScope = typeNode ? typeNode->scope : nullptr;
    return typeNode;
}

AstNode* AstOpSubscript::GetRootIdentifier()
{
    return children.count == 2 && children[0] ? children[0]->GetRootIdentifier() : nullptr;
}
