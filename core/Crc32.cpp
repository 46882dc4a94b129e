/*
 * Computes CRC-32 four bytes at a time, using the constant table and three more derived from it at
 * start-up. Crc32InitTables must run before CRC32 sees an aligned word, because the derived tables
 * hold zeros until then. A long input can be summed in pieces by passing each result as the next
 * previous, starting from 0.
 */
#include "core/Crc32.h"

#include <cstring>

static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[128] == 0xEDB88320u);

namespace {

// T1..T3: a byte's contribution one, two and three bytes further on.
uint32_t g_slice[3][256];

inline uint32_t ByteStep(uint32_t c, uint8_t byte) { return (c >> 8) ^ kCrc32Table[(c ^ byte) & 0xFF]; }

}  // namespace

void Crc32InitTables()
{
    const uint32_t* previous = kCrc32Table.data();
    for (auto& table : g_slice) {
        for (uint32_t i = 0; i < 256; ++i)
            table[i] = (previous[i] >> 8) ^ kCrc32Table[previous[i] & 0xFF];
        previous = table;
    }
}

uint32_t CRC32(const void* data, uint32_t length, uint32_t previous)
{
    if (!data)
        return previous;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~previous;
    // Bytes up to the next 4-byte boundary: an address ending in 1 gives 3.
    const uint32_t lead = uint32_t(-reinterpret_cast<uintptr_t>(p)) & 3;
    if (length >= lead + 4) {
        for (uint32_t i = 0; i < lead; ++i)
            c = ByteStep(c, *p++);
        length -= lead;
        const uint32_t* t0 = kCrc32Table.data();
        const uint32_t* t1 = g_slice[0];
        const uint32_t* t2 = g_slice[1];
        const uint32_t* t3 = g_slice[2];
        while (length >= 4) {
            uint32_t word;
            memcpy(&word, p, 4);                 // aligned here: one load
            c ^= word;
            // The word's low byte came first and has three more bytes behind it, hence t3.
            c = t3[c & 0xFF] ^ t2[(c >> 8) & 0xFF] ^ t1[(c >> 16) & 0xFF] ^ t0[c >> 24];
            p += 4;
            length -= 4;
        }
    }
    while (length--)
        c = ByteStep(c, *p++);
    return ~c;
}
