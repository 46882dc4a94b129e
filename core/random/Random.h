#pragma once
// Random: the engine's pseudo-random generator, two 64-bit words s0 and s1
// (s0 first, each low word first). A state of zeros is valid. Every user owns
// its generator (the job system one per worker, the BSP sampling one per
// call); there is no hidden global state, and equal states give equal
// sequences on every machine.
//
// One step, from the old s0 and s1 (additions modulo 2^64):
//   s0' = s0 + rotr(s1 ^ K1, 1),   s1' = s1 + rotr(s0 ^ K2, 9)
#include <cstdint>
#include <utility>

#include "core/containers/Array.h"

struct Random {
    static constexpr uint64_t kK1 = 0xCF14F4EBC5462216ull;
    static constexpr uint64_t kK2 = 0x9576080C75ECFC58ull;

    uint64_t s0;
    uint64_t s1;

    void Seed(int64_t seed);                         // both words = seed, then 64 steps
    uint64_t Next64();                               // one step; the new s1
    uint32_t Next();                                 // one step; the new s1's low 32 bits
};

static_assert(sizeof(Random) == 16, "four 32-bit words");

// Uniform draws over an inclusive range. Each attempt takes the low b bits
// of a 64-bit buffer (b: the bits needed to write size - 1) and rejects
// values >= size; the rest of the buffer serves the next attempts, so small
// ranges cost one generator step per several draws.
struct RandomIntRange {
    Random* random;
    uint64_t lo;
    uint64_t size;                                   // hi - lo + 1; 0 for the full 64-bit range
    uint64_t buffer;
    uint64_t mask;                                   // 2^bits - 1
    uint16_t bits;
    int32_t spareBits;                               // unused bits left in the buffer

    explicit RandomIntRange(Random& generator) : random(&generator), lo(0), size(1), buffer(0), mask(0), bits(0), spareBits(0) {}
    RandomIntRange(Random& generator, uint64_t low, uint64_t high) : RandomIntRange(generator) { Init(low, high); }

    // [lo, hi], the bounds swapped when hi < lo. The buffer and its spare
    // bits are kept.
    void Init(uint64_t low, uint64_t high);
    uint64_t Next();                                 // a value in [lo, hi]
};

// Permutes count elements in place: for i from count down to 2, element i - 1
// is exchanged with element j drawn from [0, i - 1]. One range serves all
// draws, so the buffered bits carry over between them.
template <typename T>
void ShuffleArray(T* items, int32_t count, Random& random)
{
    RandomIntRange range(random);
    for (int32_t i = count; i >= 2; --i) {
        range.Init(0, uint64_t(i - 1));
        uint64_t j = range.Next();
        using std::swap;
        swap(items[i - 1], items[j]);
    }
}

template <typename T, typename Storage>
void ShuffleArray(Array<T, Storage>& array, Random& random)
{
    ShuffleArray(array.items, array.count, random);
}
