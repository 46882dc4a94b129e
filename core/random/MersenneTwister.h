#pragma once
// MersenneTwister: the MT19937 generator (32-bit outputs, period 2^19937 - 1).
// The default seed makes every run draw the same sequence; the audio mixer's
// noise table depends on that.
#include <cstdint>

class MersenneTwister {
public:
    static constexpr int32_t kStateWords = 624;
    static constexpr uint32_t kDefaultSeed = 0xFACEBABE;

    MersenneTwister() { Seed(kDefaultSeed); }
    void Seed(uint32_t value);                       // the standard initialisation (the C++ library's too)
    void SeedLegacy(uint32_t value);                 // the original 1998 initialisation
    uint32_t Next();
    void Regenerate();                               // the twist of all 624 words
    void SeedFromEntropy();                          // from process entropy (core/random/Entropy.h)
    // The entropy seeding from a given 64-byte digest: its sixteen
    // little-endian words start the state, the standard recurrence continues
    // it, and the first 1,248 outputs are dropped.
    void SeedFromDigest(const uint8_t* digest);

private:
    void ContinueSeeding(int32_t from);              // the initialisation recurrence from word from - 1 on

    uint32_t state_[kStateWords];
    uint32_t index_;                                 // next word to draw; 0: regenerate first
};

static_assert(sizeof(MersenneTwister) == 4 * 625, "state, then the index");
