// Initialiser lists: {a, b, {c}} stored element by element into a static
// array or a struct (its base structs' members first), constants of a
// global target written straight into global data; and the two questions
// declarations ask of a list: does it write every byte, is it all constant.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// One element a list entry initialises: its type and byte offset in the target.
struct InitializedElement {
    QualType type;
    int32_t offset;
};

bool IsIntrinsicBase(const QualType& base)
{
    return ((base.qualifiers | base.type->aggregateFlags) & QualIntrinsic) != 0;
}

// The struct and the bases that a list fills, outermost base first; a base
// that is no struct or is __intrinsic ends the chain (it and its own bases
// are left out), which intrinsicStop reports.
void StructChain(const QualType& type, StackArray<const DataType*, 8>& chain, bool& intrinsicStop)
{
    intrinsicStop = false;
    const DataType* at = type.type;
    chain.Add(at);
    for (;;) {
        const QualType& base = at->base;
        if (!base.type || base.Kind() != DataType::KindStruct)
            break;
        if (IsIntrinsicBase(base)) {
            intrinsicStop = true;
            break;
        }
        at = base.type;
        chain.Add(at);
    }
    for (int32_t i = 0, j = chain.count - 1; i < j; ++i, --j) {
        const DataType* swap = chain[i];
        chain[i] = chain[j];
        chain[j] = swap;
    }
}

// The elements of a static array or struct target, in list order; false
// for any other type.
bool ListElementsOf(const QualType& type, Array<InitializedElement>& out, bool* intrinsicStop = nullptr)
{
    if (type.Kind() == DataType::KindStaticArray) {
        const QualType& element = type.type->element;
        const int32_t size = element.Size();
        for (int32_t i = 0; i < type.type->elementCount; ++i)
            out.Add(InitializedElement{element, i * size});
        return true;
    }
    if (type.Kind() != DataType::KindStruct)
        return false;
    StackArray<const DataType*, 8> chain;
    bool stopped = false;
    StructChain(type, chain, stopped);
    if (intrinsicStop)
        *intrinsicStop = stopped;
    for (const DataType* level : chain)
        for (const DataType::Member& member : level->members)
            out.Add(InitializedElement{member.type, member.offset});
    return true;
}

bool ListElementNeedsLifetime(const QualType& type)
{
    return DataType::NeedsConstruction(type) || DataType::NeedsDestruction(type);
}

// Kinds a literal entry may be converted to.
bool IsListConstantKind(int32_t kind)
{
    return (kind >= DataType::KindBool && kind <= DataType::KindNameType) || kind == DataType::KindString ||
           DataType::IsPointerKind(kind) || kind == DataType::KindFunctionPtr || kind == DataType::KindDelegate;
}

int32_t ListConstantKind(const QualType& type)
{
    return type.Kind() == DataType::KindEnum ? DataType::KindInt : type.Kind();
}

// The entry made a literal of the element's kind, or null when it is none.
AstNode* ListConstantEntry(AstNode* entry, const QualType& element, ScriptCompiler& compiler)
{
    if (!entry->IsLiteral() || !IsListConstantKind(element.Kind()))
        return nullptr;
    const int32_t kind = ListConstantKind(element);
    AstNode* converted = entry->ConvertConstant(kind, compiler);
    if (!converted || !converted->IsLiteral())
        return nullptr;
    if (converted->kind == AST_CONST_NULL)
        return kind >= DataType::KindRawPtr ? converted : nullptr;
    QualType own;
    converted->GetResultType(own, compiler);
    return ListConstantKind(own) == kind ? converted : nullptr;
}

// Position of an element: global data offsets grow with the element, frame
// positions shrink (a local target's byte 0 lies at the highest position).
int32_t ElementPosition(int32_t offset, int32_t elementOffset, uint32_t mode)
{
    return mode == kInitializeGlobal ? offset + elementOffset : offset - elementOffset;
}

void PushElementAddress(ScriptCompiler& compiler, int32_t position, uint32_t mode)
{
    if (mode == kInitializeGlobal) {
        compiler.EmitGlobalAddress(position);
        return;
    }
    const int32_t distance = compiler.frameOffset + (compiler.scope ? compiler.scope->scopeBytes : 0) - position;
    compiler.Emit(VmWord(VmOp::lpushadr, distance / 4));
    if (distance % 4 != 0)
        compiler.Emit(VmWord(VmOp::aadd_iconst, distance % 4));
}

// One entry that is an expression: its value, made the element's type,
// then stored through the element's address.
bool StoreListEntry(ScriptCompiler& compiler, AstNode* entry, const InitializedElement& element, int32_t position,
                uint32_t mode)
{
    const int32_t height = compiler.LocalCount();
    if (!entry->GenerateCode(compiler))
        return false;
    if (compiler.LocalCount() <= height || compiler.localTypes.Last().Kind() == DataType::KindVoid)
        return compiler.ReportError(entry, "initializer expression must return a value");
    QualType value = compiler.localTypes.Last();
    if (value.type != element.type.type) {
        if (!compiler.ConvertValue(entry, value, element.type.type, true))
            return false;
        value = compiler.localTypes.Last();
    }
    if (!element.type.AcceptsFrom(value, false, true))
        return compiler.ReportError(entry, "invalid type");
    if (!compiler.EmitArrayRefToDynamic(element.type))
        return false;
    value = compiler.localTypes.Last();
    const int32_t valueKind = value.Kind();
    const bool temporary = !value.IsReference() &&
                           (valueKind == DataType::KindStruct || valueKind == DataType::KindDynamicArray);
    const int32_t temporaryWords = temporary ? (value.Size() + 3) / 4 : 0;
    if (temporary) {
        compiler.Emit(VmWord(VmOp::lpushadr, 0));
        compiler.AllocLocal(QualType(value.type, value.qualifiers | QualReference));
    }
    PushElementAddress(compiler, position, mode);
    const QualType address(element.type.type, element.type.qualifiers | QualReference);
    compiler.AllocLocal(address);
    if (!StoreValue(entry, compiler, address, value, true, temporary, temporaryWords))
        return false;
    while (compiler.LocalCount() > height)
        compiler.PopLocal(true);
    return true;
}

}  // namespace

bool AstInitializerList::GenerateInitializer(ScriptCompiler& compiler, const QualType& target, int32_t offset,
                                             uint32_t mode)
{
    Array<InitializedElement> elements;
    if (!ListElementsOf(target, elements))
        return compiler.ReportError(this, "initializer list invalid for this type");
    if (children.count > elements.count)
        return compiler.ReportError(this, "Too many initializers");
    for (int32_t i = 0; i < children.count; ++i) {
        AstNode* entry = children[i];
        if (!entry)
            continue;
        const InitializedElement& element = elements[i];
        const int32_t position = ElementPosition(offset, element.offset, mode);
        if (entry->kind == AST_INITIALIZER_LIST) {
            if (!entry->GenerateInitializer(compiler, element.type, position, mode))
                return false;
            continue;
        }
        if (entry->IsLiteral() && IsListConstantKind(element.type.Kind())) {
            entry = entry->ConvertConstant(ListConstantKind(element.type), compiler);
            if (!entry)
                return false;
        }
        if (mode == kInitializeGlobal && entry->IsLiteral()) {
            if (!StoreConstantToGlobal(entry, element.type, position, compiler))
                return false;
            continue;
        }
        compiler.AddLineInfo(entry->position);
        if (!StoreListEntry(compiler, entry, element, position, mode))
            return false;
    }
    return true;
}

bool AstInitializerList::IsCompleteInitializer(ScriptCompiler& compiler, const QualType& type)
{
    Array<InitializedElement> elements;
    bool intrinsicStop = false;
    if (!ListElementsOf(type, elements, &intrinsicStop) || intrinsicStop || children.count != elements.count)
        return false;
    for (int32_t i = 0; i < children.count; ++i) {
        if (ListElementNeedsLifetime(elements[i].type))
            return false;
        AstNode* entry = children[i];
        if (entry && entry->kind == AST_INITIALIZER_LIST && !entry->IsCompleteInitializer(compiler, elements[i].type))
            return false;
    }
    return true;
}

bool AstInitializerList::IsAllConstantInitializer(ScriptCompiler& compiler, const QualType& type)
{
    Array<InitializedElement> elements;
    if (!ListElementsOf(type, elements))
        return false;
    const int32_t count = children.count < elements.count ? children.count : elements.count;
    for (int32_t i = 0; i < count; ++i) {
        const QualType& element = elements[i].type;
        if (element.Kind() != DataType::KindString && ListElementNeedsLifetime(element))
            return false;
        AstNode* entry = children[i];
        if (!entry)
            return false;
        if (entry->kind == AST_INITIALIZER_LIST) {
            if (!entry->IsAllConstantInitializer(compiler, element))
                return false;
        } else if (!ListConstantEntry(entry, element, compiler)) {
            return false;
        }
    }
    return true;
}
