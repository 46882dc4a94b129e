#pragma once
// Script vtables and the object words that lead to them.
//
// Every object that scripts reference begins with four words: the native
// vtable word, the script vtable pointer, the strong count and the weak
// count. A script vtable is a run of words in the program's global data:
// word 0 the code address of the class's destructor, words 1 onward its
// virtual methods in slot order. Three header words stand just before it:
//
//   vtable[-3]  the ScriptEngine that owns the program
//   vtable[-2]  the object finaliser (core/object/ScriptBinding.h reads it)
//   vtable[-1]  the class's DataType
//
// The code generator lays the table out and hands the address of the
// DataType word to ScriptEngine::InitVtableHeader, which fills the first two.
#include <cstdint>

#include "script/vm/VmStack.h"

class DataType;
class ScriptEngine;

constexpr int32_t kScriptObjectVtableWord = 1;       // word of the object holding its script vtable
constexpr int32_t kVtableEngineWord = -3;
constexpr int32_t kVtableFinalizerWord = -2;
constexpr int32_t kVtableTypeWord = -1;

// The script vtable of an object, null for an object of no script class.
inline const uint32_t* VmVtableOf(const void* object)
{
    return VmPointer<const uint32_t>(static_cast<const uint32_t*>(object)[kScriptObjectVtableWord]);
}

inline const DataType* VmVtableType(const uint32_t* vtable)
{
    return VmPointer<const DataType>(vtable[kVtableTypeWord]);
}

inline ScriptEngine* VmVtableEngine(const uint32_t* vtable)
{
    return VmPointer<ScriptEngine>(vtable[kVtableEngineWord]);
}
