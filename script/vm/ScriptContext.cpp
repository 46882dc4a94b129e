#include "script/vm/ScriptContext.h"

#include <algorithm>
#include <cstdint>

#include "core/system/Profiler.h"
#include "core/threads/Thread.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmProgramInfo.h"
#include "script/vm/VmVtable.h"

namespace {

constexpr uint32_t kBreakReportPollMilliseconds = 10;
const char kNestedRunOverflow[] = "stack overflow";

// One more run open on a context for as long as it lives.
class VmOpenRun {
public:
    explicit VmOpenRun(int32_t& openRuns) : openRuns_(openRuns) { ++openRuns_; }
    ~VmOpenRun() { --openRuns_; }
    VmOpenRun(const VmOpenRun&) = delete;
    VmOpenRun& operator=(const VmOpenRun&) = delete;
    bool TooDeep() const { return openRuns_ > ScriptContext::kMaxNestedRuns; }

private:
    int32_t& openRuns_;
};

// Puts sp and this back on leaving a call operation. After a normal end
// both already are; after a VM error or an abandoned debug run the frames of
// the run stay below the mark and are dropped with it, so the caller's own
// slots are where it left them.
class VmStackMark {
public:
    explicit VmStackMark(VmStack& stack) : stack_(stack), sp_(stack.sp), thisObject_(stack.thisObject) {}
    ~VmStackMark()
    {
        stack_.sp = sp_;
        stack_.thisObject = thisObject_;
    }
    VmStackMark(const VmStackMark&) = delete;
    VmStackMark& operator=(const VmStackMark&) = delete;

private:
    VmStack& stack_;
    uint32_t* sp_;
    void* thisObject_;
};

}  // namespace

ScriptContext::ScriptContext(int32_t stackSlots) : stack(stackSlots > 0 ? stackSlots : kDefaultStackSlots)
{
    onBreak.BindMethod(this, &ScriptContext::DefaultBreakReport);
    stack.context = this;
    runner.SetStack(&stack);
    runner.errorDelegate.BindMethod(this, &ScriptContext::RaiseVmError);
    runner.breakDelegate.BindMethod(this, &ScriptContext::RaiseBreak);
}

ScriptContext::~ScriptContext()
{
    PrintProfile();
    if (engine != nullptr)
        engine->ForgetContext(this);
}

// Mode 0 code is laid out for the x86 JIT (no return-address slot in a
// frame): only the engine's JIT runs it.
bool ScriptContext::IsReady() const
{
    if (mode == ScriptEngine::kModeJit && Jit() == nullptr)
        return false;
    return runner.program != nullptr && runner.program->code != nullptr && stack.HasStorage();
}

VmJit* ScriptContext::Jit() const
{
    return mode == ScriptEngine::kModeJit && engine != nullptr ? engine->jit.get() : nullptr;
}

void ScriptContext::RaiseVmError(const char* text) { onVmError.Invoke(String(text)); }

bool ScriptContext::RaiseBreak(ScriptContext* context, int32_t* result) { return onBreak.Invoke(context, result); }

int32_t ScriptContext::Call(const HashedName& function)
{
    ProfileScope scope("ScriptContext::Call", 9);
    if (!IsReady())
        return VmResult::NoProgram;
    VmStackMark mark(stack);
    VmOpenRun run(openRuns_);
    if (run.TooDeep()) {
        const int32_t index = runner.FindFunction(function);
        return index < 0 ? VmResult::NotFound : RefuseNestedRun(runner.program->code + index);
    }
    if (VmJit* jit = Jit()) {
        const int32_t index = runner.FindFunction(function);
        return index < 0 ? VmResult::NotFound : jit->CallFunction(runner, index);
    }
    return runner.RunByName(function);
}

// The run is not started; the report names the word it would have started at.
int32_t ScriptContext::RefuseNestedRun(const uint32_t* entry) { return runner.VmError(entry, kNestedRunOverflow); }

// A run from inside a native (a debug loop counts it in nativeDepth) takes
// the re-entrant loop, which leaves the stop flag to the outer run.
template <typename Run>
int32_t ScriptContext::RunNested(Run run)
{
    VmStackMark mark(stack);
    uint32_t bits = runner.debugBits;
    if (stack.nativeDepth != 0)
        runner.debugBits |= VmRunner::kReentrantBit;
    stack.Push(VmAddress(runner.program->code));
    int32_t result = run();
    runner.debugBits = bits;
    return result;
}

// Translated code returns to its entry through the native stack: nothing
// goes on the VM stack for it.
int32_t ScriptContext::RunFunction(int32_t functionIndex)
{
    if (functionIndex < 0)
        return VmResult::NegativeIndex;
    if (!IsReady())
        return VmResult::NoProgram;
    VmOpenRun run(openRuns_);
    if (run.TooDeep())
        return RefuseNestedRun(runner.program->code + functionIndex);
    if (VmJit* jit = Jit()) {
        VmStackMark mark(stack);
        return jit->CallFunction(runner, functionIndex);
    }
    return RunNested([this, functionIndex] { return runner.RunByIndex(functionIndex); });
}

int32_t ScriptContext::RunAt(uint32_t* address)
{
    if (address == nullptr)
        return VmResult::NullAddress;
    if (!IsReady())
        return VmResult::NoProgram;
    VmOpenRun run(openRuns_);
    if (run.TooDeep())
        return RefuseNestedRun(address);
    if (VmJit* jit = Jit()) {
        VmStackMark mark(stack);
        return jit->CallAddress(runner, VmAddress(address));
    }
    return RunNested([this, address] { return runner.Run(address); });
}

int32_t ScriptContext::RunGlobalConstructors()
{
    if (runner.program != nullptr && runner.program->stringGlobals != nullptr)
        runner.program->stringGlobals->Clear();
    if (!IsReady())
        return VmResult::NoProgram;
    VmStackMark mark(stack);
    if (VmJit* jit = Jit())
        return runner.program->globalCtor < 0 ? VmResult::Halted : jit->CallFunction(runner, runner.program->globalCtor);
    return runner.RunGlobalConstructors();
}

int32_t ScriptContext::RunGlobalDestructors()
{
    if (!IsReady())
        return VmResult::NoProgram;
    VmStackMark mark(stack);
    if (VmJit* jit = Jit())
        return runner.program->globalDtor < 0 ? VmResult::Halted : jit->CallFunction(runner, runner.program->globalDtor);
    return runner.RunGlobalDestructors();
}

// The method finds, from the top: its return address, a 0 word where
// loadthis would have left the caller's this, its arguments.
int32_t ScriptContext::RunMethod(void* object, int32_t functionIndex, uint32_t* address)
{
    if (!IsReady())
        return VmResult::NoProgram;
    VmStackMark mark(stack);
    stack.thisObject = object;
    stack.Push(0);
    return address != nullptr ? RunAt(address) : RunFunction(functionIndex);
}

int32_t ScriptContext::CallMethod(const HashedName& method, void* object)
{
    ProfileScope scope("ScriptContext::CallMethod", 8);
    if (object == nullptr)
        return VmResult::NullObject;
    const uint32_t* vtable = VmVtableOf(object);
    const DataType* type = vtable != nullptr ? VmVtableType(vtable) : nullptr;
    if (type == nullptr)
        return VmResult::NoMethod;
    HashedName key = method;
    int32_t index = type->FindMethod(key);
    if (index == 0)
        return VmResult::NoMethod;
    return index > 0 ? RunMethod(object, index, nullptr) : RunMethod(object, 0, VmPointer(vtable[-index]));
}

int32_t ScriptContext::CallMethodByIndex(int32_t methodIndex, void* object)
{
    ProfileScope scope("ScriptContext::CallMethodByIndex", 8);
    if (object == nullptr)
        return VmResult::NullObject;
    if (methodIndex == 0)
        return VmResult::NoMethod;
    if (methodIndex > 0)
        return RunMethod(object, methodIndex, nullptr);
    const uint32_t* vtable = VmVtableOf(object);
    if (vtable == nullptr)
        return VmResult::NoMethod;
    return RunMethod(object, 0, VmPointer(vtable[-methodIndex]));
}

int32_t ScriptContext::CallMethodByPointer(const DataType::DelegateValue& reference)
{
    if (reference.object == nullptr)
        return VmResult::NullObject;
    ProfileScope scope("ScriptContext::CallMethodByPointer", 8);
    void* object = const_cast<void*>(reference.object);
    uint32_t function = reference.function;
    if ((function & 1) != 0) {
        const uint32_t* vtable = VmVtableOf(object);
        if (vtable == nullptr)
            return VmResult::NoMethod;
        function = vtable[function >> 1];
    }
    if (function == 0)
        return VmResult::NullObject;
    return RunMethod(object, 0, VmPointer(function));
}

String ScriptContext::Describe() const { return String::FromFormat("%s (%08X)", name.CStr(), VmAddress(this)); }

Array<String> ScriptContext::GetCallStack() const { return runner.CallStack(stack.pc); }

int32_t ScriptContext::GetCallDepth() const { return runner.CallDepth(stack.pc); }

bool ScriptContext::GetSourceLocation(SourceLocation& location) const
{
    location.column = 0;
    location.line = 0;
    location.file = String();
    const VmProgram* program = runner.program;
    if (program == nullptr || program->info == nullptr)
        return true;
    // A pc before the code precedes every record; one past it follows them all.
    uint32_t pc = VmAddress(stack.pc);
    uint32_t base = VmAddress(program->code);
    int32_t index = pc < base ? -1 : int32_t(std::min<uint32_t>((pc - base) / 4, uint32_t(INT32_MAX)));
    if (const VmLineRecord* record = program->info->LineAt(index)) {
        location.line = record->line;
        location.file = record->file;
    }
    return true;
}

// Shows where the run stopped, then holds it while a pause is asked for.
bool ScriptContext::DefaultBreakReport(ScriptContext*, int32_t*)
{
    Array<String> lines = GetCallStack();
    if (engine != nullptr) {
        engine->onOutput.Invoke(String::FromFormat("debug break in context %08X", VmAddress(this)));
        for (const String& line : lines)
            engine->onOutput.Invoke(line);
    }
    while (stack.PauseRequest().load(std::memory_order_relaxed) != 0)
        Thread::Sleep(kBreakReportPollMilliseconds);
    return false;
}
