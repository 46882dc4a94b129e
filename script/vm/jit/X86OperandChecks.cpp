// The failure side of the encoder's checks: which rule an operand broke.
#include "script/vm/jit/X86OperandChecks.h"

#include "core/system/Log.h"

namespace X86Checks {

void Fail(const char* message, const char* file, int line) { AssertionFailed(message, file, line, 1); }

// Called once RequireGeneral has refused reg, to find the broken rule for the message. The checks
// narrow the field in order, so a number such as 8 or 24 passes them all and reaches the last one,
// which always fails.
void FailGeneral(const X86Operand& reg)
{
    X86_REQUIRE(KindOf(reg) == Register, "a general register was expected");
    X86_REQUIRE(!(reg.base >= 36 && reg.base < 40), "byte view of ESP, EBP, ESI or EDI (encodes AH..BH)");
    X86_REQUIRE(reg.base < X86Reg::Xmm0, "SSE register in a general-register operation");
    X86_REQUIRE(reg.base < 48, "64-bit register in 32-bit code");
    X86_REQUIRE(false, "register 8-15 needs a REX prefix");
}

void FailSse(const X86Operand& reg)
{
    X86_REQUIRE(KindOf(reg) == Register && reg.base >= X86Reg::Xmm0 && reg.base < X86Reg::None,
                "an SSE register was expected");
    X86_REQUIRE(false, "XMM8-XMM15 need a REX prefix");
}

// Tests the parts of IsValidMemory one at a time, in an order that leaves the size kind for the
// last line. A rule added there needs its own check here, or breaking it would be reported as an
// unknown size kind.
void FailMemory(const X86Operand& memory)
{
    X86_REQUIRE(KindOf(memory) == Memory, "a memory operand was expected");
    X86_REQUIRE(memory.base == X86Reg::None || (memory.base >= 0 && memory.base < 8),
                "an address base must be EAX..EDI");
    X86_REQUIRE(memory.index == X86Reg::None || (memory.index >= 0 && memory.index < 8),
                "an address index must be EAX..EDI");
    X86_REQUIRE(memory.index != X86Reg::Esp, "ESP cannot be an index");
    X86_REQUIRE(memory.scale == 1 || memory.scale == 2 || memory.scale == 4 || memory.scale == 8,
                "the scale must be 1, 2, 4 or 8");
    X86_REQUIRE(FitsDisplacement(memory.displacement), "displacement does not fit 32 bits");
    X86_REQUIRE(false, "unknown size kind");
}

}  // namespace X86Checks
