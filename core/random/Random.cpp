/*
 * Steps the two-word generator and draws range values from its output by masking and rejection,
 * which keeps them uniform where a remainder would not.
 */
#include "core/random/Random.h"

#include <bit>

namespace {
constexpr int kSeedSteps = 64;
}  // namespace

void Random::Seed(int64_t seed)
{
    s0 = s1 = uint64_t(seed);
    for (int i = 0; i < kSeedSteps; ++i)
        Next64();
}

uint64_t Random::Next64()
{
    // Both rotations are taken before either word changes, as each needs the other's old value.
    uint64_t t0 = std::rotr(s1 ^ kK1, 1);
    uint64_t t1 = std::rotr(s0 ^ kK2, 9);
    s0 += t0;
    s1 += t1;
    return s1;
}

uint32_t Random::Next() { return uint32_t(Next64()); }

void RandomIntRange::Init(uint64_t low, uint64_t high)
{
    if (high < low)
        std::swap(low, high);
    lo = low;
    // For 0 to 9, size is 10, bits is 4 and mask is 15, so draws of 10 to 15 are rejected. The
    // full range wraps size to 0, and size - 1 then gives 64 bits.
    size = high - low + 1;
    bits = uint16_t(std::bit_width(size - 1));
    mask = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

uint64_t RandomIntRange::Next()
{
    for (;;) {
        uint64_t word = buffer;
        // Too few leftover bits are dropped, not joined to the new word. A one-value range needs 0
        // bits and takes no generator step.
        if (spareBits < bits) {
            word = random->Next64();
            spareBits = 64;
        }
        uint64_t value = word & mask;
        buffer = bits >= 64 ? 0 : word >> bits;
        spareBits -= bits;
        // size 0 stands for all 2^64 values: nothing to reject.
        if (size == 0 || value < size)
            return lo + value;
    }
}
