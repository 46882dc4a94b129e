// The general-register instructions of the assembler.
#include "script/vm/jit/X86Assembler.h"
#include "script/vm/jit/X86OperandChecks.h"

namespace {

bool X86IsAccumulator(const X86Operand& reg) { return reg.base == X86Reg::Eax || reg.base == X86Reg::Ax; }

// Size of a one-operand instruction: a register's, or a sized memory operand's.
int32_t X86UnarySize(const X86Operand& dst)
{
    X86Checks::RequireGeneralOrMemory(dst);
    int32_t size = dst.Size();
    X86_REQUIRE(X86Checks::IsIntegerSize(size), "operand size unknown or not 8, 16 or 32 bits");
    return size;
}

// A register destination of 16 or 32 bits (IMUL, BSF, MOVSX ...).
int32_t X86WideRegisterSize(const X86Operand& dst)
{
    X86Checks::RequireGeneral(dst);
    int32_t size = dst.Size();
    X86_REQUIRE(size != X86Size::Byte, "byte register where 16 or 32 bits are needed");
    return size;
}

}  // namespace

void X86Assembler::EmitGroup1(Group1 op, const X86Operand& dst, const X86Operand& src)
{
    X86_REQUIRE(!dst.IsImmediate(), "immediate destination");
    X86Checks::RequireGeneralOrMemory(dst);
    int32_t size = X86Checks::OperationSize(dst, src);
    bool byteSized = size == X86Size::Byte;
    if (src.IsImmediate()) {
        int64_t value = X86Checks::NormalizeImmediate(src.displacement, size);
        bool isAddOrSub = op.digit == 0 || op.digit == 5;
        if (isAddOrSub && (value == 1 || value == -1)) {
            bool increments = (value == 1) == (op.digit == 0);
            EmitIncDec(increments ? 0 : 1, dst);
            return;
        }
        BeginSized(size);
        bool fits = X86Checks::FitsSignedByte(value);
        if (dst.IsRegister() && !fits && X86IsAccumulator(dst)) {
            EmitByte(uint8_t(op.opcode + 4));
            EmitImmediate(value, size);
        } else if (dst.IsRegister() && dst.base == X86Reg::Al) {
            EmitByte(uint8_t(op.opcode + 3));
            EmitByte(uint8_t(value));
        } else {
            EmitByte(byteSized ? 0x80 : fits ? 0x83 : 0x81);
            EmitModRm(op.digit, dst);
            EmitImmediate(value, byteSized || fits ? X86Size::Byte : size);
        }
        return;
    }
    X86Checks::RequireGeneralOrMemory(src);
    X86_REQUIRE(dst.IsRegister() || src.IsRegister(), "memory to memory");
    BeginSized(size);
    if (src.IsRegister()) {
        EmitByte(uint8_t(byteSized ? op.opcode - 1 : op.opcode));
        EmitModRm(src.base, dst);
    } else {
        EmitByte(uint8_t(byteSized ? op.opcode + 1 : op.opcode + 2));
        EmitModRm(dst.base, src);
    }
}

void X86Assembler::Add(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x01, 0}, dst, src); }
void X86Assembler::Or(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x09, 1}, dst, src); }
void X86Assembler::And(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x21, 4}, dst, src); }
void X86Assembler::Sub(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x29, 5}, dst, src); }
void X86Assembler::Xor(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x31, 6}, dst, src); }
void X86Assembler::Cmp(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x39, 7}, dst, src); }

void X86Assembler::EmitIncDec(uint8_t digit, const X86Operand& dst)
{
    int32_t size = X86UnarySize(dst);
    BeginSized(size);
    if (dst.IsRegister() && size != X86Size::Byte) {
        EmitByte(uint8_t((digit == 0 ? 0x40 : 0x48) + (dst.base & 7)));
        return;
    }
    EmitByte(size == X86Size::Byte ? 0xFE : 0xFF);
    EmitModRm(digit, dst);
}

void X86Assembler::Inc(const X86Operand& dst) { EmitIncDec(0, dst); }
void X86Assembler::Dec(const X86Operand& dst) { EmitIncDec(1, dst); }

void X86Assembler::EmitUnary(uint8_t digit, const X86Operand& dst)
{
    int32_t size = X86UnarySize(dst);
    BeginSized(size);
    EmitByte(size == X86Size::Byte ? 0xF6 : 0xF7);
    EmitModRm(digit, dst);
}

void X86Assembler::Not(const X86Operand& dst) { EmitUnary(2, dst); }
void X86Assembler::Neg(const X86Operand& dst) { EmitUnary(3, dst); }
void X86Assembler::Div(const X86Operand& dst) { EmitUnary(6, dst); }
void X86Assembler::Idiv(const X86Operand& dst) { EmitUnary(7, dst); }

void X86Assembler::Mov(const X86Operand& dst, const X86Operand& src)
{
    bool sse = dst.IsSseRegister() || src.IsSseRegister() || dst.sizeKind == X86Size::Sse ||
               src.sizeKind == X86Size::Sse;
    if (sse) {
        if (dst.IsSseRegister() && src.IsSseRegister())
            Movss(dst, src);
        else
            Movd(dst, src);
        return;
    }
    X86_REQUIRE(!dst.IsImmediate(), "immediate destination");
    X86Checks::RequireGeneralOrMemory(dst);
    int32_t size = X86Checks::OperationSize(dst, src);
    bool byteSized = size == X86Size::Byte;
    if (src.IsImmediate()) {
        int64_t value = X86Checks::NormalizeImmediate(src.displacement, size);
        BeginSized(size);
        if (dst.IsRegister()) {
            EmitByte(uint8_t((byteSized ? 0xB0 : 0xB8) + (dst.base & 7)));
        } else {
            EmitByte(byteSized ? 0xC6 : 0xC7);
            EmitModRm(0, dst);
        }
        EmitImmediate(value, size);
        return;
    }
    X86Checks::RequireGeneralOrMemory(src);
    X86_REQUIRE(dst.IsRegister() || src.IsRegister(), "memory to memory");
    BeginSized(size);
    if (src.IsRegister()) {
        EmitByte(byteSized ? 0x88 : 0x89);
        EmitModRm(src.base, dst);
    } else {
        EmitByte(byteSized ? 0x8A : 0x8B);
        EmitModRm(dst.base, src);
    }
}

void X86Assembler::EmitExtend(uint8_t byteOpcode, const X86Operand& dst, const X86Operand& src)
{
    int32_t size = X86WideRegisterSize(dst);
    X86Checks::RequireGeneralOrMemory(src);
    int32_t sourceSize = src.Size();
    X86_REQUIRE(sourceSize == X86Size::Byte || sourceSize == X86Size::Word, "extension from a size other than 8 or 16 bits");
    X86_REQUIRE(sourceSize > size, "extension to a size not above the source's");
    BeginSized(size);
    EmitByte(0x0F);
    EmitByte(uint8_t(sourceSize == X86Size::Byte ? byteOpcode : byteOpcode + 1));
    EmitModRm(dst.base, src);
}

void X86Assembler::Movsx(const X86Operand& dst, const X86Operand& src) { EmitExtend(0xBE, dst, src); }
void X86Assembler::Movzx(const X86Operand& dst, const X86Operand& src) { EmitExtend(0xB6, dst, src); }

void X86Assembler::Lea(const X86Operand& dst, const X86Operand& address)
{
    X86WideRegisterSize(dst);
    X86Operand target = X86View32(dst);
    bool bare = address.index == X86Reg::None && address.displacement == 0 && address.scale == 1;
    if (address.base != X86Reg::None && bare) {
        Mov(target, X86View32(X86Register(address.base)));
        return;
    }
    if (address.base == X86Reg::None && address.index == X86Reg::None) {
        Mov(target, X86Immediate(address.displacement));
        return;
    }
    BeginInstruction(0x8D);
    EmitModRm(target.base, address);
}

void X86Assembler::Imul(const X86Operand& dst, const X86Operand& src)
{
    int32_t size = X86WideRegisterSize(dst);
    X86Checks::RequireGeneralOrMemory(src);
    X86Checks::OperationSize(dst, src);
    BeginSized(size);
    EmitByte(0x0F);
    EmitByte(0xAF);
    EmitModRm(dst.base, src);
}

void X86Assembler::Imul(const X86Operand& dst, const X86Operand& src, int64_t immediate)
{
    int32_t size = X86WideRegisterSize(dst);
    X86_REQUIRE(size == X86Size::Dword, "word IMUL with an immediate");
    X86Checks::RequireGeneralOrMemory(src);
    X86Checks::OperationSize(dst, src);
    int64_t value = X86Checks::NormalizeImmediate(immediate, size);
    bool fits = X86Checks::FitsSignedByte(value);
    BeginInstruction(fits ? 0x6B : 0x69);
    EmitModRm(dst.base, src);
    EmitImmediate(value, fits ? X86Size::Byte : X86Size::Dword);
}

void X86Assembler::Test(const X86Operand& dst, const X86Operand& src)
{
    if (src.IsMemory() && dst.IsRegister()) {
        Test(src, dst);  // the same instruction: the register goes to reg
        return;
    }
    X86_REQUIRE(!(dst.IsMemory() && src.IsMemory()), "memory to memory");
    X86_REQUIRE(!dst.IsImmediate(), "immediate destination");
    X86Checks::RequireGeneralOrMemory(dst);
    int32_t size = X86Checks::OperationSize(dst, src);
    bool byteSized = size == X86Size::Byte;
    if (src.IsImmediate()) {
        int64_t value = X86Checks::NormalizeImmediate(src.displacement, size);
        BeginSized(size);
        if (dst.IsRegister() && X86IsAccumulator(dst)) {
            EmitByte(0xA9);
        } else if (dst.IsRegister() && dst.base == X86Reg::Al) {
            EmitByte(0xA8);
        } else {
            EmitByte(byteSized ? 0xF6 : 0xF7);
            EmitModRm(0, dst);
        }
        EmitImmediate(value, size);
        return;
    }
    X86Checks::RequireGeneral(src);
    BeginSized(size);
    EmitByte(byteSized ? 0x84 : 0x85);
    EmitModRm(src.base, dst);
}

void X86Assembler::Xchg(const X86Operand& a, const X86Operand& b)
{
    if (a.IsMemory() && !b.IsMemory()) {
        Xchg(b, a);  // the register goes to reg
        return;
    }
    X86_REQUIRE(!(a.IsMemory() && b.IsMemory()), "memory to memory");
    X86Checks::RequireGeneral(a);
    X86Checks::RequireGeneralOrMemory(b);
    int32_t size = X86Checks::OperationSize(a, b);
    BeginSized(size);
    if (b.IsRegister() && size != X86Size::Byte && (X86IsAccumulator(a) || X86IsAccumulator(b))) {
        EmitByte(uint8_t(0x90 + ((X86IsAccumulator(a) ? b.base : a.base) & 7)));
        return;
    }
    EmitByte(size == X86Size::Byte ? 0x86 : 0x87);
    EmitModRm(a.base, b);
}

void X86Assembler::EmitShift(uint8_t digit, const X86Operand& dst, const X86Operand& count)
{
    int32_t size = X86UnarySize(dst);
    bool byteSized = size == X86Size::Byte;
    if (count.IsImmediate()) {
        X86_REQUIRE(count.displacement >= 0 && count.displacement <= 255, "shift count does not fit a byte");
        if (count.displacement == 1 && digit == 4 && dst.IsRegister()) {
            Add(dst, dst);
            return;
        }
        BeginSized(size);
        if (count.displacement == 1) {
            EmitByte(byteSized ? 0xD0 : 0xD1);
            EmitModRm(digit, dst);
        } else {
            EmitByte(byteSized ? 0xC0 : 0xC1);
            EmitModRm(digit, dst);
            EmitByte(uint8_t(count.displacement));
        }
        return;
    }
    X86_REQUIRE(count.IsRegister() && count.base == X86Reg::Cl, "a shift count must be CL or an immediate");
    BeginSized(size);
    EmitByte(byteSized ? 0xD2 : 0xD3);
    EmitModRm(digit, dst);
}

void X86Assembler::Shl(const X86Operand& dst, const X86Operand& count) { EmitShift(4, dst, count); }
void X86Assembler::Shr(const X86Operand& dst, const X86Operand& count) { EmitShift(5, dst, count); }
void X86Assembler::Sar(const X86Operand& dst, const X86Operand& count) { EmitShift(7, dst, count); }

void X86Assembler::Setcc(int32_t condition, const X86Operand& dst)
{
    int32_t code = X86ConditionCode(condition);
    X86Checks::RequireGeneralOrMemory(dst);
    X86_REQUIRE(dst.Size() == X86Size::Byte, "SETcc writes a byte");
    BeginInstruction(0x0F);
    EmitByte(uint8_t(0x90 + code));
    EmitModRm(0, dst);
}

void X86Assembler::Push(const X86Operand& reg)
{
    X86Checks::RequireGeneral(reg);
    X86_REQUIRE(reg.Size() == X86Size::Dword, "PUSH of a register that is not 32 bits");
    BeginInstruction(uint8_t(0x50 + (reg.base & 7)));
}

void X86Assembler::Pop(const X86Operand& reg)
{
    X86Checks::RequireGeneral(reg);
    X86_REQUIRE(reg.Size() == X86Size::Dword, "POP of a register that is not 32 bits");
    BeginInstruction(uint8_t(0x58 + (reg.base & 7)));
}

void X86Assembler::Ret() { BeginInstruction(0xC3); }
void X86Assembler::Int3() { BeginInstruction(0xCC); }
void X86Assembler::Cdq() { BeginInstruction(0x99); }

void X86Assembler::EmitBitScan(uint8_t opcode, const X86Operand& dst, const X86Operand& src)
{
    int32_t size = X86WideRegisterSize(dst);
    X86Checks::RequireGeneralOrMemory(src);
    X86Checks::OperationSize(dst, src);
    BeginSized(size);
    if (opcode == 0xB8)
        EmitByte(0xF3);
    EmitByte(0x0F);
    EmitByte(opcode);
    EmitModRm(dst.base, src);
}

void X86Assembler::Bsf(const X86Operand& dst, const X86Operand& src) { EmitBitScan(0xBC, dst, src); }
void X86Assembler::Bsr(const X86Operand& dst, const X86Operand& src) { EmitBitScan(0xBD, dst, src); }
void X86Assembler::Popcnt(const X86Operand& dst, const X86Operand& src) { EmitBitScan(0xB8, dst, src); }

void X86Assembler::Bswap(const X86Operand& reg)
{
    X86Checks::RequireGeneral(reg);
    X86_REQUIRE(reg.Size() == X86Size::Dword, "BSWAP of a register that is not 32 bits");
    BeginInstruction(0x0F);
    EmitByte(uint8_t(0xC8 + (reg.base & 7)));
}

void X86Assembler::LockXadd(const X86Operand& memory, const X86Operand& reg)
{
    X86Checks::RequireMemory(memory);
    X86Checks::RequireGeneral(reg);
    int32_t size = X86Checks::OperationSize(memory, reg);
    X86_REQUIRE(size != X86Size::Byte, "byte LOCK XADD");
    BeginSized(size);
    EmitByte(0xF0);
    EmitByte(0x0F);
    EmitByte(0xC1);
    EmitModRm(reg.base, memory);
}
