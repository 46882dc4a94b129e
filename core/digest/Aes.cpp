/*
 * Expands an AES key into two round-key schedules and runs single blocks through the rounds.
 * SetKey fills the schedules of the selected area, SetBlock loads the state, EncryptBlock or
 * DecryptBlock transforms it in place and GetBlock reads it out. Aes::InitTables must run before
 * the first SetKey, because key expansion already needs the S-box. Each key size has its own state
 * and schedules, so a key or block set under one size is not used under another.
 */
#include "core/digest/Aes.h"

#include <bit>
#include <cstring>

#include "core/digest/AesTables.h"

namespace {

using namespace AesTables;

uint32_t LoadWord(const uint8_t* p)
{
    // Loading by bytes works at every alignment and host byte order: 01 02 03 04 gives 0x04030201.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreWord(uint8_t* p, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(w >> 8 * i);
}

uint8_t Byte(uint32_t w, int i) { return uint8_t(w >> 8 * i); }

// The last round's column, substitution only; with four equal words, SubWord.
uint32_t SubstituteColumn(const uint8_t* box, uint32_t row0, uint32_t row1, uint32_t row2, uint32_t row3)
{
    return uint32_t(box[Byte(row0, 0)]) | uint32_t(box[Byte(row1, 1)]) << 8 | uint32_t(box[Byte(row2, 2)]) << 16 |
           uint32_t(box[Byte(row3, 3)]) << 24;
}

uint32_t SubWord(uint32_t w) { return SubstituteColumn(g_sbox, w, w, w, w); }

uint32_t InvMixColumn(uint32_t w)
{
    const uint8_t a0 = Byte(w, 0), a1 = Byte(w, 1), a2 = Byte(w, 2), a3 = Byte(w, 3);
    // The factors 14, 11, 13, 9 move one place to the right with each output row; XOR is addition
    // in GF(2^8).
    return uint32_t(g_times14[a0] ^ g_times11[a1] ^ g_times13[a2] ^ g_times9[a3]) |
           uint32_t(g_times9[a0] ^ g_times14[a1] ^ g_times11[a2] ^ g_times13[a3]) << 8 |
           uint32_t(g_times13[a0] ^ g_times9[a1] ^ g_times14[a2] ^ g_times11[a3]) << 16 |
           uint32_t(g_times11[a0] ^ g_times13[a1] ^ g_times9[a2] ^ g_times14[a3]) << 24;
}

// Key expansion of FIPS-197 section 5.2, then the decryption schedule of the
// equivalent inverse cipher (section 5.3.5): InvMixColumns on every round key
// but the first and the last.
void ExpandKey(const uint8_t* key, int32_t nk, uint32_t* encryptKeys, uint32_t* decryptKeys)
{
    // For nk = 4, 6, 8 this gives 10, 12, 14 rounds and 44, 52, 60 words: four for the initial XOR
    // and four per round.
    const int32_t rounds = nk + 6;
    const int32_t words = 4 * (rounds + 1);
    for (int32_t i = 0; i < nk; ++i)
        encryptKeys[i] = LoadWord(key + 4 * i);
    for (int32_t i = nk; i < words; ++i) {
        uint32_t w = encryptKeys[i - 1];
        // With a column's first byte lowest, the standard's left rotation of the bytes becomes
        // rotr by 8, and the round constant lands on that first byte. The index i / nk starts at 1
        // and reaches at most 10 (i = 40 for nk = 4).
        if (i % nk == 0)
            w = SubWord(std::rotr(w, 8)) ^ g_roundConstants[i / nk];
        else if (nk == 8 && i % nk == 4)
            w = SubWord(w);
        encryptKeys[i] = encryptKeys[i - nk] ^ w;
    }
    for (int32_t i = 0; i < words; ++i) {
        // The g_decrypt tables apply InvMixColumns before the round key is added, so the middle
        // keys need the same transform; with 10 rounds those are words 4 to 39.
        const bool outerRound = i < 4 || i >= 4 * rounds;
        decryptKeys[i] = outerRound ? encryptKeys[i] : InvMixColumn(encryptKeys[i]);
    }
}

// One output column of a middle round: row r is taken from the column passed
// as rowR (the shift rows step) and goes through table r.
uint32_t EncryptColumn(uint32_t row0, uint32_t row1, uint32_t row2, uint32_t row3)
{
    // An entry holds the S-box result already multiplied by its MixColumns factors, so four
    // lookups and three XORs do both steps.
    return g_encrypt[0][Byte(row0, 0)] ^ g_encrypt[1][Byte(row1, 1)] ^ g_encrypt[2][Byte(row2, 2)] ^
           g_encrypt[3][Byte(row3, 3)];
}

uint32_t DecryptColumn(uint32_t row0, uint32_t row1, uint32_t row2, uint32_t row3)
{
    return g_decrypt[0][Byte(row0, 0)] ^ g_decrypt[1][Byte(row1, 1)] ^ g_decrypt[2][Byte(row2, 2)] ^
           g_decrypt[3][Byte(row3, 3)];
}

// ShiftRows: output column c takes row r from column c + r.
void EncryptState(uint32_t* s, const uint32_t* keys, int32_t rounds)
{
    uint32_t s0 = s[0] ^ keys[0], s1 = s[1] ^ keys[1], s2 = s[2] ^ keys[2], s3 = s[3] ^ keys[3];
    for (int32_t round = 1; round < rounds; ++round) {
        const uint32_t* k = keys + 4 * round;
        // Each new column reads all four old ones, so none may be overwritten until t3 is known.
        const uint32_t t0 = EncryptColumn(s0, s1, s2, s3) ^ k[0];
        const uint32_t t1 = EncryptColumn(s1, s2, s3, s0) ^ k[1];
        const uint32_t t2 = EncryptColumn(s2, s3, s0, s1) ^ k[2];
        const uint32_t t3 = EncryptColumn(s3, s0, s1, s2) ^ k[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    // The last round has no MixColumns, so it goes through the plain S-box instead of the combined
    // tables.
    const uint32_t* k = keys + 4 * rounds;
    s[0] = SubstituteColumn(g_sbox, s0, s1, s2, s3) ^ k[0];
    s[1] = SubstituteColumn(g_sbox, s1, s2, s3, s0) ^ k[1];
    s[2] = SubstituteColumn(g_sbox, s2, s3, s0, s1) ^ k[2];
    s[3] = SubstituteColumn(g_sbox, s3, s0, s1, s2) ^ k[3];
}

// InvShiftRows: output column c takes row r from column c - r. The round keys
// run backwards, and the middle ones are the decryption schedule's.
void DecryptState(uint32_t* s, const uint32_t* keys, int32_t rounds)
{
    const uint32_t* last = keys + 4 * rounds;
    uint32_t s0 = s[0] ^ last[0], s1 = s[1] ^ last[1], s2 = s[2] ^ last[2], s3 = s[3] ^ last[3];
    for (int32_t round = rounds - 1; round >= 1; --round) {
        const uint32_t* k = keys + 4 * round;
        // Compared with encryption, rows 1 and 3 trade sources: column 0 takes row 1 from s3 and
        // row 3 from s1.
        const uint32_t t0 = DecryptColumn(s0, s3, s2, s1) ^ k[0];
        const uint32_t t1 = DecryptColumn(s1, s0, s3, s2) ^ k[1];
        const uint32_t t2 = DecryptColumn(s2, s1, s0, s3) ^ k[2];
        const uint32_t t3 = DecryptColumn(s3, s2, s1, s0) ^ k[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    s[0] = SubstituteColumn(g_inverseSbox, s0, s3, s2, s1) ^ keys[0];
    s[1] = SubstituteColumn(g_inverseSbox, s1, s0, s3, s2) ^ keys[1];
    s[2] = SubstituteColumn(g_inverseSbox, s2, s1, s0, s3) ^ keys[2];
    s[3] = SubstituteColumn(g_inverseSbox, s3, s2, s1, s0) ^ keys[3];
}

}  // namespace

Aes::Aes(int32_t bits) { selector_ = bits == 256 ? 2 : bits == 192 ? 1 : 0; }

bool Aes::SetKeyBits(int32_t bits)
{
    if (bits != 128 && bits != 192 && bits != 256)
        return false;
    // Only the selector changes; the area left behind keeps its key, schedules and state for a
    // later switch back.
    selector_ = bits == 256 ? 2 : bits == 192 ? 1 : 0;
    return true;
}

Aes::AreaView Aes::Area()
{
    switch (selector_) {
    case 1: return {area192_.state, area192_.key, area192_.encryptKeys, area192_.decryptKeys, 6};
    case 2: return {area256_.state, area256_.key, area256_.encryptKeys, area256_.decryptKeys, 8};
    default: return {area128_.state, area128_.key, area128_.encryptKeys, area128_.decryptKeys, 4};
    }
}

const uint32_t* Aes::State() const
{
    return selector_ == 2 ? area256_.state : selector_ == 1 ? area192_.state : area128_.state;
}

void Aes::SetKey(const uint8_t* key)
{
    const AreaView area = Area();
    memcpy(area.key, key, size_t(4 * area.keyWords));
    ExpandKey(area.key, area.keyWords, area.encryptKeys, area.decryptKeys);
}

void Aes::SetBlock(const uint8_t* block)
{
    uint32_t* state = Area().state;
    for (int c = 0; c < 4; ++c)
        state[c] = LoadWord(block + 4 * c);
}

void Aes::GetBlock(uint8_t* out) const
{
    const uint32_t* state = State();
    for (int c = 0; c < 4; ++c)
        StoreWord(out + 4 * c, state[c]);
}

// EncryptBlock leaves its result in the state, so XorBlock with the next block and another
// EncryptBlock chain blocks as CBC does.
void Aes::XorBlock(const uint8_t* block)
{
    uint32_t* state = Area().state;
    for (int c = 0; c < 4; ++c)
        state[c] ^= LoadWord(block + 4 * c);
}

void Aes::EncryptBlock()
{
    const AreaView area = Area();
    EncryptState(area.state, area.encryptKeys, area.keyWords + 6);
}

void Aes::DecryptBlock()
{
    const AreaView area = Area();
    DecryptState(area.state, area.decryptKeys, area.keyWords + 6);
}

void Aes::Encrypt(uint8_t* block)
{
    SetBlock(block);
    EncryptBlock();
    GetBlock(block);
}

void Aes::Decrypt(uint8_t* block)
{
    SetBlock(block);
    DecryptBlock();
    GetBlock(block);
}
