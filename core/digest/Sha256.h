#pragma once
// SHA-256 (FIPS 180-4): eight 32-bit chaining words over 64-byte blocks,
// message words and the length field big-endian; a 32-byte digest.
#include "core/digest/BlockDigest.h"

class Sha256 : public BlockDigest<Sha256, uint32_t, 8, 64, 8, true> {
public:
    Sha256() { Init(); }
    void Init();                                       // FIPS 180-4 initial words, count 0

private:
    friend class BlockDigest<Sha256, uint32_t, 8, 64, 8, true>;
    void Compress(const uint8_t* block);
};

static_assert(sizeof(Sha256) == 40, "eight words and the byte count");
