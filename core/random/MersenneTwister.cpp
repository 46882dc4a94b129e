/*
 * Holds 624 state words and returns them one at a time in tempered form. Seeding fills the state
 * and sets index_ to 0, which makes the following Next call Regenerate before it reads anything.
 * Tempering changes only the returned copy; the stored word stays raw because the next twist needs
 * it.
 */
#include "core/random/MersenneTwister.h"

#include "core/random/Entropy.h"

namespace {

constexpr int32_t kShift = 397;                      // the word each twist mixes in
constexpr uint32_t kTwistXor = 0x9908b0df;
constexpr uint32_t kUpperBit = 0x80000000;

}  // namespace

void MersenneTwister::ContinueSeeding(int32_t from)
{
    // Each word is computed from the one before it, so word from - 1 must already be set; from = 0
    // would read outside the array. The unsigned arithmetic wraps modulo 2^32.
    for (int32_t i = from; i < kStateWords; ++i)
        state_[i] = 1812433253u * (state_[i - 1] ^ state_[i - 1] >> 30) + uint32_t(i);
    index_ = 0;
}

void MersenneTwister::Seed(uint32_t value)
{
    state_[0] = value;
    ContinueSeeding(1);
}

void MersenneTwister::SeedLegacy(uint32_t value)
{
    uint32_t x = value;
    // Each word joins the upper halves of two successive values of x, the first as its high 16
    // bits and the second as its low 16.
    for (uint32_t& word : state_) {
        word = x & 0xffff0000;
        x = 69069 * x + 1;
        word |= x >> 16;
        x = 69069 * x + 1;
    }
    index_ = 0;
}

void MersenneTwister::Regenerate()
{
    for (int32_t i = 0; i < kStateWords; ++i) {
        const uint32_t next = state_[(i + 1) % kStateWords];
        const uint32_t y = (state_[i] & kUpperBit) | (next & ~kUpperBit);
        // The update is in place, so later words use already twisted ones: i = 227 mixes in the
        // new word 0, since 227 + 397 = 624.
        state_[i] = state_[(i + kShift) % kStateWords] ^ y >> 1 ^ (next & 1 ? kTwistXor : 0);
    }
}

uint32_t MersenneTwister::Next()
{
    if (index_ == 0)
        Regenerate();
    uint32_t y = state_[index_];
    index_ = index_ == kStateWords - 1 ? 0 : index_ + 1;
    y ^= y >> 11;
    y ^= y << 7 & 0x9d2c5680;
    y ^= y << 15 & 0xefc60000;
    return y ^ y >> 18;
}

void MersenneTwister::SeedFromDigest(const uint8_t* digest)
{
    for (int32_t i = 0; i < 16; ++i)
        state_[i] = Entropy::DigestWord(digest, i);
    // Words 0 to 15 hold the digest, so the recurrence goes on from word 15. It leaves index_ at
    // 0, and the 1,248 draws below bring it back there.
    ContinueSeeding(16);
    // Two whole regenerations spread the digest over every word.
    for (int32_t i = 0; i < 2 * kStateWords; ++i)
        Next();
}

void MersenneTwister::SeedFromEntropy()
{
    uint8_t digest[Entropy::kDigestSize];
    Entropy::Digest(digest);
    SeedFromDigest(digest);
    Entropy::Wipe(digest, sizeof(digest));
}
