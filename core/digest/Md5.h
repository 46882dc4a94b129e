#pragma once
// MD5 (RFC 1321): four 32-bit chaining words over 64-byte blocks, message
// words and the length field little-endian; a 16-byte digest. It fingerprints
// data (an archive's directory), it is not a security measure.
#include "core/digest/BlockDigest.h"

class Md5 : public BlockDigest<Md5, uint32_t, 4, 64, 8, false> {
public:
    Md5() { Init(); }
    void Init();                                       // RFC 1321 initial words, count 0

private:
    friend class BlockDigest<Md5, uint32_t, 4, 64, 8, false>;
    void Compress(const uint8_t* block);
};

static_assert(sizeof(Md5) == 24, "four words and the byte count");
