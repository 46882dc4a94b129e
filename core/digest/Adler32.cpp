#include "core/digest/Adler32.h"

namespace {

constexpr uint32_t kModulus = 65521;
// The most bytes after which b, starting below the modulus, cannot pass 2^32.
constexpr uint32_t kBlock = 5552;

}  // namespace

uint32_t Adler32(const void* data, uint32_t length, uint32_t previous)
{
    if (!data)
        return previous;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t a = previous & 0xFFFF;
    uint32_t b = previous >> 16;
    while (length >= kBlock) {
        for (uint32_t n = kBlock / 16; n; --n, p += 16) {
#pragma GCC unroll 16
            for (int k = 0; k < 16; ++k) {
                a += p[k];
                b += a;
            }
        }
        a %= kModulus;
        b %= kModulus;
        length -= kBlock;
    }
    for (; length >= 16; length -= 16, p += 16) {
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) {
            a += p[k];
            b += a;
        }
    }
    for (; length >= 4; length -= 4, p += 4) {
        a += p[0];
        b += a;
        a += p[1];
        b += a;
        a += p[2];
        b += a;
        a += p[3];
        b += a;
    }
    while (length--) {
        a += *p++;
        b += a;
    }
    return (a % kModulus) | ((b % kModulus) << 16);
}
