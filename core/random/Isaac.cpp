/*
 * Produces random words in batches: Generate refills results_ from memory_ and the accumulators,
 * and Next counts down through the batch. A seed has to be in results_ before Init(true) runs,
 * because Init folds it into memory_ and then overwrites results_ with the first batch.
 * SeedFromDigest prepares such a seed from a digest, and SeedFromEntropy supplies a fresh digest
 * and wipes it afterwards.
 */
#include "core/random/Isaac.h"

#include <cstring>

#include "core/digest/Aes.h"
#include "core/random/Entropy.h"

namespace {

constexpr uint32_t kGoldenRatio = 0x9e3779b9;

// The word of memory that x selects: bits 2 to 9.
uint32_t Indirect(const uint32_t* memory, uint32_t x) { return memory[(x >> 2) & (Isaac::kSize - 1)]; }

}  // namespace

// Each line XORs a word with its shifted neighbour, adds the result to the word three places on
// and adds the word after the neighbour to the neighbour, with indices wrapping modulo 8. The
// lines feed one another, so their order is part of the result.
void Isaac::Mix(uint32_t (&w)[8])
{
    w[0] ^= w[1] << 11; w[3] += w[0]; w[1] += w[2];
    w[1] ^= w[2] >> 2;  w[4] += w[1]; w[2] += w[3];
    w[2] ^= w[3] << 8;  w[5] += w[2]; w[3] += w[4];
    w[3] ^= w[4] >> 16; w[6] += w[3]; w[4] += w[5];
    w[4] ^= w[5] << 10; w[7] += w[4]; w[5] += w[6];
    w[5] ^= w[6] >> 4;  w[0] += w[5]; w[6] += w[7];
    w[6] ^= w[7] << 8;  w[1] += w[6]; w[7] += w[0];
    w[7] ^= w[0] >> 9;  w[2] += w[7]; w[0] += w[1];
}

void Isaac::Generate()
{
    uint32_t a = a_;
    // c_ counts the rounds and is incremented before use, so b changes from round to round even
    // when the rest of the state is zero.
    uint32_t b = b_ + ++c_;
    for (int32_t i = 0; i < kSize; ++i) {
        switch (i & 3) {
        case 0: a ^= a << 13; break;
        case 1: a ^= a >> 6; break;
        case 2: a ^= a << 2; break;
        default: a ^= a >> 16; break;
        }
        const uint32_t x = memory_[i];
        // Adds the word half the table away, wrapping at the end: i = 0 takes word 128, i = 200
        // takes word 72.
        a += memory_[(i + kSize / 2) & (kSize - 1)];
        const uint32_t y = Indirect(memory_, x) + a + b;
        memory_[i] = y;
        // With Indirect's own shift this selects by bits 10 to 17 of y. It must follow the store
        // above, since the lookup can hit the word just replaced.
        b = Indirect(memory_, y >> 8) + x;
        results_[i] = b;
    }
    a_ = a;
    b_ = b;
}

void Isaac::Init(bool useSeed)
{
    a_ = b_ = c_ = 0;
    uint32_t w[8];
    for (uint32_t& word : w)
        word = kGoldenRatio;
    for (int i = 0; i < 4; ++i)
        Mix(w);

    // Seeded: the results, then the memory so made, each mixed in eight at a time.
    const int passes = useSeed ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // The second pass reads each group of eight just before overwriting it, so it still sees
        // the words of the first pass. Without a seed the source is not read at all.
        const uint32_t* source = pass == 0 ? results_ : memory_;
        for (int32_t i = 0; i < kSize; i += 8) {
            if (useSeed) {
                for (int j = 0; j < 8; ++j)
                    w[j] += source[i + j];
            }
            Mix(w);
            memcpy(memory_ + i, w, sizeof(w));
        }
    }
    Generate();
    count_ = kSize;
}

void Isaac::InitZero()
{
    memset(results_, 0, sizeof(results_));
    memset(memory_, 0, sizeof(memory_));
    Init(true);
}

uint32_t Isaac::Next()
{
    // After a refill by Init, count_ goes from 256 to 255 and the last word is handed out first.
    // The 257th call reaches -1, makes a new batch and takes word 255 itself, hence kSize - 1
    // below.
    if (--count_ < 0) {
        Generate();
        count_ = kSize - 1;
    }
    return results_[count_];
}

void Isaac::SeedFromDigest(const uint8_t* digest)
{
    uint32_t words[16];
    for (int32_t i = 0; i < 16; ++i)
        words[i] = Entropy::DigestWord(digest, i);
    // The 16 digest words fill the 256 results 16 times over; the cipher stream below makes the
    // repeats differ.
    for (int32_t i = 0; i < kSize; ++i)
        results_[i] = words[i % 16];
    memset(memory_, 0, sizeof(memory_));
    Entropy::Wipe(words, sizeof(words));

    // Built here rather than kept as data, so that they are not one readable
    // block in the program image.
    uint32_t keyWords[8] = {0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344,
                            0xa4093822, 0x299f31d0, 0x082efa98, 0xec4e6c89};
    uint32_t counter[4] = {0x452821e6, 0x38d01377, 0xbe5466cf, 0x34e90c6c};
    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = uint8_t(keyWords[i / 4] >> 8 * (i % 4));

    Aes aes(256);
    aes.SetKey(key);
    for (int32_t k = 0; k < kSize / 4; ++k) {
        // Incremented before encrypting, so the first block uses 0x452821e7 and not the starting
        // value.
        ++counter[0];                                // the first word only, no carry
        uint8_t block[16];
        for (int i = 0; i < 16; ++i)
            block[i] = uint8_t(counter[i / 4] >> 8 * (i % 4));
        aes.Encrypt(block);
        // Block k covers results 4k to 4k + 3, low byte first: block 2 changes results 8 to 11.
        for (int i = 0; i < 16; ++i)
            results_[4 * k + i / 4] ^= uint32_t(block[i]) << 8 * (i % 4);
    }
    const uint8_t zeros[32] = {};
    aes.SetBlock(zeros);
    aes.SetKey(zeros);
    Entropy::Wipe(key, sizeof(key));
    Entropy::Wipe(keyWords, sizeof(keyWords));
    Entropy::Wipe(counter, sizeof(counter));

    Init(true);
    // Replaces the batch Init made before any of it is drawn. count_ is still kSize, so Next
    // starts at the last word of the new batch.
    Generate();
}

void Isaac::SeedFromEntropy()
{
    uint8_t digest[Entropy::kDigestSize];
    Entropy::Digest(digest);
    SeedFromDigest(digest);
    Entropy::Wipe(digest, sizeof(digest));
}
