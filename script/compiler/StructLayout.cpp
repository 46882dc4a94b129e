// The types pass of a struct or class definition: the base, the native
// class, the members with their offsets, the alignment and the size.
//
// Layout: a class starts with its 16-byte object header (or its base's
// layout), a struct at 0 (or its base's); each member lies at the current
// size rounded up to its alignment; the size is rounded up to the largest
// alignment, alignas included.
#include "core/text/StringView.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// Lays out an aggregate in one guarded walk. CheckLayout types the children, then runs CheckBase,
// CheckNativeClass and CheckMembers in that order on the same DataType, each starting from the
// size and alignment the one before it left. Construction and destruction bits gather in the
// node's qualifiers on the way and are settled on builtType at the end. The walk recurses into the
// base and into member types that have no size yet, so a definition can be laid out before its own
// turn. BuildTypes wraps this and, for structs, afterwards builds the nested definitions that were
// set aside.
constexpr int32_t kObjectHeaderSize = 16;
constexpr int32_t kLargestClassAlignment = 16;
constexpr uint64_t kNeedsBits = QualNeedsConstruction | QualNeedsDestruction;
constexpr uint32_t kInheritedDefinitionBits = QualNoCopy | QualSetEntry;

// Integer division drops the remainder: offset 13 at alignment 4 gives (13 + 3) / 4 * 4 = 16, and
// 16 stays 16. Alignments 0 and 1 return the offset unchanged, so a struct still at alignment 0
// never divides by zero.
int32_t RoundUpToAlignment(int32_t offset, int32_t alignment)
{
    return alignment > 1 ? (offset + alignment - 1) / alignment * alignment : offset;
}

// The qualifiers may sit on the list or on its type node, child 0, so both words are merged before
// the test. A list that fails takes no space in the layout and passes on no construction bits.
bool IsInstanceDataList(const AstNode* child)
{
    if (!child || child->kind != AST_VAR_DECL_LIST || child->ChildCount() == 0 || !child->Child(0))
        return false;
    const uint64_t words = child->qualifiers | child->Child(0)->qualifiers;
    return (words & (QualStatic | QualConstant)) == 0;
}

bool IsNestedDefinition(const AstNode* child)
{
    return child && (child->kind == AST_CLASS || child->kind == AST_STRUCT);
}

const String& VariableName(const AstNode* variable)
{
    // Static because a reference is returned, which must stay valid after the call when the
    // variable has no name.
    static const String kNoName;
    const AstNode* name = variable->ChildCount() > 0 ? variable->Child(0) : nullptr;
    return name && (name->kind == AST_IDENT || name->kind == AST_NONE) ? static_cast<const AstText*>(name)->name
                                                                     : kNoName;
}

// The definition that declares an aggregate type, if the program has one.
AstNode* AggregateDefinitionOf(const QualType& type)
{
    const int32_t kind = type.Kind();
    if ((kind != DataType::KindStruct && kind != DataType::KindClass) || !type.type->definitionScope)
        return nullptr;
    return type.type->definitionScope->owner;
}

// The lookup goes by type.name, so CheckLayout has to set the name first. The result points into
// the compiler's table, or is null for an unregistered name.
NativeClassEntry* RegisteredNativeClass(ScriptCompiler& compiler, const DataType& type)
{
    const int32_t index = compiler.tables.FindClass(StringView(type.name.CStr(), type.name.Length()));
    return index >= 0 ? &compiler.tables.nativeClasses[index] : nullptr;
}

}  // namespace

bool AstTypeStruct::BuildTypes(ScriptCompiler& compiler)
{
    if (IsTemplateDefinition())
        return true;
    if (!CheckLayout(compiler))
        return false;
    if (kind != AST_STRUCT)
        return true;
    // Nested structs wait until the outer layout is finished, so one that holds the outer type
    // finds its size instead of a definition still in progress.
    for (AstNode* nested : nestedClasses)
        if (!nested->BuildTypes(compiler))
            return false;
    return true;
}

bool AstTypeStruct::CheckLayout(ScriptCompiler& compiler)
{
    // Set while this definition's layout is on the call stack. With A derived from B and B from A,
    // CheckBase comes back to A here and the cycle ends in an error instead of endless recursion.
    if (HasFlags(NodeInProgress))
        return compiler.ReportError(this, "recursive type definition");
    if (alignExpression) {
        if (alignExpression->kind != AST_CONST_INT)
            return compiler.ReportError(alignExpression, "alignas requires constant integer expression");
        const uint32_t alignment = uint32_t(alignExpression->value);
        // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16
        // and is rejected. Zero passes too and has no effect, since the larger alignment wins
        // later.
        if ((alignment & (alignment - 1)) != 0)
            return compiler.ReportError(alignExpression, "alignment specifier must be power of two");
        alignValue = int32_t(alignment);
        delete alignExpression;
        alignExpression = nullptr;
    }
    if (HasFlags(NodeChecked))
        return true;
    SetFlags(NodeInProgress);
    for (int32_t i = 0; i < children.count; ++i) {
        AstNode* child = children[i];
        if (!child)
            continue;
        // Nested definitions are only collected here, and the index test keeps each one in the
        // list once.
        if (IsNestedDefinition(child) && !static_cast<AstTypeStruct*>(child)->IsTemplateDefinition()) {
            if (nestedClasses.IndexOf(child) < 0)
                nestedClasses.Add(child);
            continue;
        }
        if (!child->BuildTypes(compiler))
            return false;
        // Static and constant data belong to no instance, so they must not make the aggregate need
        // construction or destruction.
        if (child->kind != AST_VAR_DECL_LIST || IsInstanceDataList(child))
            qualifiers |= child->qualifiers & kNeedsBits;
    }
    DataType& type = *builtType.type;
    // The 64 qualifier bits are split over two 32-bit words. This copy is made before the checks
    // below, so a nocopy bit they discover has to be written to both the type and the node.
    type.aggregateFlags |= uint32_t(qualifiers);
    type.extraFlags |= uint32_t(qualifiers >> 32);
    type.kind = kind == AST_CLASS ? DataType::KindClass : DataType::KindStruct;
    type.name = DefinitionName(compiler);
    // The order matters: CheckBase assigns size and alignment outright, CheckNativeClass can only
    // raise them, and CheckMembers appends after the result.
    if (!CheckBase(compiler, type) || !CheckNativeClass(compiler, type) || !CheckMembers(compiler, type))
        return false;
    // Size 20 at alignment 4 under alignas(16) becomes alignment 16 and size 32.
    type.alignment = alignValue > type.alignment ? alignValue : type.alignment;
    type.size = RoundUpToAlignment(type.size, type.alignment);
    for (AstNode* child : children) {
        if (!child || child->kind != AST_FUNC)
            continue;
        if ((child->qualifiers & QualConstructor) && !type.constructorNode)
            type.constructorNode = child;
        if ((child->qualifiers & QualDestructor) && !type.destructorNode)
            type.destructorNode = child;
    }
    type.definitionScope = scope;
    const QualType plain(&type, qualifiers & kNeedsBits);
    if (DataType::NeedsConstruction(plain))
        builtType.qualifiers |= QualNeedsConstruction;
    if (DataType::NeedsDestruction(plain))
        builtType.qualifiers |= QualNeedsDestruction;
    SetFlags(NodeChecked);
    ClearFlags(NodeInProgress);
    // Tested on the final alignment, so a member, base or native class aligned too far is refused
    // just like an alignas.
    if (kind == AST_CLASS && type.alignment > kLargestClassAlignment)
        return compiler.ReportError(this, "classes cannot be aligned to more than 16 bytes");
    return true;
}

bool AstTypeStruct::CheckBase(ScriptCompiler& compiler, DataType& type)
{
    AstNode* baseChild = children.count > 1 ? children[1] : nullptr;
    AstTypeStruct* base = BaseDefinition();
    if (!base) {
        if (baseChild && baseChild->kind == AST_BASE)
            return compiler.ReportError(baseChild, "invalid base type");
        // A class with a single 4-byte int puts it at offset 16 and ends at size 20. A struct
        // begins at alignment 0 and takes its alignment from its members.
        type.size = kind == AST_CLASS ? kObjectHeaderSize : 0;
        type.alignment = kind == AST_CLASS ? 4 : 0;
        return true;
    }
    if (base->kind != kind)
        return compiler.ReportError(baseChild, "invalid base type");
    const AstNode* baseName = baseChild->Child(0);
    if (baseName->qualifiers & (QualPrivate | QualProtected))
        compiler.ReportWarning(baseChild, WarningInheritanceAccess, "private/protected inheritance not supported");
    const bool baseNative = (base->qualifiers & QualNative) != 0;
    DataType* baseType = base->builtType.type;
    if ((qualifiers & QualNative) && !baseNative && !(baseType && baseType->name == "object"))
        return compiler.ReportError(this, "native struct/class cannot derive from script struct/class");
    if (!base->CheckLayout(compiler))
        return false;
    baseType = base->builtType.type;
    type.aggregateFlags |= baseType->aggregateFlags & kInheritedDefinitionBits;
    qualifiers |= base->qualifiers & kInheritedDefinitionBits;
    type.base = QualType(baseType);
    // The base's size is already rounded up, so its tail padding is not reused: a base with 5
    // bytes of data at alignment 4 has size 8, and a derived byte lands at 8, not 5.
    type.size = baseType->size;
    type.alignment = baseType->alignment;
    if (base->qualifiers & QualFinal)
        return compiler.ReportError(baseChild, "cannot derive from final base");
    baseChild->target = base;
    // Read from builtType, where the base's CheckLayout left its settled answer, so that call has
    // to come first.
    qualifiers |= base->builtType.qualifiers & kNeedsBits;
    return true;
}

bool AstTypeStruct::CheckNativeClass(ScriptCompiler& compiler, DataType& type)
{
    if (!(qualifiers & QualNative))
        return true;
    const NativeClassEntry* registered = RegisteredNativeClass(compiler, type);
    if (!registered)
        return compiler.ReportError(this, "native class not found: %s", type.name.CStr());
    const NativeClassEntry& native = *registered;
    // Taking the larger size places script members behind the whole native object: a native size
    // of 24 over the 16-byte header makes the first one start at 24 or later.
    type.size = native.size > type.size ? native.size : type.size;
    type.alignment = native.alignment > type.alignment ? native.alignment : type.alignment;
    type.nativeConstruct = native.factory;
    type.nativeDestroy = native.destroy;
    if (native.factory)
        qualifiers |= QualNeedsConstruction;
    if (native.destroy)
        qualifiers |= QualNeedsDestruction;
    return true;
}

bool AstTypeStruct::CheckMembers(ScriptCompiler& compiler, DataType& type)
{
    NativeClassEntry* native = (qualifiers & QualNative) ? RegisteredNativeClass(compiler, type) : nullptr;
    for (int32_t i = 2; i < children.count; ++i) {
        AstNode* list = children[i];
        if (!IsInstanceDataList(list))
            continue;
        AstNode* typeNode = list->Child(0);
        QualType memberType;
        typeNode->GetResultType(memberType, compiler);
        if (DataType::Contains(memberType, &type))
            return compiler.ReportError(list, "recursive member");
        if (qualifiers & QualState)
            return compiler.ReportError(list, "state class cannot define new members");
        // Size 0 can mean the member's definition has not been laid out yet. It is built now and
        // the type asked for again; one that is still empty is refused at its first variable.
        if (memberType.Kind() == DataType::KindVoid || memberType.Size() == 0) {
            AstNode* definition = AggregateDefinitionOf(memberType);
            if (!definition)
                return compiler.ReportError(list, "invalid member type");
            if (!definition->BuildTypes(compiler))
                return false;
            typeNode->GetResultType(memberType, compiler);
        }
        memberType.qualifiers &= ~uint64_t(QualBorrowed);
        if (memberType.IsReference())
            return compiler.ReportError(list, "members cannot be references");
        if (memberType.type->aggregateFlags & QualNoCopy) {
            qualifiers |= QualNoCopy;
            type.aggregateFlags |= QualNoCopy;
        }
        const int32_t memberAlignment = memberType.Alignment();
        if (memberAlignment > type.alignment)
            type.alignment = memberAlignment;
        const bool nativeMember = ((typeNode->qualifiers | list->qualifiers) & QualNative) != 0;
        for (int32_t v = 1; v < list->ChildCount(); ++v) {
            AstNode* variable = list->Child(v);
            if (!variable || variable->kind != AST_VAR_DECL)
                continue;
            const String& memberName = VariableName(variable);
            if (memberType.Size() == 0)
                return compiler.ReportError(variable, "illegal member type");
            int32_t offset = 0;
            QualType stored = memberType;
            if (nativeMember) {
                if (!native)
                    return compiler.ReportError(variable, "native member without native struct/class");
                const int32_t* field = native->fields.FindValue(memberName);
                if (!field)
                    return compiler.ReportError(variable, "native member not found: %s", memberName.CStr());
                // Native code fixes this offset, so the member is not placed at the running size
                // and grows the type only if it ends beyond it.
                offset = *field;
                stored.qualifiers |= QualBorrowed;
            } else {
                // With 5 bytes used, a 4-byte member of alignment 4 goes to offset 8 and the size
                // becomes 12.
                offset = RoundUpToAlignment(type.size, memberAlignment);
            }
            type.members.Add(DataType::Member{memberName, variable, stored, offset});
            const int32_t end = offset + memberType.Size();
            if (end > type.size)
                type.size = end;
            variable->codePosition = offset;
        }
    }
    return true;
}
