/*
 * Builds and searches reflected scopes: each scope owns its properties and types in arrays and
 * finds them by name through two indexes kept beside them. Types enter through AddType and
 * properties through AddPropertyOfType, which accepts a null type that SetCheckedType fills in
 * afterwards. Look-ups begin in the scope itself and move on through the outer link, and for types
 * through the enclosing link too. The registry must exist before a named scope is constructed if
 * the constructor is to link it to the root scope.
 */
#include "core/reflect/StructDesc.h"

#include "core/reflect/ClassRegistry.h"
#include "core/system/Log.h"
#include "core/reflect/PropertyDesc.h"

StructDesc::StructDesc(const char* name, const char* parentName, int32_t size, int32_t alignment,
                       StructDesc* enclosing)
    : enclosing(enclosing), name(name), parentName(parentName), size(size), alignment(alignment)
{
    // Without a name or a registry the scope starts with no outer link; this-> is needed because
    // the bare name is the const char* parameter.
    if (!this->name.IsNone() && ClassRegistry::Get())
        outer = ClassRegistry::Get()->GetRootScope();
}

StructDesc::~StructDesc()
{
    for (PropertyDesc* property : properties)
        delete property;
    // Deleting a type also deletes the struct scope it owns, so nested scopes go down with this
    // one.
    for (TypeDesc* type : types)
        delete type;
    properties.Free();
    types.Free();
    typeIndex.Free();
    propertyIndex.Free();
}

void StructDesc::AddType(TypeDesc* type)
{
    types.Add(type);
    // An earlier type of this name stays in types, so pointers to it hold until the scope is
    // deleted.
    typeIndex.FindOrAdd(type->name).Value() = type;
}

TypeDesc* StructDesc::AddBasicType(const char* typeName, int32_t kind, int32_t size, int32_t alignment,
                                   uint32_t flags)
{
    TypeDesc* type = new TypeDesc(kind, Name(typeName), size, alignment);
    type->flags = flags;
    AddType(type);
    return type;
}

void StructDesc::RegisterBasicTypes()
{
    static const struct {
        const char* name;
        int32_t size;
    } kBasic[] = {
        {"Bool", 1}, {"Byte", 1}, {"SByte", 1}, {"UShort", 2}, {"Short", 2}, {"UInt", 4}, {"Int", 4},
        {"ULong", 8}, {"Long", 8}, {"Float", 4}, {"Double", 8}, {"Name", 4}, {"String", int32_t(sizeof(String))},
    };
    // The kind is the row number plus one, so the rows must keep the order of TypeKind: Float in
    // row 9 gets kind 10.
    for (int32_t i = 0; i < int32_t(sizeof(kBasic) / sizeof(kBasic[0])); ++i)
        AddBasicType(kBasic[i].name, TypeKind::kBool + i, kBasic[i].size, kBasic[i].size, TypeFlags::kFlat);
}

TypeDesc* StructDesc::FindType(Name typeName) const
{
    if (TypeDesc* const* found = const_cast<HashMap<Name, TypeDesc*>&>(typeIndex).FindValue(typeName))
        return *found;
    // The outer scope runs this same search, so its own enclosing scopes come before the ones
    // enclosing this scope.
    if (outer) {
        if (TypeDesc* found = outer->FindType(typeName))
            return found;
    }
    if (enclosing)
        return enclosing->FindType(typeName);
    return nullptr;
}

PropertyDesc* StructDesc::FindProperty(Name propertyName, bool searchOuter) const
{
    for (const StructDesc* scope = this; scope; scope = searchOuter ? scope->outer : nullptr) {
        if (PropertyDesc* const* found = const_cast<HashMap<Name, PropertyDesc*>&>(scope->propertyIndex).FindValue(propertyName))
            return *found;
    }
    return nullptr;
}

PropertyDesc* StructDesc::AddPropertyOfType(TypeDesc* type, int32_t offset, const char* propertyName, uint32_t flags,
                                            const char* description)
{
    PropertyDesc* property = new PropertyDesc;
    property->offset = offset;
    property->flags = flags;
    property->type = type;
    property->name = Name(propertyName);
    property->description = String(description ? description : "");
    propertyIndex.FindOrAdd(property->name).Value() = property;
    properties.Add(property);
    return property;
}

PropertyDesc* StructDesc::GetProperty(int32_t index) const
{
    return index >= 0 && index < properties.count ? properties[index] : nullptr;
}

TypeDesc* StructDesc::GetType(int32_t index) const
{
    return index >= 0 && index < types.count ? types[index] : nullptr;
}

void StructDesc::Dump() const
{
    LogLine::Printf("%s", name.ToString().CStr());
    for (const PropertyDesc* property : properties) {
        const TypeDesc* type = property->type;
        LogLine::Printf("\t%s : %s {ofs=%d align=%d size=%d}", property->name.ToString().CStr(),
                        type ? type->name.ToString().CStr() : "", property->offset, type ? type->alignment : 0,
                        type ? type->size : 0);
    }
}

void StructDesc::SetCheckedType(PropertyDesc* property, TypeDesc* type, const String& typeName)
{
    if (!type)
        FatalPropertyTypeNotFound(typeName.CStr());
    // An array whose element type could not be created has its elementName set but no element, as
    // with a struct that was not registered beforehand.
    if (!type->element && !type->elementName.IsNone())
        FatalPropertyTypeNotFound(type->name.ToString().CStr());
    property->type = type;
}

TypeDesc* StructDesc::EnsureClassType(const String& className)
{
    Name typeName = Name::FromString(className);
    if (TypeDesc* found = FindType(typeName))
        return found;
    TypeDesc* placeholder = new TypeDesc(TypeKind::kClass, typeName, 0, 0);
    placeholder->nameSpace = NamespaceOf(className.CStr());
    // Adding it here lets later pointer fields of this scope find and share it.
    AddType(placeholder);
    return placeholder;
}
