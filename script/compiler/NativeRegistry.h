#pragma once
// NativeRegistry: the program tables of a compiled script program, which the
// VM reaches through its VmStack. Filled by registration (natives, native
// classes) before any source is compiled and by code generation; read-only
// while programs run.
//
//   constant pools   int, long, float, double, string and Name constants;
//                    equal values share one index (floats and doubles by bit
//                    pattern: 0.0 and -0.0 stay apart, a NaN finds itself)
//   global data      the program's globals, zero-filled; the storage is
//                    64-byte aligned and may move only while the program is
//                    built (translated code holds its base address after
//                    the build); at most kGlobalDataLimit bytes
//   function table   builtins 0-127 first (registered by the runtime), then
//                    the natives; a name registered again keeps its first
//                    function and index
//   native classes   {name, fields, factory, destroy, size, alignment}
//   string globals   offsets of String globals, released with the tables
//   live objects     the count of constructed script objects not destroyed
//
// Failure: the global-data allocators answer -1 (nothing changed) past the
// limit or without memory; the pools answer -1 without memory.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "core/text/StringView.h"
#include "script/compiler/DataType.h"
#include "script/vm/VmNative.h"

struct NativeClassEntry {
    String name;
    HashMap<String, int32_t> fields;                     // native member name -> byte offset
    NativeClassFactory factory = nullptr;
    NativeClassDestroy destroy = nullptr;
    int32_t size = 0;
    int32_t alignment = 0;
};

// A 64-bit constant as two words, so the pool needs no 8-byte alignment.
struct LongConstant {
    uint32_t low;
    uint32_t high;
};

class NativeRegistry {
public:
    static constexpr int32_t kGlobalDataLimit = 268435456;       // 256 MiB
    static constexpr int32_t kBuiltinCount = 128;

    NativeRegistry() = default;
    ~NativeRegistry();                                   // releases the string globals
    NativeRegistry(const NativeRegistry&) = delete;
    NativeRegistry& operator=(const NativeRegistry&) = delete;

    // Natives and native classes.
    int32_t RegisterFunction(const String& name, NativeFunction function);  // index; -1 without memory
    int32_t RegisterClass(const String& name, int32_t size, int32_t alignment, NativeClassFactory factory,
                          NativeClassDestroy destroy);
    int32_t FindFunction(StringView name) const;         // -1 when absent [FindNative]
    int32_t FindClass(StringView name) const;            // -1 when absent
    const String& FunctionNameAt(int32_t index) const;   // empty outside the table

    // Constant pools: the value's index.
    int32_t AddInt(int32_t value);
    int32_t AddLong(int64_t value);
    int32_t AddFloat(float value);
    int32_t AddDouble(double value);
    int32_t AddString(const String& value);
    int32_t AddName(Name value);

    // Global data.
    int32_t AllocGlobal(const QualType& type);           // offset, -1 past the limit
    int32_t AllocNamedGlobal(const QualType& type, const String& globalName);
    bool AlignGlobal(int32_t alignment);                 // a power of two; false past the limit
    int32_t FindGlobal(StringView globalName) const;     // offset, -1 when absent
    void AddStringGlobal(int32_t offset) { stringGlobals.Add(offset); }
    void ClearStringGlobals() { stringGlobals.Clear(); }
    uint8_t* GlobalBase() { return globalData.items; }
    int32_t GlobalSize() const { return globalData.count; }

    Array<int32_t> intPool;
    Array<LongConstant> longPool;
    Array<float> floatPool;
    Array<double> doublePool;
    Array<String> stringPool;
    Array<uint32_t> namePool;                            // Name indices
    AlignedArray<uint8_t> globalData;
    Array<NativeFunction> functions;                     // builtins 0-127, then natives
    Array<String> functionNames;                         // one per entry of functions
    Array<NativeClassEntry> nativeClasses;
    HashMap<float, int32_t> floatIndex;
    HashMap<double, int32_t> doubleIndex;
    HashMap<String, int32_t> globalsByName;              // global name -> offset
    HashMap<int32_t, int32_t> intIndex;
    HashMap<int64_t, int32_t> longIndex;
    HashMap<String, int32_t> stringIndex;
    HashMap<uint32_t, int32_t> nameIndex;
    HashMap<String, int32_t> functionIndex;              // native name -> function index
    HashMap<String, int32_t> classIndex;                 // native class name -> class index
    Array<int32_t> stringGlobals;                        // offsets of String globals
    int32_t maxAlignment = 0;
    int32_t liveObjects = 0;                             // changed atomically by the runtime

private:
    int32_t ReserveGlobal(int32_t alignment, int32_t size);
};
