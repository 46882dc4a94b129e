#pragma once
// The encoder's checks of operand combinations (internal to script/vm/jit).
// A failed check is a translator bug: it stops the process with a message
// that names the combination, in every build. The checks run on every
// instruction, so each is a table look-up and one branch; the message is
// worked out only on failure.
#include <cstdint>

#include "script/vm/jit/X86Operand.h"

#define X86_REQUIRE(condition, message) \
    ((condition) ? static_cast<void>(0) : X86Checks::Fail("x86 encoder: " message, __FILE__, __LINE__))

namespace X86Checks {

[[noreturn]] void Fail(const char* message, const char* file, int line);
[[noreturn]] void FailGeneral(const X86Operand& reg);       // names what is wrong with the register
[[noreturn]] void FailSse(const X86Operand& reg);
[[noreturn]] void FailMemory(const X86Operand& memory);

enum Kind : uint8_t { Register, Immediate, Memory };

inline Kind KindOf(const X86Operand& o)
{
    if (o.index == X86Reg::None && o.scale == 1 && o.sizeKind == X86Size::Implied) {
        if (o.base == X86Reg::None)
            return Immediate;
        if (o.displacement == 0)
            return Register;
    }
    return Memory;
}

// Size kind of each register number that integer operations can encode
// (EAX..EDI, AX..DI, AL..BL), 0 for the others.
inline constexpr int8_t kGeneralSizes[64] = {
    3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0,
    4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0,
    5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// Roles a register number may take in an address: 1 base, 2 index
// (EAX..EDI, ESP no index; none both).
inline constexpr uint8_t kAddressRoles[X86Reg::None + 1] = {
    3, 3, 3, 3, 1, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
};

inline bool FitsSignedByte(int64_t value) { return value >= -128 && value <= 127; }
inline bool FitsDisplacement(int64_t value) { return value >= INT32_MIN && value <= int64_t(UINT32_MAX); }
inline bool IsIntegerSize(int32_t sizeKind) { return sizeKind >= X86Size::Dword && sizeKind <= X86Size::Byte; }

inline bool IsValidMemory(const X86Operand& m)
{
    bool registers = uint32_t(m.base) <= uint32_t(X86Reg::None) && uint32_t(m.index) <= uint32_t(X86Reg::None) &&
                     (kAddressRoles[m.base] & 1) && (kAddressRoles[m.index] & 2);
    bool scale = m.scale == 1 || m.scale == 2 || m.scale == 4 || m.scale == 8;
    return registers && scale && FitsDisplacement(m.displacement) && uint32_t(m.sizeKind) <= uint32_t(X86Size::Byte);
}

inline void RequireMemory(const X86Operand& memory)
{
    if (!IsValidMemory(memory) || KindOf(memory) != Memory) [[unlikely]]
        FailMemory(memory);
}

// A general register; returns its size kind.
inline int32_t RequireGeneral(const X86Operand& reg)
{
    int32_t size = uint32_t(reg.base) < 64 ? kGeneralSizes[reg.base] : 0;
    if (size == 0 || KindOf(reg) != Register) [[unlikely]]
        FailGeneral(reg);
    return size;
}

inline void RequireSse(const X86Operand& reg)
{
    if (reg.base < X86Reg::Xmm0 || reg.base >= X86Reg::Xmm0 + 8 || KindOf(reg) != Register) [[unlikely]]
        FailSse(reg);
}

// The r/m of an integer operation: a general register or a memory operand;
// returns its size kind (0 for unsized memory).
inline int32_t RequireGeneralOrMemory(const X86Operand& operand, Kind kind)
{
    if (kind == Register)
        return RequireGeneral(operand);
    X86_REQUIRE(kind == Memory, "an immediate where a register or memory was expected");
    RequireMemory(operand);
    return operand.sizeKind;
}

inline void RequireSseOrMemory(const X86Operand& operand)
{
    Kind kind = KindOf(operand);
    X86_REQUIRE(kind != Immediate, "an immediate where an SSE register or memory was expected");
    if (kind == Register)
        RequireSse(operand);
    else
        RequireMemory(operand);
}

// The operand size of a two-operand integer operation: the destination's,
// or for an unsized memory destination the source register's. Both must
// agree; an immediate destination and memory to memory are refused.
inline int32_t OperationSize(const X86Operand& dst, Kind dstKind, const X86Operand& src, Kind srcKind)
{
    X86_REQUIRE(dstKind != Immediate, "immediate destination");
    int32_t size = RequireGeneralOrMemory(dst, dstKind);
    int32_t other = srcKind == Immediate ? X86Size::Implied : RequireGeneralOrMemory(src, srcKind);
    X86_REQUIRE(dstKind != Memory || srcKind != Memory, "memory to memory");
    if (size == X86Size::Implied)
        size = other;
    X86_REQUIRE(IsIntegerSize(size), "operand size unknown or not 8, 16 or 32 bits");
    X86_REQUIRE(other == X86Size::Implied || other == size, "operand sizes differ");
    return size;
}

// The value of an immediate of an operand size, sign-extended from that
// size; it must fit the size signed or unsigned.
inline int64_t NormalizeImmediate(int64_t value, int32_t sizeKind)
{
    int32_t bits = sizeKind == X86Size::Byte ? 8 : sizeKind == X86Size::Word ? 16 : 32;
    int64_t low = -(int64_t(1) << (bits - 1));
    int64_t high = (int64_t(1) << bits) - 1;
    X86_REQUIRE(value >= low && value <= high, "immediate does not fit its operand size");
    uint64_t sign = uint64_t(1) << (bits - 1);
    uint64_t raw = uint64_t(value) & ((sign << 1) - 1);
    return int64_t(raw ^ sign) - int64_t(sign);
}

}  // namespace X86Checks
