/*
 * Computes the AES tables from field arithmetic instead of storing them as literals. InitTables
 * works in three passes, each reading what the one before wrote: S-box and products, then the
 * inverse S-box, then the combined round tables.
 */
#include "core/digest/AesTables.h"

#include <bit>

#include "core/digest/Aes.h"

namespace AesTables {

uint8_t g_sbox[256];
uint8_t g_inverseSbox[256];
uint8_t g_roundConstants[256];
uint8_t g_times9[256];
uint8_t g_times11[256];
uint8_t g_times13[256];
uint8_t g_times14[256];
uint32_t g_encrypt[4][256];
uint32_t g_decrypt[4][256];

}  // namespace AesTables

namespace {

// Multiplication by x modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t Times2(uint8_t a) { return uint8_t(a << 1 ^ (a & 0x80 ? 0x1b : 0)); }

constexpr uint8_t GfMultiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    // Adds a times each set bit of b, doubling a per bit: for b = 14 the product is 2a ^ 4a ^ 8a.
    for (; b != 0; b >>= 1, a = Times2(a))
        if (b & 1)
            product ^= a;
    return product;
}

uint32_t PackBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

}  // namespace

uint8_t Aes::GfInverse(uint8_t x)
{
    for (int candidate = 1; candidate < 256; ++candidate)
        if (GfMultiply(x, uint8_t(candidate)) == 1)
            return uint8_t(candidate);
    return 0;
}

uint8_t Aes::SBoxOf(uint8_t x)
{
    const uint8_t b = GfInverse(x);
    // For x = 1 the inverse is 1, the rotations XOR to 0x1f, and the result is 0x7c.
    return uint8_t(b ^ std::rotl(b, 1) ^ std::rotl(b, 2) ^ std::rotl(b, 3) ^ std::rotl(b, 4) ^ 0x63);
}

uint8_t Aes::RoundConstant(int32_t i)
{
    // Doubling 0x8d gives 1, so entry 0 continues the sequence backwards.
    if (i <= 0)
        return 0x8d;
    uint8_t power = 1;
    for (int32_t k = 1; k < i; ++k)
        power = Times2(power);
    return power;
}

void Aes::InitTables()
{
    using namespace AesTables;
    for (int x = 0; x < 256; ++x) {
        const auto b = uint8_t(x);
        g_sbox[x] = SBoxOf(b);
        g_roundConstants[x] = RoundConstant(x);
        g_times9[x] = GfMultiply(b, 9);
        g_times11[x] = GfMultiply(b, 11);
        g_times13[x] = GfMultiply(b, 13);
        g_times14[x] = GfMultiply(b, 14);
    }
    // The S-box is a permutation, so this fills every entry exactly once.
    for (int x = 0; x < 256; ++x)
        g_inverseSbox[g_sbox[x]] = uint8_t(x);
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = g_sbox[x];
        const uint8_t t = g_inverseSbox[x];
        // For x = 0, s is 0x63, 2s is 0xc6 and 3s is 0xa5, which packs to 0xa56363c6; table 1 then
        // holds 0x6363c6a5.
        const uint32_t encrypt = PackBytes(Times2(s), s, s, uint8_t(Times2(s) ^ s));
        const uint32_t decrypt = PackBytes(g_times14[t], g_times9[t], g_times13[t], g_times11[t]);
        for (int r = 0; r < 4; ++r) {
            g_encrypt[r][x] = std::rotl(encrypt, 8 * r);
            g_decrypt[r][x] = std::rotl(decrypt, 8 * r);
        }
    }
}
