#pragma once
// Isaac: Bob Jenkins' ISAAC generator, the 32-bit version. Generate makes 256
// results at a time; Next hands them out from the last to the first.
//
// A seed is written into Results() and taken by Init(true); Init(false)
// ignores the results. The default construction is the all-zero seed.
#include <cstdint>

class Isaac {
public:
    static constexpr int32_t kSize = 256;

    Isaac() { InitZero(); }
    void InitZero();                                 // results and memory zeroed, then Init(true)
    void Init(bool useSeed);                         // the reference initialisation (randinit)
    uint32_t Next();
    void Generate();                                 // one round: 256 new results
    static void Mix(uint32_t (&words)[8]);           // the eight-word mixing step of Init
    void SeedFromEntropy();                          // from process entropy (core/random/Entropy.h)
    // The entropy seeding from a given 64-byte digest: the digest words
    // repeated over the results, whitened by AES-256 in counter mode under a
    // built-in key, then Init(true) and one more round.
    void SeedFromDigest(const uint8_t* digest);

    uint32_t* Results() { return results_; }

private:
    uint32_t results_[kSize];
    uint32_t memory_[kSize];
    int32_t count_;                                  // results left to hand out
    uint32_t a_;
    uint32_t b_;
    uint32_t c_;
};

static_assert(sizeof(Isaac) == 4 * (2 * 256 + 4), "results, memory, count and the accumulators");
