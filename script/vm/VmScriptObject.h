#pragma once
// ScriptObject: the four words that begin every object scripts reference,
// script class instances and engine objects alike:
//
//   0   native vtable   the C++ vtable of a native base, 0 without one
//   4   script vtable   the class's script vtable in the program's global
//                       data (script/vm/VmVtable.h); null until the
//                       constructor has run, and for engine objects of no
//                       script class
//   8   strong count    strong references; 0 at allocation
//   12  weak count      weak references plus one for all strong ones
//                       together; 1 at allocation
//
// An object is alive while its strong count is above 0; its memory goes back
// to the object heap when the weak count reaches 0. Both counts change only
// through atomic increments and decrements, and the liveness test reads the
// strong count atomically. Core::Object has the same words (its scriptBinding
// is the script vtable), and its class descriptor follows at 16.
#include <cstddef>
#include <cstdint>

#include "core/object/Object.h"
#include "core/text/Name.h"
#include "core/threads/Atomic.h"
#include "script/vm/VmStack.h"

class DataType;
class ScriptCompiler;

struct ScriptObject {
    uint32_t nativeVtable;
    uint32_t scriptVtable;
    volatile int32_t strongCount;
    volatile int32_t weakCount;
};

static_assert(sizeof(ScriptObject) == 16);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Core::Object, scriptBinding) == offsetof(ScriptObject, scriptVtable),
              "builtins read an engine object's script vtable as a ScriptObject's");
static_assert(offsetof(Core::Object, strongCount) == offsetof(ScriptObject, strongCount));
static_assert(offsetof(Core::Object, weakCount) == offsetof(ScriptObject, weakCount));
static_assert(offsetof(Core::Object, classDesc) == 16, "the native class descriptor follows the header");
#pragma GCC diagnostic pop

inline ScriptObject* VmObjectAt(uint32_t slot) { return VmPointer<ScriptObject>(slot); }

inline bool VmObjectIsAlive(const ScriptObject* object) { return AtomicLoad(&object->strongCount) > 0; }
inline int32_t VmObjectAddStrong(ScriptObject* object) { return AtomicIncrement(&object->strongCount); }
inline int32_t VmObjectReleaseStrong(ScriptObject* object) { return AtomicDecrement(&object->strongCount); }
inline void VmObjectAddWeak(ScriptObject* object) { AtomicIncrement(&object->weakCount); }
// Drops one weak count; the last one returns the memory to the object heap.
// True when it did.
bool VmObjectReleaseWeak(ScriptObject* object);

// The class of an object: the DataType in the word before its script vtable,
// null for a null object or one whose vtable is still null.
const DataType* VmObjectClass(const void* object);
// Whether the object is non-null, has a class and that class is the one
// named or derives from it.
bool VmObjectIsA(const void* object, Name className);
// The class DataType of that Name in the compiler's class map, or null. Looks
// the text up without interning it, so running code never changes the map.
DataType* VmFindClass(const ScriptCompiler* compiler, Name className);
// The Name of a class DataType (its interned text).
Name VmClassName(const DataType* type);
