/*
 * Checks the opcode table against two hand-written listings of the 256 opcodes, one of names and
 * one of operand-kind digits, both indexed by opcode number. Lookup through VmOpcodeInfoOf has to
 * follow the opcode number, while reading VmOpcodeTable directly shows the row order, which
 * differs from it at two rows. The remaining tests work on single instruction words, with the
 * opcode in the low byte and the operand in the 24 bits above, and cover packing, decoding and
 * rewriting the opcode. The tests share only constant data and can run in any order.
 */
#include "script/vm/VmOpcodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The numbering the compiler's emitter relies on, opcode 0 first.
const char* const kEmitterOpcodeNumbering[256] = {
    "push_iconst", "pushc_iconst", "push_fconst", "pushc_fconst", "push_dconst", "pushc_dconst", "lpush32",
    "lpush32f", "lpush64d", "lpushadr", "lpushptr", "lpush32_iconst", "lpush32_ciconst", "push_func", "pop",
    "gload8", "gload8u", "gload16", "gload16u", "gload32", "gload32f", "gload64d", "gloadptr", "gloadadr",
    "gstore8", "gstore16", "gstore32", "gstore32f", "gstore64d", "gstoreptr", "gstore8_np", "gstore16_np",
    "gstore32_np", "gstore32f_np", "gstore64d_np", "gstoreptr_np", "lpush8", "lpush8u", "lpush16", "lpush16u",
    "lstore8", "lstore16", "lstore32", "lstore32f", "lstore64d", "lstoreptr", "lstore8_np", "lstore16_np",
    "lstore32_np", "lstore32f_np", "lstore64d_np", "lstoreptr_np", "lmove32", "lmoveptr", "lswapptr",
    "range_iconst", "range_ciconst", "range", "pload8", "pload8u", "pload16", "pload16u", "pload32", "pload32f",
    "pload64d", "ploadptr", "pload8_imm", "pload8u_imm", "pload16_imm", "pload16u_imm", "pload32_imm",
    "pload32f_imm", "pload64d_imm", "ploadptr_imm", "pstore8_imm", "pstore8_imm_np", "pstore16_imm",
    "pstore16_imm_np", "pstore32_imm", "pstore32f_imm", "pstore32_imm_np", "pstore32f_imm_np", "pstore64d_imm",
    "pstore64d_imm_np", "pstoreptr_imm", "pstoreptr_imm_np", "pinc8", "pinc8u", "pinc16", "pinc16u", "pinc32",
    "pinc32f", "pinc64d", "pinc8_post", "pinc8u_post", "pinc16_post", "pinc16u_post", "pinc32_post", "pinc32f_post",
    "pinc64d_post", "pcopy", "pcopy_rev", "pcopy_np", "pswap", "push_raw", "pushz_raw", "conv_itof", "conv_uitof",
    "conv_ftoi", "conv_ftoui", "conv_ftod", "conv_dtof", "conv_itod", "conv_uitod", "conv_dtoi", "conv_dtoui",
    "conv_itos", "conv_itosb", "conv_ptob", "ineg", "inot", "fneg", "dneg", "aadd", "laadd", "aadd_iconst",
    "aaddh_iconst", "imul_iconst", "iadd", "isub", "imul", "idiv", "uidiv", "imod", "uimod", "ior", "ior_iconst",
    "iand", "iand_iconst", "ixor", "ixor_iconst", "ishl", "ishl_iconst", "ishr", "ishr_iconst", "isar",
    "isar_iconst", "icmpz", "icmpnz", "fcmpz", "fcmpnz", "dcmpz", "dcmpnz", "icmpnz_bz", "icmpnz_bnz", "fcmpnz_bz",
    "fcmpnz_bnz", "dcmpnz_bz", "dcmpnz_bnz", "icmpeq", "icmpne", "icmplt", "icmple", "icmpgt", "icmpge", "uicmplt",
    "uicmple", "uicmpgt", "uicmpge", "fcmpeq", "fcmpne", "fcmplt", "fcmple", "fcmpgt", "fcmpge", "dcmpeq", "dcmpne",
    "dcmplt", "dcmple", "dcmpgt", "dcmpge", "br", "ibz_p", "ibnz_p", "fbz_p", "fbnz_p", "dbz_p", "dbnz_p", "ibz",
    "ibnz", "ibeq", "ibne", "iblt", "ible", "ibgt", "ibge", "uiblt", "uible", "uibgt", "uibge", "fbeq", "fbne",
    "fblt", "fble", "fbgt", "fbge", "dbeq", "dbne", "dblt", "dble", "dbgt", "dbge", "pcmpeq", "pcmpne", "pcmpz",
    "pcmpnz", "fadd", "fsub", "fmul", "fdiv", "dadd", "dsub", "dmul", "ddiv", "fadd_iconst", "lfadd_iconst",
    "lfadd", "lfsub", "lfmul", "lfdiv", "iadd_iconst", "liadd_iconst", "liadd", "lisub", "call", "fcall",
    "fcall_dg", "vcall", "ncall", "nmcall", "bcall", "bmcall", "bcall_trap", "nvcall", "ret", "loadthis",
    "loadthis_imm", "pushthis", "pushthis_adr", "popthis", "switch", "halt", "break", "chkstk", "fsqrt", "dsqrt",
};

// The operand kind of every opcode as the instruction set defines it, opcode 0 first.
const char kInstructionSetKinds[] =
    "1414144444478244444444444444444444444444444444444444660440444444"
    "4411111111111111111111111111111111114444440000000000000000048111"
    "0000000010101010101000000222222000000000000000000000022222222222"
    "2222222222222222222200000000000015666615662001333333401000400400";

TEST(VmOpcodeTable, AgreesWithTheEmitterNumberingAndTheInstructionSetKinds)
{
    // Fatal on purpose, because the loop indexes the string by opcode and a shorter one would be
    // read past its end. Each character is the kind as a digit, so '4' minus '0' gives kind 4.
    ASSERT_EQ(std::strlen(kInstructionSetKinds), 256u);
    for (int op = 0; op < 256; ++op) {
        const VmOpcodeInfo& info = VmOpcodeInfoOf(VmOp(op));
        EXPECT_EQ(int(info.opcode), op);
        EXPECT_STREQ(info.name, kEmitterOpcodeNumbering[op]) << op;
        EXPECT_EQ(int(info.kind), kInstructionSetKinds[op] - '0') << info.name;
    }
}

TEST(VmOpcodeTable, RowsRunInOpcodeOrderWithTheOneExchangeAndEndWithANullName)
{
    for (int row = 0; row < 256; ++row) {
        // Row 79 holds opcode 80 and row 80 holds opcode 79. Indexing the table directly by opcode
        // would therefore return the wrong row for these two.
        int expected = row == 79 ? 80 : row == 80 ? 79 : row;
        EXPECT_EQ(int(VmOpcodeTable[row].opcode), expected) << row;
    }
    EXPECT_STREQ(VmOpcodeTable[79].name, "pstore32_imm_np");
    EXPECT_STREQ(VmOpcodeTable[80].name, "pstore32f_imm");
    // The table has 257 rows; the null name in the last one lets a loop over the rows stop without
    // knowing their number.
    EXPECT_EQ(VmOpcodeTable[256].name, nullptr);
}

TEST(VmOpcodeTable, LooksRowsUpByTheWordsLowByte)
{
    // A negative operand fills the upper bits, which the lookup must ignore. The opcode is also
    // one of the two whose rows are exchanged.
    EXPECT_STREQ(VmOpcodeInfoOf(VmWord(VmOp::pstore32f_imm, -4)).name, "pstore32f_imm");
    // The low byte of 0x168 is 0x68, or 104, the position of push_raw; the bit above it belongs to
    // the operand.
    EXPECT_STREQ(VmOpcodeInfoOf(0x168u).name, "push_raw");
    EXPECT_STREQ(VmOpcodeInfoOf(0xfbu).name, "halt");
    // The enumerators carry an underscore because break and switch are C++ keywords; the table's
    // names do not.
    EXPECT_STREQ(VmOpcodeInfoOf(VmOp::break_).name, "break");
    EXPECT_STREQ(VmOpcodeInfoOf(VmOp::switch_).name, "switch");
}

TEST(VmOpcodeTable, OperandFieldsDecodeAsTheirKindsSay)
{
    // The first two words hold the lowest and highest signed operands, so each signed field is
    // tested at both ends of its range.
    const struct {
        uint32_t word;
        int32_t signedOperand;
        uint32_t unsignedOperand;
        uint32_t a, b;
        int32_t c8, c16;
        uint32_t uc16;
    } cases[] = {
        {0x80000000u, -8388608, 0x800000u, 0x00, 0x00, -128, -32768, 0x8000u},
        {0x7fffff00u, 8388607, 0x7fffffu, 0xff, 0xff, 127, 32767, 0x7fffu},
        {0xfe02030bu, -130557, 0xfe0203u, 0x03, 0x02, -2, -510, 0xfe02u},
    };
    // In 0xfe02030b slot A is bits 8 to 15 (3), slot B bits 16 to 23 (2) and the 8-bit constant
    // the top byte (-2). The 16-bit constant 0xfe02 overlaps slot B and reads as -510.
    for (const auto& c : cases) {
        EXPECT_EQ(VmSignedOperand(c.word), c.signedOperand);
        EXPECT_EQ(VmUnsignedOperand(c.word), c.unsignedOperand);
        EXPECT_EQ(VmSlotA(c.word), c.a);
        EXPECT_EQ(VmSlotB(c.word), c.b);
        EXPECT_EQ(VmConst8(c.word), c.c8);
        EXPECT_EQ(VmConst16(c.word), c.c16);
        EXPECT_EQ(VmUConst16(c.word), c.uc16);
    }
    // The emitter's packing of the fused forms: lpush32_iconst k << 8 | L in
    // the operand, liadd_iconst (k & 0xff) << 16 | s << 8 | d - 1.
    uint32_t lpush = VmWord(VmOp::lpush32_iconst, (-7 << 8) | 2);
    EXPECT_EQ(VmSlotA(lpush), 2u);
    EXPECT_EQ(VmConst16(lpush), -7);
    // The mask keeps the constant to its own byte. The slot value 3 is d - 1 for a destination d
    // of 4, and VmWordSlots takes the same three fields in the order A, B, constant.
    uint32_t liadd = VmWord(VmOp::liadd_iconst, ((-1 & 0xff) << 16) | (5 << 8) | 3);
    EXPECT_EQ(liadd, VmWordSlots(VmOp::liadd_iconst, 3, 5, -1));
}

TEST(VmOpcodeTable, WritingAnOpcodeByteKeepsTheOperand)
{
    uint32_t word = VmWord(VmOp::iadd_iconst, -5);
    // 252 is the number of break. Only the low byte changes, so the operand survives and writing
    // the old opcode back restores the whole word.
    VmWriteOpcode(word, 252);
    EXPECT_EQ(VmOpOf(word), VmOp::break_);
    EXPECT_EQ(VmSignedOperand(word), -5);
    VmWriteOpcode(word, uint8_t(VmOp::iadd_iconst));
    EXPECT_EQ(word, VmWord(VmOp::iadd_iconst, -5));
    EXPECT_EQ(VmLoadWord(word), word);
}

}  // namespace
