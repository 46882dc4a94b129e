// The scalar SSE and SSE2 instructions of the assembler.
#include "script/vm/jit/X86Assembler.h"
#include "script/vm/jit/X86OperandChecks.h"

namespace {

constexpr uint8_t kX86Single = 0xF3;
constexpr uint8_t kX86Double = 0xF2;
constexpr uint8_t kX86OperandSize = 0x66;

void X86RequireDwordGeneral(const X86Operand& reg)
{
    X86Checks::RequireGeneral(reg);
    X86_REQUIRE(reg.Size() == X86Size::Dword, "a 32-bit general register was expected");
}

void X86RequireDwordGeneralOrMemory(const X86Operand& operand)
{
    if (operand.IsRegister()) {
        X86RequireDwordGeneral(operand);
        return;
    }
    X86Checks::RequireGeneralOrMemory(operand);
    X86_REQUIRE(operand.sizeKind != X86Size::Byte && operand.sizeKind != X86Size::Word,
                "a 32-bit memory operand was expected");
}

}  // namespace

void X86Assembler::EmitSse(uint8_t prefix, uint8_t opcode, const X86Operand& reg, const X86Operand& rm)
{
    BeginInstruction();
    if (prefix != 0)
        EmitByte(prefix);
    EmitByte(0x0F);
    EmitByte(opcode);
    EmitModRm(reg.base, rm);
}

void X86Assembler::EmitSseArithmetic(uint8_t prefix, uint8_t opcode, const X86Operand& dst, const X86Operand& src)
{
    X86Checks::RequireSse(dst);
    X86Checks::RequireSseOrMemory(src);
    EmitSse(prefix, opcode, dst, src);
}

void X86Assembler::Addss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Single, 0x58, dst, src); }
void X86Assembler::Addsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Double, 0x58, dst, src); }
void X86Assembler::Subss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Single, 0x5C, dst, src); }
void X86Assembler::Subsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Double, 0x5C, dst, src); }
void X86Assembler::Mulss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Single, 0x59, dst, src); }
void X86Assembler::Mulsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Double, 0x59, dst, src); }
void X86Assembler::Divss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Single, 0x5E, dst, src); }
void X86Assembler::Divsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Double, 0x5E, dst, src); }
void X86Assembler::Sqrtss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Single, 0x51, dst, src); }
void X86Assembler::Sqrtsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Double, 0x51, dst, src); }
void X86Assembler::Cvtss2sd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Single, 0x5A, dst, src); }
void X86Assembler::Cvtsd2ss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86Double, 0x5A, dst, src); }
void X86Assembler::Xorps(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(0, 0x57, dst, src); }
void X86Assembler::Pxor(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kX86OperandSize, 0xEF, dst, src); }
void X86Assembler::Ucomiss(const X86Operand& a, const X86Operand& b) { EmitSseArithmetic(0, 0x2E, a, b); }
void X86Assembler::Ucomisd(const X86Operand& a, const X86Operand& b) { EmitSseArithmetic(kX86OperandSize, 0x2E, a, b); }

void X86Assembler::Cvtsi2ss(const X86Operand& dst, const X86Operand& src)
{
    X86Checks::RequireSse(dst);
    X86RequireDwordGeneralOrMemory(src);
    EmitSse(kX86Single, 0x2A, dst, src);
}

void X86Assembler::Cvtsi2sd(const X86Operand& dst, const X86Operand& src)
{
    X86Checks::RequireSse(dst);
    X86RequireDwordGeneralOrMemory(src);
    EmitSse(kX86Double, 0x2A, dst, src);
}

void X86Assembler::Cvttss2si(const X86Operand& dst, const X86Operand& src)
{
    X86RequireDwordGeneral(dst);
    X86Checks::RequireSseOrMemory(src);
    EmitSse(kX86Single, 0x2C, dst, src);
}

void X86Assembler::Cvttsd2si(const X86Operand& dst, const X86Operand& src)
{
    X86RequireDwordGeneral(dst);
    X86Checks::RequireSseOrMemory(src);
    EmitSse(kX86Double, 0x2C, dst, src);
}

void X86Assembler::Movss(const X86Operand& dst, const X86Operand& src)
{
    if (dst.IsRegister()) {
        EmitSseArithmetic(kX86Single, 0x10, dst, src);
        return;
    }
    X86Checks::RequireMemory(dst);
    X86Checks::RequireSse(src);
    EmitSse(kX86Single, 0x11, src, dst);
}

void X86Assembler::Movsd(const X86Operand& dst, const X86Operand& src)
{
    if (dst.IsRegister()) {
        EmitSseArithmetic(kX86Double, 0x10, dst, src);
        return;
    }
    X86Checks::RequireMemory(dst);
    X86Checks::RequireSse(src);
    EmitSse(kX86Double, 0x11, src, dst);
}

void X86Assembler::Movd(const X86Operand& dst, const X86Operand& src)
{
    X86_REQUIRE(!(dst.IsSseRegister() && src.IsSseRegister()), "MOVD between two SSE registers");
    if (dst.IsSseRegister()) {
        X86Checks::RequireSse(dst);
        X86RequireDwordGeneralOrMemory(src);
        EmitSse(kX86OperandSize, 0x6E, dst, src);
        return;
    }
    X86Checks::RequireSse(src);
    X86RequireDwordGeneralOrMemory(dst);
    EmitSse(kX86OperandSize, 0x7E, src, dst);
}

void X86Assembler::Movq(const X86Operand& dst, const X86Operand& src)
{
    if (dst.IsRegister()) {
        EmitSseArithmetic(kX86Single, 0x7E, dst, src);
        return;
    }
    X86Checks::RequireMemory(dst);
    X86Checks::RequireSse(src);
    EmitSse(kX86OperandSize, 0xD6, src, dst);
}
