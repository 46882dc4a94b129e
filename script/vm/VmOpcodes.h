/*
 * Numbers the bytecode's opcodes, ties each number to a printable name and an operand layout, and
 * packs and unpacks the code words. VmOp supplies the number, VmOpcodeTable the description, and
 * kVmOpcodeRow maps an opcode byte to its row, so VmOpcodeInfoOf indexes twice instead of
 * searching. The static_asserts check the table while compiling, so a missing, doubled or
 * misplaced row stops the build. A word must be built and read with the helpers for its opcode's
 * kind, since the helpers themselves never look at the kind. VmLoadWord and VmWriteOpcode cover
 * words that are being executed while they change.
 */
#pragma once
// The bytecode's opcodes and their descriptor table.
//
// A program is an array of 32-bit code words, one instruction each:
//
//   bits 0-7    opcode (0-255)
//   bits 8-31   operand field, read as the opcode's operand kind says
//
// VmOpcodeTable has one row {name, opcode, operand kind} per opcode, ended by
// a row with a null name. The rows run in opcode order except that
// pstore32_imm_np (80) stands before pstore32f_imm (79); look rows up by
// opcode (VmOpcodeInfoOf), never by position. The compiler's emitter, the
// listing and the interpreter all take names and numbers from here.
//
// Header-only and free of the runtime, so the compiler can include it
// without linking the VM.
#include <array>
#include <atomic>
#include <cstdint>

// How the 24-bit operand field of a word is read (w is the whole word).
enum class VmOperandKind : uint8_t {
    None = 0,          // ignored, emitted as 0
    // The sign comes from bit 31: push_iconst with -1 is 0xFFFFFF00, and the arithmetic shift
    // gives -1 again where a logical one would give 16777215.
    Signed = 1,        // w >> 8 arithmetically: -8388608 .. 8388607
    // Decoded like Signed, but kept apart because the value is a distance: 0 names the word right
    // after the instruction and -1 the instruction itself. push_func and call use it too, so it is
    // not limited to jumps.
    Branch = 2,        // signed word count from the word after the instruction
    // Has the same bits and range as Unsigned; the separate kind tells a reader of the table that
    // the number is an index.
    Function = 3,      // w >> 8 logically: index into the function table
    Unsigned = 4,      // w >> 8 logically: 0 .. 16777215
    // Slots reach 0 to 255 and c reaches -128 to 127; larger values cannot be encoded in this
    // form. liadd_iconst with 1, 2 and -3 is 0xFD0201E7.
    SlotsConst8 = 5,   // a = bits 8-15, b = bits 16-23, c = bits 24-31 as a signed byte
    Slots = 6,         // a = bits 8-15, b = bits 16-23; bits 24-31 ignored
    // c reaches -32768 to 32767; lpush32_iconst with slot 2 and -300 is 0xFED4020B.
    SlotConst16 = 7,   // a = bits 8-15, c = bits 16-31 as a signed 16-bit value
    // c reaches 0 to 65535. The bits 0xFED4 read as 65236 here but as -300 under SlotConst16, so
    // decoding with the wrong kind changes the value without any error.
    SlotUConst16 = 8,  // a = bits 8-15, c = bits 16-31 unsigned
};

// Opcode numbers; the trailing underscore only avoids the C++ keywords.
enum class VmOp : uint8_t {
    // Each number is the byte stored in a code word and the index into kVmOpcodeRow, so changing
    // one changes the meaning of bytecode already built with it. A change here must be matched by
    // the row order in VmOpcodeTable, or RowsInOpcodeOrder fails.
    push_iconst = 0, pushc_iconst = 1, push_fconst = 2, pushc_fconst = 3,
    push_dconst = 4, pushc_dconst = 5, lpush32 = 6, lpush32f = 7,
    lpush64d = 8, lpushadr = 9, lpushptr = 10, lpush32_iconst = 11,
    lpush32_ciconst = 12, push_func = 13, pop = 14, gload8 = 15,
    gload8u = 16, gload16 = 17, gload16u = 18, gload32 = 19,
    gload32f = 20, gload64d = 21, gloadptr = 22, gloadadr = 23,
    gstore8 = 24, gstore16 = 25, gstore32 = 26, gstore32f = 27,
    gstore64d = 28, gstoreptr = 29, gstore8_np = 30, gstore16_np = 31,
    gstore32_np = 32, gstore32f_np = 33, gstore64d_np = 34, gstoreptr_np = 35,
    lpush8 = 36, lpush8u = 37, lpush16 = 38, lpush16u = 39,
    lstore8 = 40, lstore16 = 41, lstore32 = 42, lstore32f = 43,
    lstore64d = 44, lstoreptr = 45, lstore8_np = 46, lstore16_np = 47,
    lstore32_np = 48, lstore32f_np = 49, lstore64d_np = 50, lstoreptr_np = 51,
    lmove32 = 52, lmoveptr = 53, lswapptr = 54, range_iconst = 55,
    range_ciconst = 56, range = 57, pload8 = 58, pload8u = 59,
    pload16 = 60, pload16u = 61, pload32 = 62, pload32f = 63,
    pload64d = 64, ploadptr = 65, pload8_imm = 66, pload8u_imm = 67,
    pload16_imm = 68, pload16u_imm = 69, pload32_imm = 70, pload32f_imm = 71,
    pload64d_imm = 72, ploadptr_imm = 73, pstore8_imm = 74, pstore8_imm_np = 75,
    // In the pstore group an _np form follows its plain form at once, except that pstore32f_imm
    // (79) comes between pstore32_imm (78) and pstore32_imm_np (80). The table keeps the pairs
    // together, which is why two of its rows are out of number order.
    pstore16_imm = 76, pstore16_imm_np = 77, pstore32_imm = 78, pstore32f_imm = 79,
    pstore32_imm_np = 80, pstore32f_imm_np = 81, pstore64d_imm = 82, pstore64d_imm_np = 83,
    pstoreptr_imm = 84, pstoreptr_imm_np = 85, pinc8 = 86, pinc8u = 87,
    pinc16 = 88, pinc16u = 89, pinc32 = 90, pinc32f = 91,
    pinc64d = 92, pinc8_post = 93, pinc8u_post = 94, pinc16_post = 95,
    pinc16u_post = 96, pinc32_post = 97, pinc32f_post = 98, pinc64d_post = 99,
    pcopy = 100, pcopy_rev = 101, pcopy_np = 102, pswap = 103,
    push_raw = 104, pushz_raw = 105, conv_itof = 106, conv_uitof = 107,
    conv_ftoi = 108, conv_ftoui = 109, conv_ftod = 110, conv_dtof = 111,
    conv_itod = 112, conv_uitod = 113, conv_dtoi = 114, conv_dtoui = 115,
    conv_itos = 116, conv_itosb = 117, conv_ptob = 118, ineg = 119,
    inot = 120, fneg = 121, dneg = 122, aadd = 123,
    laadd = 124, aadd_iconst = 125, aaddh_iconst = 126, imul_iconst = 127,
    iadd = 128, isub = 129, imul = 130, idiv = 131,
    uidiv = 132, imod = 133, uimod = 134, ior = 135,
    ior_iconst = 136, iand = 137, iand_iconst = 138, ixor = 139,
    ixor_iconst = 140, ishl = 141, ishl_iconst = 142, ishr = 143,
    ishr_iconst = 144, isar = 145, isar_iconst = 146, icmpz = 147,
    icmpnz = 148, fcmpz = 149, fcmpnz = 150, dcmpz = 151,
    dcmpnz = 152, icmpnz_bz = 153, icmpnz_bnz = 154, fcmpnz_bz = 155,
    fcmpnz_bnz = 156, dcmpnz_bz = 157, dcmpnz_bnz = 158, icmpeq = 159,
    icmpne = 160, icmplt = 161, icmple = 162, icmpgt = 163,
    icmpge = 164, uicmplt = 165, uicmple = 166, uicmpgt = 167,
    uicmpge = 168, fcmpeq = 169, fcmpne = 170, fcmplt = 171,
    fcmple = 172, fcmpgt = 173, fcmpge = 174, dcmpeq = 175,
    dcmpne = 176, dcmplt = 177, dcmple = 178, dcmpgt = 179,
    dcmpge = 180, br = 181, ibz_p = 182, ibnz_p = 183,
    fbz_p = 184, fbnz_p = 185, dbz_p = 186, dbnz_p = 187,
    ibz = 188, ibnz = 189, ibeq = 190, ibne = 191,
    iblt = 192, ible = 193, ibgt = 194, ibge = 195,
    uiblt = 196, uible = 197, uibgt = 198, uibge = 199,
    fbeq = 200, fbne = 201, fblt = 202, fble = 203,
    fbgt = 204, fbge = 205, dbeq = 206, dbne = 207,
    dblt = 208, dble = 209, dbgt = 210, dbge = 211,
    pcmpeq = 212, pcmpne = 213, pcmpz = 214, pcmpnz = 215,
    fadd = 216, fsub = 217, fmul = 218, fdiv = 219,
    dadd = 220, dsub = 221, dmul = 222, ddiv = 223,
    fadd_iconst = 224, lfadd_iconst = 225, lfadd = 226, lfsub = 227,
    lfmul = 228, lfdiv = 229, iadd_iconst = 230, liadd_iconst = 231,
    liadd = 232, lisub = 233, call = 234, fcall = 235,
    fcall_dg = 236, vcall = 237, ncall = 238, nmcall = 239,
    bcall = 240, bmcall = 241, bcall_trap = 242, nvcall = 243,
    ret = 244, loadthis = 245, loadthis_imm = 246, pushthis = 247,
    // VmOpcodeTable spells these names switch and break, without the underscore, so text matched
    // against the table must use that spelling.
    pushthis_adr = 248, popthis = 249, switch_ = 250, halt = 251,
    // dsqrt takes 255, the last value of a byte, so no number is free for a further opcode without
    // replacing one or widening the opcode field.
    break_ = 252, chkstk = 253, fsqrt = 254, dsqrt = 255,
};

// Describes one opcode. The number is stored beside the name because a row's position does not
// always equal it.
struct VmOpcodeInfo {
    const char* name;  // null only in the closing row
    // The closing row holds push_iconst here merely as a filler; code that walks the table must
    // test name first, or it would meet opcode 0 twice.
    VmOp opcode;
    VmOperandKind kind;
};

// The size is 256 opcodes plus the closing row. A row too many does not compile, and a row too few
// puts a null name within the first 256, which EveryOpcodeHasOneRow rejects. Being inline, the
// table is one object shared by all the sources that include it.
inline constexpr std::array<VmOpcodeInfo, 257> VmOpcodeTable = {{
    {"push_iconst", VmOp::push_iconst, VmOperandKind::Signed},
    {"pushc_iconst", VmOp::pushc_iconst, VmOperandKind::Unsigned},
    {"push_fconst", VmOp::push_fconst, VmOperandKind::Signed},
    {"pushc_fconst", VmOp::pushc_fconst, VmOperandKind::Unsigned},
    {"push_dconst", VmOp::push_dconst, VmOperandKind::Signed},
    {"pushc_dconst", VmOp::pushc_dconst, VmOperandKind::Unsigned},
    {"lpush32", VmOp::lpush32, VmOperandKind::Unsigned},
    {"lpush32f", VmOp::lpush32f, VmOperandKind::Unsigned},
    {"lpush64d", VmOp::lpush64d, VmOperandKind::Unsigned},
    {"lpushadr", VmOp::lpushadr, VmOperandKind::Unsigned},
    {"lpushptr", VmOp::lpushptr, VmOperandKind::Unsigned},
    {"lpush32_iconst", VmOp::lpush32_iconst, VmOperandKind::SlotConst16},
    {"lpush32_ciconst", VmOp::lpush32_ciconst, VmOperandKind::SlotUConst16},
    {"push_func", VmOp::push_func, VmOperandKind::Branch},
    {"pop", VmOp::pop, VmOperandKind::Unsigned},
    {"gload8", VmOp::gload8, VmOperandKind::Unsigned},
    {"gload8u", VmOp::gload8u, VmOperandKind::Unsigned},
    {"gload16", VmOp::gload16, VmOperandKind::Unsigned},
    {"gload16u", VmOp::gload16u, VmOperandKind::Unsigned},
    {"gload32", VmOp::gload32, VmOperandKind::Unsigned},
    {"gload32f", VmOp::gload32f, VmOperandKind::Unsigned},
    {"gload64d", VmOp::gload64d, VmOperandKind::Unsigned},
    {"gloadptr", VmOp::gloadptr, VmOperandKind::Unsigned},
    {"gloadadr", VmOp::gloadadr, VmOperandKind::Unsigned},
    {"gstore8", VmOp::gstore8, VmOperandKind::Unsigned},
    {"gstore16", VmOp::gstore16, VmOperandKind::Unsigned},
    {"gstore32", VmOp::gstore32, VmOperandKind::Unsigned},
    {"gstore32f", VmOp::gstore32f, VmOperandKind::Unsigned},
    {"gstore64d", VmOp::gstore64d, VmOperandKind::Unsigned},
    {"gstoreptr", VmOp::gstoreptr, VmOperandKind::Unsigned},
    {"gstore8_np", VmOp::gstore8_np, VmOperandKind::Unsigned},
    {"gstore16_np", VmOp::gstore16_np, VmOperandKind::Unsigned},
    {"gstore32_np", VmOp::gstore32_np, VmOperandKind::Unsigned},
    {"gstore32f_np", VmOp::gstore32f_np, VmOperandKind::Unsigned},
    {"gstore64d_np", VmOp::gstore64d_np, VmOperandKind::Unsigned},
    {"gstoreptr_np", VmOp::gstoreptr_np, VmOperandKind::Unsigned},
    {"lpush8", VmOp::lpush8, VmOperandKind::Unsigned},
    {"lpush8u", VmOp::lpush8u, VmOperandKind::Unsigned},
    {"lpush16", VmOp::lpush16, VmOperandKind::Unsigned},
    {"lpush16u", VmOp::lpush16u, VmOperandKind::Unsigned},
    {"lstore8", VmOp::lstore8, VmOperandKind::Unsigned},
    {"lstore16", VmOp::lstore16, VmOperandKind::Unsigned},
    {"lstore32", VmOp::lstore32, VmOperandKind::Unsigned},
    {"lstore32f", VmOp::lstore32f, VmOperandKind::Unsigned},
    {"lstore64d", VmOp::lstore64d, VmOperandKind::Unsigned},
    {"lstoreptr", VmOp::lstoreptr, VmOperandKind::Unsigned},
    {"lstore8_np", VmOp::lstore8_np, VmOperandKind::Unsigned},
    {"lstore16_np", VmOp::lstore16_np, VmOperandKind::Unsigned},
    {"lstore32_np", VmOp::lstore32_np, VmOperandKind::Unsigned},
    {"lstore32f_np", VmOp::lstore32f_np, VmOperandKind::Unsigned},
    {"lstore64d_np", VmOp::lstore64d_np, VmOperandKind::Unsigned},
    {"lstoreptr_np", VmOp::lstoreptr_np, VmOperandKind::Unsigned},
    {"lmove32", VmOp::lmove32, VmOperandKind::Slots},
    {"lmoveptr", VmOp::lmoveptr, VmOperandKind::Slots},
    {"lswapptr", VmOp::lswapptr, VmOperandKind::None},
    {"range_iconst", VmOp::range_iconst, VmOperandKind::Unsigned},
    {"range_ciconst", VmOp::range_ciconst, VmOperandKind::Unsigned},
    {"range", VmOp::range, VmOperandKind::None},
    {"pload8", VmOp::pload8, VmOperandKind::Unsigned},
    {"pload8u", VmOp::pload8u, VmOperandKind::Unsigned},
    {"pload16", VmOp::pload16, VmOperandKind::Unsigned},
    {"pload16u", VmOp::pload16u, VmOperandKind::Unsigned},
    {"pload32", VmOp::pload32, VmOperandKind::Unsigned},
    {"pload32f", VmOp::pload32f, VmOperandKind::Unsigned},
    {"pload64d", VmOp::pload64d, VmOperandKind::Unsigned},
    {"ploadptr", VmOp::ploadptr, VmOperandKind::Unsigned},
    {"pload8_imm", VmOp::pload8_imm, VmOperandKind::Signed},
    {"pload8u_imm", VmOp::pload8u_imm, VmOperandKind::Signed},
    {"pload16_imm", VmOp::pload16_imm, VmOperandKind::Signed},
    {"pload16u_imm", VmOp::pload16u_imm, VmOperandKind::Signed},
    {"pload32_imm", VmOp::pload32_imm, VmOperandKind::Signed},
    {"pload32f_imm", VmOp::pload32f_imm, VmOperandKind::Signed},
    {"pload64d_imm", VmOp::pload64d_imm, VmOperandKind::Signed},
    {"ploadptr_imm", VmOp::ploadptr_imm, VmOperandKind::Signed},
    {"pstore8_imm", VmOp::pstore8_imm, VmOperandKind::Signed},
    {"pstore8_imm_np", VmOp::pstore8_imm_np, VmOperandKind::Signed},
    {"pstore16_imm", VmOp::pstore16_imm, VmOperandKind::Signed},
    {"pstore16_imm_np", VmOp::pstore16_imm_np, VmOperandKind::Signed},
    {"pstore32_imm", VmOp::pstore32_imm, VmOperandKind::Signed},
    {"pstore32_imm_np", VmOp::pstore32_imm_np, VmOperandKind::Signed},
    {"pstore32f_imm", VmOp::pstore32f_imm, VmOperandKind::Signed},
    {"pstore32f_imm_np", VmOp::pstore32f_imm_np, VmOperandKind::Signed},
    {"pstore64d_imm", VmOp::pstore64d_imm, VmOperandKind::Signed},
    {"pstore64d_imm_np", VmOp::pstore64d_imm_np, VmOperandKind::Signed},
    {"pstoreptr_imm", VmOp::pstoreptr_imm, VmOperandKind::Signed},
    {"pstoreptr_imm_np", VmOp::pstoreptr_imm_np, VmOperandKind::Signed},
    {"pinc8", VmOp::pinc8, VmOperandKind::Signed},
    {"pinc8u", VmOp::pinc8u, VmOperandKind::Signed},
    {"pinc16", VmOp::pinc16, VmOperandKind::Signed},
    {"pinc16u", VmOp::pinc16u, VmOperandKind::Signed},
    {"pinc32", VmOp::pinc32, VmOperandKind::Signed},
    {"pinc32f", VmOp::pinc32f, VmOperandKind::Signed},
    {"pinc64d", VmOp::pinc64d, VmOperandKind::Signed},
    {"pinc8_post", VmOp::pinc8_post, VmOperandKind::Signed},
    {"pinc8u_post", VmOp::pinc8u_post, VmOperandKind::Signed},
    {"pinc16_post", VmOp::pinc16_post, VmOperandKind::Signed},
    {"pinc16u_post", VmOp::pinc16u_post, VmOperandKind::Signed},
    {"pinc32_post", VmOp::pinc32_post, VmOperandKind::Signed},
    {"pinc32f_post", VmOp::pinc32f_post, VmOperandKind::Signed},
    {"pinc64d_post", VmOp::pinc64d_post, VmOperandKind::Signed},
    {"pcopy", VmOp::pcopy, VmOperandKind::Unsigned},
    {"pcopy_rev", VmOp::pcopy_rev, VmOperandKind::Unsigned},
    {"pcopy_np", VmOp::pcopy_np, VmOperandKind::Unsigned},
    {"pswap", VmOp::pswap, VmOperandKind::Unsigned},
    {"push_raw", VmOp::push_raw, VmOperandKind::Unsigned},
    {"pushz_raw", VmOp::pushz_raw, VmOperandKind::Unsigned},
    {"conv_itof", VmOp::conv_itof, VmOperandKind::None},
    {"conv_uitof", VmOp::conv_uitof, VmOperandKind::None},
    {"conv_ftoi", VmOp::conv_ftoi, VmOperandKind::None},
    {"conv_ftoui", VmOp::conv_ftoui, VmOperandKind::None},
    {"conv_ftod", VmOp::conv_ftod, VmOperandKind::None},
    {"conv_dtof", VmOp::conv_dtof, VmOperandKind::None},
    {"conv_itod", VmOp::conv_itod, VmOperandKind::None},
    {"conv_uitod", VmOp::conv_uitod, VmOperandKind::None},
    {"conv_dtoi", VmOp::conv_dtoi, VmOperandKind::None},
    {"conv_dtoui", VmOp::conv_dtoui, VmOperandKind::None},
    {"conv_itos", VmOp::conv_itos, VmOperandKind::None},
    {"conv_itosb", VmOp::conv_itosb, VmOperandKind::None},
    {"conv_ptob", VmOp::conv_ptob, VmOperandKind::None},
    {"ineg", VmOp::ineg, VmOperandKind::None},
    {"inot", VmOp::inot, VmOperandKind::None},
    {"fneg", VmOp::fneg, VmOperandKind::None},
    {"dneg", VmOp::dneg, VmOperandKind::None},
    {"aadd", VmOp::aadd, VmOperandKind::Unsigned},
    {"laadd", VmOp::laadd, VmOperandKind::SlotUConst16},
    {"aadd_iconst", VmOp::aadd_iconst, VmOperandKind::Signed},
    {"aaddh_iconst", VmOp::aaddh_iconst, VmOperandKind::Signed},
    {"imul_iconst", VmOp::imul_iconst, VmOperandKind::Signed},
    {"iadd", VmOp::iadd, VmOperandKind::None},
    {"isub", VmOp::isub, VmOperandKind::None},
    {"imul", VmOp::imul, VmOperandKind::None},
    {"idiv", VmOp::idiv, VmOperandKind::None},
    {"uidiv", VmOp::uidiv, VmOperandKind::None},
    {"imod", VmOp::imod, VmOperandKind::None},
    {"uimod", VmOp::uimod, VmOperandKind::None},
    {"ior", VmOp::ior, VmOperandKind::None},
    {"ior_iconst", VmOp::ior_iconst, VmOperandKind::Signed},
    {"iand", VmOp::iand, VmOperandKind::None},
    {"iand_iconst", VmOp::iand_iconst, VmOperandKind::Signed},
    {"ixor", VmOp::ixor, VmOperandKind::None},
    {"ixor_iconst", VmOp::ixor_iconst, VmOperandKind::Signed},
    {"ishl", VmOp::ishl, VmOperandKind::None},
    {"ishl_iconst", VmOp::ishl_iconst, VmOperandKind::Signed},
    {"ishr", VmOp::ishr, VmOperandKind::None},
    {"ishr_iconst", VmOp::ishr_iconst, VmOperandKind::Signed},
    {"isar", VmOp::isar, VmOperandKind::None},
    {"isar_iconst", VmOp::isar_iconst, VmOperandKind::Signed},
    {"icmpz", VmOp::icmpz, VmOperandKind::None},
    {"icmpnz", VmOp::icmpnz, VmOperandKind::None},
    {"fcmpz", VmOp::fcmpz, VmOperandKind::None},
    {"fcmpnz", VmOp::fcmpnz, VmOperandKind::None},
    {"dcmpz", VmOp::dcmpz, VmOperandKind::None},
    {"dcmpnz", VmOp::dcmpnz, VmOperandKind::None},
    {"icmpnz_bz", VmOp::icmpnz_bz, VmOperandKind::Branch},
    {"icmpnz_bnz", VmOp::icmpnz_bnz, VmOperandKind::Branch},
    {"fcmpnz_bz", VmOp::fcmpnz_bz, VmOperandKind::Branch},
    {"fcmpnz_bnz", VmOp::fcmpnz_bnz, VmOperandKind::Branch},
    {"dcmpnz_bz", VmOp::dcmpnz_bz, VmOperandKind::Branch},
    {"dcmpnz_bnz", VmOp::dcmpnz_bnz, VmOperandKind::Branch},
    {"icmpeq", VmOp::icmpeq, VmOperandKind::None},
    {"icmpne", VmOp::icmpne, VmOperandKind::None},
    {"icmplt", VmOp::icmplt, VmOperandKind::None},
    {"icmple", VmOp::icmple, VmOperandKind::None},
    {"icmpgt", VmOp::icmpgt, VmOperandKind::None},
    {"icmpge", VmOp::icmpge, VmOperandKind::None},
    {"uicmplt", VmOp::uicmplt, VmOperandKind::None},
    {"uicmple", VmOp::uicmple, VmOperandKind::None},
    {"uicmpgt", VmOp::uicmpgt, VmOperandKind::None},
    {"uicmpge", VmOp::uicmpge, VmOperandKind::None},
    {"fcmpeq", VmOp::fcmpeq, VmOperandKind::None},
    {"fcmpne", VmOp::fcmpne, VmOperandKind::None},
    {"fcmplt", VmOp::fcmplt, VmOperandKind::None},
    {"fcmple", VmOp::fcmple, VmOperandKind::None},
    {"fcmpgt", VmOp::fcmpgt, VmOperandKind::None},
    {"fcmpge", VmOp::fcmpge, VmOperandKind::None},
    {"dcmpeq", VmOp::dcmpeq, VmOperandKind::None},
    {"dcmpne", VmOp::dcmpne, VmOperandKind::None},
    {"dcmplt", VmOp::dcmplt, VmOperandKind::None},
    {"dcmple", VmOp::dcmple, VmOperandKind::None},
    {"dcmpgt", VmOp::dcmpgt, VmOperandKind::None},
    {"dcmpge", VmOp::dcmpge, VmOperandKind::None},
    {"br", VmOp::br, VmOperandKind::Branch},
    {"ibz_p", VmOp::ibz_p, VmOperandKind::Branch},
    {"ibnz_p", VmOp::ibnz_p, VmOperandKind::Branch},
    {"fbz_p", VmOp::fbz_p, VmOperandKind::Branch},
    {"fbnz_p", VmOp::fbnz_p, VmOperandKind::Branch},
    {"dbz_p", VmOp::dbz_p, VmOperandKind::Branch},
    {"dbnz_p", VmOp::dbnz_p, VmOperandKind::Branch},
    {"ibz", VmOp::ibz, VmOperandKind::Branch},
    {"ibnz", VmOp::ibnz, VmOperandKind::Branch},
    {"ibeq", VmOp::ibeq, VmOperandKind::Branch},
    {"ibne", VmOp::ibne, VmOperandKind::Branch},
    {"iblt", VmOp::iblt, VmOperandKind::Branch},
    {"ible", VmOp::ible, VmOperandKind::Branch},
    {"ibgt", VmOp::ibgt, VmOperandKind::Branch},
    {"ibge", VmOp::ibge, VmOperandKind::Branch},
    {"uiblt", VmOp::uiblt, VmOperandKind::Branch},
    {"uible", VmOp::uible, VmOperandKind::Branch},
    {"uibgt", VmOp::uibgt, VmOperandKind::Branch},
    {"uibge", VmOp::uibge, VmOperandKind::Branch},
    {"fbeq", VmOp::fbeq, VmOperandKind::Branch},
    {"fbne", VmOp::fbne, VmOperandKind::Branch},
    {"fblt", VmOp::fblt, VmOperandKind::Branch},
    {"fble", VmOp::fble, VmOperandKind::Branch},
    {"fbgt", VmOp::fbgt, VmOperandKind::Branch},
    {"fbge", VmOp::fbge, VmOperandKind::Branch},
    {"dbeq", VmOp::dbeq, VmOperandKind::Branch},
    {"dbne", VmOp::dbne, VmOperandKind::Branch},
    {"dblt", VmOp::dblt, VmOperandKind::Branch},
    {"dble", VmOp::dble, VmOperandKind::Branch},
    {"dbgt", VmOp::dbgt, VmOperandKind::Branch},
    {"dbge", VmOp::dbge, VmOperandKind::Branch},
    {"pcmpeq", VmOp::pcmpeq, VmOperandKind::None},
    {"pcmpne", VmOp::pcmpne, VmOperandKind::None},
    {"pcmpz", VmOp::pcmpz, VmOperandKind::None},
    {"pcmpnz", VmOp::pcmpnz, VmOperandKind::None},
    {"fadd", VmOp::fadd, VmOperandKind::None},
    {"fsub", VmOp::fsub, VmOperandKind::None},
    {"fmul", VmOp::fmul, VmOperandKind::None},
    {"fdiv", VmOp::fdiv, VmOperandKind::None},
    {"dadd", VmOp::dadd, VmOperandKind::None},
    {"dsub", VmOp::dsub, VmOperandKind::None},
    {"dmul", VmOp::dmul, VmOperandKind::None},
    {"ddiv", VmOp::ddiv, VmOperandKind::None},
    {"fadd_iconst", VmOp::fadd_iconst, VmOperandKind::Signed},
    {"lfadd_iconst", VmOp::lfadd_iconst, VmOperandKind::SlotsConst8},
    {"lfadd", VmOp::lfadd, VmOperandKind::Slots},
    {"lfsub", VmOp::lfsub, VmOperandKind::Slots},
    {"lfmul", VmOp::lfmul, VmOperandKind::Slots},
    {"lfdiv", VmOp::lfdiv, VmOperandKind::Slots},
    {"iadd_iconst", VmOp::iadd_iconst, VmOperandKind::Signed},
    {"liadd_iconst", VmOp::liadd_iconst, VmOperandKind::SlotsConst8},
    {"liadd", VmOp::liadd, VmOperandKind::Slots},
    {"lisub", VmOp::lisub, VmOperandKind::Slots},
    {"call", VmOp::call, VmOperandKind::Branch},
    {"fcall", VmOp::fcall, VmOperandKind::None},
    {"fcall_dg", VmOp::fcall_dg, VmOperandKind::None},
    {"vcall", VmOp::vcall, VmOperandKind::Signed},
    {"ncall", VmOp::ncall, VmOperandKind::Function},
    {"nmcall", VmOp::nmcall, VmOperandKind::Function},
    {"bcall", VmOp::bcall, VmOperandKind::Function},
    {"bmcall", VmOp::bmcall, VmOperandKind::Function},
    {"bcall_trap", VmOp::bcall_trap, VmOperandKind::Function},
    {"nvcall", VmOp::nvcall, VmOperandKind::Function},
    {"ret", VmOp::ret, VmOperandKind::Unsigned},
    {"loadthis", VmOp::loadthis, VmOperandKind::None},
    {"loadthis_imm", VmOp::loadthis_imm, VmOperandKind::Signed},
    {"pushthis", VmOp::pushthis, VmOperandKind::None},
    {"pushthis_adr", VmOp::pushthis_adr, VmOperandKind::None},
    {"popthis", VmOp::popthis, VmOperandKind::None},
    {"switch", VmOp::switch_, VmOperandKind::Unsigned},
    {"halt", VmOp::halt, VmOperandKind::None},
    {"break", VmOp::break_, VmOperandKind::None},
    {"chkstk", VmOp::chkstk, VmOperandKind::Unsigned},
    {"fsqrt", VmOp::fsqrt, VmOperandKind::None},
    {"dsqrt", VmOp::dsqrt, VmOperandKind::None},
    {nullptr, VmOp::push_iconst, VmOperandKind::None},
}};

namespace VmOpcodeTableChecks {

// Row of every opcode, built once from the table.
constexpr std::array<uint16_t, 256> BuildRowOfOpcode()
{
    // Inverts the table: the index is an opcode and the value a row position. Sixteen bits leave
    // room for a mark that cannot be a row; in 8 bits each value from 0 to 255 would be a real
    // one.
    std::array<uint16_t, 256> rows{};
    // Marks opcodes without a row. Since 0xffff lies far past the 257 rows, using it as an index
    // in a constant expression is a compile error rather than a wrong row.
    rows.fill(0xffff);
    // Stops before the closing row, whose filler opcode 0 would otherwise overwrite the entry of
    // push_iconst with 256. Row 79 sets rows[80] to 79 and row 80 sets rows[79] to 80; elsewhere
    // the position and the number agree.
    for (uint16_t i = 0; i < 256; ++i)
        rows[uint8_t(VmOpcodeTable[i].opcode)] = i;
    return rows;
}

// Counts the rows of each opcode over the first 256 rows. As there are as many rows as opcodes, a
// doubled number always goes with a missing one, and either makes a count differ from 1.
constexpr bool EveryOpcodeHasOneRow()
{
    std::array<int, 256> seen{};
    for (int i = 0; i < 256; ++i) {
        // A null name this early would make a walk that ends on the null name skip the rows behind
        // it.
        if (VmOpcodeTable[i].name == nullptr)
            return false;
        ++seen[uint8_t(VmOpcodeTable[i].opcode)];
    }
    for (int n : seen) {
        if (n != 1)
            return false;
    }
    // Row 256 must carry the null name, because that is the end mark for a walk that does not use
    // the size.
    return VmOpcodeTable[256].name == nullptr;
}

// Opcode order, with pstore32_imm_np (80) as the one row before pstore32f_imm (79).
constexpr bool RowsInOpcodeOrder()
{
    // Compares each row's number with the one its position calls for; the closing row is left out
    // because its opcode is a filler.
    for (int i = 0; i < 256; ++i) {
        int expected = i == 79 ? 80 : i == 80 ? 79 : i;
        if (int(VmOpcodeTable[i].opcode) != expected)
            return false;
    }
    return true;
}

// Compares two names character by character at compile time, where the C library's strcmp cannot
// be relied on. Both pointers must be non-null.
constexpr bool NamesEqual(const char* a, const char* b)
{
    // Testing only a for its end is enough: if b ends first, the characters differ and the loop
    // stops there.
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    // The strings are equal only if both stopped at their terminating zero. For pinc8 and pinc8u
    // the loop ends with 0 against u, which gives false.
    return *a == *b;
}

// Compares each pair of the 256 named rows once, 32640 pairs in all, while compiling. It needs the
// names to be non-null, which EveryOpcodeHasOneRow establishes.
constexpr bool NamesUnique()
{
    for (int i = 0; i < 256; ++i) {
        for (int j = i + 1; j < 256; ++j) {
            if (NamesEqual(VmOpcodeTable[i].name, VmOpcodeTable[j].name))
                return false;
        }
    }
    return true;
}

static_assert(EveryOpcodeHasOneRow(), "256 rows, one per opcode, then the closing row");
// A new exception to the order has to be written into RowsInOpcodeOrder as well as into the table.
static_assert(RowsInOpcodeOrder(), "rows in opcode order except pstore32_imm_np before pstore32f_imm");
// Unique names let a search by name lead to a single opcode.
static_assert(NamesUnique());

}  // namespace VmOpcodeTableChecks

// Maps an opcode number to its row; the entry for 79 is 80 and the entry for 80 is 79. The
// compiler computes it, so it is ready before any initialization at run time and needs no locking.
inline constexpr std::array<uint16_t, 256> kVmOpcodeRow = VmOpcodeTableChecks::BuildRowOfOpcode();

// Returns a reference into the table itself, valid for the whole run. No bounds test is needed,
// because a byte covers exactly the 256 entries of kVmOpcodeRow.
constexpr const VmOpcodeInfo& VmOpcodeInfoOf(VmOp op) { return VmOpcodeTable[kVmOpcodeRow[uint8_t(op)]]; }
// Takes a whole code word and masks off its operand, so 0xFFFFFF00 finds push_iconst. A plain
// integer opcode also ends up in this overload, because VmOp is a scoped enum and integers do not
// convert to it.
constexpr const VmOpcodeInfo& VmOpcodeInfoOf(uint32_t word) { return VmOpcodeTable[kVmOpcodeRow[word & 0xff]]; }

// These pin the kinds of three opcodes, so changing one of them in the table alone stops the
// build. This one goes through a row whose position differs from its opcode.
static_assert(VmOpcodeInfoOf(VmOp::pstore32f_imm).kind == VmOperandKind::Signed);
static_assert(VmOpcodeInfoOf(VmOp::laadd).kind == VmOperandKind::SlotUConst16);
static_assert(VmOpcodeInfoOf(VmOp::liadd_iconst).kind == VmOperandKind::SlotsConst8);

// Decoding of a word's fields.
constexpr VmOp VmOpOf(uint32_t word) { return VmOp(word & 0xff); }
// The cast comes before the shift so that bit 31 is copied downwards: 0x80000000 gives -8388608.
// Shifting the unsigned word would lose the sign.
constexpr int32_t VmSignedOperand(uint32_t word) { return int32_t(word) >> 8; }      // kinds 1 and 2
// The word stays unsigned, so zeros are shifted in: 0xFFFFFF00 gives 16777215.
constexpr uint32_t VmUnsignedOperand(uint32_t word) { return word >> 8; }           // kinds 3 and 4
constexpr uint32_t VmSlotA(uint32_t word) { return (word >> 8) & 0xff; }            // kinds 5 to 8
// For 0xFD0201E7 this gives 2. In kinds 7 and 8 these bits belong to the constant, so the result
// would be meaningless there.
constexpr uint32_t VmSlotB(uint32_t word) { return (word >> 16) & 0xff; }           // kinds 5 and 6
constexpr int32_t VmConst8(uint32_t word) { return int32_t(word) >> 24; }           // kind 5
constexpr int32_t VmConst16(uint32_t word) { return int32_t(word) >> 16; }          // kind 7
// Needs no mask, as the shift leaves just the upper 16 bits: 0xFED4020B gives 65236.
constexpr uint32_t VmUConst16(uint32_t word) { return word >> 16; }                 // kind 8

// Encoding. The operand is truncated to its field; callers check the range.
constexpr uint32_t VmWord(VmOp op, int32_t operand = 0) { return uint32_t(op) | (uint32_t(operand) << 8); }
constexpr uint32_t VmWordSlots(VmOp op, uint32_t a, uint32_t b, int32_t c = 0)  // kinds 5 and 6
{
    // The masks keep an oversized slot from spilling into its neighbour: slot 256 becomes 0
    // without notice. c needs no mask, because shifting by 24 pushes its upper bits out of the
    // word and keeps the low 8, sign bit included.
    return uint32_t(op) | ((a & 0xff) << 8) | ((b & 0xff) << 16) | (uint32_t(c) << 24);
}
// Serves both kinds because only the low 16 bits of c are kept: -300 and 65236 produce the same
// word, and the decoding helper decides the sign.
constexpr uint32_t VmWordSlotConst(VmOp op, uint32_t a, int32_t c)  // kinds 7 and 8
{
    return uint32_t(op) | ((a & 0xff) << 8) | (uint32_t(c) << 16);
}

// Tests the signed edge: -8388608 shifted left by 8 is 0x80000000, which leaves the opcode byte 0
// and decodes to the same number.
static_assert(VmSignedOperand(VmWord(VmOp::push_iconst, -8388608)) == -8388608);
static_assert(VmConst8(VmWordSlots(VmOp::liadd_iconst, 1, 2, -3)) == -3);
static_assert(VmConst16(VmWordSlotConst(VmOp::lpush32_iconst, 2, -300)) == -300);

// Code words are read by a running loop while a debugger thread sets and
// clears breakpoints in them, so both sides go through 32-bit relaxed atomics:
// the loop's fetch is one load, and a writer replaces the opcode byte of the
// word with a compare-and-exchange that leaves the operand field as it is.
inline uint32_t VmLoadWord(uint32_t& word) { return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed); }

// Replaces the low byte of a code word, so writing the former opcode later restores the
// instruction. With 0x000005B5 (br with operand 5) and opcode 252 the word becomes 0x000005FC.
inline void VmWriteOpcode(uint32_t& word, uint8_t opcode)
{
    // While another thread may touch the word, every access has to go through std::atomic_ref; a
    // plain read or write mixed in would be a data race.
    std::atomic_ref<uint32_t> atomicWord(word);
    // Relaxed order is enough for the word itself but orders nothing else: other data that the
    // loop must see along with the new opcode needs its own synchronization.
    uint32_t old = atomicWord.load(std::memory_order_relaxed);
    // A failed exchange, which the weak form may also report without a real change, loads the
    // current word into old, so the next try builds on fresh operand bits. The body is empty
    // because the condition does all the work.
    while (!atomicWord.compare_exchange_weak(old, (old & ~0xffu) | opcode, std::memory_order_relaxed)) {
    }
}
