#pragma once
// Size rules shared by the pool's common code and the element code of the build.
#include <cstdint>

// alignment must be a power of two.
constexpr uint32_t PoolRoundUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

constexpr uint32_t PoolAlignment(uint32_t alignment) { return alignment < 4 ? 4 : alignment; }

// Every slot starts with one pointer (block, or pool in the malloc build), padded to the alignment.
constexpr uint32_t PoolSlotHeaderSize(uint32_t alignment) { return PoolRoundUp(sizeof(void*), PoolAlignment(alignment)); }
