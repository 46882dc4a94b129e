#pragma once
// StructDesc: a reflected scope with properties and nested types: a struct,
// a class (ClassDesc), or the registry's root scope of global types.
//
// Two scopes lead on from each one. `outer` is what other code calls the
// parent scope: the root scope for every named struct, the parent class for a
// class. `enclosing` is what other code calls the outer scope: the class or
// struct in which a nested type is declared. Type look-up searches the scope,
// then its outer chain, then its enclosing chain.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "core/reflect/TypeDesc.h"
#include "core/reflect/TypeName.h"

class PropertyDesc;

class StructDesc {
public:
    StructDesc(const char* name, const char* parentName, int32_t size, int32_t alignment, StructDesc* enclosing);
    virtual ~StructDesc();                                     // deletes the owned properties and types
    StructDesc(const StructDesc&) = delete;
    StructDesc& operator=(const StructDesc&) = delete;

    void AddType(TypeDesc* type);                              // owned; a later type of one name wins the index
    TypeDesc* AddBasicType(const char* typeName, int32_t kind, int32_t size, int32_t alignment, uint32_t flags);
    void RegisterBasicTypes();                                 // the thirteen basic kinds, flat
    TypeDesc* FindType(Name typeName) const;
    PropertyDesc* FindProperty(Name propertyName, bool searchOuter) const;
    PropertyDesc* AddPropertyOfType(TypeDesc* type, int32_t offset, const char* propertyName, uint32_t flags,
                                    const char* description);
    // Reflects the field at member of the instance at base; creates the
    // field's composite type on first use. Fatal when the type is unknown.
    template <typename T>
    StructDesc& AddProperty(const void* base, const T* member, const char* propertyName, uint32_t flags,
                            const char* description);
    PropertyDesc* GetProperty(int32_t index) const;
    TypeDesc* GetType(int32_t index) const;
    void Dump() const;                                         // to the log

    // The type named TypeName<T>, created here when T is a composite; null
    // when it is unknown and cannot be created.
    template <typename T>
    TypeDesc* EnsureType();

    StructDesc* outer = nullptr;                               // the parent scope (see above)
    StructDesc* enclosing = nullptr;                           // the declaring scope (see above)
    Name name;
    Name parentName;
    int32_t size = 0;
    int32_t alignment = 0;
    Array<PropertyDesc*> properties;                           // owned, in declaration order
    Array<TypeDesc*> types;                                    // owned
    HashMap<Name, TypeDesc*> typeIndex;
    HashMap<Name, PropertyDesc*> propertyIndex;

private:
    // Fatal when the property has no type or its element type was never resolved.
    void SetCheckedType(PropertyDesc* property, TypeDesc* type, const String& typeName);
    // A placeholder class type for a pointee that no scope knows yet.
    TypeDesc* EnsureClassType(const String& className);
    friend struct TypeCreation;
};

// Creation of composite types, one overload set per family of TypeName.
struct TypeCreation {
    template <typename T>
    static TypeDesc* Create(StructDesc& scope);
};

template <typename T>
TypeDesc* TypeCreation::Create(StructDesc& scope)
{
    using Info = TypeName<T>;
    String typeName = Info::Get();
    Name name = Name::FromString(typeName);
    if constexpr ((Info::kKind >= TypeKind::kBool && Info::kKind <= TypeKind::kString) ||
                  Info::kKind == TypeKind::kHooked4 || Info::kKind == TypeKind::kHooked8) {
        return new TypeDesc(Info::kKind, name, int32_t(sizeof(T)), int32_t(alignof(T)));
    } else if constexpr (Info::kKind == TypeKind::kPointer) {
        TypeDesc* type = new TypeDesc(TypeKind::kPointer, name, int32_t(sizeof(void*)), int32_t(alignof(void*)));
        type->flags = Info::kPointerFlags;
        type->element = scope.EnsureClassType(TypeName<typename Info::Pointee>::Get());
        return type;
    } else if constexpr (Info::kKind == TypeKind::kDynamicArray || Info::kKind == TypeKind::kFixedArray) {
        using Element = typename Info::Element;
        TypeDesc* type = new TypeDesc(Info::kKind, name, int32_t(sizeof(T)),
                                      Info::kKind == TypeKind::kDynamicArray ? int32_t(alignof(void*))
                                                                              : int32_t(alignof(Element)));
        type->elementName = Name::FromString(TypeName<Element>::Get());
        type->element = scope.EnsureType<Element>();
        if constexpr (Info::kKind == TypeKind::kDynamicArray)
            type->arrayOps.BindFunction(&ArrayAccess<Element>);
        return type;
    } else {
        return nullptr;                                        // enums, structs, classes: registered beforehand
    }
}

template <typename T>
TypeDesc* StructDesc::EnsureType()
{
    Name typeName = Name::FromString(TypeName<T>::Get());
    TypeDesc* found = FindType(typeName);
    // "Ptr<T>" names a raw and a strong pointer alike: a record of the other
    // flags is not reused, the field gets its own record in this scope.
    if constexpr (TypeName<T>::kKind == TypeKind::kPointer) {
        if (found && found->flags != TypeName<T>::kPointerFlags)
            found = nullptr;
    }
    if (found)
        return found;
    TypeDesc* created = TypeCreation::Create<T>(*this);
    if (created)
        AddType(created);
    return created;
}

template <typename T>
StructDesc& StructDesc::AddProperty(const void* base, const T* member, const char* propertyName, uint32_t flags,
                                    const char* description)
{
    int32_t offset = int32_t(reinterpret_cast<const uint8_t*>(member) - static_cast<const uint8_t*>(base));
    PropertyDesc* property = AddPropertyOfType(nullptr, offset, propertyName, flags, description);
    SetCheckedType(property, EnsureType<T>(), TypeName<T>::Get());
    return *this;
}
