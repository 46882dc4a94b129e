// The encoder's choices, byte for byte, the NOP padding, the hook's place
// before every instruction, the operand routines, and the refusal of every
// combination it cannot encode.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "script/vm/jit/X86Assembler.h"
#include "script/vm/tests/JitTestSupport.h"

namespace X86EncoderBytesTests {

using namespace X86Reg;
using Bytes = std::vector<uint8_t>;

// Hands back a reference, so it relies on X86Register returning an operand that outlives the call;
// the two helpers below return new operands by value.
const X86Operand& R(int32_t number) { return X86Register(number); }
X86Operand Imm(int64_t value) { return X86Immediate(value); }
// With None as the base the displacement alone is the address, as in the rows with absolute
// addresses.
X86Operand Dword(int32_t base, int64_t displacement = 0) { return X86Dword(X86Address(base, displacement)); }

// Runs one emitter on a fresh assembler, so the bytes start at offset 0 and no earlier instruction
// can affect them. The result is a copy, because the code buffer goes away with the local
// assembler. The parameter is a plain function pointer, so the lambdas in the tables cannot
// capture anything.
Bytes Encoded(void (*emit)(X86Assembler&))
{
    X86Assembler assembler;
    emit(assembler);
    return Bytes(assembler.Code(), assembler.Code() + assembler.CodeLength());
}

// One expected encoding; the name is only printed when the bytes differ.
struct ByteRow {
    const char* name;
    void (*emit)(X86Assembler&);
    Bytes bytes;
};

// Rows compare whole instructions, so they pin down which of several valid encodings is chosen. In
// [EAX + 127] the ModRM byte 0x48 holds mod 01 (a byte displacement), reg 001 (ECX) and r/m 000
// (EAX); 128 no longer fits a signed byte, so mod becomes 10, the byte 0x88, and four displacement
// bytes follow. Immediates behave alike: CMP ECX, -128 ends in one byte, -129 in four. ADD and SUB
// by 1 or -1 turn into INC or DEC. Multi-byte values stand low byte first.
const ByteRow kX86ByteRows[] = {
    // Addressing.
    {"[EBP] takes mod 01 and a zero byte", [](X86Assembler& a) { a.Mov(R(Eax), Dword(Ebp)); }, {0x8B, 0x45, 0x00}},
    {"[ESP] takes SIB 0x24", [](X86Assembler& a) { a.Mov(R(Eax), Dword(Esp)); }, {0x8B, 0x04, 0x24}},
    {"[ESP + 8] takes SIB 0x24 and disp8", [](X86Assembler& a) { a.Mov(R(Eax), Dword(Esp, 8)); }, {0x8B, 0x44, 0x24, 0x08}},
    {"[EAX + 127] is disp8", [](X86Assembler& a) { a.Mov(R(Ecx), Dword(Eax, 127)); }, {0x8B, 0x48, 0x7F}},
    {"[EAX + 128] is disp32", [](X86Assembler& a) { a.Mov(R(Ecx), Dword(Eax, 128)); },
     {0x8B, 0x88, 0x80, 0x00, 0x00, 0x00}},
    {"[EAX - 128] is disp8", [](X86Assembler& a) { a.Mov(R(Ecx), Dword(Eax, -128)); }, {0x8B, 0x48, 0x80}},
    {"[EAX * 4 + disp] without base: mod 00, SIB base 101, disp32",
     [](X86Assembler& a) { a.Mov(R(Ecx), X86Dword(X86Address(None, Eax, 4, 0x1000))); },
     {0x8B, 0x0C, 0x85, 0x00, 0x10, 0x00, 0x00}},
    {"[EBX + ECX * 4 - 4]", [](X86Assembler& a) { a.Mov(R(Edx), X86Dword(X86Address(Ebx, Ecx, 4, -4))); },
     {0x8B, 0x54, 0x8B, 0xFC}},
    {"[EBP + EAX] keeps the zero disp8", [](X86Assembler& a) { a.Mov(R(Edx), X86Dword(X86Address(Ebp, Eax, 1, 0))); },
     {0x8B, 0x54, 0x05, 0x00}},
    {"absolute address above 2 GiB", [](X86Assembler& a) { a.Mov(R(Eax), Dword(None, 0x80001000)); },
     {0x8B, 0x05, 0x00, 0x10, 0x00, 0x80}},
    {"absolute address with a small value stays disp32", [](X86Assembler& a) { a.Mov(R(Eax), Dword(None, 0x10)); },
     {0x8B, 0x05, 0x10, 0x00, 0x00, 0x00}},
    {"ESP register operand takes no SIB", [](X86Assembler& a) { a.Mov(R(Eax), R(Esp)); }, {0x89, 0xE0}},
    // Group 1.
    {"ADD EAX, 1 is INC EAX", [](X86Assembler& a) { a.Add(R(Eax), Imm(1)); }, {0x40}},
    {"ADD EAX, -1 is DEC EAX", [](X86Assembler& a) { a.Add(R(Eax), Imm(-1)); }, {0x48}},
    {"SUB ECX, 1 is DEC ECX", [](X86Assembler& a) { a.Sub(R(Ecx), Imm(1)); }, {0x49}},
    {"SUB ECX, -1 is INC ECX", [](X86Assembler& a) { a.Sub(R(Ecx), Imm(-1)); }, {0x41}},
    {"SUB ECX, 0xFFFFFFFF is INC ECX", [](X86Assembler& a) { a.Sub(R(Ecx), Imm(0xFFFFFFFF)); }, {0x41}},
    {"ADD AX, 1 is INC AX", [](X86Assembler& a) { a.Add(R(Ax), Imm(1)); }, {0x66, 0x40}},
    {"ADD AL, 1 is INC AL", [](X86Assembler& a) { a.Add(R(Al), Imm(1)); }, {0xFE, 0xC0}},
    {"ADD [EAX], 1 is INC dword [EAX]", [](X86Assembler& a) { a.Add(Dword(Eax), Imm(1)); }, {0xFF, 0x00}},
    {"ADD EAX, 1000", [](X86Assembler& a) { a.Add(R(Eax), Imm(1000)); }, {0x05, 0xE8, 0x03, 0x00, 0x00}},
    {"ADD EAX, 100 uses the short form", [](X86Assembler& a) { a.Add(R(Eax), Imm(100)); }, {0x83, 0xC0, 0x64}},
    {"ADD ECX, 1000", [](X86Assembler& a) { a.Add(R(Ecx), Imm(1000)); }, {0x81, 0xC1, 0xE8, 0x03, 0x00, 0x00}},
    {"CMP AL, 5", [](X86Assembler& a) { a.Cmp(R(Al), Imm(5)); }, {0x3C, 0x05}},
    {"CMP CL, 5", [](X86Assembler& a) { a.Cmp(R(Cl), Imm(5)); }, {0x80, 0xF9, 0x05}},
    {"CMP ECX, -128", [](X86Assembler& a) { a.Cmp(R(Ecx), Imm(-128)); }, {0x83, 0xF9, 0x80}},
    {"CMP ECX, -129", [](X86Assembler& a) { a.Cmp(R(Ecx), Imm(-129)); }, {0x81, 0xF9, 0x7F, 0xFF, 0xFF, 0xFF}},
    {"CMP AX, 1000 after 0x66", [](X86Assembler& a) { a.Cmp(R(Ax), Imm(1000)); }, {0x66, 0x3D, 0xE8, 0x03}},
    {"CMP DX, 1000 after 0x66", [](X86Assembler& a) { a.Cmp(R(Dx), Imm(1000)); }, {0x66, 0x81, 0xFA, 0xE8, 0x03}},
    {"AND ECX, 0xFFFFFF80 is the sign-extended byte", [](X86Assembler& a) { a.And(R(Ecx), Imm(0xFFFFFF80)); },
     {0x83, 0xE1, 0x80}},
    {"XOR ECX, EDX: reg = source", [](X86Assembler& a) { a.Xor(R(Ecx), R(Edx)); }, {0x31, 0xD1}},
    {"OR CL, DL: one lower", [](X86Assembler& a) { a.Or(R(Cl), R(Dl)); }, {0x08, 0xD1}},
    {"SUB ECX, [EAX]: op + 2", [](X86Assembler& a) { a.Sub(R(Ecx), Dword(Eax)); }, {0x2B, 0x08}},
    {"SUB CL, byte [EAX]: op + 1", [](X86Assembler& a) { a.Sub(R(Cl), X86Byte(X86Address(Eax, 0))); }, {0x2A, 0x08}},
    {"ADD [EAX + 4], ECX", [](X86Assembler& a) { a.Add(Dword(Eax, 4), R(Ecx)); }, {0x01, 0x48, 0x04}},
    {"ADD unsized [EAX + 4], CX takes the register's size", [](X86Assembler& a) { a.Add(X86Address(Eax, 4), R(Cx)); },
     {0x66, 0x01, 0x48, 0x04}},
    {"CMP byte [EAX], 200", [](X86Assembler& a) { a.Cmp(X86Byte(X86Address(Eax, 0)), Imm(200)); }, {0x80, 0x38, 0xC8}},
    {"CMP word [EAX], 1000", [](X86Assembler& a) { a.Cmp(X86Word(X86Address(Eax, 0)), Imm(1000)); },
     {0x66, 0x81, 0x38, 0xE8, 0x03}},
    // Shifts.
    {"SHL ECX, 1 is ADD ECX, ECX", [](X86Assembler& a) { a.Shl(R(Ecx), Imm(1)); }, {0x01, 0xC9}},
    {"SHL dword [EAX], 1", [](X86Assembler& a) { a.Shl(Dword(Eax), Imm(1)); }, {0xD1, 0x20}},
    {"SHR ECX, 1", [](X86Assembler& a) { a.Shr(R(Ecx), Imm(1)); }, {0xD1, 0xE9}},
    {"SAR ECX, CL", [](X86Assembler& a) { a.Sar(R(Ecx), R(Cl)); }, {0xD3, 0xF9}},
    {"SHL EDX, 3", [](X86Assembler& a) { a.Shl(R(Edx), Imm(3)); }, {0xC1, 0xE2, 0x03}},
    {"SAR BL, 2", [](X86Assembler& a) { a.Sar(R(Bl), Imm(2)); }, {0xC0, 0xFB, 0x02}},
    // TEST, XCHG, LEA, MOV.
    {"TEST EAX, imm", [](X86Assembler& a) { a.Test(R(Eax), Imm(0x12345678)); }, {0xA9, 0x78, 0x56, 0x34, 0x12}},
    {"TEST AL, 1", [](X86Assembler& a) { a.Test(R(Al), Imm(1)); }, {0xA8, 0x01}},
    {"TEST ECX, 1", [](X86Assembler& a) { a.Test(R(Ecx), Imm(1)); }, {0xF7, 0xC1, 0x01, 0x00, 0x00, 0x00}},
    {"TEST ECX, EDX", [](X86Assembler& a) { a.Test(R(Ecx), R(Edx)); }, {0x85, 0xD1}},
    {"XCHG EAX, EBP", [](X86Assembler& a) { a.Xchg(R(Eax), R(Ebp)); }, {0x95}},
    {"XCHG EBP, EAX", [](X86Assembler& a) { a.Xchg(R(Ebp), R(Eax)); }, {0x95}},
    {"XCHG ECX, EDX", [](X86Assembler& a) { a.Xchg(R(Ecx), R(Edx)); }, {0x87, 0xCA}},
    {"LEA EAX, [EBP] is MOV EAX, EBP", [](X86Assembler& a) { a.Lea(R(Eax), X86Address(Ebp, 0)); }, {0x89, 0xE8}},
    {"LEA EAX, dword [EBP] is MOV EAX, EBP", [](X86Assembler& a) { a.Lea(R(Eax), Dword(Ebp)); }, {0x89, 0xE8}},
    {"LEA EAX, [0x1000] is MOV EAX, 0x1000", [](X86Assembler& a) { a.Lea(R(Eax), X86Address(None, 0x1000)); },
     {0xB8, 0x00, 0x10, 0x00, 0x00}},
    {"LEA EDI, [EDI - 8]", [](X86Assembler& a) { a.Lea(R(Edi), X86Address(Edi, -8)); }, {0x8D, 0x7F, 0xF8}},
    {"MOV ECX, 0 has no shortcut", [](X86Assembler& a) { a.Mov(R(Ecx), Imm(0)); }, {0xB9, 0x00, 0x00, 0x00, 0x00}},
    {"MOV ECX, 0x80000000 as unsigned", [](X86Assembler& a) { a.Mov(R(Ecx), Imm(0x80000000)); },
     {0xB9, 0x00, 0x00, 0x00, 0x80}},
    {"MOV CL, 0xFF", [](X86Assembler& a) { a.Mov(R(Cl), Imm(0xFF)); }, {0xB1, 0xFF}},
    {"MOV DX, -2", [](X86Assembler& a) { a.Mov(R(Dx), Imm(-2)); }, {0x66, 0xBA, 0xFE, 0xFF}},
    {"MOV dword [EDI + 8], -1", [](X86Assembler& a) { a.Mov(Dword(Edi, 8), Imm(-1)); },
     {0xC7, 0x47, 0x08, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"MOV byte [EDI], 7", [](X86Assembler& a) { a.Mov(X86Byte(X86Address(Edi, 0)), Imm(7)); }, {0xC6, 0x07, 0x07}},
    {"MOV EAX, XMM1 is MOVD", [](X86Assembler& a) { a.Mov(R(Eax), R(Xmm1)); }, {0x66, 0x0F, 0x7E, 0xC8}},
    {"MOV XMM1, XMM2 is MOVSS", [](X86Assembler& a) { a.Mov(R(Xmm1), R(Xmm2)); }, {0xF3, 0x0F, 0x10, 0xCA}},
    {"MOVZX EAX, CL", [](X86Assembler& a) { a.Movzx(R(Eax), R(Cl)); }, {0x0F, 0xB6, 0xC1}},
    {"MOVSX AX, byte [EDX]", [](X86Assembler& a) { a.Movsx(R(Ax), X86Byte(X86Address(Edx, 0))); },
     {0x66, 0x0F, 0xBE, 0x02}},
    {"MOVSX ECX, word [EDI + 4]", [](X86Assembler& a) { a.Movsx(R(Ecx), X86Word(X86Address(Edi, 4))); },
     {0x0F, 0xBF, 0x4F, 0x04}},
    // The rest of the integer table.
    {"IMUL ECX, EDX, 6", [](X86Assembler& a) { a.Imul(R(Ecx), R(Edx), 6); }, {0x6B, 0xCA, 0x06}},
    {"IMUL ECX, EDX, 1000", [](X86Assembler& a) { a.Imul(R(Ecx), R(Edx), 1000); }, {0x69, 0xCA, 0xE8, 0x03, 0x00, 0x00}},
    {"IMUL ECX, [EAX]", [](X86Assembler& a) { a.Imul(R(Ecx), Dword(Eax)); }, {0x0F, 0xAF, 0x08}},
    {"NEG EDX", [](X86Assembler& a) { a.Neg(R(Edx)); }, {0xF7, 0xDA}},
    {"NOT byte [EAX]", [](X86Assembler& a) { a.Not(X86Byte(X86Address(Eax, 0))); }, {0xF6, 0x10}},
    {"IDIV ECX", [](X86Assembler& a) { a.Idiv(R(Ecx)); }, {0xF7, 0xF9}},
    {"DIV word [EBX]", [](X86Assembler& a) { a.Div(X86Word(X86Address(Ebx, 0))); }, {0x66, 0xF7, 0x33}},
    {"SETNE DL", [](X86Assembler& a) { a.Setcc(X86Condition::NotEqual, R(Dl)); }, {0x0F, 0x95, 0xC2}},
    {"SETA byte [EAX]", [](X86Assembler& a) { a.Setcc(X86Condition::Above, X86Byte(X86Address(Eax, 0))); },
     {0x0F, 0x97, 0x00}},
    {"PUSH EDX; POP EBX", [](X86Assembler& a) { a.Push(R(Edx)); a.Pop(R(Ebx)); }, {0x52, 0x5B}},
    {"RET; INT3; CDQ", [](X86Assembler& a) { a.Ret(); a.Int3(); a.Cdq(); }, {0xC3, 0xCC, 0x99}},
    {"BSF ECX, EDX; BSR EAX, EAX", [](X86Assembler& a) { a.Bsf(R(Ecx), R(Edx)); a.Bsr(R(Eax), R(Eax)); },
     {0x0F, 0xBC, 0xCA, 0x0F, 0xBD, 0xC0}},
    {"BSWAP EBX", [](X86Assembler& a) { a.Bswap(R(Ebx)); }, {0x0F, 0xCB}},
    {"POPCNT ECX, EDX", [](X86Assembler& a) { a.Popcnt(R(Ecx), R(Edx)); }, {0xF3, 0x0F, 0xB8, 0xCA}},
    {"LOCK XADD [EAX + 8], ECX", [](X86Assembler& a) { a.LockXadd(Dword(Eax, 8), R(Ecx)); },
     {0xF0, 0x0F, 0xC1, 0x48, 0x08}},
    // SSE.
    {"ADDSS XMM1, XMM2", [](X86Assembler& a) { a.Addss(R(Xmm1), R(Xmm2)); }, {0xF3, 0x0F, 0x58, 0xCA}},
    {"DIVSD XMM0, [EDI + 4]", [](X86Assembler& a) { a.Divsd(R(Xmm0), Dword(Edi, 4)); }, {0xF2, 0x0F, 0x5E, 0x47, 0x04}},
    {"CVTSI2SD XMM3, EAX", [](X86Assembler& a) { a.Cvtsi2sd(R(Xmm3), R(Eax)); }, {0xF2, 0x0F, 0x2A, 0xD8}},
    {"CVTTSS2SI ECX, XMM7", [](X86Assembler& a) { a.Cvttss2si(R(Ecx), R(Xmm7)); }, {0xF3, 0x0F, 0x2C, 0xCF}},
    {"UCOMISD XMM0, XMM1", [](X86Assembler& a) { a.Ucomisd(R(Xmm0), R(Xmm1)); }, {0x66, 0x0F, 0x2E, 0xC1}},
    {"PXOR XMM5, XMM5", [](X86Assembler& a) { a.Pxor(R(Xmm5), R(Xmm5)); }, {0x66, 0x0F, 0xEF, 0xED}},
    {"MOVSD [EDI], XMM2", [](X86Assembler& a) { a.Movsd(X86Qword(X86Address(Edi, 0)), R(Xmm2)); },
     {0xF2, 0x0F, 0x11, 0x17}},
    {"MOVD XMM1, [EDI - 4]", [](X86Assembler& a) { a.Movd(R(Xmm1), Dword(Edi, -4)); }, {0x66, 0x0F, 0x6E, 0x4F, 0xFC}},
    {"MOVD [EDI], XMM1", [](X86Assembler& a) { a.Movd(Dword(Edi), R(Xmm1)); }, {0x66, 0x0F, 0x7E, 0x0F}},
    {"MOVQ XMM2, [EDI]", [](X86Assembler& a) { a.Movq(R(Xmm2), X86Qword(X86Address(Edi, 0))); },
     {0xF3, 0x0F, 0x7E, 0x17}},
    {"MOVQ [EDI], XMM2", [](X86Assembler& a) { a.Movq(X86Qword(X86Address(Edi, 0)), R(Xmm2)); },
     {0x66, 0x0F, 0xD6, 0x17}},
};

// A mismatch is reported with the row's name and the loop goes on, so one run shows all differing
// rows.
TEST(X86EncoderBytes, EveryRowEncodesAsListed)
{
    for (const ByteRow& row : kX86ByteRows)
        EXPECT_EQ(Encoded(row.emit), row.bytes) << row.name;
}

TEST(X86EncoderBytes, SetccTakesTheConditionTable)
{
    // Second opcode byte of SETcc, indexed by condition number. After equal and not equal come the
    // signed comparisons (0x9C to 0x9F), the unsigned ones (0x92, 0x96, 0x97, 0x93) and the two
    // parity tests. Index 0 has no SETcc form, which is why the loop starts at 1. The order has to
    // follow the numbering in X86Condition.
    const uint8_t expected[X86Condition::Count] = {0, 0x94, 0x95, 0x9C, 0x9E, 0x9F, 0x9D, 0x92, 0x96, 0x97, 0x93, 0x9A, 0x9B};
    for (int32_t condition = 1; condition < X86Condition::Count; ++condition) {
        X86Assembler assembler;
        assembler.Setcc(condition, R(Al));
        // The last byte, 0xC0, is ModRM with mod 11 and r/m 000, the register AL, so only the
        // middle byte varies.
        EXPECT_EQ(Bytes(assembler.Code(), assembler.Code() + assembler.CodeLength()), (Bytes{0x0F, expected[condition], 0xC0}))
            << condition;
    }
}

// Returns just the padding that follows a prefix of the given length. The prefix is made of 0xCC
// bytes whose only task is to set the offset the padding starts from; for length 13 and alignment
// 16 the result is three bytes.
Bytes Padded(int32_t length, int32_t alignment, bool multiByte)
{
    X86Assembler assembler;
    for (int32_t i = 0; i < length; ++i)
        assembler.EmitByte(0xCC);
    if (multiByte)
        assembler.PadWithLongNops(alignment);
    else
        assembler.PadWithNops(alignment);
    return Bytes(assembler.Code() + length, assembler.Code() + assembler.CodeLength());
}

TEST(X86EncoderPadding, LengthsAndSequences)
{
    // Eleven bytes exceed the longest NOP used here, so they split into a nine-byte NOP and the
    // two-byte 66 90.
    EXPECT_EQ(Padded(32 - 11, 32, true), (Bytes{0x66, 0x0F, 0x1F, 0x84, 0, 0, 0, 0, 0, 0x66, 0x90}));
    // A length that is already a multiple of the alignment, zero included, gets no padding rather
    // than a whole unit.
    EXPECT_EQ(Padded(32, 32, true), Bytes{});
    EXPECT_EQ(Padded(0, 16, false), Bytes{});
    EXPECT_EQ(Padded(13, 16, false), (Bytes{0x90, 0x90, 0x90}));
    // Seven bytes are covered by a single NOP with a 32-bit displacement of zero.
    EXPECT_EQ(Padded(25, 32, true), (Bytes{0x0F, 0x1F, 0x80, 0, 0, 0, 0}));
    // The outer remainder turns the 64 that length 0 would give into 0; length 1 needs 63 bytes
    // and length 63 needs one.
    for (int32_t length = 0; length < 64; ++length)
        EXPECT_EQ(Padded(length, 64, true).size(), size_t((64 - length) % 64)) << length;
}

TEST(X86EncoderPadding, EveryPaddingUpTo40DecodesAsNopsOnly)
{
    if (!HaveDisassembler())
        GTEST_SKIP() << "Capstone is not linked in";
    for (int32_t n = 0; n <= 40; ++n) {
        // Starting n bytes before the boundary yields exactly n bytes of padding, and n = 0 starts
        // on the boundary itself.
        Bytes nops = Padded(64 - n, 64, true);
        ASSERT_EQ(nops.size(), size_t(n));
        size_t at = 0;
        // Walks the padding one instruction at a time, handing the decoder only the bytes that are
        // left. A NOP cut short at the end therefore fails to decode, and the assertion leaves the
        // test before a useless length could be added.
        while (at < nops.size()) {
            DecodedInstruction decoded;
            ASSERT_TRUE(DecodeOne(nops.data() + at, nops.size() - at, decoded)) << n << " at " << at;
            EXPECT_EQ(decoded.mnemonic, "nop") << n << " at " << at;
            at += size_t(decoded.length);
        }
        // The decoded lengths must add up to the padding, with no step past its end.
        EXPECT_EQ(at, nops.size()) << n;
    }
}

// An assembler whose hook leaves a mark, as the JIT's write-backs would.
class MarkingAssembler : public X86Assembler {
public:
    // Notes the argument and writes one mark byte that shows it: 0xEE for true, 0xDD for false. It
    // writes through EmitByte, which does not call the hook; an emitting call that did would
    // recurse here without end.
    void Flush(bool keep) override
    {
        calls.push_back(keep);
        EmitByte(keep ? 0xEE : 0xDD);
    }
    // Arguments of the hook calls in the order they came, so its size is also the number of calls.
    std::vector<bool> calls;
};

TEST(X86EncoderHook, RunsBeforeEveryInstructionAndItsOutputSurvivesRemoval)
{
    MarkingAssembler assembler;
    assembler.Mov(R(Eax), R(Ecx));
    // The mark took offset 0, so the instruction proper starts at 1: instructionStart is set after
    // the hook has written.
    EXPECT_EQ(assembler.instructionStart, 1);
    assembler.Add(R(Eax), Imm(1));  // INC: one hook call, not two
    // BeginJump runs the hook with true and writes the opcode; the displacement byte is left to
    // the caller, and adding it causes no further hook call.
    assembler.BeginJump(0xEB);
    assembler.EmitByte(0x00);
    EXPECT_EQ(assembler.calls, (std::vector<bool>{false, false, true}));
    Bytes all(assembler.Code(), assembler.Code() + assembler.CodeLength());
    // Read in groups: DD, 89 C8 for the MOV, DD, 40 for the INC, EE, then EB 00 for the jump. The
    // jump begins at offset 6, which is the length that remains once it is removed.
    EXPECT_EQ(all, (Bytes{0xDD, 0x89, 0xC8, 0xDD, 0x40, 0xEE, 0xEB, 0x00}));
    assembler.RemoveLastInstruction();
    EXPECT_EQ(assembler.CodeLength(), 6);  // the hook's mark before the jump stays
    assembler.ResetCode();
    EXPECT_EQ(assembler.CodeLength(), 0);
    // After a reset there is no last instruction, and -1 marks that, as 0 would be a valid start.
    EXPECT_EQ(assembler.instructionStart, -1);
}

TEST(X86Operand, KindsFollowTheThreeRules)
{
    EXPECT_TRUE(R(Eax).IsRegister());
    EXPECT_TRUE(Imm(5).IsImmediate());
    // An absent operand counts as an immediate, so code that asks only for the kind cannot tell
    // the two apart.
    EXPECT_TRUE(X86NoOperand().IsImmediate());
    EXPECT_TRUE(Dword(Eax).IsMemory());                    // a register with a size kind is [register]
    EXPECT_TRUE(Dword(None, 0x1000).IsMemory());           // a displacement with a size kind is an address
    EXPECT_TRUE(X86Address(Eax, 4).IsMemory());
    EXPECT_EQ(R(Cx).Size(), X86Size::Word);
    EXPECT_EQ(R(Xmm3).Size(), X86Size::Sse);
    // A view keeps the register and changes the width, in either direction: EDX narrows to DL, and
    // BL widens to BX.
    EXPECT_EQ(X86View8(R(Edx)).base, Dl);
    EXPECT_EQ(X86View16(R(Bl)).base, Bx);
    EXPECT_EQ(X86View32(R(Si)).base, Esi);
    EXPECT_EQ(X86View32(R(Xmm2)).base, Xmm2);              // from 48 up nothing changes
    // One bit for each register the address uses, base and index alike; scale and displacement add
    // nothing. An immediate uses no register and gives an empty mask.
    EXPECT_EQ(X86RegisterMask(X86Address(Ebx, Ecx, 4, 8)), (1u << Ebx) | (1u << Ecx));
    EXPECT_EQ(X86RegisterMask(Imm(3)), 0u);
}

// A merge of b into a. For a refused merge the result repeats a, since the operand must come back
// unchanged.
struct MergeRow {
    X86Operand a, b;
    bool merges;
    X86Operand result;
};

TEST(X86Operand, MergeAndScaleOfAddresses)
{
    // An address has room for a base and one scaled index. [EAX + 4] and [ECX + 8] merge into [EAX
    // + ECX + 12], with the second register as an index of scale 1 and the displacements added. A
    // scaled index from either side keeps its scale and leaves the base to the other. Three
    // registers, or two indexes besides a base, do not fit and are refused.
    const MergeRow rows[] = {
        {X86Address(Eax, 4), X86Address(Ecx, 8), true, X86Address(Eax, Ecx, 1, 12)},
        {X86Address(None, 0x1000), X86Address(Edx, 0), true, X86Address(None, Edx, 1, 0x1000)},
        {X86Address(None, Ecx, 4, 0), X86Address(Edx, 2), true, X86Address(Edx, Ecx, 4, 2)},
        {X86Address(Eax, 0), X86Address(None, Ecx, 8, 16), true, X86Address(Eax, Ecx, 8, 16)},
        {X86Address(Eax, Ebx, 1, 0), X86Address(Ecx, 0), false, X86Address(Eax, Ebx, 1, 0)},
        {X86Address(Eax, Ebx, 1, 0), X86Address(None, Ecx, 2, 0), false, X86Address(Eax, Ebx, 1, 0)},
        {X86Address(Eax, 0), X86Address(Esp, 0), true, X86Address(Esp, Eax, 1, 0)},  // ESP is never an index
        {X86Address(Eax, 0), X86Address(None, 8), true, X86Address(Eax, 8)},
    };
    for (const MergeRow& row : rows) {
        // A copy, because the merge writes its result into the first operand and the rows are
        // constant.
        X86Operand a = row.a;
        EXPECT_EQ(X86MergeAddresses(a, row.b), row.merges);
        EXPECT_EQ(a, row.result);
    }
    X86Operand scaled = X86Address(Ecx, 4);
    EXPECT_TRUE(X86ScaleAddress(scaled, 8));
    // The base moves into the index slot and takes the scale, while the displacement stays as it
    // was: [ECX + 4] becomes [ECX * 8 + 4], not + 32.
    EXPECT_EQ(scaled, X86Address(None, Ecx, 8, 4));
    // The index slot is already taken by a scaled register, so a second scaling is refused.
    EXPECT_FALSE(X86ScaleAddress(scaled, 2));
    X86Operand stack = X86Address(Esp, 0);
    // Scaling would need ESP as an index, which SIB cannot express.
    EXPECT_FALSE(X86ScaleAddress(stack, 2));
}

// The message is used as a regular expression searched for in the output, so part of the text is
// enough, as in "the scale must be".
struct RefusedRow {
    const char* message;
    void (*emit)(X86Assembler&);
};

// Some registers are given by bare number because they have no usable form in 32-bit code: 8 is a
// register that needs REX, 36 and 39 lie in the byte range beyond BL, 48 is a 64-bit register and
// 72 is the first XMM register past XMM7. Rows that share a message reach it through different
// operations or operands.
const RefusedRow kX86RefusedRows[] = {
    {"memory to memory", [](X86Assembler& a) { a.Mov(Dword(Eax), Dword(Ecx)); }},
    {"memory to memory", [](X86Assembler& a) { a.Add(Dword(Eax), Dword(Ecx)); }},
    {"memory to memory", [](X86Assembler& a) { a.Xchg(Dword(Eax), Dword(Ecx)); }},
    {"SSE register in a general-register operation", [](X86Assembler& a) { a.Add(R(Xmm0), R(Eax)); }},
    {"SSE register in a general-register operation", [](X86Assembler& a) { a.Cmp(R(Eax), R(Xmm1)); }},
    {"word IMUL with an immediate", [](X86Assembler& a) { a.Imul(R(Ax), R(Cx), 3); }},
    {"byte view of ESP", [](X86Assembler& a) { a.Mov(R(36), R(Al)); }},
    {"byte view of ESP", [](X86Assembler& a) { a.Setcc(X86Condition::Equal, R(39)); }},
    {"register 8-15 needs a REX prefix", [](X86Assembler& a) { a.Mov(R(8), R(Eax)); }},
    {"64-bit register", [](X86Assembler& a) { a.Push(R(48)); }},
    {"XMM8-XMM15 need a REX prefix", [](X86Assembler& a) { a.Addss(R(72), R(Xmm0)); }},
    {"operand sizes differ", [](X86Assembler& a) { a.Add(R(Eax), R(Cl)); }},
    {"operand size unknown", [](X86Assembler& a) { a.Mov(X86Address(Eax, 4), Imm(1)); }},
    {"immediate does not fit", [](X86Assembler& a) { a.Cmp(R(Al), Imm(300)); }},
    {"immediate does not fit", [](X86Assembler& a) { a.Mov(R(Eax), Imm(0x100000000LL)); }},
    {"displacement does not fit", [](X86Assembler& a) { a.Mov(R(Eax), Dword(None, 0x100000000LL)); }},
    {"ESP cannot be an index", [](X86Assembler& a) { a.Mov(R(Eax), X86Dword(X86Address(Eax, Esp, 1, 0))); }},
    {"immediate destination", [](X86Assembler& a) { a.Add(Imm(1), R(Eax)); }},
    {"a shift count must be CL", [](X86Assembler& a) { a.Shl(R(Eax), R(Edx)); }},
    {"no such condition", [](X86Assembler& a) { a.Setcc(X86Condition::Always, R(Al)); }},
    {"an SSE register was expected", [](X86Assembler& a) { a.Movq(Dword(Eax), R(Eax)); }},
    {"MOVD between two SSE registers", [](X86Assembler& a) { a.Movd(R(Xmm0), R(Xmm1)); }},
    {"a 32-bit general register was expected", [](X86Assembler& a) { a.Cvtsi2ss(R(Xmm0), R(Ax)); }},
    {"byte LOCK XADD", [](X86Assembler& a) { a.LockXadd(X86Byte(X86Address(Eax, 0)), R(Cl)); }},
    {"the scale must be", [](X86Assembler& a) { a.Mov(R(Eax), X86Dword(X86Address(Eax, Ecx, 3, 0))); }},
    {"alignment must be a power of two", [](X86Assembler& a) { a.PadWithNops(12); }},
};

TEST(X86EncoderDeathTest, EveryUnsupportedCombinationIsRefused)
{
    for (const RefusedRow& row : kX86RefusedRows) {
        // A refusal ends the process, so EXPECT_EXIT runs the block in a child and the loop can go
        // on to the next row. It demands exit code 1 and the message on the child's stderr;
        // WatchJitLogOnStderr therefore comes before the assembler does anything. A crash, or an
        // emitter that simply returns, fails the row.
        EXPECT_EXIT(
            {
                WatchJitLogOnStderr();
                X86Assembler assembler;
                row.emit(assembler);
            },
            ::testing::ExitedWithCode(1), row.message);
    }
}

// In 32-bit code the byte register numbers 4 to 7 mean AH, CH, DH and BH, so ESI has no low-byte
// view. The refusal comes from X86View8 itself, before any assembler is involved, and reads as a
// failed assertion instead of an encoder message.
TEST(X86EncoderDeathTest, TheByteViewExistsForTheFirstFourRegistersOnly)
{
    EXPECT_EXIT(
        {
            WatchJitLogOnStderr();
            X86View8(R(Esi));
        },
        ::testing::ExitedWithCode(1), "Assertion failed");
}

}  // namespace X86EncoderBytesTests
