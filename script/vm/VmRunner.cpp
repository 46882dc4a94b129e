#include "script/vm/VmRunner.h"

#include "core/text/String.h"
#include "script/vm/VmInterpreter.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmProgramInfo.h"
#include "script/vm/VmStack.h"

void VmRunner::SetStack(VmStack* newStack)
{
    stack = newStack;
    WriteTablesIntoStack();
}

void VmRunner::SetProgram(const VmProgram* newProgram)
{
    program = newProgram;
    WriteTablesIntoStack();
}

void VmRunner::WriteTablesIntoStack()
{
    if (stack == nullptr || program == nullptr)
        return;
    stack->tables = program->tables;
    stack->compiler = program->compiler;
}

bool VmRunner::IsReady() const { return stack != nullptr && stack->HasStorage() && program != nullptr; }

int32_t VmRunner::Run(uint32_t* address)
{
    uint32_t loop = debugBits & (kDebugLoopBit | kReentrantBit);
    if (loop != kDebugLoopBit && loop != (kDebugLoopBit | kReentrantBit))
        return VmInterpreter::RunFast(*this, address);
    return RunDebugSession(address);
}

// The debug dispatcher. A breakpoint is a word whose opcode byte is 252
// (break); the program's opcode copy keeps the byte it replaced. After a
// breakpoint the session single-steps: with the stop flag at 1 every run of
// RunDebugStop executes one instruction and returns 10. The first step
// executes the saved instruction under the breakpoint and re-arms it at once.
// A step taken only to get off a breakpoint, with no stop asked for, is
// silent: no delegate call, and the run goes on freely from there.
int32_t VmRunner::RunDebugSession(uint32_t* start)
{
    std::atomic_ref<uint32_t> stopFlag = stack->PauseRequest();
    const bool nested = (debugBits & kReentrantBit) != 0;
    bool useRunDebug = nested;
    bool stepping = false;
    uint32_t* current = start;
    for (;;) {
        bool silent = false;
        uint32_t oldStop = stopFlag.load(std::memory_order_relaxed);
        // A word whose saved byte is itself break is a plain break, not one to step over.
        const uint8_t* saved = program->opcodeCopy;
        int32_t index = program->IndexOf(current);
        if (stepping) {
            bool armed = (VmLoadWord(*current) & 0xff) == kBreakOpcode && saved != nullptr && saved[index] != kBreakOpcode;
            if (armed) {
                VmWriteOpcode(*current, saved[index]);
                stopFlag.store(1, std::memory_order_relaxed);
            } else {
                stepping = false;
            }
        }
        int32_t result = useRunDebug ? VmInterpreter::RunDebug(*this, current)
                                     : VmInterpreter::RunDebugStop(*this, current);
        if (stepping) {
            VmWriteOpcode(*current, kBreakOpcode);
            stopFlag.store(oldStop, std::memory_order_relaxed);
            silent = oldStop == 0;
        }
        if (result < VmResult::Breakpoint) {
            // A nested run leaves the flag alone: a stop asked for while it ran
            // belongs to the outer run, which tests it once the native returns.
            if (!silent && !nested)
                stopFlag.store(0, std::memory_order_relaxed);
            return result;
        }
        stepping = result == VmResult::Breakpoint;
        if (stepping) {
            useRunDebug = false;
            stopFlag.store(1, std::memory_order_relaxed);
        }
        current = program->WordAt(stack->stopIndex);
        stack->pc = current;
        if (silent)
            continue;
        if (breakDelegate.Invoke(stack->context, &result))
            return result;
    }
}

int32_t VmRunner::RunByIndex(int32_t index) { return Run(program->WordAt(index)); }

int32_t VmRunner::FindFunction(const HashedName& name) const
{
    if (program == nullptr || program->info == nullptr)
        return -1;
    return program->info->FindFunction(name);
}

int32_t VmRunner::RunFunctionAt(int32_t index)
{
    stack->Push(VmAddress(program->code));
    return Run(program->WordAt(index));
}

int32_t VmRunner::RunByName(const HashedName& name)
{
    if (!IsReady())
        return VmResult::NoProgram;
    int32_t index = FindFunction(name);
    if (index < 0)
        return VmResult::NotFound;
    return RunFunctionAt(index);
}

int32_t VmRunner::RunGlobalConstructors()
{
    if (!IsReady())
        return VmResult::NoProgram;
    return program->globalCtor < 0 ? VmResult::Halted : RunFunctionAt(program->globalCtor);
}

int32_t VmRunner::RunGlobalDestructors()
{
    if (!IsReady())
        return VmResult::NoProgram;
    return program->globalDtor < 0 ? VmResult::Halted : RunFunctionAt(program->globalDtor);
}

int32_t VmRunner::CallFunctionRef(uint32_t** pc, VmStack* vmStack)
{
    uint32_t target = vmStack->sp[0];
    if (target == 0)
        return VmError(*pc, "function refptr is null");
    vmStack->sp[0] = VmAddress(*pc);
    *pc = VmPointer(target);
    return VmResult::Halted;
}

int32_t VmRunner::CallDelegateRef(uint32_t** pc, VmStack* vmStack)
{
    uint32_t reference = vmStack->sp[0];
    if (reference == 0)
        return VmError(*pc, "function refptr is null");
    uint32_t target = reference;
    if ((reference & 1) != 0) {
        // Script vtable pointer: the object's second word.
        const uint32_t* vtable = VmPointer(static_cast<const uint32_t*>(vmStack->thisObject)[1]);
        if (vtable == nullptr)
            return VmError(*pc, "script vtable is null");
        target = vtable[reference >> 1];
    }
    vmStack->sp[0] = VmAddress(*pc);
    *pc = VmPointer(target);
    return VmResult::Halted;
}
