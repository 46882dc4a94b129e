#pragma once
// SHA-512 (FIPS 180-4): eight 64-bit chaining words over 128-byte blocks,
// message words big-endian, a 128-bit big-endian length field; a 64-byte
// digest. It also condenses the entropy that seeds the random generators.
#include "core/digest/BlockDigest.h"

class Sha512 : public BlockDigest<Sha512, uint64_t, 8, 128, 16, true> {
public:
    Sha512() { Init(); }
    void Init();                                       // FIPS 180-4 initial words, count 0

private:
    friend class BlockDigest<Sha512, uint64_t, 8, 128, 16, true>;
    void Compress(const uint8_t* block);
};

static_assert(sizeof(Sha512) == 72, "eight 64-bit words and the byte count");
