#pragma once
// Reading and building instruction words in the compiler: an opcode in bits
// 0-7 and a 24-bit operand above it (script/vm/VmOpcodes.h holds the table).
// An operand fits when its magnitude is at most 0x7fffff.
#include <cstdint>

#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmOpcodes.h"

inline constexpr int32_t kOperandLimit = 0x7fffff;

constexpr bool FitsOperand(int64_t value) { return value >= -kOperandLimit && value <= kOperandLimit; }
constexpr VmOp OpcodeOf(uint32_t word) { return VmOp(word & 0xff); }
constexpr int32_t OperandOf(uint32_t word) { return int32_t(word) >> 8; }
constexpr uint32_t WithOperand(uint32_t word, int32_t operand) { return (word & 0xffu) | (uint32_t(operand) << 8); }
constexpr uint32_t WithOpcode(uint32_t word, VmOp op) { return (word & ~0xffu) | uint8_t(op); }
constexpr bool Is(uint32_t word, VmOp op) { return OpcodeOf(word) == op; }
constexpr bool InRange(VmOp op, VmOp first, VmOp last) { return uint8_t(op) >= uint8_t(first) && uint8_t(op) <= uint8_t(last); }

// call ... nvcall.
constexpr bool IsCallOpcode(VmOp op) { return InRange(op, VmOp::call, VmOp::nvcall); }

// A word whose result is already 0 or 1: a comparison of two operands, a
// pointer comparison, conv_ptob, or the string-to-bool builtin call.
constexpr bool IsBooleanWord(uint32_t word)
{
    const VmOp op = OpcodeOf(word);
    return op == VmOp::conv_ptob || InRange(op, VmOp::icmpeq, VmOp::dcmpge) || InRange(op, VmOp::pcmpeq, VmOp::pcmpnz) ||
           word == VmWord(VmOp::bcall, BuiltinConvStoBool);
}

// ibz_p and ibnz_p in the form for a float (kind 12) or double (kind 13)
// value; other kinds keep the opcode; any other opcode gives halt (none).
constexpr VmOp BranchForType(int32_t kind, VmOp op)
{
    if (op != VmOp::ibz_p && op != VmOp::ibnz_p)
        return VmOp::halt;
    const bool onZero = op == VmOp::ibz_p;
    if (kind == 12)
        return onZero ? VmOp::fbz_p : VmOp::fbnz_p;
    if (kind == 13)
        return onZero ? VmOp::dbz_p : VmOp::dbnz_p;
    return op;
}
