// The assembler's primitives: bytes, instruction starts, ModRM/SIB and NOP
// padding.
#include "script/vm/jit/X86Assembler.h"

#include "script/vm/jit/X86OperandChecks.h"

namespace {

// Condition index -> hardware condition code; index 0 has none.
constexpr int8_t kX86ConditionCodes[X86Condition::Count] = {-1, 4, 5, 12, 14, 15, 13, 2, 6, 7, 3, 10, 11};

// The recommended multi-byte NOPs of 1 to 9 bytes.
constexpr uint8_t kX86LongNops[10][9] = {
    {},
    {0x90},
    {0x66, 0x90},
    {0x0F, 0x1F, 0x00},
    {0x0F, 0x1F, 0x40, 0x00},
    {0x0F, 0x1F, 0x44, 0x00, 0x00},
    {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},
    {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00},
    {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00},
};

}  // namespace

int32_t X86ConditionCode(int32_t condition)
{
    // Always is refused because its table entry of -1 would corrupt the opcode it is merged into.
    // Less, index 3, gives 12, hence 0x7C for a short jump.
    X86_REQUIRE(condition > X86Condition::Always && condition < X86Condition::Count, "no such condition");
    return kX86ConditionCodes[condition];
}

void X86Assembler::RemoveLastInstruction()
{
    // Steps back one instruction only. The start offset is not moved, so a second call in a row
    // removes nothing more, and before the first instruction it does nothing.
    if (instructionStart >= 0)
        code.Truncate(instructionStart);
}

void X86Assembler::ResetCode()
{
    code.Clear();
    instructionStart = -1;
}

void X86Assembler::Emit16(uint16_t value)
{
    // Low byte first, as IA-32 expects: 0x1234 is emitted as 34 12.
    EmitByte(uint8_t(value));
    EmitByte(uint8_t(value >> 8));
}

void X86Assembler::Emit32(uint32_t value) { code.Append32(value); }

void X86Assembler::Emit64(uint64_t value)
{
    Emit32(uint32_t(value));
    Emit32(uint32_t(value >> 32));
}

void X86Assembler::EmitImmediate(int64_t value, int32_t sizeKind)
{
    // The value is cut to the size without a check, so the caller must have made sure that it
    // fits.
    switch (sizeKind) {
    case X86Size::Qword: Emit64(uint64_t(value)); break;
    case X86Size::Dword: Emit32(uint32_t(value)); break;
    case X86Size::Word: Emit16(uint16_t(value)); break;
    default: EmitByte(uint8_t(value)); break;
    }
}

void X86Assembler::BeginJump()
{
    // The hook may emit code, so the start is taken after it and marks the jump alone.
    Flush(true);
    instructionStart = code.Length();
}

void X86Assembler::BeginJump(uint8_t first)
{
    BeginJump();
    EmitByte(first);
}

void X86Assembler::EmitModRm(int32_t reg, const X86Operand& operand)
{
    // Checks operands that come straight from a caller. EmitRm does no checking and is meant for
    // operands already verified.
    if (X86Checks::KindOf(operand) == X86Checks::Memory)
        X86Checks::RequireMemory(operand);
    else
        X86_REQUIRE(X86Checks::KindOf(operand) == X86Checks::Register && operand.base < X86Reg::None && operand.base >= 0 &&
                        (operand.base & 15) < 8,
                    "ModRM takes a register of EAX..EDI's numbers or memory");
    EmitRm(reg, operand);
}

void X86Assembler::PadWithNops(int32_t alignment)
{
    X86_REQUIRE(alignment > 0 && (alignment & (alignment - 1)) == 0, "alignment must be a power of two");
    // The outer mask turns a full step into zero: at length 13 with alignment 16, n is 3; at
    // length 16 it is 0.
    int32_t n = (alignment - (code.Length() & (alignment - 1))) & (alignment - 1);
    for (int32_t i = 0; i < n; ++i)
        EmitByte(0x90);
}

void X86Assembler::PadWithLongNops(int32_t alignment)
{
    X86_REQUIRE(alignment > 0 && (alignment & (alignment - 1)) == 0, "alignment must be a power of two");
    int32_t n = (alignment - (code.Length() & (alignment - 1))) & (alignment - 1);
    // Nine-byte NOPs are used while they fit, then one shorter NOP fills the rest. A gap of 20
    // becomes 9, 9 and 2; a remainder of 0 emits nothing.
    for (; n > 8; n -= 9)
        for (uint8_t byte : kX86LongNops[9])
            EmitByte(byte);
    for (int32_t i = 0; i < n; ++i)
        EmitByte(kX86LongNops[n][i]);
}
