/*
 * Gives type nodes their behaviour when the tree is copied, asked for a type or destroyed. A
 * keyword node stores no type: it maps its kind to a builtin record and adds its own qualifiers,
 * while definition nodes hand back the type that an earlier pass stored in them. Each CopyTo runs
 * its base class's first and then adds its own fields, so a class copy passes through the struct
 * and custom-type steps. Owned side nodes are cloned or left out, and borrowed pointers are copied
 * as they are.
 */
#include "script/compiler/AstTypes.h"

#include <iterator>

#include "core/text/StringBuilder.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// Indexed by kind minus AST_TYPE_VOID, so the order must follow the kind constants: "int" at index
// 7 belongs to AST_TYPE_VOID + 7.
constexpr const char* kTypeKeywordTexts[] = {
    "void", "bool", "byte", "sbyte", "short", "ushort", "char", "int", "uint", "long", "ulong", "float",
    "double", "name", "string",
};
// Catches a missing or extra text, but not two texts in the wrong order.
static_assert(std::size(kTypeKeywordTexts) == AST_TYPE_STRING - AST_TYPE_VOID + 1);

// The auxiliary node cloned with its holder, replacing what the copy had.
void CopyOwnedNode(AstNode* source, AstNode*& destination)
{
    AstNode* copy = source ? source->Clone() : nullptr;
    delete destination;
    destination = copy;
}

}  // namespace

const char* TypeKeywordText(uint32_t kind)
{
    return IsTypeKeywordKind(kind) ? kTypeKeywordTexts[kind - AST_TYPE_VOID] : nullptr;
}

int32_t DataKindOfTypeKeyword(uint32_t kind)
{
    if (!IsTypeKeywordKind(kind))
        return -1;
    const int32_t index = int32_t(kind - AST_TYPE_VOID);
    if (kind == AST_TYPE_STRING)
        return DataType::KindString;
    // The keywords have no enum entry, so indexes from KindEnum on move up by one: an index equal
    // to KindEnum gives KindEnum + 1. String has been answered above, outside this rule.
    return index < DataType::KindEnum ? index : index + 1;
}

template <uint16_t Kind>
QualType& AstKeywordType<Kind>::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataKindOfTypeKeyword(Kind)), qualifiers);
    return out;
}

template <uint16_t Kind>
bool AstKeywordType<Kind>::BuildTypes(ScriptCompiler& compiler)
{
    // A failed string preparation ends the check before the base class's step runs.
    if constexpr (Kind == AST_TYPE_STRING)
        return PrepareStringType(compiler) && AstNode::BuildTypes(compiler);
    return AstNode::BuildTypes(compiler);
}

template <uint16_t Kind>
bool AstKeywordType<Kind>::AppendTypeText(StringBuilder& out) const
{
    out.Append(TypeKeywordText(Kind));
    return true;
}

// The member bodies are visible only in this source file, so a keyword without an instantiation
// here would fail to link.
template class AstKeywordType<AST_TYPE_VOID>;
template class AstKeywordType<AST_TYPE_BOOL>;
template class AstKeywordType<AST_TYPE_BYTE>;
template class AstKeywordType<AST_TYPE_SBYTE>;
template class AstKeywordType<AST_TYPE_SHORT>;
template class AstKeywordType<AST_TYPE_USHORT>;
template class AstKeywordType<AST_TYPE_CHAR>;
template class AstKeywordType<AST_TYPE_INT>;
template class AstKeywordType<AST_TYPE_UINT>;
template class AstKeywordType<AST_TYPE_LONG>;
template class AstKeywordType<AST_TYPE_ULONG>;
template class AstKeywordType<AST_TYPE_FLOAT>;
template class AstKeywordType<AST_TYPE_DOUBLE>;
template class AstKeywordType<AST_TYPE_NAME>;
template class AstKeywordType<AST_TYPE_STRING>;

void AstCustomType::CopyTo(AstNode& destination) const
{
    AstNode::CopyTo(destination);
    static_cast<AstCustomType&>(destination).builtType = builtType;
}

QualType& AstCustomType::GetResultType(QualType& out, ScriptCompiler&)
{
    out = builtType;
    return out;
}

void AstTypeAuto::CopyTo(AstNode& destination) const
{
    AstNode::CopyTo(destination);
    AstTypeAuto& copy = static_cast<AstTypeAuto&>(destination);
    copy.source = source;
    copy.inProgress = inProgress;
    copy.reported = reported;
}

// The array-ref node holds the element without owning it.
AstTypeDynamicArray::~AstTypeDynamicArray()
{
    // The element is also in this node's own children; emptying the list first keeps it from being
    // deleted twice.
    if (arrayRefNode) {
        arrayRefNode->children.Clear();
        delete arrayRefNode;
    }
}

// The copy's array-ref node is made again over the copy's own element.
void AstTypeDynamicArray::CopyTo(AstNode& destination) const
{
    // arrayRefNode is not copied: with a shared pointer, both destructors would delete the same
    // node.
    AstCustomType::CopyTo(destination);
}

AstNode* AstTypeFuncPtr::GetArgList()
{
    return children.count > 1 ? children[1] : nullptr;
}

AstTypeStruct::~AstTypeStruct()
{
    delete alignExpression;
}

void AstTypeStruct::CopyTo(AstNode& destination) const
{
    AstCustomType::CopyTo(destination);
    AstTypeStruct& copy = static_cast<AstTypeStruct&>(destination);
    copy.templateParams = templateParams;
    copy.explicitName = explicitName;
    copy.alignValue = alignValue;
    copy.checkCounter = checkCounter;
    copy.prepared = prepared;
    // Cloned, since each struct's destructor deletes its own expression.
    CopyOwnedNode(alignExpression, copy.alignExpression);
}

const AstTypeStruct::TemplateParam* AstTypeStruct::FindTemplateParam(const String& paramName) const
{
    // The result points into templateParams, so it is valid only while that array is unchanged.
    for (const TemplateParam& param : templateParams)
        if (param.name == paramName)
            return &param;
    return nullptr;
}

void AstTypeClass::CopyTo(AstNode& destination) const
{
    AstTypeStruct::CopyTo(destination);
    AstTypeClass& copy = static_cast<AstTypeClass&>(destination);
    copy.vtableSlots = vtableSlots;
    copy.ignoredNames = ignoredNames;
    copy.strongPointer = strongPointer;
    copy.weakPointer = weakPointer;
    copy.className = className;
    copy.virtualSlotCount = virtualSlotCount;
    copy.vtableOffset = vtableOffset;
    copy.slotsAssigned = slotsAssigned;
}
