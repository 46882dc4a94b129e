#pragma once
// X86Operand: one operand of the x86 encoder (script/vm/jit/X86Assembler.h),
// a register, an immediate or a memory operand, told apart by its fields.
//
// Register numbers: the low 4 bits select the hardware register, the range
// the view.
//   0-15   32-bit general: EAX 0, ECX 1, EDX 2, EBX 3, ESP 4, EBP 5, ESI 6, EDI 7
//   16-31  16-bit views: AX 16, CX 17, DX 18, BX 19, SP 20, BP 21, SI 22, DI 23
//   32-47  8-bit views: AL 32, CL 33, DL 34, BL 35. Only these four exist:
//          without a REX prefix the numbers 36-39 would encode AH, CH, DH, BH
//   48-63  64-bit general: named, never encoded (32-bit code)
//   64-79  XMM0-XMM15; 32-bit code reaches XMM0-XMM7
//   80     none
// Numbers 8-15 of every range need a REX prefix and are never encoded.
//
// What an operand is:
//   register   base set, no index, displacement 0, scale 1, size kind 0
//   immediate  no base, no index, scale 1, size kind 0; the value is the
//              displacement
//   memory     anything else: [base + index * scale + displacement] of its
//              size kind. A register with a size kind is therefore the memory
//              operand [register], a displacement with a size kind an
//              absolute address.
//
// Displacements and immediates travel as 32 bits. Code, global data and
// stacks lie above 2 GiB on Linux i386, so an absolute address enters as its
// unsigned 32-bit value and leaves as the same four bytes; the encoder takes
// any value that fits 32 bits signed or unsigned and refuses others.
#include <cstdint>

namespace X86Reg {
constexpr int32_t Eax = 0, Ecx = 1, Edx = 2, Ebx = 3, Esp = 4, Ebp = 5, Esi = 6, Edi = 7;
constexpr int32_t Ax = 16, Cx = 17, Dx = 18, Bx = 19, Sp = 20, Bp = 21, Si = 22, Di = 23;
constexpr int32_t Al = 32, Cl = 33, Dl = 34, Bl = 35;
constexpr int32_t Xmm0 = 64, Xmm1 = 65, Xmm2 = 66, Xmm3 = 67, Xmm4 = 68, Xmm5 = 69, Xmm6 = 70, Xmm7 = 71;
constexpr int32_t None = 80;
constexpr int32_t Count = 80;                 // numbers 0-79 name registers
}  // namespace X86Reg

// Size kinds: 0 means "the register says".
namespace X86Size {
constexpr int32_t Implied = 0, Sse = 1, Qword = 2, Dword = 3, Word = 4, Byte = 5;
}  // namespace X86Size

struct X86Operand {
    int32_t base = X86Reg::None;
    int32_t index = X86Reg::None;
    int64_t displacement = 0;                 // also the immediate's value
    int32_t scale = 1;                        // 1, 2, 4 or 8
    int32_t sizeKind = X86Size::Implied;

    constexpr bool IsRegister() const
    {
        return index == X86Reg::None && displacement == 0 && scale == 1 && base != X86Reg::None &&
               sizeKind == X86Size::Implied;
    }
    constexpr bool IsImmediate() const
    {
        return base == X86Reg::None && index == X86Reg::None && scale == 1 && sizeKind == X86Size::Implied;
    }
    constexpr bool IsMemory() const { return !IsRegister() && !IsImmediate(); }
    constexpr bool IsSseRegister() const { return IsRegister() && base >= X86Reg::Xmm0 && base < X86Reg::None; }
    // A register's implied size kind; a memory operand's own (0 when unsized);
    // 0 for an immediate.
    constexpr int32_t Size() const;

    friend constexpr bool operator==(const X86Operand&, const X86Operand&) = default;
};

// The size a register number implies.
constexpr int32_t X86RegisterSize(int32_t number)
{
    return number < 16 ? X86Size::Dword
         : number < 32 ? X86Size::Word
         : number < 48 ? X86Size::Byte
         : number < 64 ? X86Size::Qword
                       : X86Size::Sse;
}

constexpr int32_t X86Operand::Size() const
{
    return IsRegister() ? X86RegisterSize(base) : IsImmediate() ? X86Size::Implied : sizeKind;
}

// One register operand per number, for the translator to copy from.
struct X86RegisterTable {
    X86Operand operands[X86Reg::Count];
    constexpr X86RegisterTable() : operands()
    {
        for (int32_t n = 0; n < X86Reg::Count; ++n)
            operands[n].base = n;
    }
};
inline constexpr X86RegisterTable kX86Registers;

constexpr const X86Operand& X86Register(int32_t number) { return kX86Registers.operands[number]; }
constexpr X86Operand X86Immediate(int64_t value) { return X86Operand{X86Reg::None, X86Reg::None, value, 1, 0}; }
// The empty operand: no registers, displacement 0, scale 1, no size.
constexpr X86Operand X86NoOperand() { return X86Operand{}; }
// [base + displacement] (base may be none: an absolute address), unsized.
constexpr X86Operand X86Address(int32_t base, int64_t displacement)
{
    return X86Operand{base, X86Reg::None, displacement, 1, X86Size::Implied};
}
// [base + index * scale + displacement], unsized.
constexpr X86Operand X86Address(int32_t base, int32_t index, int32_t scale, int64_t displacement)
{
    return X86Operand{base, index, displacement, scale, X86Size::Implied};
}

// Views of a register operand; numbers from 48 up stay as they are. The byte
// view exists for EAX, ECX, EDX and EBX only (asserted).
X86Operand X86View32(const X86Operand& reg);
X86Operand X86View16(const X86Operand& reg);
X86Operand X86View8(const X86Operand& reg);

// Sized memory operands from an address operand (a bare register becomes
// [register]).
constexpr X86Operand X86Sized(const X86Operand& address, int32_t sizeKind)
{
    return X86Operand{address.base, address.index, address.displacement, address.scale, sizeKind};
}
constexpr X86Operand X86Byte(const X86Operand& address) { return X86Sized(address, X86Size::Byte); }
constexpr X86Operand X86Word(const X86Operand& address) { return X86Sized(address, X86Size::Word); }
constexpr X86Operand X86Dword(const X86Operand& address) { return X86Sized(address, X86Size::Dword); }
constexpr X86Operand X86Qword(const X86Operand& address) { return X86Sized(address, X86Size::Qword); }

// Bit (base & 15) | bit (index & 15) of the registers the operand names.
uint32_t X86RegisterMask(const X86Operand& operand);

// Adds the address b to a: when b has no index its base becomes a's index
// (a without index) or a's base (a without base); when b has an index the
// roles are exchanged. The displacements add. False, a unchanged, when the
// two need more than one base and one index.
bool X86MergeAddresses(X86Operand& a, const X86Operand& b);
// An address without index takes its base as index with the given scale;
// false, the address unchanged, when it has an index, no base or ESP (which
// cannot be an index).
bool X86ScaleAddress(X86Operand& address, int32_t scale);
