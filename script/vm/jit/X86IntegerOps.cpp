// The general-register instructions of the assembler.
#include "script/vm/jit/X86Assembler.h"
#include "script/vm/jit/X86OperandChecks.h"

namespace {

using X86Checks::KindOf;

// AL is left out because the short forms for AX and EAX share one opcode, while AL's has another
// or, for XCHG, does not exist.
bool X86IsAccumulator(const X86Operand& reg) { return reg.base == X86Reg::Eax || reg.base == X86Reg::Ax; }

// Size of a one-operand instruction: a register's, or a sized memory operand's.
int32_t X86UnarySize(const X86Operand& dst)
{
    int32_t size = X86Checks::RequireGeneralOrMemory(dst, KindOf(dst));
    X86_REQUIRE(X86Checks::IsIntegerSize(size), "operand size unknown or not 8, 16 or 32 bits");
    return size;
}

// A register destination of 16 or 32 bits (IMUL, BSF, MOVSX ...).
int32_t X86WideRegisterSize(const X86Operand& dst)
{
    int32_t size = X86Checks::RequireGeneral(dst);
    X86_REQUIRE(size != X86Size::Byte, "byte register where 16 or 32 bits are needed");
    return size;
}

}  // namespace

// op.opcode is the 16/32-bit form with a register source; the other forms lie at fixed offsets
// from it. With 0x01 for ADD, 0x00 is the byte form, 0x02 and 0x03 load from memory, and 0x04 and
// 0x05 add an immediate to AL and to AX/EAX. op.digit goes to the reg field of the 0x80 to 0x83
// forms, where 0 is ADD and 5 is SUB.
void X86Assembler::EmitGroup1(Group1 op, const X86Operand& dst, const X86Operand& src)
{
    X86Checks::Kind dstKind = KindOf(dst);
    X86Checks::Kind srcKind = KindOf(src);
    int32_t size = X86Checks::OperationSize(dst, dstKind, src, srcKind);
    bool byteSized = size == X86Size::Byte;
    if (srcKind == X86Checks::Immediate) {
        // Normalizing first makes equal bit patterns choose equal encodings: 0xFFFFFFFF on a
        // 32-bit operand becomes -1 and gets a short form.
        int64_t value = X86Checks::NormalizeImmediate(src.displacement, size);
        bool isAddOrSub = op.digit == 0 || op.digit == 5;
        if (isAddOrSub && (value == 1 || value == -1)) {
            // Adding 1 and subtracting -1 both increment: for SUB with -1 the two comparisons are
            // both false, hence equal, and the digit is 0 for INC.
            bool increments = (value == 1) == (op.digit == 0);
            EmitIncDec(increments ? 0 : 1, dst);
            return;
        }
        BeginSized(size);
        bool fits = X86Checks::FitsSignedByte(value);
        bool isRegister = dstKind == X86Checks::Register;
        // The accumulator form wins only when the value needs its full width: ADD EAX, 1000 takes
        // 5 bytes instead of 6, while ADD EAX, 100 takes 3 through 0x83, whose byte the processor
        // sign-extends.
        if (isRegister && !fits && X86IsAccumulator(dst)) {
            EmitByte(uint8_t(op.opcode + 4));
            EmitImmediate(value, size);
        } else if (isRegister && dst.base == X86Reg::Al) {
            EmitByte(uint8_t(op.opcode + 3));
            EmitByte(uint8_t(value));
        } else {
            EmitByte(byteSized ? 0x80 : fits ? 0x83 : 0x81);
            EmitRm(op.digit, dst);
            EmitImmediate(value, byteSized || fits ? X86Size::Byte : size);
        }
        return;
    }
    BeginSized(size);
    if (srcKind == X86Checks::Register) {
        EmitByte(uint8_t(byteSized ? op.opcode - 1 : op.opcode));
        EmitRm(src.base, dst);
    } else {
        EmitByte(uint8_t(byteSized ? op.opcode + 1 : op.opcode + 2));
        EmitRm(dst.base, src);
    }
}

void X86Assembler::EmitIncDec(uint8_t digit, const X86Operand& dst)
{
    int32_t size = X86UnarySize(dst);
    BeginSized(size);
    // The one-byte forms carry the register in their low three bits, and & 7 strips the view: CX
    // (17) and ECX (1) both give 0x41 for INC. They have no byte variant, so CL goes through 0xFE.
    if (KindOf(dst) == X86Checks::Register && size != X86Size::Byte) {
        EmitByte(uint8_t((digit == 0 ? 0x40 : 0x48) + (dst.base & 7)));
        return;
    }
    EmitByte(size == X86Size::Byte ? 0xFE : 0xFF);
    EmitRm(digit, dst);
}

// The digit selects the operation within 0xF6/0xF7. Digit 0 does not belong here: it is TEST,
// which needs an immediate after the operand, and Test emits it itself.
void X86Assembler::EmitUnary(uint8_t digit, const X86Operand& dst)
{
    int32_t size = X86UnarySize(dst);
    BeginSized(size);
    EmitByte(size == X86Size::Byte ? 0xF6 : 0xF7);
    EmitRm(digit, dst);
}

void X86Assembler::Mov(const X86Operand& dst, const X86Operand& src)
{
    X86Checks::Kind dstKind = KindOf(dst);
    X86Checks::Kind srcKind = KindOf(src);
    // SSE operands must leave before OperationSize, which would refuse them as not general. Memory
    // with the size kind Sse counts too.
    bool sse = (dstKind == X86Checks::Register && dst.base >= X86Reg::Xmm0) ||
               (srcKind == X86Checks::Register && src.base >= X86Reg::Xmm0) || dst.sizeKind == X86Size::Sse ||
               src.sizeKind == X86Size::Sse;
    if (sse) {
        if (dst.IsSseRegister() && src.IsSseRegister())
            Movss(dst, src);
        else
            Movd(dst, src);
        return;
    }
    int32_t size = X86Checks::OperationSize(dst, dstKind, src, srcKind);
    bool byteSized = size == X86Size::Byte;
    if (srcKind == X86Checks::Immediate) {
        int64_t value = X86Checks::NormalizeImmediate(src.displacement, size);
        BeginSized(size);
        if (dstKind == X86Checks::Register) {
            // This form is used for zero as well, so the flags survive and a MOV may stand between
            // a compare and its jump.
            EmitByte(uint8_t((byteSized ? 0xB0 : 0xB8) + (dst.base & 7)));
        } else {
            EmitByte(byteSized ? 0xC6 : 0xC7);
            EmitRm(0, dst);
        }
        EmitImmediate(value, size);
        return;
    }
    BeginSized(size);
    if (srcKind == X86Checks::Register) {
        EmitByte(byteSized ? 0x88 : 0x89);
        EmitRm(src.base, dst);
    } else {
        EmitByte(byteSized ? 0x8A : 0x8B);
        EmitRm(dst.base, src);
    }
}

void X86Assembler::EmitExtend(uint8_t byteOpcode, const X86Operand& dst, const X86Operand& src)
{
    int32_t size = X86WideRegisterSize(dst);
    int32_t sourceSize = X86Checks::RequireGeneralOrMemory(src, KindOf(src));
    X86_REQUIRE(sourceSize == X86Size::Byte || sourceSize == X86Size::Word,
                "extension from a size other than 8 or 16 bits");
    // Size kinds run against the widths (Dword 3, Word 4, Byte 5), so the larger number is the
    // narrower operand: byte to word passes as 5 > 4, word to word fails.
    X86_REQUIRE(sourceSize > size, "extension to a size not above the source's");
    BeginSized(size);
    EmitByte(0x0F);
    EmitByte(uint8_t(sourceSize == X86Size::Byte ? byteOpcode : byteOpcode + 1));
    EmitRm(dst.base, src);
}

void X86Assembler::Lea(const X86Operand& dst, const X86Operand& address)
{
    X86WideRegisterSize(dst);
    // A 16-bit destination is widened, so the whole 32-bit register is written even when AX is
    // asked for.
    X86Operand target = X86View32(dst);
    bool bare = address.index == X86Reg::None && address.displacement == 0 && address.scale == 1;
    // An unsized lone base counts as a register and an unsized lone displacement as an immediate;
    // RequireMemory would refuse both, so they become a MOV before that check. Neither MOV nor LEA
    // changes the flags.
    if (address.base != X86Reg::None && bare) {
        Mov(target, X86View32(X86Register(address.base)));
        return;
    }
    if (address.base == X86Reg::None && address.index == X86Reg::None) {
        Mov(target, X86Immediate(address.displacement));
        return;
    }
    X86Checks::RequireMemory(address);
    BeginInstruction(0x8D);
    EmitRm(target.base, address);
}

void X86Assembler::Imul(const X86Operand& dst, const X86Operand& src)
{
    int32_t size = X86WideRegisterSize(dst);
    X86Checks::Kind srcKind = KindOf(src);
    X86_REQUIRE(srcKind != X86Checks::Immediate, "an immediate where a register or memory was expected");
    X86Checks::OperationSize(dst, X86Checks::Register, src, srcKind);
    BeginSized(size);
    EmitByte(0x0F);
    EmitByte(0xAF);
    EmitRm(dst.base, src);
}

void X86Assembler::Imul(const X86Operand& dst, const X86Operand& src, int64_t immediate)
{
    int32_t size = X86WideRegisterSize(dst);
    X86_REQUIRE(size == X86Size::Dword, "word IMUL with an immediate");
    X86Checks::Kind srcKind = KindOf(src);
    X86_REQUIRE(srcKind != X86Checks::Immediate, "an immediate where a register or memory was expected");
    X86Checks::OperationSize(dst, X86Checks::Register, src, srcKind);
    int64_t value = X86Checks::NormalizeImmediate(immediate, size);
    // The processor sign-extends the byte form: 100 takes 0x6B with one byte, 1000 takes 0x69 with
    // four, and 0xFFFFFFFF, normalized to -1, takes 0x6B again.
    bool fits = X86Checks::FitsSignedByte(value);
    BeginInstruction(fits ? 0x6B : 0x69);
    EmitRm(dst.base, src);
    EmitImmediate(value, fits ? X86Size::Byte : X86Size::Dword);
}

void X86Assembler::Test(const X86Operand& dst, const X86Operand& src)
{
    X86Checks::Kind dstKind = KindOf(dst);
    X86Checks::Kind srcKind = KindOf(src);
    if (srcKind == X86Checks::Memory && dstKind == X86Checks::Register) {
        Test(src, dst);  // the same instruction: the register goes to reg
        return;
    }
    int32_t size = X86Checks::OperationSize(dst, dstKind, src, srcKind);
    bool byteSized = size == X86Size::Byte;
    if (srcKind == X86Checks::Immediate) {
        int64_t value = X86Checks::NormalizeImmediate(src.displacement, size);
        BeginSized(size);
        // TEST has no sign-extended byte immediate, unlike the group 1 operations, so the
        // accumulator form is the shorter one whatever the value.
        if (dstKind == X86Checks::Register && X86IsAccumulator(dst)) {
            EmitByte(0xA9);
        } else if (dstKind == X86Checks::Register && dst.base == X86Reg::Al) {
            EmitByte(0xA8);
        } else {
            EmitByte(byteSized ? 0xF6 : 0xF7);
            EmitRm(0, dst);
        }
        EmitImmediate(value, size);
        return;
    }
    BeginSized(size);
    EmitByte(byteSized ? 0x84 : 0x85);
    EmitRm(src.base, dst);
}

void X86Assembler::Xchg(const X86Operand& a, const X86Operand& b)
{
    X86Checks::Kind aKind = KindOf(a);
    X86Checks::Kind bKind = KindOf(b);
    if (aKind == X86Checks::Memory && bKind != X86Checks::Memory) {
        Xchg(b, a);  // the register goes to reg
        return;
    }
    X86_REQUIRE(bKind != X86Checks::Immediate, "an immediate where a register or memory was expected");
    int32_t size = X86Checks::OperationSize(a, aKind, b, bKind);
    X86Checks::RequireGeneral(a);
    BeginSized(size);
    if (bKind == X86Checks::Register && size != X86Size::Byte && (X86IsAccumulator(a) || X86IsAccumulator(b))) {
        // The register that is not the accumulator goes into the opcode: XCHG ECX, EAX gives 0x91.
        // With the accumulator on both sides the result is 0x90, the NOP encoding.
        EmitByte(uint8_t(0x90 + ((X86IsAccumulator(a) ? b.base : a.base) & 7)));
        return;
    }
    EmitByte(size == X86Size::Byte ? 0x86 : 0x87);
    EmitRm(a.base, b);
}

void X86Assembler::EmitShift(uint8_t digit, const X86Operand& dst, const X86Operand& count)
{
    int32_t size = X86UnarySize(dst);
    bool byteSized = size == X86Size::Byte;
    X86Checks::Kind countKind = KindOf(count);
    if (countKind == X86Checks::Immediate) {
        X86_REQUIRE(count.displacement >= 0 && count.displacement <= 255, "shift count does not fit a byte");
        // Digit 4 is SHL. Adding the operand to itself gives the same result and carry, but ADD
        // cannot take memory on both sides, so memory keeps the shift.
        if (count.displacement == 1 && digit == 4 && KindOf(dst) == X86Checks::Register) {
            Add(dst, dst);
            return;
        }
        BeginSized(size);
        if (count.displacement == 1) {
            EmitByte(byteSized ? 0xD0 : 0xD1);
            EmitRm(digit, dst);
        } else {
            EmitByte(byteSized ? 0xC0 : 0xC1);
            EmitRm(digit, dst);
            EmitByte(uint8_t(count.displacement));
        }
        return;
    }
    X86_REQUIRE(countKind == X86Checks::Register && count.base == X86Reg::Cl, "a shift count must be CL or an immediate");
    BeginSized(size);
    EmitByte(byteSized ? 0xD2 : 0xD3);
    EmitRm(digit, dst);
}

// Only the low byte of a register changes; a caller that wants a 32-bit 0 or 1 must clear or
// extend the rest.
void X86Assembler::Setcc(int32_t condition, const X86Operand& dst)
{
    int32_t code = X86ConditionCode(condition);
    int32_t size = X86Checks::RequireGeneralOrMemory(dst, KindOf(dst));
    X86_REQUIRE(size == X86Size::Byte, "SETcc writes a byte");
    BeginInstruction(0x0F);
    EmitByte(uint8_t(0x90 + code));
    EmitRm(0, dst);
}

void X86Assembler::Push(const X86Operand& reg)
{
    X86_REQUIRE(X86Checks::RequireGeneral(reg) == X86Size::Dword, "PUSH of a register that is not 32 bits");
    BeginInstruction(uint8_t(0x50 + (reg.base & 7)));
}

void X86Assembler::Pop(const X86Operand& reg)
{
    X86_REQUIRE(X86Checks::RequireGeneral(reg) == X86Size::Dword, "POP of a register that is not 32 bits");
    BeginInstruction(uint8_t(0x58 + (reg.base & 7)));
}

void X86Assembler::EmitBitScan(uint8_t opcode, const X86Operand& dst, const X86Operand& src)
{
    int32_t size = X86WideRegisterSize(dst);
    X86Checks::Kind srcKind = KindOf(src);
    X86_REQUIRE(srcKind != X86Checks::Immediate, "an immediate where a register or memory was expected");
    X86Checks::OperationSize(dst, X86Checks::Register, src, srcKind);
    BeginSized(size);
    // 0xB8 is POPCNT, which needs 0xF3 ahead of 0x0F. The scans 0xBC and 0xBD must go without it,
    // as newer processors read them with 0xF3 as TZCNT and LZCNT.
    if (opcode == 0xB8)
        EmitByte(0xF3);
    EmitByte(0x0F);
    EmitByte(opcode);
    EmitRm(dst.base, src);
}

void X86Assembler::Bswap(const X86Operand& reg)
{
    X86_REQUIRE(X86Checks::RequireGeneral(reg) == X86Size::Dword, "BSWAP of a register that is not 32 bits");
    BeginInstruction(0x0F);
    EmitByte(uint8_t(0xC8 + (reg.base & 7)));
}

void X86Assembler::LockXadd(const X86Operand& memory, const X86Operand& reg)
{
    X86Checks::RequireMemory(memory);
    // Unsized memory takes its size from reg, which must be a general register. XADD leaves the
    // old memory value in reg, and the LOCK prefix 0xF0 makes the exchange and addition atomic.
    int32_t size = X86Checks::OperationSize(memory, X86Checks::Memory, reg, X86Checks::Register);
    X86_REQUIRE(size != X86Size::Byte, "byte LOCK XADD");
    BeginSized(size);
    EmitByte(0xF0);
    EmitByte(0x0F);
    EmitByte(0xC1);
    EmitRm(reg.base, memory);
}
