// How translated code meets the engine: the entry thunk, the shared exit
// of runs that end early (a failed check, halt, break), the failure routine
// that reports a VM error, the conversion routines, and the POPCNT flag.
//
// The thunk is a cdecl function (VmStack*, address, VmRunner*) emitted at
// offset 0 of every code buffer. It saves the eight general registers,
// pushes an exit record {previous record, runner} and stores its address
// in VmStack::jitExit, aligns ESP to 16, loads EDI (sp), EBP (this) and ESI
// (the stack) and calls the address; a normal end returns to it with the
// final sp in EDI. The exit restores ESP from the record, so a run can end
// from any call depth; records of nested entries (a native calling back
// into translated code) chain.
#include <atomic>
#include <cstddef>

#include "core/os/OsProcessors.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmConvert.h"
#include "script/vm/VmRunner.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"
#include "script/vm/jit/VmJitRuntime.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

std::atomic<bool> gVmJitPopcnt{false};
std::atomic<int32_t> gVmJitPopcntOverride{-1};

constexpr int32_t kJitStackSp = int32_t(offsetof(VmStack, sp));
constexpr int32_t kJitStackThis = int32_t(offsetof(VmStack, thisObject));
constexpr int32_t kJitStackExit = int32_t(offsetof(VmStack, jitExit));
constexpr int32_t kJitPushadSize = 32;
constexpr int32_t kJitPushadEax = 28;           // EAX's word in PUSHAD's frame

X86Operand JitReg(int32_t number) { return X86Register(number); }
X86Operand JitStackField(int32_t offset) { return X86Dword(X86Address(X86Reg::Esi, offset)); }

}  // namespace

namespace VmJitRuntime {

void FloatToUInt(VmStack* stack) { stack->sp[0] = VmConvert::FloatToUInt(VmSlot::Float(stack->sp[0])); }

void DoubleToUInt(VmStack* stack)
{
    uint32_t value = VmConvert::DoubleToUInt(VmSlot::Double(stack->sp));
    stack->sp += 1;
    stack->sp[0] = value;
}

int32_t ReportError(VmStack* stack, const char* message, int32_t wordIndex)
{
    const uint32_t* record = static_cast<const uint32_t*>(stack->jitExit);
    VmRunner* runner = VmPointer<VmRunner>(record[1]);
    return runner->VmError(runner->program->code + wordIndex, message);
}

}  // namespace VmJitRuntime

bool VmJitX86::PopcntAvailable() { return gVmJitPopcnt.load(std::memory_order_relaxed); }

void VmJitX86::SetPopcntOverride(int32_t forced) { gVmJitPopcntOverride.store(forced, std::memory_order_relaxed); }

// CPUID leaf 1 when the processor has leaf 2; the flag stays as it was when
// it does not.
void VmJitX86::DetectPopcnt()
{
    int32_t answer = gVmJitPopcntOverride.load(std::memory_order_relaxed);
    if (answer < 0)
        answer = OsProcessors::CpuPopcntSupport();
    if (answer >= 0)
        gVmJitPopcnt.store(answer != 0, std::memory_order_relaxed);
}

void VmJitX86::EmitStubs()
{
    EmittingScope scope(*this);
    const X86Operand esp = JitReg(X86Reg::Esp);
    // The thunk.
    EmitByte(0x60);                                                     // PUSHAD
    Mov(JitReg(X86Reg::Esi), X86Dword(X86Address(X86Reg::Esp, kJitPushadSize + 4)));
    Mov(JitReg(X86Reg::Ecx), X86Dword(X86Address(X86Reg::Esp, kJitPushadSize + 8)));
    EmitByte(0xFF);                                                     // PUSH the runner
    EmitModRm(6, X86Dword(X86Address(X86Reg::Esp, kJitPushadSize + 12)));
    EmitByte(0xFF);                                                     // PUSH the previous record
    EmitModRm(6, JitStackField(kJitStackExit));
    Mov(JitStackField(kJitStackExit), esp);
    And(esp, X86Immediate(-16));
    Mov(JitReg(X86Reg::Edi), JitStackField(kJitStackSp));
    Mov(JitReg(X86Reg::Ebp), JitStackField(kJitStackThis));
    EmitByte(0xFF);                                                     // CALL ECX
    EmitModRm(2, JitReg(X86Reg::Ecx));
    Mov(JitStackField(kJitStackSp), JitReg(X86Reg::Edi));
    Xor(JitReg(X86Reg::Eax), JitReg(X86Reg::Eax));
    // The exit: EAX is the run's result.
    exitStubOffset = CodeLength();
    Mov(esp, JitStackField(kJitStackExit));
    EmitByte(0x8F);                                                     // POP the previous record
    EmitModRm(0, JitStackField(kJitStackExit));
    Add(esp, X86Immediate(4));                                          // the runner
    Mov(X86Dword(X86Address(X86Reg::Esp, kJitPushadEax)), JitReg(X86Reg::Eax));
    EmitByte(0x61);                                                     // POPAD
    EmitByte(0xC3);
    // The failure routine: EAX the failing word, EDX the message; the state in
    // memory and EDI exact. ReportError's result goes to the exit.
    PadWithNops(16);
    failStubOffset = CodeLength();
    Mov(JitStackField(kJitStackSp), JitReg(X86Reg::Edi));
    Mov(JitStackField(kJitStackThis), JitReg(X86Reg::Ebp));
    And(esp, X86Immediate(-16));
    Sub(esp, X86Immediate(4));
    Push(JitReg(X86Reg::Eax));
    Push(JitReg(X86Reg::Edx));
    Push(JitReg(X86Reg::Esi));
    EmitCallTo(uint32_t(reinterpret_cast<uintptr_t>(&VmJitRuntime::ReportError)));
    EmitByte(0xE9);
    Emit32(uint32_t(exitStubOffset - (CodeLength() + 4)));
}

int32_t VmJitX86::CallAddress(VmRunner& runner, uint32_t address)
{
    if (address == 0)
        return VmResult::NullAddress;
    if (runner.stack == nullptr || runner.program == nullptr || CodeLength() == 0 || !code.IsExecutable())
        return VmResult::NoProgram;
    runner.stack->tables = runner.program->tables;
    runner.stack->compiler = runner.program->compiler;
    using Thunk = int32_t (*)(VmStack*, uint32_t, VmRunner*);
    Thunk thunk = reinterpret_cast<Thunk>(reinterpret_cast<uintptr_t>(Code()));
    return thunk(runner.stack, address, &runner);
}

int32_t VmJitX86::CallFunction(VmRunner& runner, int32_t wordIndex)
{
    if (wordIndex < 0)
        return VmResult::NegativeIndex;
    return CallAddress(runner, CodeAddress(wordIndex));
}

void VmJitX86::EmitCallTo(uint32_t absoluteAddress)
{
    EmittingScope scope(*this);
    EmitByte(0xE8);
    fixups.Add(Fixup{uint32_t(CodeLength()), -1, 0});
    Emit32(absoluteAddress);
}

// Natives, builtins and the conversion routines get a 16-byte aligned
// stack at their CALL (what g++ assumes of i386 code), whatever depth of
// script calls translated code is at; EBX keeps the old ESP (callee-saved,
// and free after the flush).
void VmJitX86::EmitNativeCall(uint32_t function, bool reloadStackPointer)
{
    SyncCache(false);
    const X86Operand esp = JitReg(X86Reg::Esp);
    const X86Operand ebx = JitReg(X86Reg::Ebx);
    Mov(JitStackField(kJitStackSp), JitReg(X86Reg::Edi));
    Mov(JitStackField(kJitStackThis), JitReg(X86Reg::Ebp));
    Mov(ebx, esp);
    And(esp, X86Immediate(-16));
    Sub(esp, X86Immediate(12));
    Push(JitReg(X86Reg::Esi));
    EmitCallTo(function);
    Mov(esp, ebx);
    if (reloadStackPointer)
        Mov(JitReg(X86Reg::Edi), JitStackField(kJitStackSp));
}

void VmJitX86::EmitFailure(const char* message, int32_t wordIndex)
{
    EmittingScope scope(*this);
    Mov(JitReg(X86Reg::Eax), X86Immediate(wordIndex));
    Mov(JitReg(X86Reg::Edx), X86Immediate(int64_t(reinterpret_cast<uintptr_t>(message))));
    EmitByte(0xE9);
    Emit32(uint32_t(failStubOffset - (CodeLength() + 4)));
}
