#include "core/digest/Crc32.h"

#include <cstring>

#include "core/digest/Crc32Carryless.h"
#include "core/os/OsProcessors.h"

static_assert(kCrc32Table[1] == 0x77073096u && kCrc32Table[128] == 0xEDB88320u);

namespace {

// T1..T7: a byte's contribution one to seven bytes further on.
uint32_t g_slice[7][256];
// Set with the tables: the processor multiplies without carries.
bool g_carryless = false;
// Below this the tables are as fast as the set-up of a fold.
constexpr uint32_t kCarrylessMinimum = 128;

inline uint32_t ByteStep(uint32_t c, uint8_t byte) { return (c >> 8) ^ kCrc32Table[(c ^ byte) & 0xFF]; }

// One aligned little-endian word through the four tables.
inline uint32_t WordStep(uint32_t c, const uint8_t* p)
{
    uint32_t word;
    memcpy(&word, p, 4);
    c ^= word;
    return g_slice[2][c & 0xFF] ^ g_slice[1][(c >> 8) & 0xFF] ^ g_slice[0][(c >> 16) & 0xFF] ^ kCrc32Table[c >> 24];
}

// Two aligned words through all eight tables: the second word's lookups do
// not wait for the first's, which halves the chain of dependent steps.
inline uint32_t DoubleWordStep(uint32_t c, const uint8_t* p)
{
    uint32_t first, second;
    memcpy(&first, p, 4);
    memcpy(&second, p + 4, 4);
    c ^= first;
    return g_slice[6][c & 0xFF] ^ g_slice[5][(c >> 8) & 0xFF] ^ g_slice[4][(c >> 16) & 0xFF] ^
           g_slice[3][c >> 24] ^ g_slice[2][second & 0xFF] ^ g_slice[1][(second >> 8) & 0xFF] ^
           g_slice[0][(second >> 16) & 0xFF] ^ kCrc32Table[second >> 24];
}

}  // namespace

void Crc32InitTables()
{
    const uint32_t* previous = kCrc32Table.data();
    for (auto& table : g_slice) {
        for (uint32_t i = 0; i < 256; ++i)
            table[i] = (previous[i] >> 8) ^ kCrc32Table[previous[i] & 0xFF];
        previous = table;
    }
    g_carryless = OsProcessors::CpuHasCarrylessMultiply();
}

uint32_t CRC32(const void* data, uint32_t length, uint32_t previous)
{
    if (!data || !g_carryless || length < kCarrylessMinimum)
        return Crc32Slicing(data, length, previous);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint32_t folded = length & ~15u;
    const uint32_t c = Crc32FoldCarryless(~previous, p, folded);
    return Crc32Slicing(p + folded, length - folded, ~c);
}

uint32_t Crc32Slicing(const void* data, uint32_t length, uint32_t previous)
{
    if (!data)
        return previous;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~previous;
    const uint32_t lead = uint32_t(-reinterpret_cast<uintptr_t>(p)) & 3;
    if (length >= lead + 4) {
        for (uint32_t i = 0; i < lead; ++i)
            c = ByteStep(c, *p++);
        length -= lead;
        // Sixteen bytes per loop turn.
        const uint8_t* const end = p + (length & ~15u);
        while (p < end) {
            c = DoubleWordStep(c, p);
            c = DoubleWordStep(c, p + 8);
            p += 16;
        }
        for (length &= 15; length >= 4; length -= 4, p += 4)
            c = WordStep(c, p);
    }
    while (length--)
        c = ByteStep(c, *p++);
    return ~c;
}
