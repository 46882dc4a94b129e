#pragma once
// VmRunner: runs bytecode on a context's VmStack. It starts runs (by code
// address, by word index, by function name, and the global constructor and
// destructor runs), picks one of the three interpreter loops from its debug
// bits, steps over breakpoints and hands debug stops to its break delegate.
//
// Run result codes (one table with the script contexts):
//   0 halted, 2 null code address, 3 negative function index, 4 not found,
//   5 null object or function reference, 6 no such method, 7 no program,
//   8 VM error, 9 breakpoint, 10 stopped on a pause request.
// The runner produces 0, 4, 7, 8, 9 and 10.
//
// Debug bits: bit 0 debug loop, bit 1 re-entrant run (a run started from
// inside a native). Masked with 3 they select the loop:
//   1   the dispatcher below on RunDebugStop (engine mode 2)
//   3   the dispatcher on RunDebug, which ignores the stop flag, so a stop
//       requested during a nested run takes effect in the outer run
//   0,2 RunFast once, no delegate (modes 0, 1 and 3)
//
// Failed checks in the code end in VmError, which writes the "VM Error"
// report (the message, the live locals, the fields of this and the call
// stack; script/vm/VmCallStack.cpp) and returns 8; the stack is left as the
// fault left it. The runner also lists code words (Disassemble).
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/text/HashedName.h"
#include "script/vm/VmProgram.h"

class String;
class ScriptContext;
class VmStack;

namespace VmResult {
constexpr int32_t Halted = 0;
constexpr int32_t NullAddress = 2;
constexpr int32_t NegativeIndex = 3;
constexpr int32_t NotFound = 4;
constexpr int32_t NullObject = 5;
constexpr int32_t NoMethod = 6;
constexpr int32_t NoProgram = 7;
constexpr int32_t VmError = 8;
constexpr int32_t Breakpoint = 9;
constexpr int32_t Stopped = 10;
}  // namespace VmResult

class VmRunner {
public:
    using ErrorDelegate = Delegate<void(const char* text)>;
    // (owning context, in/out result) -> true ends the run with the result.
    using BreakDelegate = Delegate<bool(ScriptContext* context, int32_t* result)>;

    static constexpr uint32_t kDebugLoopBit = 1;
    static constexpr uint32_t kReentrantBit = 2;
    static constexpr uint8_t kBreakOpcode = 252;

    VmRunner() = default;                      // no stack, no program, delegates empty, debug bits 0

    // Each writes the program's tables into the stack once both are set.
    void SetStack(VmStack* stack);
    void SetProgram(const VmProgram* program);

    int32_t Run(uint32_t* address);            // runs until the code halts, fails, breaks or is stopped
    int32_t RunByIndex(int32_t index);         // the caller has pushed the return address
    int32_t RunByName(const HashedName& name); // pushes the address of word 0 first
    int32_t FindFunction(const HashedName& name) const;  // first code word, -1 when absent or without program
    int32_t RunGlobalConstructors();
    int32_t RunGlobalDestructors();

    // Reports a failed check at a code address: the message and the report
    // lines go to the error delegate as they are, and to the log and the
    // standard output after "VM Error: ". Returns 8.
    int32_t VmError(const uint32_t* address, const char* message);
    // The report lines for a code address with the stack as it stands:
    // empty for a null address.
    Array<String> CallStack(const uint32_t* address) const;
    // Script frames on the stack; 0 for a null address or without line records.
    int32_t CallDepth(const uint32_t* address) const;
    // The listing entry of one code word (the word passed in, not read).
    String Disassemble(int32_t index, uint32_t word) const;

    // fcall and fcall_dg: *pc holds the address of the word after the
    // instruction. A null reference in slot 0 is the VM error "function
    // refptr is null" at *pc (stack and pc unchanged); otherwise slot 0 becomes
    // the return address, *pc the target, and the result is 0.
    // CallDelegateRef resolves an odd reference 2k+1 to script vtable entry k
    // of the object in the this register; an object without a script vtable
    // is the VM error "script vtable is null", reported the same way.
    int32_t CallFunctionRef(uint32_t** pc, VmStack* stack);
    int32_t CallDelegateRef(uint32_t** pc, VmStack* stack);

    VmStack* stack = nullptr;                  // not owned
    const VmProgram* program = nullptr;        // not owned
    ErrorDelegate errorDelegate;               // the full text of every VM error
    BreakDelegate breakDelegate;               // debug stops at breakpoints and pause requests
    uint32_t debugBits = 0;
    const uint32_t* errorAddress = nullptr;    // code address of the last VM error

private:
    bool IsReady() const;
    int32_t RunFunctionAt(int32_t index);      // pushes the address of word 0, then runs
    int32_t RunDebugSession(uint32_t* start);
    void WriteTablesIntoStack();
};
