#pragma once
// TypeName<T>: how a native type appears to reflection: its reflected name
// (Get, built afresh on every call for composites), its kind when reflection
// may create its descriptor on first use (0 for enums, structs and classes,
// which are registered by name beforehand), and its parts.
//
// Enums, structs and classes name themselves through an ADL-visible
//   const char* ReflectedTypeName(const T*)
// declared beside the type. Object references reflect by what a package load
// must take for them (the pointer flags):
//   T*          "Ptr<T>",    flags 0: a raw pointer, no reference taken
//   Ref<T>      "Ptr<T>",    flags 1: a strong reference, released by the field
//   WeakRef<T>  "RefPtr<T>", flags 2: a weak reference, released by the field
// Values that package code leaves to hooks (kinds 19 and 21) specialise
// TypeName themselves with their kind and name.
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/containers/Array.h"
#include "core/text/Name.h"
#include "core/object/RefCounted.h"
#include "core/object/WeakRef.h"
#include "core/containers/StackArray.h"
#include "core/text/String.h"

template <typename T>
struct TypeName {
    static constexpr int32_t kKind = 0;
    static String Get() { return String(ReflectedTypeName(static_cast<const T*>(nullptr))); }
};

#define CORE_BASIC_TYPE_NAME(Type, Text, Kind) \
    template <>                                \
    struct TypeName<Type> {                    \
        static constexpr int32_t kKind = Kind; \
        static String Get() { return String(Text); } \
    }

CORE_BASIC_TYPE_NAME(bool, "Bool", 1);
CORE_BASIC_TYPE_NAME(uint8_t, "Byte", 2);
CORE_BASIC_TYPE_NAME(int8_t, "SByte", 3);
CORE_BASIC_TYPE_NAME(uint16_t, "UShort", 4);
CORE_BASIC_TYPE_NAME(int16_t, "Short", 5);
CORE_BASIC_TYPE_NAME(uint32_t, "UInt", 6);
CORE_BASIC_TYPE_NAME(int32_t, "Int", 7);
CORE_BASIC_TYPE_NAME(uint64_t, "ULong", 8);
CORE_BASIC_TYPE_NAME(int64_t, "Long", 9);
CORE_BASIC_TYPE_NAME(float, "Float", 10);
CORE_BASIC_TYPE_NAME(double, "Double", 11);
CORE_BASIC_TYPE_NAME(Name, "Name", 12);
CORE_BASIC_TYPE_NAME(String, "String", 13);

#undef CORE_BASIC_TYPE_NAME

template <typename T>
struct TypeName<T*> {
    static constexpr int32_t kKind = 17;
    static constexpr uint32_t kPointerFlags = 0;                // raw
    using Pointee = T;
    static String Get() { return String::FromFormat("Ptr<%s>", TypeName<T>::Get().CStr()); }
};

template <typename T>
struct TypeName<Ref<T>> {
    static constexpr int32_t kKind = 17;
    static constexpr uint32_t kPointerFlags = 1;                // strong
    using Pointee = T;
    static String Get() { return String::FromFormat("Ptr<%s>", TypeName<T>::Get().CStr()); }
};

template <typename T>
struct TypeName<WeakRef<T>> {
    static constexpr int32_t kKind = 17;
    static constexpr uint32_t kPointerFlags = 2;                // weak
    using Pointee = T;
    static String Get() { return String::FromFormat("RefPtr<%s>", TypeName<T>::Get().CStr()); }
};

template <typename T>
struct TypeName<Array<T>> {
    static constexpr int32_t kKind = 20;
    using Element = T;
    static String Get() { return String::FromFormat("Array<%s>", TypeName<T>::Get().CStr()); }
};

template <typename T, int32_t N>
struct TypeName<StackArray<T, N>> {
    static constexpr int32_t kKind = 20;
    using Element = T;
    static String Get() { return String::FromFormat("StackArray<%s,%d>", TypeName<T>::Get().CStr(), int(N)); }
};

template <typename T, size_t N>
struct TypeName<T[N]> {
    static constexpr int32_t kKind = 18;
    using Element = T;
    static String Get() { return String::FromFormat("%s[%d]", TypeName<T>::Get().CStr(), int(N)); }
};

// The accessor of reflected Array<T> and StackArray<T,N> values; operations
// are those of ArrayOp (core/reflect/TypeDesc.h).
template <typename T>
int32_t ArrayAccess(int32_t operation, void* arrayAddress, void* buffer, int32_t index)
{
    Array<T>& array = *static_cast<Array<T>*>(arrayAddress);
    switch (operation) {
    case 0: return array.count;
    case 1: *static_cast<T*>(buffer) = array[index]; return 0;
    case 2: *static_cast<T**>(buffer) = array.items; return 0;
    case 3: array.Clear(); return 0;
    case 4: {
        T copy = *static_cast<const T*>(buffer);
        array.Add(copy);
        for (int32_t i = array.count - 1; i > index; --i)
            std::swap(array[i], array[i - 1]);
        return 0;
    }
    case 5: return array.Add(*static_cast<const T*>(buffer));
    case 6: array.Resize(index); return 0;
    case 7: array.RemoveAt(index); return 0;
    case 8:
        if (index != array.count - 1)
            std::swap(array[index], array[array.count - 1]);
        array.Resize(array.count - 1);
        return 0;
    case 9: array.Resize(array.count - 1); return 0;
    default: return 0;
    }
}
