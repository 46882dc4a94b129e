#pragma once
// The encoder's checks of operand combinations (internal to script/vm/jit).
// A failed check is a translator bug: it stops the process with a message
// that names the combination, in every build.
#include <cstdint>

#include "core/system/Log.h"
#include "script/vm/jit/X86Operand.h"

#define X86_REQUIRE(condition, message) \
    ((condition) ? static_cast<void>(0) : AssertionFailed("x86 encoder: " message, __FILE__, __LINE__, 1))

namespace X86Checks {

inline bool IsEncodableGeneral(int32_t number)
{
    return (number >= 0 && number < 8) || (number >= 16 && number < 24) || (number >= 32 && number < 36);
}

// A general register that 32-bit code can encode.
inline void RequireGeneral(const X86Operand& reg)
{
    X86_REQUIRE(reg.IsRegister(), "a general register was expected");
    X86_REQUIRE(!(reg.base >= 36 && reg.base < 40), "byte view of ESP, EBP, ESI or EDI (encodes AH..BH)");
    X86_REQUIRE(reg.base < 64, "SSE register in a general-register operation");
    X86_REQUIRE(reg.base < 48, "64-bit register in 32-bit code");
    X86_REQUIRE(IsEncodableGeneral(reg.base), "register 8-15 needs a REX prefix");
}

inline void RequireSse(const X86Operand& reg)
{
    X86_REQUIRE(reg.IsSseRegister(), "an SSE register was expected");
    X86_REQUIRE(reg.base < X86Reg::Xmm0 + 8, "XMM8-XMM15 need a REX prefix");
}

inline bool FitsDisplacement(int64_t value) { return value >= INT32_MIN && value <= int64_t(UINT32_MAX); }
inline bool FitsSignedByte(int64_t value) { return value >= -128 && value <= 127; }

inline void RequireMemory(const X86Operand& memory)
{
    X86_REQUIRE(memory.IsMemory(), "a memory operand was expected");
    X86_REQUIRE(memory.base == X86Reg::None || (memory.base >= 0 && memory.base < 8),
                "an address base must be EAX..EDI");
    X86_REQUIRE(memory.index == X86Reg::None || (memory.index >= 0 && memory.index < 8),
                "an address index must be EAX..EDI");
    X86_REQUIRE(memory.index != X86Reg::Esp, "ESP cannot be an index");
    X86_REQUIRE(memory.scale == 1 || memory.scale == 2 || memory.scale == 4 || memory.scale == 8,
                "the scale must be 1, 2, 4 or 8");
    X86_REQUIRE(FitsDisplacement(memory.displacement), "displacement does not fit 32 bits");
    X86_REQUIRE(memory.sizeKind >= X86Size::Implied && memory.sizeKind <= X86Size::Byte, "unknown size kind");
}

// A general register or a memory operand (the r/m of an integer operation).
inline void RequireGeneralOrMemory(const X86Operand& operand)
{
    X86_REQUIRE(!operand.IsImmediate(), "an immediate where a register or memory was expected");
    if (operand.IsRegister())
        RequireGeneral(operand);
    else
        RequireMemory(operand);
}

inline void RequireSseOrMemory(const X86Operand& operand)
{
    X86_REQUIRE(!operand.IsImmediate(), "an immediate where an SSE register or memory was expected");
    if (operand.IsRegister())
        RequireSse(operand);
    else
        RequireMemory(operand);
}

inline bool IsIntegerSize(int32_t sizeKind)
{
    return sizeKind == X86Size::Dword || sizeKind == X86Size::Word || sizeKind == X86Size::Byte;
}

// The size of a two-operand integer operation: the destination's, or for an
// unsized memory destination the source register's. Both must agree.
inline int32_t OperationSize(const X86Operand& dst, const X86Operand& src)
{
    int32_t size = dst.Size();
    int32_t other = src.IsImmediate() ? X86Size::Implied : src.Size();
    X86_REQUIRE(size != X86Size::Sse && other != X86Size::Sse, "SSE register in a general-register operation");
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
    X86_REQUIRE(IsIntegerSize(sizeKind), "immediate of a size without immediates");
    int64_t low = -(int64_t(1) << (bits - 1));
    int64_t high = (int64_t(1) << bits) - 1;
    X86_REQUIRE(value >= low && value <= high, "immediate does not fit its operand size");
    uint64_t mask = (uint64_t(1) << bits) - 1;
    uint64_t sign = uint64_t(1) << (bits - 1);
    uint64_t raw = uint64_t(value) & mask;
    return int64_t(raw ^ sign) - int64_t(sign);
}

}  // namespace X86Checks
