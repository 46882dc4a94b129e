#pragma once
// ZipKeys: the three key words of traditional PKWARE encryption (ZIP
// APPNOTE 6.1), shared by the archive code and the decrypting filter of an
// InflateStream. A fresh record holds the words of an empty password; each
// decrypted byte advances them.
#include <cstdint>

#include "core/object/RefCounted.h"

struct ZipKeys : RefCountedRecord<ZipKeys> {
    static constexpr uint32_t kInitial[3] = {0x12345678u, 0x23456789u, 0x34567890u};

    uint32_t words[3] = {kInitial[0], kInitial[1], kInitial[2]};

    void Set(const uint32_t* keys);                  // three words
    void Update(uint8_t plain);                      // advances the words past one plain byte
    uint8_t DecryptByte(uint8_t cipher);
    void Decrypt(uint8_t* bytes, int32_t n);         // in place
};
