#pragma once
// How an engine class enters and leaves the class registry (one operation per
// class, taking one bool) and how its property operation registers nested
// structs and enums in the class's scope.
//
// The class's descriptor pointer (T::staticClass) is null before
// registration and after unregistration. Objects are built by the
// descriptor's construct delegate (the default constructor in place, then
// the concrete descriptor stored into the object) and torn down by its
// destroy delegate (the virtual destructor, no freeing: the core's object
// heap owns the memory). Property offsets are measured on a temporary
// instance of the class.
#include <cstdint>
#include <initializer_list>
#include <new>

#include "core/object/Object.h"
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"

namespace Engine {

void DestroyInPlace(Core::Object* object);                     // the virtual destructor, memory kept

template <typename T>
void ConstructInPlace(void* memory)
{
    T* object = new (memory) T();
    object->classDesc = T::staticClass;
}

// With doRegister: a descriptor (name, parent's name, size, alignment,
// class flag) with both callbacks, the properties (null: none of its own),
// then the registry. The registry's answer is not checked: a name already
// taken keeps the older class, and unregistering this one is then fatal.
// Without: the descriptor is deleted (fatal when the registry does not hold
// its name) and the pointer cleared.
template <typename T>
void RegisterEngineClass(bool doRegister, const char* name, const ClassDesc* parent, int32_t classFlag,
                         void (*registerProperties)(ClassDesc*, const T&))
{
    if (!doRegister) {
        delete T::staticClass;
        T::staticClass = nullptr;
        return;
    }
    ClassDesc* desc = new ClassDesc(name, parent->className.ToString().CStr(), int32_t(sizeof(T)),
                                    int32_t(alignof(T)), classFlag);
    desc->construct.BindFunction(&ConstructInPlace<T>);
    desc->destroy.BindFunction(&DestroyInPlace);
    if (registerProperties) {
        alignas(T) unsigned char storage[sizeof(T)];
        T* sample = new (storage) T();
        registerProperties(desc, *sample);
        sample->~T();
    }
    T::staticClass = desc;
    ClassRegistry::Get()->AddClass(desc);
}

// Registers the nested struct S as a kind-15 type of owner: a scope named
// after S (no parent, S's size and alignment, owner as the enclosing scope)
// whose properties addProperties adds on a default instance of S.
template <typename S>
void RegisterNestedStruct(StructDesc* owner, void (*addProperties)(StructDesc&, const S&))
{
    const char* name = ReflectedTypeName(static_cast<const S*>(nullptr));
    StructDesc* scope = new StructDesc(name, "", int32_t(sizeof(S)), int32_t(alignof(S)), owner);
    const S sample{};
    addProperties(*scope, sample);
    owner->AddType(TypeDesc::FromStruct(scope, Name(name), TypeKind::kStruct, 0));
}

struct EnumItemRow {
    const char* name;
    int32_t value;
};

// Registers the 4-byte enum E as a kind-14 type of owner.
template <typename E>
void RegisterEnum(StructDesc* owner, std::initializer_list<EnumItemRow> items)
{
    static_assert(sizeof(E) == 4);
    TypeDesc* type = new TypeDesc(TypeKind::kEnum, Name(ReflectedTypeName(static_cast<const E*>(nullptr))), 4, 4);
    for (const EnumItemRow& item : items)
        type->AddEnumItem(item.name, item.value);
    owner->AddType(type);
}

}  // namespace Engine
