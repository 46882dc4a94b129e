/*
 * Runs script bytecode: each 32-bit word carries its opcode in the low byte and its operands above
 * it, and a handler ends by fetching the next word and jumping to that word's handler. Operands
 * and results travel through 32-bit slots on a stack that grows downwards, while the current
 * object is kept in the VmStack. The entry points at the end pick one of three loops, which differ
 * in null checks, native call bookkeeping and polling for a stop request. A run goes on until an
 * instruction halts or breaks, a VM error is raised, a nested call does not finish normally, or a
 * stop is seen, and the result code tells the caller which.
 */
#include "script/vm/VmInterpreter.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "script/vm/VmConvert.h"
#include "script/vm/VmNative.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmProgram.h"
#include "script/vm/VmRunner.h"
#include "script/vm/VmStack.h"

// The three loops are one template, instantiated once per loop: each is a
// single function with its own 256-entry table of handler labels (computed
// goto), so every handler ends in its own indirect jump. The stack pointer
// lives in a local (sp) and the program counter in pc; sp is written back to
// the VmStack before everything that can look at it: natives and builtins,
// fcall and fcall_dg, VM errors, halt, break and stops.
//
// Handler notation follows the instruction set: sp[k] is Sk as the
// instruction found it; a double occupies two slots, low word first.

namespace {

// Each kind adds to the one before: Debug brings null checks and native call bookkeeping,
// DebugStop also the test of the pause flag between instructions.
enum class VmLoopKind { Fast, Debug, DebugStop };

// Copying through memcpy allows any alignment and any declared type at the address, where a cast
// and dereference would break C++ aliasing and alignment rules.
template <typename T>
inline T VmLoadAt(const void* address)
{
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

// The same load for an address held in a stack slot, where pointers are plain 32-bit numbers.
template <typename T>
inline T VmLoadAt(uint32_t address)
{
    return VmLoadAt<T>(VmPointer<const void>(address));
}

template <typename T>
inline void VmStoreAt(void* address, T value)
{
    std::memcpy(address, &value, sizeof(T));
}

template <typename T>
inline void VmStoreAt(uint32_t address, T value)
{
    VmStoreAt<T>(VmPointer<void>(address), value);
}

// These keep the bit pattern and do not convert: 1.0f travels as slot 0x3F800000. Numeric
// conversion is the work of the conv handlers.
inline float VmSlotFloat(uint32_t slot) { return std::bit_cast<float>(slot); }
inline uint32_t VmFloatSlot(float value) { return std::bit_cast<uint32_t>(value); }
inline double VmSlotsDouble(const uint32_t* slots) { return VmLoadAt<double>(slots); }
inline void VmStoreDoubleSlots(uint32_t* slots, double value) { VmStoreAt<double>(slots, value); }
// Bits above the width are dropped first, so 0x1280 extends as 0x80 and gives 0xFFFFFF80.
inline uint32_t VmSignExtend8(uint32_t value) { return uint32_t(int32_t(int8_t(value))); }
inline uint32_t VmSignExtend16(uint32_t value) { return uint32_t(int32_t(int16_t(value))); }

// pswap's order: 4-byte units, then a 2-byte unit when size has bit 1 set,
// then a last byte when size is odd.
void VmSwapBytes(uint8_t* a, uint8_t* b, uint32_t size)
{
    uint32_t offset = 0;
    // For size 7 this swaps bytes 0 to 3, the 2-byte step bytes 4 and 5, and the last step byte 6.
    // Size 0 passes through all three without touching memory.
    for (; offset + 4 <= size; offset += 4) {
        uint32_t x = VmLoadAt<uint32_t>(a + offset);
        VmStoreAt<uint32_t>(a + offset, VmLoadAt<uint32_t>(b + offset));
        VmStoreAt<uint32_t>(b + offset, x);
    }
    if ((size & 2) != 0) {
        uint16_t x = VmLoadAt<uint16_t>(a + offset);
        VmStoreAt<uint16_t>(a + offset, VmLoadAt<uint16_t>(b + offset));
        VmStoreAt<uint16_t>(b + offset, x);
        offset += 2;
    }
    if ((size & 1) != 0)
        std::swap(a[offset], b[offset]);
}

// Starts at the given word with the stack pointer found in the runner's stack, and returns a
// VmResult code or whatever VmError answers. The start must lie in the program's code, since stop
// positions are reported as word offsets from its beginning.
template <VmLoopKind kKind>
int32_t VmRunLoop(VmRunner& runner, uint32_t* start)
{
    // Null checks and the pc and nativeDepth bookkeeping of native calls.
    constexpr bool kChecked = kKind != VmLoopKind::Fast;
    // A compile-time constant, so the other two loops carry no load of the flag at all.
    constexpr bool kStopTest = kKind == VmLoopKind::DebugStop;

    // In opcode order; opcodes with one effect share a handler.
    static const void* const kHandlers[256] = {
        &&L_push_iconst, &&L_pushc_iconst, &&L_push_fconst, &&L_pushc_fconst, &&L_push_dconst, &&L_pushc_dconst,  // 0
        &&L_lpush32, &&L_lpush32f, &&L_lpush64d, &&L_lpushadr, &&L_lpushptr, &&L_lpush32_iconst,  // 6
        &&L_lpush32_ciconst, &&L_push_func, &&L_pop, &&L_gload8, &&L_gload8u, &&L_gload16,  // 12
        &&L_gload16u, &&L_gload32, &&L_gload32f, &&L_gload64d, &&L_gloadptr, &&L_gloadadr,  // 18
        &&L_gstore8, &&L_gstore16, &&L_gstore32, &&L_gstore32f, &&L_gstore64d, &&L_gstoreptr,  // 24
        &&L_gstore8_np, &&L_gstore16_np, &&L_gstore32_np, &&L_gstore32f_np, &&L_gstore64d_np, &&L_gstoreptr_np,  // 30
        &&L_lpush8, &&L_lpush8u, &&L_lpush16, &&L_lpush16u, &&L_lstore8, &&L_lstore16,  // 36
        &&L_lstore32, &&L_lstore32f, &&L_lstore64d, &&L_lstoreptr, &&L_lstore8_np, &&L_lstore16_np,  // 42
        &&L_lstore32_np, &&L_lstore32f_np, &&L_lstore64d_np, &&L_lstoreptr_np, &&L_lmove32, &&L_lmoveptr,  // 48
        &&L_lswapptr, &&L_range_iconst, &&L_range_ciconst, &&L_range, &&L_pload8, &&L_pload8u,  // 54
        &&L_pload16, &&L_pload16u, &&L_pload32, &&L_pload32f, &&L_pload64d, &&L_ploadptr,  // 60
        &&L_pload8_imm, &&L_pload8u_imm, &&L_pload16_imm, &&L_pload16u_imm, &&L_pload32_imm, &&L_pload32f_imm,  // 66
        &&L_pload64d_imm, &&L_ploadptr_imm, &&L_pstore8_imm, &&L_pstore8_imm_np, &&L_pstore16_imm, &&L_pstore16_imm_np,  // 72
        &&L_pstore32_imm, &&L_pstore32f_imm, &&L_pstore32_imm_np, &&L_pstore32f_imm_np, &&L_pstore64d_imm, &&L_pstore64d_imm_np,  // 78
        &&L_pstoreptr_imm, &&L_pstoreptr_imm_np, &&L_pinc8, &&L_pinc8u, &&L_pinc16, &&L_pinc16u,  // 84
        &&L_pinc32, &&L_pinc32f, &&L_pinc64d, &&L_pinc8_post, &&L_pinc8u_post, &&L_pinc16_post,  // 90
        &&L_pinc16u_post, &&L_pinc32_post, &&L_pinc32f_post, &&L_pinc64d_post, &&L_pcopy, &&L_pcopy_rev,  // 96
        &&L_pcopy_np, &&L_pswap, &&L_push_raw, &&L_pushz_raw, &&L_conv_itof, &&L_conv_uitof,  // 102
        &&L_conv_ftoi, &&L_conv_ftoui, &&L_conv_ftod, &&L_conv_dtof, &&L_conv_itod, &&L_conv_uitod,  // 108
        &&L_conv_dtoi, &&L_conv_dtoui, &&L_conv_itos, &&L_conv_itosb, &&L_conv_ptob, &&L_ineg,  // 114
        &&L_inot, &&L_fneg, &&L_dneg, &&L_aadd, &&L_laadd, &&L_aadd_iconst,  // 120
        &&L_aaddh_iconst, &&L_imul_iconst, &&L_iadd, &&L_isub, &&L_imul, &&L_idiv,  // 126
        &&L_uidiv, &&L_imod, &&L_uimod, &&L_ior, &&L_ior_iconst, &&L_iand,  // 132
        &&L_iand_iconst, &&L_ixor, &&L_ixor_iconst, &&L_ishl, &&L_ishl_iconst, &&L_ishr,  // 138
        &&L_ishr_iconst, &&L_isar, &&L_isar_iconst, &&L_icmpz, &&L_icmpnz, &&L_fcmpz,  // 144
        &&L_fcmpnz, &&L_dcmpz, &&L_dcmpnz, &&L_icmpnz_bz, &&L_icmpnz_bnz, &&L_fcmpnz_bz,  // 150
        &&L_fcmpnz_bnz, &&L_dcmpnz_bz, &&L_dcmpnz_bnz, &&L_icmpeq, &&L_icmpne, &&L_icmplt,  // 156
        &&L_icmple, &&L_icmpgt, &&L_icmpge, &&L_uicmplt, &&L_uicmple, &&L_uicmpgt,  // 162
        &&L_uicmpge, &&L_fcmpeq, &&L_fcmpne, &&L_fcmplt, &&L_fcmple, &&L_fcmpgt,  // 168
        &&L_fcmpge, &&L_dcmpeq, &&L_dcmpne, &&L_dcmplt, &&L_dcmple, &&L_dcmpgt,  // 174
        &&L_dcmpge, &&L_br, &&L_ibz_p, &&L_ibnz_p, &&L_fbz_p, &&L_fbnz_p,  // 180
        &&L_dbz_p, &&L_dbnz_p, &&L_ibz, &&L_ibnz, &&L_ibeq, &&L_ibne,  // 186
        &&L_iblt, &&L_ible, &&L_ibgt, &&L_ibge, &&L_uiblt, &&L_uible,  // 192
        &&L_uibgt, &&L_uibge, &&L_fbeq, &&L_fbne, &&L_fblt, &&L_fble,  // 198
        &&L_fbgt, &&L_fbge, &&L_dbeq, &&L_dbne, &&L_dblt, &&L_dble,  // 204
        &&L_dbgt, &&L_dbge, &&L_pcmpeq, &&L_pcmpne, &&L_pcmpz, &&L_pcmpnz,  // 210
        &&L_fadd, &&L_fsub, &&L_fmul, &&L_fdiv, &&L_dadd, &&L_dsub,  // 216
        &&L_dmul, &&L_ddiv, &&L_fadd_iconst, &&L_lfadd_iconst, &&L_lfadd, &&L_lfsub,  // 222
        &&L_lfmul, &&L_lfdiv, &&L_iadd_iconst, &&L_liadd_iconst, &&L_liadd, &&L_lisub,  // 228
        &&L_call, &&L_fcall, &&L_fcall_dg, &&L_vcall, &&L_ncall, &&L_nmcall,  // 234
        &&L_bcall, &&L_bmcall, &&L_bcall_trap, &&L_nvcall, &&L_ret, &&L_loadthis,  // 240
        &&L_loadthis_imm, &&L_pushthis, &&L_pushthis_adr, &&L_popthis, &&L_switch, &&L_halt,  // 246
        &&L_break, &&L_chkstk, &&L_fsqrt, &&L_dsqrt,  // 252
    };

    VmStack& stack = *runner.stack;
    const VmProgram& program = *runner.program;
    stack.tables = program.tables;
    uint32_t* const code = program.code;
    uint8_t* const globals = program.globalData;
    const int32_t* const intConstants = program.intConstants;
    const float* const floatConstants = program.floatConstants;
    const double* const doubleConstants = program.doubleConstants;
    const NativeFunction* const functions = program.functions;
    // Kept as a number because chkstk compares it with sp as unsigned addresses.
    const uint32_t floor = VmAddress(stack.Floor());
    // The flag is read atomically because it may be set from elsewhere while this loop runs.
    std::atomic_ref<uint32_t> stopFlag(stack.pauseRequest);

    uint32_t* pc = start;
    uint32_t* sp = stack.sp;
    // The current instruction word. Handlers and the operand macros decode from it, so it must
    // stay unchanged until the handler has read its last operand.
    uint32_t w = 0;

// The low byte indexes kHandlers directly, so a label's position in that table is its opcode
// number and moving one changes the instruction set. When a handler starts, pc is already past its
// word, which is why branches count from the following word and calls push pc as it stands.
#define VM_DISPATCH()                      \
    do {                                   \
        w = VmLoadWord(*pc);               \
        ++pc;                              \
        goto* kHandlers[w & 0xff];         \
    } while (0)
// The test sits between instructions, where the previous one has finished and the next has not
// been fetched, so a stopped run can continue from pc. The flag is read but not cleared here.
#define VM_NEXT()                                                         \
    do {                                                                  \
        if constexpr (kStopTest) {                                        \
            if (stopFlag.load(std::memory_order_relaxed) != 0)            \
                goto stop_requested;                                      \
        }                                                                 \
        VM_DISPATCH();                                                    \
    } while (0)
// Leaves the whole run from inside a handler, so it must be used before the handler has half
// changed the stack that the error report will see.
#define VM_FAIL_AT(address, message)                  \
    do {                                              \
        stack.sp = sp;                                \
        return runner.VmError(address, message);      \
    } while (0)
// Points at the failing instruction's own word, which holds only as long as the handler has not
// moved pc.
#define VM_FAIL(message) VM_FAIL_AT(pc - 1, message)
// Tests for exactly 0 and is used on the base, before an offset or index is added, since null plus
// an offset of 8 would no longer look null. In the Fast loop it expands to nothing.
#define VM_CHECK_POINTER(address)                                   \
    do {                                                            \
        if constexpr (kChecked) {                                   \
            if ((address) == 0)                                     \
                VM_FAIL("null pointer dereference");                \
        }                                                           \
    } while (0)
// The signed operand is turned into unsigned so that sums wrap modulo 2 to the 32: an operand of
// -4 becomes 0xFFFFFFFC, and 0x1000 plus that is 0xFFC.
#define S_OPERAND uint32_t(VmSignedOperand(w))
#define U_OPERAND VmUnsignedOperand(w)

    // The first instruction is dispatched without the stop test, so a run started while the flag
    // is already set still executes one instruction before it stops.
    VM_DISPATCH();

    // Constants and locals.
L_push_iconst:
    *--sp = S_OPERAND;
    VM_NEXT();
// Here the operand is an index into the program's constant table, while push_iconst carries the
// value itself.
L_pushc_iconst:
    *--sp = uint32_t(intConstants[U_OPERAND]);
    VM_NEXT();
// The operand is a whole number converted to float, not a bit pattern: operand 3 pushes 3.0f.
L_push_fconst:
    *--sp = VmFloatSlot(float(VmSignedOperand(w)));
    VM_NEXT();
L_pushc_fconst:
    *--sp = VmFloatSlot(floatConstants[U_OPERAND]);
    VM_NEXT();
L_push_dconst:
    sp -= 2;
    VmStoreDoubleSlots(sp, double(VmSignedOperand(w)));
    VM_NEXT();
L_pushc_dconst:
    sp -= 2;
    VmStoreDoubleSlots(sp, doubleConstants[U_OPERAND]);
    VM_NEXT();
// The slot index counts from sp as it was before the push, so it is read first. Index 0 duplicates
// the top.
L_lpush32:
L_lpush32f:
L_lpushptr: {
    uint32_t value = sp[U_OPERAND];
    *--sp = value;
    VM_NEXT();
}
// A double keeps its low word at the lower slot, so slots k and k + 1 are copied in that order and
// can be read back with one 8-byte load.
L_lpush64d: {
    uint32_t k = U_OPERAND;
    uint32_t low = sp[k], high = sp[k + 1];
    sp -= 2;
    sp[0] = low;
    sp[1] = high;
    VM_NEXT();
}
L_lpushadr: {
    uint32_t address = VmAddress(sp + U_OPERAND);
    *--sp = address;
    VM_NEXT();
}
// Leaves the local in S1 and the constant in S0, the layout that a binary or compare handler
// expects of its left and right operands.
L_lpush32_iconst: {
    uint32_t value = sp[VmSlotA(w)];
    sp -= 2;
    sp[1] = value;
    sp[0] = uint32_t(VmConst16(w));
    VM_NEXT();
}
L_lpush32_ciconst: {
    uint32_t value = sp[VmSlotA(w)];
    sp -= 2;
    sp[1] = value;
    sp[0] = uint32_t(intConstants[VmUConst16(w)]);
    VM_NEXT();
}
// Pushes the address of a code word, found relative to the following word just as a branch target
// is.
L_push_func:
    *--sp = VmAddress(pc + VmSignedOperand(w));
    VM_NEXT();
L_pop:
    sp += U_OPERAND;
    VM_NEXT();
// Reserves k slots without writing them, so they hold whatever was there before. pushz_raw is the
// form that clears them.
L_push_raw:
    sp -= U_OPERAND;
    VM_NEXT();
L_pushz_raw: {
    uint32_t k = U_OPERAND;
    sp -= k;
    std::memset(sp, 0, k * sizeof(uint32_t));
    VM_NEXT();
}
L_lpush8: {
    uint32_t value = VmSignExtend8(sp[U_OPERAND]);
    *--sp = value;
    VM_NEXT();
}
L_lpush8u: {
    uint32_t value = sp[U_OPERAND] & 0xff;
    *--sp = value;
    VM_NEXT();
}
L_lpush16: {
    uint32_t value = VmSignExtend16(sp[U_OPERAND]);
    *--sp = value;
    VM_NEXT();
}
L_lpush16u: {
    uint32_t value = sp[U_OPERAND] & 0xffff;
    *--sp = value;
    VM_NEXT();
}
// Only the low byte of the target slot changes, the other three stay. The index counts from sp
// before the pop, so index 1 writes the slot that becomes the new top.
L_lstore8:
    VmStoreAt<uint8_t>(sp + U_OPERAND, uint8_t(sp[0]));
    sp += 1;
    VM_NEXT();
L_lstore16:
    VmStoreAt<uint16_t>(sp + U_OPERAND, uint16_t(sp[0]));
    sp += 1;
    VM_NEXT();
L_lstore32:
L_lstore32f:
L_lstoreptr:
    sp[U_OPERAND] = sp[0];
    sp += 1;
    VM_NEXT();
L_lstore64d: {
    uint32_t k = U_OPERAND;
    // Both words are read before either is written, because for k = 1 source and target overlap.
    // With 10 and 20 on top, slot 1 gets 10 and slot 2 gets 20; copying word by word would
    // overwrite the 20 before it was moved.
    uint32_t low = sp[0], high = sp[1];
    sp[k] = low;
    sp[k + 1] = high;
    sp += 2;
    VM_NEXT();
}
// The _np forms leave the value on the stack, so the result of an assignment can be used further.
L_lstore8_np:
    VmStoreAt<uint8_t>(sp + U_OPERAND, uint8_t(sp[0]));
    VM_NEXT();
L_lstore16_np:
    VmStoreAt<uint16_t>(sp + U_OPERAND, uint16_t(sp[0]));
    VM_NEXT();
L_lstore32_np:
L_lstore32f_np:
L_lstoreptr_np:
    sp[U_OPERAND] = sp[0];
    VM_NEXT();
L_lstore64d_np: {
    uint32_t k = U_OPERAND;
    uint32_t low = sp[0], high = sp[1];
    sp[k] = low;
    sp[k + 1] = high;
    VM_NEXT();
}
// Copies slot to slot without moving sp, so both indices count from the same top.
L_lmove32:
L_lmoveptr:
    sp[VmSlotA(w)] = sp[VmSlotB(w)];
    VM_NEXT();
L_lswapptr:
    std::swap(sp[0], sp[1]);
    VM_NEXT();

    // Global data (operand: byte offset).
L_gload8:
    *--sp = VmSignExtend8(globals[U_OPERAND]);
    VM_NEXT();
L_gload8u:
    *--sp = globals[U_OPERAND];
    VM_NEXT();
L_gload16:
    *--sp = VmSignExtend16(VmLoadAt<uint16_t>(globals + U_OPERAND));
    VM_NEXT();
L_gload16u:
    *--sp = VmLoadAt<uint16_t>(globals + U_OPERAND);
    VM_NEXT();
L_gload32:
L_gload32f:
L_gloadptr:
    *--sp = VmLoadAt<uint32_t>(globals + U_OPERAND);
    VM_NEXT();
L_gload64d:
    sp -= 2;
    std::memcpy(sp, globals + U_OPERAND, 8);
    VM_NEXT();
L_gloadadr:
    *--sp = VmAddress(globals + U_OPERAND);
    VM_NEXT();
L_gstore8:
    // Global variables are packed by byte offset, not by slot, so exactly one byte is written and
    // its neighbours are untouched.
    globals[U_OPERAND] = uint8_t(sp[0]);
    sp += 1;
    VM_NEXT();
L_gstore16:
    VmStoreAt<uint16_t>(globals + U_OPERAND, uint16_t(sp[0]));
    sp += 1;
    VM_NEXT();
L_gstore32:
L_gstore32f:
L_gstoreptr:
    VmStoreAt<uint32_t>(globals + U_OPERAND, sp[0]);
    sp += 1;
    VM_NEXT();
L_gstore64d:
    std::memcpy(globals + U_OPERAND, sp, 8);
    sp += 2;
    VM_NEXT();
L_gstore8_np:
    globals[U_OPERAND] = uint8_t(sp[0]);
    VM_NEXT();
L_gstore16_np:
    VmStoreAt<uint16_t>(globals + U_OPERAND, uint16_t(sp[0]));
    VM_NEXT();
L_gstore32_np:
L_gstore32f_np:
L_gstoreptr_np:
    VmStoreAt<uint32_t>(globals + U_OPERAND, sp[0]);
    VM_NEXT();
L_gstore64d_np:
    std::memcpy(globals + U_OPERAND, sp, 8);
    VM_NEXT();

    // Index checks: unsigned, so negative indices fail.
L_range_iconst:
    // The index stays on the stack for the access that follows. With a bound of 3, index 2 passes
    // and 3 fails, while -1 reads as 0xFFFFFFFF and fails too.
    if (sp[0] >= U_OPERAND)
        VM_FAIL("array index out of bounds");
    VM_NEXT();
L_range_ciconst:
    if (sp[0] >= uint32_t(intConstants[U_OPERAND]))
        VM_FAIL("array index out of bounds");
    VM_NEXT();
L_range:
    // S0 is the index and S1 the bound. After the check the index takes the bound's slot, so index
    // 2 with bound 5 leaves just 2 on the stack.
    if (sp[0] >= sp[1])
        VM_FAIL("array index out of bounds");
    sp[1] = sp[0];
    sp += 1;
    VM_NEXT();

    // Loads through a pointer S1 at index S0 of element size k (32-bit product).
#define VM_PLOAD_INDEXED(EXTEND)                          \
    {                                                     \
        uint32_t base = sp[1];                            \
        VM_CHECK_POINTER(base);                           \
        uint32_t address = base + U_OPERAND * sp[0];      \
        sp[1] = EXTEND;                                   \
        sp += 1;                                          \
        VM_NEXT();                                        \
    }
// The macro argument reads the variable address that the macro declares, so it is evaluated after
// the address is known. With base 0x1000, element size 4 and index 3 it loads from 0x100C, and the
// value replaces the pointer as the index is popped.
L_pload8:
    VM_PLOAD_INDEXED(VmSignExtend8(VmLoadAt<uint8_t>(address)))
L_pload8u:
    VM_PLOAD_INDEXED(VmLoadAt<uint8_t>(address))
L_pload16:
    VM_PLOAD_INDEXED(VmSignExtend16(VmLoadAt<uint16_t>(address)))
L_pload16u:
    VM_PLOAD_INDEXED(VmLoadAt<uint16_t>(address))
L_pload32:
L_pload32f:
L_ploadptr:
    VM_PLOAD_INDEXED(VmLoadAt<uint32_t>(address))
#undef VM_PLOAD_INDEXED
L_pload64d: {
    uint32_t base = sp[1];
    VM_CHECK_POINTER(base);
    // Pointer and index take two slots and so does the double, so sp does not move. The address is
    // worked out before the copy overwrites both.
    std::memcpy(sp, VmPointer<const void>(base + U_OPERAND * sp[0]), 8);
    VM_NEXT();
}

    // Loads through the pointer S0 at a signed byte offset.
#define VM_PLOAD_OFFSET(EXTEND)                   \
    {                                             \
        uint32_t base = sp[0];                    \
        VM_CHECK_POINTER(base);                   \
        uint32_t address = base + S_OPERAND;      \
        sp[0] = EXTEND;                           \
        VM_NEXT();                                \
    }
// The value replaces the pointer in its slot. The offset may be negative, and the null test looks
// at the pointer before the offset is added.
L_pload8_imm:
    VM_PLOAD_OFFSET(VmSignExtend8(VmLoadAt<uint8_t>(address)))
L_pload8u_imm:
    VM_PLOAD_OFFSET(VmLoadAt<uint8_t>(address))
L_pload16_imm:
    VM_PLOAD_OFFSET(VmSignExtend16(VmLoadAt<uint16_t>(address)))
L_pload16u_imm:
    VM_PLOAD_OFFSET(VmLoadAt<uint16_t>(address))
L_pload32_imm:
L_pload32f_imm:
L_ploadptr_imm:
    VM_PLOAD_OFFSET(VmLoadAt<uint32_t>(address))
#undef VM_PLOAD_OFFSET
L_pload64d_imm: {
    uint32_t base = sp[0];
    VM_CHECK_POINTER(base);
    // One slot held the pointer but the double needs two, so the stack grows by one. The base was
    // saved first because its slot becomes the high word.
    sp -= 1;
    std::memcpy(sp, VmPointer<const void>(base + S_OPERAND), 8);
    VM_NEXT();
}

    // Stores of S1 through the pointer S0 at a signed byte offset; the _np
    // forms pop only the pointer.
#define VM_PSTORE_OFFSET(TYPE, POP)                           \
    {                                                         \
        uint32_t base = sp[0];                                \
        VM_CHECK_POINTER(base);                               \
        VmStoreAt<TYPE>(base + S_OPERAND, TYPE(sp[1]));       \
        sp += POP;                                            \
        VM_NEXT();                                            \
    }
// The pointer is on top and the value below it. Popping 2 drops both, popping 1 leaves the value
// as the result of the assignment.
L_pstore8_imm:
    VM_PSTORE_OFFSET(uint8_t, 2)
L_pstore8_imm_np:
    VM_PSTORE_OFFSET(uint8_t, 1)
L_pstore16_imm:
    VM_PSTORE_OFFSET(uint16_t, 2)
L_pstore16_imm_np:
    VM_PSTORE_OFFSET(uint16_t, 1)
L_pstore32_imm:
L_pstore32f_imm:
L_pstoreptr_imm:
    VM_PSTORE_OFFSET(uint32_t, 2)
L_pstore32_imm_np:
L_pstore32f_imm_np:
L_pstoreptr_imm_np:
    VM_PSTORE_OFFSET(uint32_t, 1)
#undef VM_PSTORE_OFFSET
L_pstore64d_imm: {
    uint32_t base = sp[0];
    VM_CHECK_POINTER(base);
    std::memcpy(VmPointer<void>(base + S_OPERAND), sp + 1, 8);
    // The pointer is one slot and the double two, hence 3, where the _np form drops just the
    // pointer.
    sp += 3;
    VM_NEXT();
}
L_pstore64d_imm_np: {
    uint32_t base = sp[0];
    VM_CHECK_POINTER(base);
    std::memcpy(VmPointer<void>(base + S_OPERAND), sp + 1, 8);
    sp += 1;
    VM_NEXT();
}

    // Increments through the pointer S0 by the signed operand, wrapping at
    // the width; S0 becomes the new value, or the old one for _post.
#define VM_PINC(TYPE, EXTEND, RESULT)                          \
    {                                                          \
        uint32_t base = sp[0];                                 \
        VM_CHECK_POINTER(base);                                \
        TYPE before = VmLoadAt<TYPE>(base);                    \
        TYPE after = TYPE(before + TYPE(S_OPERAND));           \
        VmStoreAt<TYPE>(base, after);                          \
        sp[0] = EXTEND(RESULT);                                \
        VM_NEXT();                                             \
    }
#define VM_ZERO_EXTEND(x) uint32_t(x)
// The sum is done in the unsigned type of the same width, so it wraps instead of overflowing. A
// byte of 127 raised by 1 is stored as 0x80 and pinc8 leaves 0xFFFFFF80, that is -128, while
// pinc8u turns 255 into 0.
L_pinc8:
    VM_PINC(uint8_t, VmSignExtend8, after)
L_pinc8u:
    VM_PINC(uint8_t, VM_ZERO_EXTEND, after)
L_pinc16:
    VM_PINC(uint16_t, VmSignExtend16, after)
L_pinc16u:
    VM_PINC(uint16_t, VM_ZERO_EXTEND, after)
L_pinc32:
    VM_PINC(uint32_t, VM_ZERO_EXTEND, after)
L_pinc8_post:
    VM_PINC(uint8_t, VmSignExtend8, before)
L_pinc8u_post:
    VM_PINC(uint8_t, VM_ZERO_EXTEND, before)
L_pinc16_post:
    VM_PINC(uint16_t, VmSignExtend16, before)
L_pinc16u_post:
    VM_PINC(uint16_t, VM_ZERO_EXTEND, before)
L_pinc32_post:
    VM_PINC(uint32_t, VM_ZERO_EXTEND, before)
#undef VM_ZERO_EXTEND
#undef VM_PINC
L_pinc32f:
L_pinc32f_post: {
    uint32_t base = sp[0];
    VM_CHECK_POINTER(base);
    float before = VmLoadAt<float>(base);
    float after = before + float(VmSignedOperand(w));
    VmStoreAt<float>(base, after);
    // Both opcodes share this handler, so the opcode byte still in w decides between the new value
    // and the old one.
    sp[0] = VmFloatSlot((w & 0xff) == uint32_t(VmOp::pinc32f) ? after : before);
    VM_NEXT();
}
L_pinc64d:
L_pinc64d_post: {
    uint32_t base = sp[0];
    VM_CHECK_POINTER(base);
    double before = VmLoadAt<double>(base);
    double after = before + double(VmSignedOperand(w));
    VmStoreAt<double>(base, after);
    // The pointer's slot is reused for the high word and one more slot is taken for the low word.
    sp -= 1;
    VmStoreDoubleSlots(sp, (w & 0xff) == uint32_t(VmOp::pinc64d) ? after : before);
    VM_NEXT();
}

    // Block copies of k bytes between the pointers S0 and S1.
L_pcopy:
// S0 is the destination and S1 the source, and pcopy_rev swaps these roles. memmove keeps the copy
// right when the two blocks overlap. pcopy_np pops the destination and leaves the source pointer
// on top.
L_pcopy_rev:
L_pcopy_np: {
    uint32_t first = sp[0], second = sp[1];
    VM_CHECK_POINTER(first);
    VM_CHECK_POINTER(second);
    VmOp op = VmOpOf(w);
    if (op == VmOp::pcopy_rev)
        std::memmove(VmPointer<void>(second), VmPointer<const void>(first), U_OPERAND);
    else
        std::memmove(VmPointer<void>(first), VmPointer<const void>(second), U_OPERAND);
    sp += op == VmOp::pcopy_np ? 1 : 2;
    VM_NEXT();
}
L_pswap: {
    uint32_t first = sp[0], second = sp[1];
    // Both pointers are tested before the first byte moves, so a null second pointer leaves the
    // first block unchanged.
    VM_CHECK_POINTER(first);
    VM_CHECK_POINTER(second);
    VmSwapBytes(VmPointer<uint8_t>(first), VmPointer<uint8_t>(second), U_OPERAND);
    sp += 2;
    VM_NEXT();
}

    // Address arithmetic.
L_aadd: {
    uint32_t base = sp[1];
    VM_CHECK_POINTER(base);
    // Product and sum wrap at 32 bits, which makes negative indices work: index -1 with size 8
    // adds 0xFFFFFFF8 and lands 8 bytes below the base.
    sp[1] = base + U_OPERAND * sp[0];
    sp += 1;
    VM_NEXT();
}
// The index comes from a local slot and is not popped; the other operand is the element size. With
// base 0x2000, size 12 and a slot holding 2, the pointer on top becomes 0x2018.
L_laadd: {
    uint32_t base = sp[0];
    VM_CHECK_POINTER(base);
    sp[0] = base + VmSlotA(w) * sp[VmUConst16(w)];
    VM_NEXT();
}
L_aadd_iconst:
    // No memory is read here, but a null base must be caught now: after the addition it would no
    // longer be 0 and later checks would let it through.
    VM_CHECK_POINTER(sp[0]);
    sp[0] += S_OPERAND;
    VM_NEXT();
L_aaddh_iconst:
    // Only the low 16 bits of the operand count: they become the high half of the addend.
    VM_CHECK_POINTER(sp[0]);
    // An operand of 3 adds 0x30000.
    sp[0] += S_OPERAND << 16;
    VM_NEXT();

    // Conversions and unary operators.
L_conv_itof:
    sp[0] = VmFloatSlot(float(int32_t(sp[0])));
    VM_NEXT();
L_conv_uitof:
    sp[0] = VmFloatSlot(VmConvert::UIntToFloat(sp[0]));
    VM_NEXT();
// A C++ cast from a NaN or out-of-range float to an integer is undefined, so the result for such
// values is left to VmConvert. The double forms below do the same.
L_conv_ftoi:
    sp[0] = uint32_t(VmConvert::FloatToInt(VmSlotFloat(sp[0])));
    VM_NEXT();
L_conv_ftoui:
    sp[0] = VmConvert::FloatToUInt(VmSlotFloat(sp[0]));
    VM_NEXT();
L_conv_ftod: {
    // Read before sp moves, because the double is then written over the slot that held the float.
    float value = VmSlotFloat(sp[0]);
    sp -= 1;
    VmStoreDoubleSlots(sp, double(value));
    VM_NEXT();
}
L_conv_dtof: {
    double value = VmSlotsDouble(sp);
    sp += 1;
    sp[0] = VmFloatSlot(float(value));
    VM_NEXT();
}
L_conv_itod: {
    int32_t value = int32_t(sp[0]);
    sp -= 1;
    VmStoreDoubleSlots(sp, double(value));
    VM_NEXT();
}
L_conv_uitod: {
    uint32_t value = sp[0];
    sp -= 1;
    VmStoreDoubleSlots(sp, double(value));
    VM_NEXT();
}
L_conv_dtoi: {
    double value = VmSlotsDouble(sp);
    sp += 1;
    sp[0] = uint32_t(VmConvert::DoubleToInt(value));
    VM_NEXT();
}
L_conv_dtoui: {
    double value = VmSlotsDouble(sp);
    sp += 1;
    sp[0] = VmConvert::DoubleToUInt(value);
    VM_NEXT();
}
// Keeps the low 16 bits and extends their sign: 40000 is 0x9C40 and becomes -25536.
L_conv_itos:
    sp[0] = VmSignExtend16(sp[0]);
    VM_NEXT();
L_conv_itosb:
    sp[0] = VmSignExtend8(sp[0]);
    VM_NEXT();
L_conv_ptob:
L_icmpnz:
    sp[0] = sp[0] != 0;
    VM_NEXT();
L_icmpz:
    sp[0] = sp[0] == 0;
    VM_NEXT();
// Compared as a float and not as bits: -0.0 has the bits 0x80000000 yet counts as zero. A NaN is
// not zero, so fcmpnz gives 1 for it.
L_fcmpz:
    sp[0] = VmSlotFloat(sp[0]) == 0.0f;
    VM_NEXT();
L_fcmpnz:
    sp[0] = VmSlotFloat(sp[0]) != 0.0f;
    VM_NEXT();
L_dcmpz: {
    double value = VmSlotsDouble(sp);
    sp += 1;
    sp[0] = value == 0.0;
    VM_NEXT();
}
L_dcmpnz: {
    double value = VmSlotsDouble(sp);
    sp += 1;
    sp[0] = value != 0.0;
    VM_NEXT();
}
L_ineg:
    // Unsigned subtraction avoids signed overflow: the smallest int32, 0x80000000, stays as it is.
    sp[0] = 0u - sp[0];
    VM_NEXT();
L_inot:
    sp[0] = ~sp[0];
    VM_NEXT();
L_fneg:
    // Flips just the sign bit, so 0.0 becomes -0.0, which subtracting from zero would not give.
    sp[0] ^= 0x80000000u;
    VM_NEXT();
L_dneg:
    // The sign of a double is in its high word, which is the second slot.
    sp[1] ^= 0x80000000u;
    VM_NEXT();
L_fsqrt:
    sp[0] = VmFloatSlot(std::sqrt(VmSlotFloat(sp[0])));
    VM_NEXT();
L_dsqrt:
    VmStoreDoubleSlots(sp, std::sqrt(VmSlotsDouble(sp)));
    VM_NEXT();

    // Integer arithmetic: S1 = S1 op S0 and pop 1; _iconst forms S0 = S0 op k.
#define VM_BINARY(EXPRESSION)      \
    {                              \
        uint32_t a = sp[1];        \
        uint32_t b = sp[0];        \
        sp[1] = EXPRESSION;        \
        sp += 1;                   \
        VM_NEXT();                 \
    }
// In these expressions a is the operand pushed first and b the one on top, so pushing 7 and then 2
// makes isub leave 5. Unsigned arithmetic wraps without undefined behaviour.
L_iadd:
    VM_BINARY(a + b)
L_isub:
    VM_BINARY(a - b)
L_imul:
    VM_BINARY(a * b)
L_ior:
    VM_BINARY(a | b)
L_iand:
    VM_BINARY(a & b)
L_ixor:
    VM_BINARY(a ^ b)
L_ishl:
    // Masking keeps the count below 32, since larger shifts are undefined in C++. A count of 33
    // shifts by 1.
    VM_BINARY(a << (b & 31))
L_ishr:
    VM_BINARY(a >> (b & 31))
L_isar:
    // The signed cast makes the shift copy the sign bit, so -8 shifted by 1 is -4, where ishr
    // would bring in zeros.
    VM_BINARY(uint32_t(int32_t(a) >> (b & 31)))
L_idiv:
    // This test is present in all three loops, unlike the null checks. It comes before the pop, so
    // the error still finds both operands on the stack.
    if (sp[0] == 0)
        VM_FAIL("divide by zero");
    // Zero is excluded above, but the smallest int32 divided by -1 has no int32 result and would
    // be undefined as a plain C++ division, so the case goes to the helper.
    VM_BINARY(uint32_t(VmConvert::DivideInt(int32_t(a), int32_t(b))))
L_imod:
    if (sp[0] == 0)
        VM_FAIL("divide by zero");
    VM_BINARY(uint32_t(VmConvert::RemainderInt(int32_t(a), int32_t(b))))
L_uidiv:
    if (sp[0] == 0)
        VM_FAIL("divide by zero");
    VM_BINARY(a / b)
L_uimod:
    if (sp[0] == 0)
        VM_FAIL("divide by zero");
    VM_BINARY(a % b)
L_imul_iconst:
    sp[0] *= S_OPERAND;
    VM_NEXT();
// Subtraction of a constant needs no opcode of its own, as a negative operand does it.
L_iadd_iconst:
    sp[0] += S_OPERAND;
    VM_NEXT();
L_ior_iconst:
    sp[0] |= S_OPERAND;
    VM_NEXT();
// The operand is sign-extended to 32 bits, so a mask of -4 is 0xFFFFFFFC and keeps the upper bits,
// while a positive mask clears them.
L_iand_iconst:
    sp[0] &= S_OPERAND;
    VM_NEXT();
L_ixor_iconst:
    sp[0] ^= S_OPERAND;
    VM_NEXT();
L_ishl_iconst:
    sp[0] <<= S_OPERAND & 31;
    VM_NEXT();
L_ishr_iconst:
    sp[0] >>= S_OPERAND & 31;
    VM_NEXT();
L_isar_iconst:
    sp[0] = uint32_t(int32_t(sp[0]) >> (S_OPERAND & 31));
    VM_NEXT();
L_liadd_iconst:
    sp[VmSlotA(w)] = sp[VmSlotB(w)] + uint32_t(VmConst8(w));
    VM_NEXT();
    // Slot forms with a pop: a and b count from the top before the pop.
L_liadd: {
    uint32_t value = sp[VmSlotB(w)] + sp[0];
    sp[VmSlotA(w)] = value;
    sp += 1;
    VM_NEXT();
}
L_lisub: {
    // Here the top is the left operand: 10 on top and 3 in slot b store 7 in slot a. The order is
    // free for liadd but matters here.
    uint32_t value = sp[0] - sp[VmSlotB(w)];
    sp[VmSlotA(w)] = value;
    sp += 1;
    VM_NEXT();
}

    // Floating point: IEEE single and double precision through SSE, no checks.
L_fadd:
    VM_BINARY(VmFloatSlot(VmSlotFloat(a) + VmSlotFloat(b)))
L_fsub:
    VM_BINARY(VmFloatSlot(VmSlotFloat(a) - VmSlotFloat(b)))
L_fmul:
    VM_BINARY(VmFloatSlot(VmSlotFloat(a) * VmSlotFloat(b)))
L_fdiv:
    VM_BINARY(VmFloatSlot(VmSlotFloat(a) / VmSlotFloat(b)))
#define VM_DOUBLE_BINARY(OPERATOR)                      \
    {                                                   \
        double b = VmSlotsDouble(sp);                   \
        double a = VmSlotsDouble(sp + 2);               \
        sp += 2;                                        \
        VmStoreDoubleSlots(sp, a OPERATOR b);           \
        VM_NEXT();                                      \
    }
L_dadd:
    // Two doubles fill four slots with b on top. The result goes into the two slots of a, so sp
    // rises by 2.
    VM_DOUBLE_BINARY(+)
L_dsub:
    VM_DOUBLE_BINARY(-)
L_dmul:
    VM_DOUBLE_BINARY(*)
L_ddiv:
    VM_DOUBLE_BINARY(/)
#undef VM_DOUBLE_BINARY
L_fadd_iconst:
    sp[0] = VmFloatSlot(VmSlotFloat(sp[0]) + float(VmSignedOperand(w)));
    VM_NEXT();
L_lfadd_iconst:
    sp[VmSlotA(w)] = VmFloatSlot(VmSlotFloat(sp[VmSlotB(w)]) + float(VmConst8(w)));
    VM_NEXT();
#define VM_SLOT_FLOAT(EXPRESSION)                 \
    {                                             \
        float top = VmSlotFloat(sp[0]);           \
        float other = VmSlotFloat(sp[VmSlotB(w)]);\
        sp[VmSlotA(w)] = VmFloatSlot(EXPRESSION); \
        sp += 1;                                  \
        VM_NEXT();                                \
    }
L_lfadd:
    VM_SLOT_FLOAT(other + top)
L_lfsub:
    // As in lisub, the top is the left operand, which matters for this handler and for lfdiv.
    VM_SLOT_FLOAT(top - other)
L_lfmul:
    VM_SLOT_FLOAT(other * top)
L_lfdiv:
    VM_SLOT_FLOAT(top / other)
#undef VM_SLOT_FLOAT

    // Comparisons: S1 op S0 (D1 op D0), the 1 or 0 in one slot. Float and
    // double comparisons are ordered: a NaN makes all false but not-equal.
L_icmpeq:
    VM_BINARY(uint32_t(a == b))
L_icmpne:
    VM_BINARY(uint32_t(a != b))
L_icmplt:
    // The casts choose signed order: -1 is less than 1 here, while uicmplt sees 0xFFFFFFFF and
    // says it is not.
    VM_BINARY(uint32_t(int32_t(a) < int32_t(b)))
L_icmple:
    VM_BINARY(uint32_t(int32_t(a) <= int32_t(b)))
L_icmpgt:
    VM_BINARY(uint32_t(int32_t(a) > int32_t(b)))
L_icmpge:
    VM_BINARY(uint32_t(int32_t(a) >= int32_t(b)))
L_uicmplt:
    VM_BINARY(uint32_t(a < b))
L_uicmple:
    VM_BINARY(uint32_t(a <= b))
L_uicmpgt:
    VM_BINARY(uint32_t(a > b))
L_uicmpge:
    VM_BINARY(uint32_t(a >= b))
L_fcmpeq:
    VM_BINARY(uint32_t(VmSlotFloat(a) == VmSlotFloat(b)))
L_fcmpne:
    VM_BINARY(uint32_t(VmSlotFloat(a) != VmSlotFloat(b)))
L_fcmplt:
    VM_BINARY(uint32_t(VmSlotFloat(a) < VmSlotFloat(b)))
L_fcmple:
    VM_BINARY(uint32_t(VmSlotFloat(a) <= VmSlotFloat(b)))
L_fcmpgt:
    VM_BINARY(uint32_t(VmSlotFloat(a) > VmSlotFloat(b)))
L_fcmpge:
    VM_BINARY(uint32_t(VmSlotFloat(a) >= VmSlotFloat(b)))
#undef VM_BINARY
#define VM_DOUBLE_COMPARE(OPERATOR)                 \
    {                                               \
        double b = VmSlotsDouble(sp);               \
        double a = VmSlotsDouble(sp + 2);           \
        sp += 3;                                    \
        sp[0] = uint32_t(a OPERATOR b);             \
        VM_NEXT();                                  \
    }
L_dcmpeq:
    // Four slots go in and one comes out, so sp rises by 3. Both doubles are read before the
    // result overwrites part of a.
    VM_DOUBLE_COMPARE(==)
L_dcmpne:
    VM_DOUBLE_COMPARE(!=)
L_dcmplt:
    VM_DOUBLE_COMPARE(<)
L_dcmple:
    VM_DOUBLE_COMPARE(<=)
L_dcmpgt:
    VM_DOUBLE_COMPARE(>)
L_dcmpge:
    VM_DOUBLE_COMPARE(>=)
#undef VM_DOUBLE_COMPARE
L_pcmpeq: {
    // Unlike icmpeq, the pcmp forms leave their operands in place and push the answer above them.
    uint32_t result = sp[0] == sp[1];
    *--sp = result;
    VM_NEXT();
}
L_pcmpne: {
    uint32_t result = sp[0] != sp[1];
    *--sp = result;
    VM_NEXT();
}
L_pcmpz: {
    uint32_t result = sp[0] == 0;
    *--sp = result;
    VM_NEXT();
}
L_pcmpnz: {
    uint32_t result = sp[0] != 0;
    *--sp = result;
    VM_NEXT();
}

    // Branches: target = the following word + 4 x operand.
#define VM_BRANCH_IF(CONDITION)          \
    {                                    \
        if (CONDITION)                   \
            pc += VmSignedOperand(w);    \
        VM_NEXT();                       \
    }
L_br:
    // Counted in words from the next instruction: operand 0 simply goes on, and -1 branches to
    // this same instruction. Backward jumps still pass the stop test, so an endless script loop
    // can be stopped in the DebugStop loop.
    pc += VmSignedOperand(w);
    VM_NEXT();
L_ibz_p:
    // The pop comes first so that it happens whether or not the branch is taken. Reading sp[-1]
    // afterwards still finds the value, as nothing has written there yet.
    sp += 1;
    VM_BRANCH_IF(sp[-1] == 0)
L_ibnz_p:
    sp += 1;
    VM_BRANCH_IF(sp[-1] != 0)
L_fbz_p:
    sp += 1;
    VM_BRANCH_IF(VmSlotFloat(sp[-1]) == 0.0f)
L_fbnz_p:
    sp += 1;
    VM_BRANCH_IF(VmSlotFloat(sp[-1]) != 0.0f)
L_dbz_p:
    sp += 2;
    VM_BRANCH_IF(VmSlotsDouble(sp - 2) == 0.0)
L_dbnz_p:
    sp += 2;
    VM_BRANCH_IF(VmSlotsDouble(sp - 2) != 0.0)
    // These keep the tested value when they branch and pop it when they fall through.
#define VM_BRANCH_KEEP(TRUTH)                \
    {                                        \
        if (TRUTH)                           \
            pc += VmSignedOperand(w);        \
        else                                 \
            sp += 1;                         \
        VM_NEXT();                           \
    }
L_ibz:
    // This suits short-circuit operators. For a && b, a zero a branches past b and stays as the
    // result, while a non-zero a is popped so that the value of b takes its place.
    VM_BRANCH_KEEP(sp[0] == 0)
L_ibnz:
    VM_BRANCH_KEEP(sp[0] != 0)
L_icmpnz_bz:
    // Turned into 1 or 0 before the test, so the value kept on the branch is a proper truth value:
    // 5 stays behind as 1, not as 5.
    sp[0] = sp[0] != 0;
    VM_BRANCH_KEEP(sp[0] == 0)
L_icmpnz_bnz:
    sp[0] = sp[0] != 0;
    VM_BRANCH_KEEP(sp[0] != 0)
L_fcmpnz_bz:
    sp[0] = VmSlotFloat(sp[0]) != 0.0f;
    VM_BRANCH_KEEP(sp[0] == 0)
L_fcmpnz_bnz:
    sp[0] = VmSlotFloat(sp[0]) != 0.0f;
    VM_BRANCH_KEEP(sp[0] != 0)
L_dcmpnz_bz: {
    uint32_t truth = VmSlotsDouble(sp) != 0.0;
    // The two slots of the double shrink to one before the truth value is stored, so the branch
    // macro finds the same one-slot layout as for ints.
    sp += 1;
    sp[0] = truth;
    VM_BRANCH_KEEP(truth == 0)
}
L_dcmpnz_bnz: {
    uint32_t truth = VmSlotsDouble(sp) != 0.0;
    sp += 1;
    sp[0] = truth;
    VM_BRANCH_KEEP(truth != 0)
}
#undef VM_BRANCH_KEEP
    // Two-operand branches pop both operands whether they branch or not.
#define VM_BRANCH_COMPARE(TYPE, OPERATOR)                                      \
    {                                                                          \
        TYPE b = TYPE(sp[0]);                                                  \
        TYPE a = TYPE(sp[1]);                                                  \
        sp += 2;                                                               \
        VM_BRANCH_IF(a OPERATOR b)                                             \
    }
// Both operands are copied out before the pop, and the one pushed first is on the left: pushing 2
// and then 9 makes iblt branch.
L_ibeq:
    VM_BRANCH_COMPARE(uint32_t, ==)
L_ibne:
    VM_BRANCH_COMPARE(uint32_t, !=)
L_iblt:
    VM_BRANCH_COMPARE(int32_t, <)
L_ible:
    VM_BRANCH_COMPARE(int32_t, <=)
L_ibgt:
    VM_BRANCH_COMPARE(int32_t, >)
L_ibge:
    VM_BRANCH_COMPARE(int32_t, >=)
L_uiblt:
    VM_BRANCH_COMPARE(uint32_t, <)
L_uible:
    VM_BRANCH_COMPARE(uint32_t, <=)
L_uibgt:
    VM_BRANCH_COMPARE(uint32_t, >)
L_uibge:
    VM_BRANCH_COMPARE(uint32_t, >=)
#undef VM_BRANCH_COMPARE
#define VM_BRANCH_FLOAT(OPERATOR)                                              \
    {                                                                          \
        float b = VmSlotFloat(sp[0]);                                          \
        float a = VmSlotFloat(sp[1]);                                          \
        sp += 2;                                                               \
        VM_BRANCH_IF(a OPERATOR b)                                             \
    }
L_fbeq:
    // With a NaN on either side no float branch is taken except fbne. A condition therefore can't
    // be inverted by swapping opcodes: not (a < b) is true for a NaN, but fbge does not branch.
    // The same holds for the double forms.
    VM_BRANCH_FLOAT(==)
L_fbne:
    VM_BRANCH_FLOAT(!=)
L_fblt:
    VM_BRANCH_FLOAT(<)
L_fble:
    VM_BRANCH_FLOAT(<=)
L_fbgt:
    VM_BRANCH_FLOAT(>)
L_fbge:
    VM_BRANCH_FLOAT(>=)
#undef VM_BRANCH_FLOAT
#define VM_BRANCH_DOUBLE(OPERATOR)                                             \
    {                                                                          \
        double b = VmSlotsDouble(sp);                                          \
        double a = VmSlotsDouble(sp + 2);                                      \
        sp += 4;                                                               \
        VM_BRANCH_IF(a OPERATOR b)                                             \
    }
L_dbeq:
    VM_BRANCH_DOUBLE(==)
L_dbne:
    VM_BRANCH_DOUBLE(!=)
L_dblt:
    VM_BRANCH_DOUBLE(<)
L_dble:
    VM_BRANCH_DOUBLE(<=)
L_dbgt:
    VM_BRANCH_DOUBLE(>)
L_dbge:
    VM_BRANCH_DOUBLE(>=)
#undef VM_BRANCH_DOUBLE
#undef VM_BRANCH_IF

    // switch n: the n + 1 words after it are its jump table, table[0] the
    // default; the entry is a signed word count from table[0].
L_switch: {
    uint32_t value = *sp++;
    const uint32_t* table = pc;
    // The value is compared unsigned, so a negative one takes the default. With n = 3 and a table
    // of 10, 4, 5, 6, value 1 reads table[2] and goes on 5 words after the table's start, while 3
    // or -1 goes on at word 10. Entries count from table[0], so the first word behind this table
    // is number 4.
    int32_t entry = int32_t(value < U_OPERAND ? table[value + 1] : table[0]);
    pc += entry;
    VM_NEXT();
}

    // Calls and returns.
L_call:
    *--sp = VmAddress(pc);
    // The pushed address is already that of the word after the call, so ret resumes there.
    pc += VmSignedOperand(w);
    VM_NEXT();
    // Through a copy of pc: taking pc's own address would keep it out of a register.
L_fcall:
L_fcall_dg: {
    stack.sp = sp;
    uint32_t* next = pc;
    int32_t result = VmOpOf(w) == VmOp::fcall ? runner.CallFunctionRef(&next, &stack)
                                              : runner.CallDelegateRef(&next, &stack);
    // A call that did not end normally ends this run too and hands its result on unchanged.
    // Otherwise the callee has set where execution goes on.
    if (result != VmResult::Halted)
        return result;
    pc = next;
    VM_NEXT();
}
L_vcall: {
    // Entry k of the script vtable (the object's second word); this is not
    // tested here, but the vtable is: an engine object of no bound script
    // class has none.
    const uint32_t* vtable = VmPointer(static_cast<const uint32_t*>(stack.thisObject)[1]);
    // Tested in all three loops, the Fast one included. The object is taken from the stack's this
    // pointer, so that must be set, for instance by loadthis, before this instruction.
    if (vtable == nullptr)
        VM_FAIL("script vtable is null");
    // The entry is the address of a code word, not an index, so it can be used as the new pc
    // directly.
    uint32_t target = vtable[VmSignedOperand(w)];
    *--sp = VmAddress(pc);
    pc = VmPointer(target);
    VM_NEXT();
}
L_ret: {
    uint32_t k = U_OPERAND;
    // The k slots of the function's own data lie on top of the return address. With k = 2 the
    // address is at sp[2] and three slots are dropped. Arguments pushed before the call stay for
    // the caller.
    pc = VmPointer(sp[k]);
    sp += k + 1;
    VM_NEXT();
}
    // The word just below sp survives the native, which may push below sp
    // or start a nested run that pushes its own return address there.
L_ncall:
L_nmcall: {
    NativeFunction native = functions[U_OPERAND];
    uint32_t below = sp[-1];
    stack.sp = sp;
    if constexpr (kChecked) {
        // Of the two opcodes sharing this handler, only ncall records pc on the stack.
        if (VmOpOf(w) == VmOp::ncall)
            stack.pc = pc;
        // Raised for exactly the time the native runs, and compiled out together with the
        // decrement in the Fast loop.
        ++stack.nativeDepth;
    }
    native(&stack);
    if constexpr (kChecked)
        --stack.nativeDepth;
    sp = stack.sp;
    sp[-1] = below;
    VM_NEXT();
}
L_bcall:
L_bmcall:
    // Builtins get the same write-back of sp but no depth or pc bookkeeping. The text they return
    // is ignored here, and only bcall_trap looks at it.
    stack.sp = sp;
    AsBuiltin(functions[U_OPERAND])(&stack);
    sp = stack.sp;
    VM_NEXT();
L_bcall_trap: {
    stack.sp = sp;
    const char* error = AsBuiltin(functions[U_OPERAND])(&stack);
    sp = stack.sp;
    // A null result means success. sp was reloaded first, so the error finds the stack as the
    // builtin left it.
    if (error != nullptr)
        VM_FAIL_AT(pc, error);
    VM_NEXT();
}
// Ends the run with an error in all three loops.
L_nvcall:
    VM_FAIL("invalid instruction");
L_loadthis: {
    uint32_t object = sp[0];
    VM_CHECK_POINTER(object);
    // Exchanges the two: the previous object goes into the slot the new one came from, so a
    // popthis after the call brings it back. The null test comes before the exchange, so on
    // failure the current object is unchanged.
    sp[0] = VmAddress(stack.thisObject);
    stack.thisObject = VmPointer<void>(object);
    VM_NEXT();
}
L_loadthis_imm: {
    uint32_t object = sp[VmSignedOperand(w)];
    VM_CHECK_POINTER(object);
    // Takes the object from a local slot without saving the old one, so code that needs it back
    // must push it beforehand.
    stack.thisObject = VmPointer<void>(object);
    VM_NEXT();
}
L_pushthis:
L_pushthis_adr:
    *--sp = VmAddress(stack.thisObject);
    VM_NEXT();
L_popthis:
    // Not tested for null, because the saved value may be null when no object was current.
    stack.thisObject = VmPointer<void>(*sp++);
    VM_NEXT();

    // Ends of a run.
L_halt:
    stack.sp = sp;
    // pc has moved past the halt, so 1 is taken off: for a halt at word 12, pc stands at 13 and 12
    // is recorded.
    stack.stopIndex = int32_t(pc - 1 - code);
    return VmResult::Halted;
L_break:
    stack.sp = sp;
    // The index is that of the break instruction itself, so the caller can tell which breakpoint
    // was hit.
    stack.stopIndex = int32_t(pc - 1 - code);
    return VmResult::Breakpoint;
L_chkstk: {
    // Free slots between the storage start and sp, compared unsigned.
    uint32_t top = VmAddress(sp);
    // The first test is needed because the subtraction is unsigned: with sp below the floor it
    // would wrap to a huge number and pass. With the floor at 0x1000 and sp at 0x1040 there are 16
    // free slots, so an operand of 16 passes and 17 fails. The push handlers do not check for
    // room, so this must run before them with an operand that covers their depth.
    if (top < floor || (top - floor) / 4 < U_OPERAND)
        VM_FAIL("stack overflow");
    VM_NEXT();
}
// Only the DebugStop loop jumps here, and the attribute keeps compilers from warning about an
// unused label in the other two.
[[maybe_unused]] stop_requested:
    stack.sp = sp;
    // No 1 is taken off here, unlike at halt: the next word has not been fetched, so pc already
    // names the instruction to resume with.
    stack.stopIndex = int32_t(pc - code);
    return VmResult::Stopped;

#undef U_OPERAND
#undef S_OPERAND
#undef VM_CHECK_POINTER
#undef VM_FAIL
#undef VM_FAIL_AT
#undef VM_NEXT
#undef VM_DISPATCH
}

}  // namespace

// The loop for runs that must be able to stop in the middle of a script. It pays for one extra
// load per instruction.
int32_t VmInterpreter::RunDebugStop(VmRunner& runner, uint32_t* start)
{
    return VmRunLoop<VmLoopKind::DebugStop>(runner, start);
}

// Checks pointers but does not look at the pause flag, so a request made during the run has no
// effect in this loop.
int32_t VmInterpreter::RunDebug(VmRunner& runner, uint32_t* start)
{
    return VmRunLoop<VmLoopKind::Debug>(runner, start);
}

// Leaves out the null checks and native bookkeeping, but still reports division by zero, array
// bounds, stack overflow and a null script vtable.
int32_t VmInterpreter::RunFast(VmRunner& runner, uint32_t* start) { return VmRunLoop<VmLoopKind::Fast>(runner, start); }
