/*
 * Decrypts bytes with a key stream drawn from the third key word; each plain byte then changes all
 * three words, so bytes must be decrypted in order.
 */
#include "core/zip/ZipKeys.h"

#include "core/digest/Crc32.h"

namespace {

constexpr uint32_t kMultiplier = 134775813u;

inline uint32_t CrcStep(uint32_t c, uint8_t byte) { return (c >> 8) ^ kCrc32Table[(c ^ byte) & 0xFF]; }

}  // namespace

void ZipKeys::Set(const uint32_t* keys)
{
    for (int32_t i = 0; i < 3; ++i)
        words[i] = keys[i];
}

void ZipKeys::Update(uint8_t plain)
{
    words[0] = CrcStep(words[0], plain);
    words[1] = (words[1] + (words[0] & 0xFF)) * kMultiplier + 1;
    words[2] = CrcStep(words[2], uint8_t(words[1] >> 24));
}

uint8_t ZipKeys::DecryptByte(uint8_t cipher)
{
    const uint32_t t = (words[2] | 2) & 0xFFFF;
    const uint8_t plain = uint8_t(cipher ^ ((t * (t ^ 1)) >> 8));
    // Comes after the decryption, since the words advance by the plain byte, not the cipher byte.
    Update(plain);
    return plain;
}

void ZipKeys::Decrypt(uint8_t* bytes, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        bytes[i] = DecryptByte(bytes[i]);
}
