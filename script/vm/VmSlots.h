#pragma once
// Typed reads and writes of VM stack slots and of memory that scripts
// address (neither need be aligned for the type: 64-bit values lie on 4-byte
// slot boundaries, struct fields wherever the layout put them).
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/text/String.h"

namespace VmSlot {

template <typename T>
inline T Read(const void* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
inline void Write(void* at, T value)
{
    std::memcpy(at, &value, sizeof(T));
}

inline int64_t Long(const uint32_t* slots) { return Read<int64_t>(slots); }
inline uint64_t ULong(const uint32_t* slots) { return Read<uint64_t>(slots); }
inline double Double(const uint32_t* slots) { return Read<double>(slots); }
inline float Float(uint32_t slot) { return std::bit_cast<float>(slot); }
inline uint32_t FromFloat(float value) { return std::bit_cast<uint32_t>(value); }
inline void SetLong(uint32_t* slots, int64_t value) { Write<int64_t>(slots, value); }
inline void SetULong(uint32_t* slots, uint64_t value) { Write<uint64_t>(slots, value); }
inline void SetDouble(uint32_t* slots, double value) { Write<double>(slots, value); }

// A String variable: a slot or any other word that holds a String handle.
inline String& StringAt(void* word) { return *std::launder(static_cast<String*>(word)); }
inline String& StringAt(uint32_t address) { return StringAt(reinterpret_cast<void*>(uintptr_t(address))); }

}  // namespace VmSlot
