// The scalar SSE and SSE2 instructions of the assembler.
#include "script/vm/jit/X86Assembler.h"
#include "script/vm/jit/X86OperandChecks.h"

namespace {

// Checks operand kinds and sizes and then hands each instruction to EmitSse, the one encoder
// behind all of these methods. EmitSse takes the prefix, the opcode, the operand for the register
// field and then the operand that may be memory. Loads therefore pass dst before src, while stores
// swap the two.
void X86RequireDwordGeneral(const X86Operand& reg)
{
    X86_REQUIRE(X86Checks::RequireGeneral(reg) == X86Size::Dword, "a 32-bit general register was expected");
}

// A register must be exactly 32 bits wide. A memory operand is refused just for a byte or word
// size, so one with no stated size still passes.
void X86RequireDwordGeneralOrMemory(const X86Operand& operand)
{
    X86Checks::Kind kind = X86Checks::KindOf(operand);
    if (kind == X86Checks::Register) {
        X86RequireDwordGeneral(operand);
        return;
    }
    int32_t size = X86Checks::RequireGeneralOrMemory(operand, kind);
    X86_REQUIRE(size != X86Size::Byte && size != X86Size::Word, "a 32-bit memory operand was expected");
}

}  // namespace

void X86Assembler::EmitSseArithmetic(uint8_t prefix, uint8_t opcode, const X86Operand& dst, const X86Operand& src)
{
    X86Checks::RequireSse(dst);
    X86Checks::RequireSseOrMemory(src);
    EmitSse(prefix, opcode, dst, src);
}

void X86Assembler::Cvtsi2ss(const X86Operand& dst, const X86Operand& src)
{
    X86Checks::RequireSse(dst);
    X86RequireDwordGeneralOrMemory(src);
    EmitSse(kSingle, 0x2A, dst, src);
}

void X86Assembler::Cvtsi2sd(const X86Operand& dst, const X86Operand& src)
{
    X86Checks::RequireSse(dst);
    X86RequireDwordGeneralOrMemory(src);
    EmitSse(kDouble, 0x2A, dst, src);
}

void X86Assembler::Cvttss2si(const X86Operand& dst, const X86Operand& src)
{
    X86RequireDwordGeneral(dst);
    X86Checks::RequireSseOrMemory(src);
    EmitSse(kSingle, 0x2C, dst, src);
}

void X86Assembler::Cvttsd2si(const X86Operand& dst, const X86Operand& src)
{
    X86RequireDwordGeneral(dst);
    X86Checks::RequireSseOrMemory(src);
    EmitSse(kDouble, 0x2C, dst, src);
}

void X86Assembler::Movss(const X86Operand& dst, const X86Operand& src)
{
    // Opcode 0x10 loads into a register and 0x11 stores to memory. A general register as dst also
    // takes this branch and is stopped by RequireSse.
    if (dst.IsRegister()) {
        EmitSseArithmetic(kSingle, 0x10, dst, src);
        return;
    }
    X86Checks::RequireMemory(dst);
    X86Checks::RequireSse(src);
    EmitSse(kSingle, 0x11, src, dst);
}

void X86Assembler::Movsd(const X86Operand& dst, const X86Operand& src)
{
    if (dst.IsRegister()) {
        EmitSseArithmetic(kDouble, 0x10, dst, src);
        return;
    }
    X86Checks::RequireMemory(dst);
    X86Checks::RequireSse(src);
    EmitSse(kDouble, 0x11, src, dst);
}

void X86Assembler::Movd(const X86Operand& dst, const X86Operand& src)
{
    // With both operands SSE, the first branch would otherwise be chosen and would reject src with
    // a less telling message.
    X86_REQUIRE(!(dst.IsSseRegister() && src.IsSseRegister()), "MOVD between two SSE registers");
    if (dst.IsSseRegister()) {
        X86Checks::RequireSse(dst);
        X86RequireDwordGeneralOrMemory(src);
        EmitSse(kOperandSize, 0x6E, dst, src);
        return;
    }
    X86Checks::RequireSse(src);
    X86RequireDwordGeneralOrMemory(dst);
    // The SSE register fills the register field in this direction too, so src goes first.
    EmitSse(kOperandSize, 0x7E, src, dst);
}

void X86Assembler::Movq(const X86Operand& dst, const X86Operand& src)
{
    // The two directions differ in prefix as well as opcode: the load is F3 0F 7E, the store 66 0F
    // D6.
    if (dst.IsRegister()) {
        EmitSseArithmetic(kSingle, 0x7E, dst, src);
        return;
    }
    X86Checks::RequireMemory(dst);
    X86Checks::RequireSse(src);
    EmitSse(kOperandSize, 0xD6, src, dst);
}
