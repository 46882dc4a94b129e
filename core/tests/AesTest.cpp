/*
 * Checks the AES cipher in both directions against known answers, then through its block-state
 * calls, its key size selection and its field arithmetic. The suite builds the cipher's tables
 * once, before its first test. Vectors are kept as hex text, decoded by FromHex and run through
 * ExpectCipher, which encrypts and decrypts one block in place. Seeded pseudo-random blocks add a
 * round trip for each key size.
 */
#include "core/digest/Aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes two digits at a time, so "2b7e" gives 0x2b, 0x7e. A single digit left at the end is
// ignored, and an empty text gives no bytes.
std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

class AesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Aes::InitTables(); }
};

// One known answer in hex: a key of `bits` bits, and a 16-byte block before and after encryption.
struct CipherCase {
    int32_t bits;
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendix C (C.1 to C.3) and the appendix B walk-through.
const CipherCase kStandardVectors[] = {
    {128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    {128, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
};

// Random keys and blocks, encrypted by an independent implementation (OpenSSL's ECB mode).
const CipherCase kIndependentVectors[] = {
    {128, "f05d9b66d1877dffb5d46f9ea92669ef",
     "4b6cd21db2d5ee3f47a7c7a9b066a6da", "73b823bc021044c2522f971a3e44400b"},
    {128, "d4a26dd0756814730984a3d739a97678",
     "edbb4567bcfc4886c6acabee5643a969", "f48791d7aef5db5c5b6bc66e9c711629"},
    {128, "213258024de078b3752964917aec86f6",
     "dfd466249a9a8e458033fd6f64c65a72", "d5f0085e2a96d5a8eb9fd7059b1fb615"},
    {192, "a3b517c1253c751c406b2c5878f954522c40350f375ca100",
     "3e8f0e5d1f356b6a61ec5ff2a08be8e0", "fa63ad02265369b5a3fde1b6a37d580f"},
    {192, "6fcce5d6446b529fcb645bb6e9073dab0172d6136dedfe19",
     "dcaa05ae82507337dc2244590cad9d81", "47824c39dca239cfc4764eae87dba46c"},
    {192, "fd52b9eedefba751133e3dbad95c301bdf0d8b763ca2466c",
     "37dc3488de5176003f65c1d0e4587e95", "128f655460590334f8ca27209b4e2441"},
    {256, "8db6e639cfcb90a27479b774d7ef9e9263ef1b81c26b86d344a191442f70ed8f",
     "977ec7905ef5ba0fc0204433d8a56126", "4e72bda1a7d1c1689d0bac91512e70e9"},
    {256, "82108560de5562f18823ec3f338942c5327278549746c53742add3a8aa780a8e",
     "c3478857836f43db61404276810c38d8", "085ea9a961e684064f6f343edeef3f1f"},
    {256, "d711f34f8db8ecb195f6e510915fc4fdb8f8ba502189645de1eea703483ad819",
     "90292af5ec6b77a09af9961c6cf27d9e", "b0e77b5ef4dfcfbb3455e6a0d15b35bb"},
};

// Decrypts the block that Encrypt has just overwritten, so the second comparison also depends on
// the first result. The key text goes into the trace because it identifies the failing vector.
void ExpectCipher(const CipherCase& c)
{
    SCOPED_TRACE(c.key);
    const std::vector<uint8_t> key = FromHex(c.key);
    // SetKey receives only a pointer, so the length has to be checked here: 24 bytes must go with
    // 192 bits. A mismatch leaves this function before the key is used.
    ASSERT_EQ(int32_t(key.size()) * 8, c.bits);
    Aes aes(c.bits);
    aes.SetKey(key.data());

    std::vector<uint8_t> block = FromHex(c.plain);
    aes.Encrypt(block.data());
    EXPECT_EQ(block, FromHex(c.cipher));
    aes.Decrypt(block.data());
    EXPECT_EQ(block, FromHex(c.plain));
}

TEST_F(AesTest, StandardVectorsEncryptAndDecrypt)
{
    for (const CipherCase& c : kStandardVectors)
        ExpectCipher(c);
}

TEST_F(AesTest, AgreesWithAnIndependentImplementation)
{
    for (const CipherCase& c : kIndependentVectors)
        ExpectCipher(c);
}

TEST_F(AesTest, BlockOperationsWorkOnTheHeldState)
{
    const CipherCase& c = kStandardVectors[1];
    const std::vector<uint8_t> key = FromHex(c.key);
    const std::vector<uint8_t> plain = FromHex(c.plain);
    Aes aes;
    // The size is chosen before the key is set, since it decides how many bytes SetKey takes: 24
    // here.
    EXPECT_TRUE(aes.SetKeyBits(192));
    aes.SetKey(key.data());
    aes.SetBlock(plain.data());
    aes.EncryptBlock();
    uint8_t out[16];
    aes.GetBlock(out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), FromHex(c.cipher));
    // No new SetBlock: decryption continues from the ciphertext the object still holds, and leaves
    // the plaintext there for the XOR below.
    aes.DecryptBlock();
    aes.GetBlock(out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), plain);

    uint8_t mask[16];
    // Gives 3, 0x14, 0x25 and so on, a different value for each position, so a byte combined with
    // the wrong mask byte shows up. The last one wraps: 0x11 * 15 + 3 is 258, stored as 2.
    for (int i = 0; i < 16; ++i)
        mask[i] = uint8_t(0x11 * i + 3);
    aes.XorBlock(mask);
    aes.GetBlock(out);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], plain[size_t(i)] ^ mask[i]) << i;
}

TEST_F(AesTest, KeySizeSelection)
{
    // Any size but 192 and 256 selects 128 bits: a 16-byte key then gives AES-128.
    const CipherCase& c = kStandardVectors[0];
    const std::vector<uint8_t> key = FromHex(c.key);
    for (int32_t bits : {0, 64, 128, 512}) {
        Aes aes(bits);
        aes.SetKey(key.data());
        std::vector<uint8_t> block = FromHex(c.plain);
        aes.Encrypt(block.data());
        EXPECT_EQ(block, FromHex(c.cipher)) << bits;
    }

    const CipherCase& c256 = kStandardVectors[2];
    const std::vector<uint8_t> key256 = FromHex(c256.key);
    Aes aes(256);
    // The refusal must leave the size from the constructor in force; the 32-byte key and its
    // ciphertext below would not match otherwise.
    EXPECT_FALSE(aes.SetKeyBits(64));
    aes.SetKey(key256.data());
    std::vector<uint8_t> block = FromHex(c256.plain);
    aes.Encrypt(block.data());
    EXPECT_EQ(block, FromHex(c256.cipher)) << "a refused size keeps 256 bits";
}

TEST_F(AesTest, RandomBlocksRoundTrip)
{
    uint32_t x = 99;
    // A linear congruential generator modulo 2^32 that hands out its top byte, as the low bits of
    // such a generator repeat with short periods. The fixed seed makes a failure repeatable.
    auto next = [&x] { return uint8_t((x = x * 1664525u + 1013904223u) >> 24); };
    for (int32_t bits : {128, 192, 256}) {
        // Large enough for the longest key; 128 and 192 bits use only the first 16 or 24 bytes.
        uint8_t key[32];
        for (uint8_t& b : key)
            b = next();
        Aes aes(bits);
        aes.SetKey(key);
        for (int n = 0; n < 50; ++n) {
            uint8_t block[16], original[16];
            for (uint8_t& b : block)
                b = next();
            memcpy(original, block, 16);
            aes.Encrypt(block);
            // Without this check, a cipher that left blocks unchanged would pass the round trip.
            EXPECT_NE(memcmp(block, original, 16), 0);
            aes.Decrypt(block);
            EXPECT_EQ(memcmp(block, original, 16), 0) << bits << " " << n;
        }
    }
}

TEST_F(AesTest, FieldArithmetic)
{
    // Zero has no inverse in the field; AES maps it to itself, which gives the S-box entry 0x63
    // below.
    EXPECT_EQ(Aes::GfInverse(0), 0);
    EXPECT_EQ(Aes::GfInverse(1), 1);
    EXPECT_EQ(Aes::GfInverse(0x53), 0xca);
    EXPECT_EQ(Aes::SBoxOf(0x00), 0x63);
    EXPECT_EQ(Aes::SBoxOf(0x53), 0xed);
    EXPECT_EQ(Aes::SBoxOf(0xff), 0x16);

    // Each constant is twice the one before in the field. After 0x80, doubling gives 0x100,
    // reduced by 0x11b to 0x1b. Index 0 is the step before 1: 0x8d doubled is 0x11a, reduced to 1.
    // The cycle has 255 steps, so index 255 equals index 0.
    struct { int32_t index; uint8_t value; } const constants[] = {
        {0, 0x8d}, {1, 0x01}, {2, 0x02}, {8, 0x80}, {9, 0x1b}, {10, 0x36}, {255, 0x8d},
    };
    for (const auto& c : constants)
        EXPECT_EQ(Aes::RoundConstant(c.index), c.value) << c.index;
}

TEST_F(AesTest, SBoxIsAPermutation)
{
    // There are 256 inputs and 256 possible outputs, so every output being seen means that none
    // occurs twice. Decryption needs this to invert the substitution.
    bool seen[256] = {};
    for (int x = 0; x < 256; ++x)
        seen[Aes::SBoxOf(uint8_t(x))] = true;
    for (int y = 0; y < 256; ++y)
        EXPECT_TRUE(seen[y]) << y;
}

}  // namespace
