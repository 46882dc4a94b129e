#pragma once
// Aes: the FIPS-197 block cipher with 128-, 192- and 256-bit keys, working on
// one 16-byte block held inside the context.
//
// The state and the round keys are four 32-bit words, each a column of the
// block with its first byte in the low 8 bits: blocks load and store as
// little-endian words and FIPS-197's byte order holds. Rounds run through the
// shared lookup tables that Aes::InitTables builds at Core start-up; they are
// read-only afterwards and serve every thread. A context belongs to one thread.
//
// The context keeps one area per key size and uses only the selected one.
#include <cstdint>

class Aes {
public:
    static void InitTables();                        // Core start-up; rebuilding gives the same tables
    static uint8_t GfInverse(uint8_t x);             // in GF(2^8) by trying every byte; 0 for 0
    static uint8_t SBoxOf(uint8_t x);                // computed, without the tables
    static uint8_t RoundConstant(int32_t i);         // 0x8D for 0, else x^(i-1) in GF(2^8); i in 0..255

    Aes() = default;                                 // 128-bit keys
    explicit Aes(int32_t bits);                      // 192 or 256, anything else 128
    bool SetKeyBits(int32_t bits);                   // 128, 192 or 256; false and no change otherwise
    void SetKey(const uint8_t* key);                 // 16, 24 or 32 bytes; expands both schedules

    void SetBlock(const uint8_t* block);             // 16 bytes into the state
    void GetBlock(uint8_t* out) const;               // the state's 16 bytes
    void XorBlock(const uint8_t* block);             // state := state XOR block
    void EncryptBlock();                             // the state in place
    void DecryptBlock();
    void Encrypt(uint8_t* block);                    // 16 bytes in place: load, encrypt, store
    void Decrypt(uint8_t* block);

private:
    // Nk key words, Nk + 6 rounds, 4 (Nk + 7) schedule words.
    template <int Nk>
    struct KeyArea {
        uint32_t state[4];
        uint8_t key[4 * Nk];
        uint32_t encryptKeys[4 * (Nk + 7)];
        uint32_t decryptKeys[4 * (Nk + 7)];          // the equivalent inverse cipher's
    };

    // The selected area, seen without its size.
    struct AreaView {
        uint32_t* state;
        uint8_t* key;
        uint32_t* encryptKeys;
        uint32_t* decryptKeys;
        int32_t keyWords;
    };
    AreaView Area();
    const uint32_t* State() const;

    KeyArea<4> area128_ = {};
    KeyArea<6> area192_ = {};
    KeyArea<8> area256_ = {};
    int32_t selector_ = 0;                           // 0: 128 bits, 1: 192, 2: 256
};

static_assert(sizeof(Aes) == 384 + 456 + 528 + 4, "three key areas and the selector");
