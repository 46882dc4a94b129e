#pragma once
// VmNativeTable: the natives and native classes a program may call, by
// script name. The function table is what ncall, nmcall and the b-opcodes
// index (script/vm/VmNative.h): the 128 builtins first, then the natives in
// registration order. A native class is an engine type that scripts declare
// `native`: its instance size and alignment, the function that constructs an
// instance in given memory, the one that destroys it, and the byte offsets
// of its native fields by name.
//
// The first registration of a name wins: registering it again changes
// nothing and answers the first index; declaring a field again replaces its
// offset. Indices never change once given.
//
// Header-only, so the compiler's program tables can hold one without linking
// the VM. Not synchronised: natives are registered before code is built.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/text/String.h"
#include "core/text/StringView.h"
#include "script/vm/VmNative.h"

using NativeClassFactory = void (*)(void* memory);   // constructs an instance in memory
using NativeClassDestroy = void (*)(void* object);   // destroys one; the memory stays

struct NativeClassRecord {
    String name;
    int32_t size;                                     // bytes
    int32_t alignment;                                // bytes
    NativeClassFactory factory;
    NativeClassDestroy destroy;
    HashMap<String, int32_t> fields;                  // name -> byte offset in the native object
};

class VmNativeTable {
public:
    // Index of the function; -1 only when storage fails.
    int32_t RegisterFunction(const String& name, NativeFunction function);
    int32_t FindFunction(StringView name) const;      // -1 when none has that name
    const String& FunctionNameAt(int32_t index) const { return names[index]; }

    int32_t RegisterClass(const String& name, int32_t size, int32_t alignment, NativeClassFactory factory,
                          NativeClassDestroy destroy);
    int32_t FindClass(StringView name) const;         // -1 when none has that name
    bool SetClassField(int32_t classIndex, const String& field, int32_t offset);

    Array<NativeFunction> functions;
    Array<String> names;                              // of each function-table entry
    Array<NativeClassRecord> classes;

private:
    HashMap<String, int32_t> functionIndex_;
    HashMap<String, int32_t> classIndex_;
};

inline int32_t VmNativeTable::RegisterFunction(const String& name, NativeFunction function)
{
    if (int32_t known = functionIndex_.FindIndex(name); known >= 0)
        return functionIndex_.EntryAt(known).value;
    auto entry = functionIndex_.FindOrAdd(name);
    if (!entry)
        return -1;
    int32_t index = functions.Add(function);
    if (index < 0 || names.Add(name) < 0) {
        if (index >= 0)
            functions.RemoveAt(index);
        functionIndex_.RemoveAt(entry.Index());
        return -1;
    }
    entry.Value() = index;
    return index;
}

inline int32_t VmNativeTable::FindFunction(StringView name) const
{
    int32_t entry = functionIndex_.FindIndex(name);
    return entry < 0 ? -1 : functionIndex_.EntryAt(entry).value;
}

inline int32_t VmNativeTable::RegisterClass(const String& name, int32_t size, int32_t alignment,
                                            NativeClassFactory factory, NativeClassDestroy destroy)
{
    if (int32_t known = classIndex_.FindIndex(name); known >= 0)
        return classIndex_.EntryAt(known).value;
    auto entry = classIndex_.FindOrAdd(name);
    if (!entry)
        return -1;
    int32_t index = classes.Add(NativeClassRecord{name, size, alignment, factory, destroy, {}});
    if (index < 0) {
        classIndex_.RemoveAt(entry.Index());
        return -1;
    }
    entry.Value() = index;
    return index;
}

inline int32_t VmNativeTable::FindClass(StringView name) const
{
    int32_t entry = classIndex_.FindIndex(name);
    return entry < 0 ? -1 : classIndex_.EntryAt(entry).value;
}

inline bool VmNativeTable::SetClassField(int32_t classIndex, const String& field, int32_t offset)
{
    if (classIndex < 0 || classIndex >= classes.count)
        return false;
    auto entry = classes[classIndex].fields.FindOrAdd(field);
    if (!entry)
        return false;
    entry.Value() = offset;
    return true;
}
