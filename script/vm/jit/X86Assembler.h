#pragma once
// X86Assembler: appends IA-32 instructions to an executable code buffer. It
// serves the script JIT (script/vm/jit/VmJitX86.h), which derives from it.
//
// Every instruction operation first calls the before-instruction hook
// Flush(false), then records the instruction's start offset (so the hook's
// own output survives RemoveLastInstruction), emits 0x66 when the operand
// size is a word, then the opcode bytes, ModRM, SIB, displacement and
// immediate. The operand size is that of the first (destination) operand; an
// unsized memory operand takes the other operand's register size. No REX
// prefix is ever emitted; the only prefixes are 0x66, 0xF2, 0xF3 and 0xF0.
//
// Encoding choices (they decide the bytes):
//   ModRM     mod 11 for a register, never an SIB then (ESP too). Memory: an
//             SIB for an index or an ESP base, ESP never an index; no
//             displacement is mod 00 except base EBP (mod 01, a zero byte);
//             -128..127 is disp8, else disp32; no base is mod 00 with rm 101
//             (or SIB base 101) and a disp32.
//   group 1   ADD 01/0, OR 09/1, AND 21/4, SUB 29/5, XOR 31/6, CMP 39/7
//             {opcode of the r/m, reg form, digit}: register-register op with
//             reg = source, register-memory op + 2, byte forms one lower;
//             immediates: EAX/AX op + 4 only when the value does not fit a
//             signed byte, AL op + 3 with imm8, byte registers 80, otherwise
//             83 with a sign-extended imm8 when it fits, else 81 (imm16 after
//             66 for words). ADD +1/-1 is INC/DEC, SUB +1/-1 DEC/INC.
//   INC/DEC   40+r / 48+r for dword and word registers, else FE/FF /0, /1.
//   MOV       B8+r imm (B0+r byte) with no zero shortcut; 89/88 reg = source;
//             8B/8A reg = destination; C7/C6 /0 to memory. With an SSE
//             operand: MOVSS between two SSE registers, else MOVD.
//   LEA       of a bare register or a bare displacement is a MOV.
//   SHL by 1  is ADD r, r for a register.
//   TEST      A9 for EAX/AX with an immediate, A8 for AL.
//   XCHG      90+r when one of the two is EAX (AX).
//   SSE       MOVD 66 0F 6E/7E (reg = the SSE register); MOVQ F3 0F 7E into
//             a register, 66 0F D6 to memory; MOVSS/MOVSD 10 into a register,
//             11 to memory; scalar arithmetic F3 (single) / F2 (double) 0F op.
//
// Failure: a combination outside the listed forms (memory to memory, SSE
// operands in general-register operations, a word IMUL with an immediate,
// registers 8-15, a byte view of ESP..EDI, an immediate or displacement that
// does not fit) is a translator bug and stops the process through
// AssertionFailed in every build; bytes that meant another instruction
// would corrupt state far from their cause. Running out of executable
// memory is reported by HasFailed() (script/vm/jit/X86CodeBuffer.h).
#include <cstdint>

#include "script/vm/jit/X86CodeBuffer.h"
#include "script/vm/jit/X86Operand.h"

// Condition indices shared by SETcc and the translator's jumps.
namespace X86Condition {
constexpr int32_t Always = 0, Equal = 1, NotEqual = 2, Less = 3, LessEqual = 4, Greater = 5, GreaterEqual = 6,
                  Below = 7, BelowEqual = 8, Above = 9, AboveEqual = 10, Parity = 11, NoParity = 12;
constexpr int32_t Count = 13;
}  // namespace X86Condition

// The hardware condition code (the low nibble of 0x70+cc, 0x0F 0x80+cc and
// 0x0F 0x90+cc) of a condition index; index 0 (always) has none.
int32_t X86ConditionCode(int32_t condition);

class X86Assembler {
public:
    X86Assembler() = default;
    virtual ~X86Assembler() = default;
    X86Assembler(const X86Assembler&) = delete;
    X86Assembler& operator=(const X86Assembler&) = delete;

    // The before-instruction hook, called with keep = false before every
    // instruction and with keep = true by BeginJump. Does nothing here.
    virtual void Flush(bool keep) {}

    const uint8_t* Code() const { return code.Data(); }
    int32_t CodeLength() const { return code.Length(); }
    bool HasFailed() const { return code.HasFailed(); }
    void RemoveLastInstruction();               // back to the last start offset
    void ResetCode();                           // empty, storage kept, start offset -1

    // Emission primitives.
    void EmitByte(uint8_t value) { code.Append(value); }
    void Emit16(uint16_t value);
    void Emit32(uint32_t value);
    void Emit64(uint64_t value);
    void EmitImmediate(int64_t value, int32_t sizeKind);  // qword 8 bytes, dword 4, word 2, else 1
    void BeginInstruction()                     // hook (keep = false), then the start offset
    {
        Flush(false);
        instructionStart = code.Length();
    }
    void BeginInstruction(uint8_t first)
    {
        BeginInstruction();
        EmitByte(first);
    }
    void BeginJump();                           // hook (keep = true), then the start offset
    void BeginJump(uint8_t first);
    // ModRM (with SIB and displacement) for a reg field value (register
    // number or opcode digit; its low 3 bits are used) and an operand.
    void EmitModRm(int32_t reg, const X86Operand& operand);
    void PadWithNops(int32_t alignment);        // 0x90 bytes to a power-of-two alignment
    void PadWithLongNops(int32_t alignment);    // the recommended multi-byte NOPs

    // Group 1.
    void Add(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x01, 0}, dst, src); }
    void Or(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x09, 1}, dst, src); }
    void And(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x21, 4}, dst, src); }
    void Sub(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x29, 5}, dst, src); }
    void Xor(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x31, 6}, dst, src); }
    void Cmp(const X86Operand& dst, const X86Operand& src) { EmitGroup1({0x39, 7}, dst, src); }
    // One operand.
    void Inc(const X86Operand& dst) { EmitIncDec(0, dst); }
    void Dec(const X86Operand& dst) { EmitIncDec(1, dst); }
    void Not(const X86Operand& dst) { EmitUnary(2, dst); }
    void Neg(const X86Operand& dst) { EmitUnary(3, dst); }
    void Div(const X86Operand& dst) { EmitUnary(6, dst); }
    void Idiv(const X86Operand& dst) { EmitUnary(7, dst); }
    // Moves, addresses, products.
    void Mov(const X86Operand& dst, const X86Operand& src);
    void Movsx(const X86Operand& dst, const X86Operand& src) { EmitExtend(0xBE, dst, src); }
    void Movzx(const X86Operand& dst, const X86Operand& src) { EmitExtend(0xB6, dst, src); }
    void Lea(const X86Operand& dst, const X86Operand& address);
    void Imul(const X86Operand& dst, const X86Operand& src);
    void Imul(const X86Operand& dst, const X86Operand& src, int64_t immediate);  // dword only
    void Test(const X86Operand& dst, const X86Operand& src);
    void Xchg(const X86Operand& a, const X86Operand& b);
    // Shifts: count is CL or an immediate 0..255.
    void Shl(const X86Operand& dst, const X86Operand& count) { EmitShift(4, dst, count); }
    void Shr(const X86Operand& dst, const X86Operand& count) { EmitShift(5, dst, count); }
    void Sar(const X86Operand& dst, const X86Operand& count) { EmitShift(7, dst, count); }
    void Setcc(int32_t condition, const X86Operand& dst);  // dst: a byte register or byte memory
    // Plain.
    void Push(const X86Operand& reg);
    void Pop(const X86Operand& reg);
    void Ret() { BeginInstruction(0xC3); }
    void Int3() { BeginInstruction(0xCC); }
    void Cdq() { BeginInstruction(0x99); }
    void Bsf(const X86Operand& dst, const X86Operand& src) { EmitBitScan(0xBC, dst, src); }
    void Bsr(const X86Operand& dst, const X86Operand& src) { EmitBitScan(0xBD, dst, src); }
    void Bswap(const X86Operand& reg);
    void Popcnt(const X86Operand& dst, const X86Operand& src) { EmitBitScan(0xB8, dst, src); }
    void LockXadd(const X86Operand& memory, const X86Operand& reg);
    // Scalar SSE: dst an SSE register (a general one for the truncating
    // conversions), src an SSE register or memory (a general one for CVTSI2xx).
    void Addss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kSingle, 0x58, dst, src); }
    void Addsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kDouble, 0x58, dst, src); }
    void Subss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kSingle, 0x5C, dst, src); }
    void Subsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kDouble, 0x5C, dst, src); }
    void Mulss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kSingle, 0x59, dst, src); }
    void Mulsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kDouble, 0x59, dst, src); }
    void Divss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kSingle, 0x5E, dst, src); }
    void Divsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kDouble, 0x5E, dst, src); }
    void Sqrtss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kSingle, 0x51, dst, src); }
    void Sqrtsd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kDouble, 0x51, dst, src); }
    void Cvtss2sd(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kSingle, 0x5A, dst, src); }
    void Cvtsd2ss(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kDouble, 0x5A, dst, src); }
    void Cvtsi2ss(const X86Operand& dst, const X86Operand& src);
    void Cvtsi2sd(const X86Operand& dst, const X86Operand& src);
    void Cvttss2si(const X86Operand& dst, const X86Operand& src);
    void Cvttsd2si(const X86Operand& dst, const X86Operand& src);
    void Ucomiss(const X86Operand& a, const X86Operand& b) { EmitSseArithmetic(0, 0x2E, a, b); }
    void Ucomisd(const X86Operand& a, const X86Operand& b) { EmitSseArithmetic(kOperandSize, 0x2E, a, b); }
    void Xorps(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(0, 0x57, dst, src); }
    void Pxor(const X86Operand& dst, const X86Operand& src) { EmitSseArithmetic(kOperandSize, 0xEF, dst, src); }
    void Movss(const X86Operand& dst, const X86Operand& src);
    void Movsd(const X86Operand& dst, const X86Operand& src);
    void Movd(const X86Operand& dst, const X86Operand& src);
    void Movq(const X86Operand& dst, const X86Operand& src);

    X86CodeBuffer code;
    int32_t instructionStart = -1;              // start offset of the last instruction; -1 before the first

private:
    static constexpr uint8_t kSingle = 0xF3;    // prefixes of the scalar SSE forms
    static constexpr uint8_t kDouble = 0xF2;
    static constexpr uint8_t kOperandSize = 0x66;

    struct Group1 {
        uint8_t opcode;                         // r/m, reg form (dword)
        uint8_t digit;
    };
    void EmitGroup1(Group1 op, const X86Operand& dst, const X86Operand& src);
    void EmitIncDec(uint8_t digit, const X86Operand& dst);
    void EmitUnary(uint8_t digit, const X86Operand& dst);
    void EmitShift(uint8_t digit, const X86Operand& dst, const X86Operand& count);
    void EmitExtend(uint8_t byteOpcode, const X86Operand& dst, const X86Operand& src);
    void EmitBitScan(uint8_t opcode, const X86Operand& dst, const X86Operand& src);
    void BeginSized(int32_t sizeKind)           // start offset, then 0x66 for a word
    {
        BeginInstruction();
        if (sizeKind == X86Size::Word)
            EmitByte(0x66);
    }
    // ModRM for an operand the operation has checked already.
    void EmitRm(int32_t reg, const X86Operand& operand)
    {
        if (operand.index == X86Reg::None && operand.displacement == 0 && operand.scale == 1 &&
            operand.sizeKind == X86Size::Implied && operand.base != X86Reg::None)
            EmitByte(uint8_t(0xC0 | (reg & 7) << 3 | (operand.base & 7)));
        else
            EmitMemory(reg, operand);
    }
    // prefix (0 for none), 0x0F, opcode, ModRM with reg and rm.
    void EmitSse(uint8_t prefix, uint8_t opcode, const X86Operand& reg, const X86Operand& rm)
    {
        BeginInstruction();
        if (prefix != 0)
            EmitByte(prefix);
        EmitByte(0x0F);
        EmitByte(opcode);
        EmitRm(reg.base, rm);
    }
    void EmitSseArithmetic(uint8_t prefix, uint8_t opcode, const X86Operand& dst, const X86Operand& src);
    void EmitMemory(int32_t reg, const X86Operand& memory);
};

// ModRM, SIB and displacement of a memory operand (inline: every memory
// form passes here).
inline void X86Assembler::EmitMemory(int32_t reg, const X86Operand& memory)
{
    uint8_t regBits = uint8_t((reg & 7) << 3);
    int64_t displacement = memory.displacement;
    bool hasBase = memory.base != X86Reg::None;
    bool needsSib = memory.index != X86Reg::None || memory.base == X86Reg::Esp;
    // mod 00: no displacement (EBP as base needs one) or none but a disp32
    // without base; 01: disp8; 10: disp32.
    uint8_t mod = 0x80;
    if (!hasBase)
        mod = 0x00;
    else if (displacement == 0 && memory.base != X86Reg::Ebp)
        mod = 0x00;
    else if (displacement >= -128 && displacement <= 127)
        mod = 0x40;
    if (needsSib) {
        EmitByte(uint8_t(mod | regBits | 4));
        uint8_t scaleBits = memory.scale == 8 ? 3 : memory.scale == 4 ? 2 : memory.scale == 2 ? 1 : 0;
        uint8_t index = memory.index == X86Reg::None ? 4 : uint8_t(memory.index);
        uint8_t base = hasBase ? uint8_t(memory.base) : 5;
        EmitByte(uint8_t(scaleBits << 6 | index << 3 | base));
    } else {
        EmitByte(uint8_t(mod | regBits | (hasBase ? memory.base : 5)));
    }
    if (mod == 0x40)
        EmitByte(uint8_t(displacement));
    else if (mod == 0x80 || !hasBase)
        Emit32(uint32_t(displacement));
}
