#pragma once
// SHA-1 (FIPS 180-4): five 32-bit chaining words over 64-byte blocks, message
// words and the length field big-endian; a 20-byte digest.
#include "core/digest/BlockDigest.h"

class Sha1 : public BlockDigest<Sha1, uint32_t, 5, 64, 8, true> {
public:
    Sha1() { Init(); }
    void Init();                                       // FIPS 180-4 initial words, count 0

private:
    friend class BlockDigest<Sha1, uint32_t, 5, 64, 8, true>;
    void Compress(const uint8_t* block);
};

static_assert(sizeof(Sha1) == 28, "five words and the byte count");
