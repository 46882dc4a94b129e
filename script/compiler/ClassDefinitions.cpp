// Class definitions: the class map entry and the three pointer types a class
// declares, and the virtual slots of its methods with the override rules.
//
// Slot 0 of every virtual table is the destructor; a method that overrides
// one of its base takes the base method's slot, any other virtual method
// the next free one. Destructors are reached through slot 0 only.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

// Strong, weak and raw pointers share this size and alignment, whatever the size of the class they
// point to.
constexpr int32_t kClassPointerSize = 4;

// The name is the prefix plus the class name, so a class Foo yields ^Foo, w^Foo and r^Foo. Callers
// must use the returned pointer, since it is RegisterType's result; null is treated as running out
// of memory.
DataType* MakeClassPointerType(ScriptCompiler& compiler, DataType* classType, int32_t pointerKind, const char* prefix)
{
    DataType* pointer = new DataType;
    if (!pointer)
        return nullptr;
    pointer->kind = pointerKind;
    pointer->size = kClassPointerSize;
    pointer->alignment = kClassPointerSize;
    pointer->name = String::FromFormat("%s%s", prefix, classType->name.CStr());
    pointer->element = QualType(classType);
    return compiler.RegisterType(pointer);
}

}  // namespace

// An ordinary method passes even without QualVirtual, so methods take part in the table unless a
// qualifier below excludes them.
bool HasVirtualSlot(const AstNode* member)
{
    if (!member || member->kind != AST_FUNC || !(member->qualifiers & QualMethod))
        return false;
    return (member->qualifiers & (QualStatic | QualFinal | QualConstructor | QualDestructor)) == 0;
}

// The name is read from child 1 of the function node. A missing or differently shaped name yields
// a shared empty string, static so that the returned reference outlives the call.
const String& MethodNameOf(const AstNode* function)
{
    static const String kNoName;
    const AstNode* name = function->ChildCount() > 1 ? function->Child(1) : nullptr;
    return name && (name->kind == AST_IDENT || name->kind == AST_NONE) ? static_cast<const AstText*>(name)->name
                                                                     : kNoName;
}

// Null also when the base is a struct rather than a class; such a base contributes no slots.
AstTypeClass* AstTypeClass::BaseClass() const
{
    AstTypeStruct* base = BaseDefinition();
    return base && base->kind == AST_CLASS ? static_cast<AstTypeClass*>(base) : nullptr;
}

// Strong, weak and raw pointers are one family: each reaches the other two.
bool AstTypeClass::DeclarePointerTypes(ScriptCompiler& compiler)
{
    // builtType.type must already be set: its name keys the class map and prefixes nothing but the
    // pointer names derived from it.
    DataType* classType = builtType.type;
    className = Name::FromString(classType->name);
    compiler.AddClass(compiler.Intern(StringView(classType->name.CStr(), classType->name.Length())), classType);
    DataType* strong = MakeClassPointerType(compiler, classType, DataType::KindStrongPtr, "^");
    DataType* weak = MakeClassPointerType(compiler, classType, DataType::KindWeakPtr, "w^");
    DataType* raw = MakeClassPointerType(compiler, classType, DataType::KindRawPtr, "r^");
    if (!strong || !weak || !raw)
        return compiler.ReportError(this, "out of memory");
    // Siblings keep the order strong, weak, raw with the type itself left out, so a raw pointer
    // has strong at 0 and weak at 1.
    strong->siblings[0] = weak;
    strong->siblings[1] = raw;
    weak->siblings[0] = strong;
    weak->siblings[1] = raw;
    raw->siblings[0] = strong;
    raw->siblings[1] = weak;
    strongPointer = QualType(strong, QualBorrowed);
    weakPointer = QualType(weak, QualBorrowed);
    rawPointer = QualType(raw, QualBorrowed);
    return true;
}

bool AstTypeClass::BuildTypes(ScriptCompiler& compiler)
{
    // A template definition gets neither a layout nor slots here, and that counts as success.
    if (IsTemplateDefinition())
        return true;
    if (!CheckLayout(compiler))
        return false;
    // The flag is set on entry to AssignVirtualSlots, so a class reached earlier through a derived
    // class does not number its methods twice.
    if (slotsAssigned)
        return true;
    builtType.type->BuildAncestorIds();
    if (!AssignVirtualSlots(compiler))
        return false;
    // Nested classes come after the outer slots are numbered, so one that derives from the outer
    // class finds its base ready.
    for (AstNode* nested : nestedClasses)
        if (!nested->BuildTypes(compiler))
            return false;
    return true;
}

// Walks the children in declaration order, which fixes the numbering of new methods. With a base
// count of 3, a class that overrides slot 1 and adds two methods gives these 3 and 4 and ends with
// a count of 5.
bool AstTypeClass::AssignVirtualSlots(ScriptCompiler& compiler)
{
    AstTypeClass* base = BaseClass();
    // The base's count and slots are read below, so it is built first, recursively up the chain.
    if (base && !base->slotsAssigned && !base->BuildTypes(compiler))
        return false;
    slotsAssigned = true;
    virtualSlotCount = base ? base->virtualSlotCount : 1;
    const SymbolScope* baseScope = base ? base->scope : nullptr;
    for (AstNode* child : children) {
        // Tested before the slot filter, so static and final functions are held to it too.
        if (child && child->kind == AST_FUNC && (child->qualifiers & QualOverride) && !(child->qualifiers & QualVirtual))
            return compiler.ReportError(child, "no virtual override");
        if (!HasVirtualSlot(child))
            continue;
        AstFunc* method = static_cast<AstFunc*>(child);
        // The lookup goes by name alone; CheckOverride then compares the two methods.
        AstNode* found = baseScope ? baseScope->FindLocal(MethodNameOf(method), true, false) : nullptr;
        if (found && found->kind == AST_FUNC) {
            AstFunc* overridden = static_cast<AstFunc*>(found);
            // The state qualifier is inherited before CheckOverride runs, so that check sees it on
            // both methods.
            if (overridden->qualifiers & QualState)
                method->qualifiers |= QualState;
            // HasVirtualSlot gives final and static methods no slot, so there would be none to
            // take over.
            if (overridden->qualifiers & QualFinal)
                return compiler.ReportError(method, "method already final");
            if (overridden->qualifiers & QualStatic)
                return compiler.ReportError(method, "method already static");
            if (overridden->qualifiers & QualPrivate)
                return compiler.ReportError(method, "cannot override private method");
            if (!method->CheckOverride(overridden, compiler))
                return false;
            method->vtableSlot = overridden->vtableSlot;
            // Only a method spelled virtual is warned about; a plain one of the same name
            // overrides silently.
            if ((method->qualifiers & QualVirtual) && !(method->qualifiers & QualOverride))
                compiler.ReportWarning(method, WarningMissingOverride, "missing override specifier");
            continue;
        }
        if (method->qualifiers & QualOverride)
            return compiler.ReportError(method, "no virtual override");
        // These are the qualifiers of the class, not of the method.
        if (qualifiers & QualState)
            return compiler.ReportError(method, "state classes cannot add new virtual methods (did you mean final?)");
        method->vtableSlot = virtualSlotCount++;
    }
    return true;
}
