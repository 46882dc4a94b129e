#pragma once
// ScriptContext: one thread's way into a built script program. It owns a
// VmStack and the VmRunner that runs on it, and offers the operations
// through which engine code calls script functions and methods and runs the
// program's global constructors and destructors. Contexts are made by
// ScriptEngine::CreateContext; each thread that runs scripts has its own.
//
// Calling a script function or method from engine code:
//   1. reserve the result slots (stack.PushZeros), push the arguments last
//      first (Strings with stack.PushString);
//   2. call through the context (every operation returns a run result code,
//      script/vm/VmRunner.h: 0 normal end ... 10 stopped);
//   3. read the results, release the pushed Strings (stack.DestroyStringAt)
//      and pop.
// A method call sets thisObject to the target and pushes one 0 word where
// loadthis would have left the caller's this; the callee finds, from the
// top: the return address, that word, its arguments, its result slots.
// Every call operation returns with sp and thisObject as they were before
// it, also after a VM error or an abandoned debug run (whose frames it
// drops), so the caller's own slots are where it left them.
//
// Re-entry: a native that calls back into the VM runs on the same stack
// below its own arguments. While a debug loop is inside a native
// (stack.nativeDepth non-zero), RunFunction and RunAt set the runner's
// re-entrant bit for the nested run (mode 2 then uses the loop without the
// stop test) and restore the bits afterwards. Call and the global runs go
// to the runner directly and never set it. Each nested run also holds native
// frames (the loop or the translated code, the native and its helpers) that
// the VM stack's chkstk does not see, so Call, RunFunction and RunAt refuse
// a run nested deeper than kMaxNestedRuns with the VM error "stack overflow"
// (result 8) instead of exhausting the thread's own stack (1 MiB on the
// engine's threads).
//
// Profiling: compiled code brackets profiled functions with ProfileEnter and
// ProfileExit (profile id = index of the function's name in the program's
// string constants); the destructor prints the per-function report through
// the engine's onOutput. Times are ticks of Core's timer.
//
// Concurrency: a context is used by one thread at a time. Engine code that
// runs script code on a context it does not own takes `lock` first (a
// recursive mutex: a finaliser may run script code that releases another
// object whose finaliser locks it again). The call operations take no lock
// and allocate nothing.
#include <atomic>
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/lex/Token.h"
#include "core/object/RefCounted.h"
#include "core/text/HashedName.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "core/threads/Mutex.h"
#include "script/compiler/DataType.h"
#include "script/vm/VmRunner.h"
#include "script/vm/VmStack.h"

class ScriptEngine;
class VmJit;
struct DynamicArray;

// One profiled function of a context. Times in timer ticks.
struct ProfileEntry {
    uint64_t calls = 0;
    uint64_t topLevelTime = 0;     // calls made while no profiled call was open
    uint64_t inclusiveTime = 0;    // added when the recursion depth returns to 0
    uint64_t selfTime = 0;         // each call's time less that of its profiled callees
    uint64_t childTime = 0;        // profiled callees during the current call
    int32_t recursionDepth = 0;
    HashSet<int32_t> callers;      // entry indices of the calling functions
};

// An open profiled call.
struct ProfileFrame {
    uint64_t start;                // timer ticks
    int32_t parent;                // entry index of the calling function, -1 at the top level
};

class ScriptContext : public RefCounted {
public:
    // Runs open at once on a context, the outermost included; a few kB of
    // native stack each.
    static constexpr int32_t kMaxNestedRuns = 64;

    using VmErrorDelegate = Delegate<void(const String& text)>;
    // (context, in/out result) -> true ends the run with the result.
    using BreakDelegate = Delegate<bool(ScriptContext* context, int32_t* result)>;

    static constexpr int32_t kDefaultStackSlots = 65536;

    explicit ScriptContext(int32_t stackSlots);   // 0 or negative: 65536 slots

    // Calls; each returns a run result code.
    int32_t Call(const HashedName& function);
    int32_t CallMethod(const HashedName& method, void* object);
    int32_t CallMethodByIndex(int32_t methodIndex, void* object);   // as FindMethodIndex gives it
    int32_t CallMethodByPointer(const DataType::DelegateValue& reference);
    int32_t RunFunction(int32_t functionIndex);
    int32_t RunAt(uint32_t* address);
    int32_t RunGlobalConstructors();
    int32_t RunGlobalDestructors();

    // Objects of script classes (script/vm/ScriptContextObjects.cpp). An
    // object made here has strong count 0: the caller takes its references.
    void* NewObjectByName(Name className);              // null for a class the program lacks
    bool ConstructObject(Name className, void* memory); // in the caller's memory; false: no such class
    void DestructObject(Name className, void* object);  // runs $dtor$ when the class has one; frees nothing
    // One dynamic-array operation (script/vm/VmDynamicArray.h) under this
    // context's lock, for engine code on any thread.
    int32_t ArrayOperation(const DataType* elementType, int32_t operation, DynamicArray* array, void* pointer,
                           int32_t value);

    void SetName(const String& newName) { name = newName; }
    String Describe() const;                       // "<name> (<address>)"
    Array<String> GetCallStack() const;            // for the stack's pc
    int32_t GetCallDepth() const;
    bool GetSourceLocation(SourceLocation& location) const;   // always true
    std::atomic_ref<int32_t> StepRequest() { return std::atomic_ref<int32_t>(stepRequest); }
    std::atomic_ref<int32_t> StepMode() { return std::atomic_ref<int32_t>(stepMode); }

    void ProfileEnter(int32_t profileId);
    void ProfileExit(int32_t profileId);

    VmErrorDelegate onVmError;                     // the text of every VM error
    BreakDelegate onBreak;                         // debug stops; bound to the default break report
    // The debugger's stepping state: 0 none, 1 into, 2 over, 3 out. Debugger
    // threads write stepRequest and stepMode while the script thread polls
    // them: access both through StepRequest() and StepMode().
    int32_t stepRequest = 0;
    int32_t stepMode = 0;
    int32_t stepDepth = 0;
    SourceLocation stepOrigin;
    String stepOriginFunction;
    Array<ProfileFrame> profileStack;              // open profiled calls, innermost last
    HashMap<int32_t, ProfileEntry> profile;        // by profile id
    int32_t profileCurrent = -1;                   // entry index of the innermost open call
    int32_t profileLevel = 0;                      // profiler mode at the last ProfileEnter
    String name;                                   // "main", "worker%d" or empty
    ScriptEngine* engine = nullptr;                // not a reference; null once the engine is gone
    VmRunner runner;
    VmStack stack;
    int32_t mode = 0;                              // the engine's
    Mutex lock;

protected:
    ~ScriptContext() override;

private:
    // A stack, and a program with code words (none before the build); in
    // mode 0 the engine's JIT too.
    bool IsReady() const;
    VmJit* Jit() const;                            // the engine's JIT in mode 0, else null
    int32_t RefuseNestedRun(const uint32_t* entry);
    template <typename Run>
    int32_t RunNested(Run run);
    int32_t RunMethod(void* object, int32_t functionIndex, uint32_t* address);
    ProfileEntry* FindProfileEntry(int32_t profileId, int32_t& index);   // null when storage fails
    const char* ProfileName(int32_t profileId) const;
    void PrintProfile();
    void RaiseVmError(const char* text);
    bool RaiseBreak(ScriptContext* context, int32_t* result);
    bool DefaultBreakReport(ScriptContext* context, int32_t* result);

    int32_t openRuns_ = 0;                         // Call, RunFunction and RunAt in progress
};
