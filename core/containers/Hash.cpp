/*
 * Hashes byte ranges with one block loop that takes its loader as a template argument. The public
 * functions pick that loader once per call from the address. Each loader builds the same word from
 * the same four bytes, so the choice affects speed and not the result.
 */
#include "core/containers/Hash.h"

static_assert(std::endian::native == std::endian::little, "blocks are read as little-endian words");

namespace {

// Block loads of one width each; memcpy at the width the caller's alignment
// allows compiles to a single load of that width.
uint32_t Load32(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

uint32_t Load16x2(const uint8_t* p)
{
    uint16_t low, high;
    std::memcpy(&low, p, 2);
    std::memcpy(&high, p + 2, 2);
    // Bytes 01 02 03 04 give low 0x0201 and high 0x0403, joined to 0x04030201 as in Load32.
    // Without the cast, high would shift as a signed int.
    return low | uint32_t(high) << 16;
}

uint32_t Load8x4(const uint8_t* p)
{
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

template <uint32_t (*LoadBlock)(const uint8_t*)>
uint32_t HashBlocks(const void* data, size_t size)
{
    auto p = static_cast<const uint8_t*>(data);
    uint32_t h = kHashBlockXor;
    for (size_t blocks = size / 4; blocks; --blocks, p += 4)
        h = HashMix(h, LoadBlock(p));
    // Seven bytes make one block and a tail of 3; tail bytes 61 62 63 (hex) pack to 0x636261.
    if (uint32_t tail = size % 4) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < tail; ++i)
            k |= uint32_t(p[i]) << 8 * i;
        h = HashMixTail(h, k, tail);
    }
    return HashFinalize(h);
}

bool IsAligned(const void* p, uintptr_t alignment) { return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0; }

}  // namespace

uint32_t HashBytes(const void* data, size_t size) { return HashBlocks<Load32>(data, size); }

uint32_t HashBytesUnaligned(const void* data, size_t size)
{
    if (IsAligned(data, 4))
        return HashBlocks<Load32>(data, size);
    if (IsAligned(data, 2))
        return HashBlocks<Load16x2>(data, size);
    return HashBlocks<Load8x4>(data, size);
}

uint32_t HashBytesAnyAlign(const void* data, size_t size)
{
    if (IsAligned(data, 4))
        return HashBlocks<Load32>(data, size);
    // Odd addresses also land here, which memcpy permits.
    return HashBlocks<Load16x2>(data, size);
}

uint32_t HashInt64(uint64_t x)
{
    // The products keep their upper 32 bits and later shifts bring them down, so small values need
    // not hash as in HashInt.
    x = (x ^ x >> 15) * kHashMul1;
    x = (x ^ x >> 16) * kHashMul2;
    return static_cast<uint32_t>(x ^ x >> 17);
}
