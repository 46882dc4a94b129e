#pragma once
// Test support for the x86 encoder and the JIT's register cache: Capstone
// as the disassembler that judges emitted bytes, an entry thunk (made with
// the encoder itself) that runs emitted code on a slot buffer, and a check of
// the register cache's invariants.
#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/jit/VmJitX86.h"

// One decoded operand, in Capstone's terms with registers by name.
struct DecodedOperand {
    enum Kind { Register, Immediate, Memory } kind = Register;
    std::string reg;                            // Register
    int64_t immediate = 0;                      // Immediate, as Capstone reports it
    std::string base, index;                    // Memory; "" for none
    int32_t scale = 1;
    uint32_t displacement = 0;                  // the four bytes of the disp
    int32_t size = 0;                           // bytes
};

struct DecodedInstruction {
    std::string mnemonic;
    std::string text;                           // "mnemonic operands"
    int32_t length = 0;
    std::vector<DecodedOperand> operands;
};

// False when Capstone is not linked in (the tests that need it skip).
bool HaveDisassembler();
// One instruction at code, taken to lie at address (jump targets); false
// when the bytes do not decode.
bool DecodeOne(const uint8_t* code, size_t size, DecodedInstruction& out, uint64_t address = 0x1000);
// Every instruction of the range as text, the first at 0x1000; a line
// "(bad)" where decoding stops.
std::vector<std::string> Disassemble(const uint8_t* code, size_t size);
std::vector<std::string> Disassemble(const X86Assembler& assembler, int32_t from = 0);

// Capstone's name of a register number of the encoder ("eax", "xmm3").
std::string JitRegisterName(int32_t number);

// Runs code with EDI = slots (ESI and EBP kept, EAX..EDX and the SSE
// registers free to use, as translated code has them); returns EDI as the
// code left it. The thunk saves and restores the callee-saved registers.
class JitCodeRunner {
public:
    JitCodeRunner();
    uint32_t* Run(const X86Assembler& code, uint32_t* slots);

private:
    X86Assembler thunk_;
};

// In a death test's child: the log (made if missing) prints to stderr, so
// that the assertion's message can be matched.
void WatchJitLogOnStderr();

// The register cache's invariants (script/vm/jit/VmJitX86.h); empty when
// they hold, else the first one broken.
std::string CacheInvariantFault(const VmJitX86& jit);
