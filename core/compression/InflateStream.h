#pragma once
// InflateStream: a read-only stream that decompresses a source stream with
// Inflate, decoding straight from the decoder's ring into the caller's
// buffer. ZIP entries, object packages, maps, fonts and audio are read
// through it. For an encrypted ZIP entry the source is read through a
// FilterStream that decrypts with the entry's ZipKeys.
//
// Objects are large (the decoder's tables and ring) and come from the pool
// "InflateStream" (Allocate; released storage goes back to the pool), or
// live on the stack. No seek: only Rewind restarts the data, and with it the
// decryption keys.
//
// Errors: a read fails when the data is corrupt, a check fails or the source
// fails; bytes copied before that are counted. The decoder then stays in its
// error state until rewound. Reading at the end gives true with 0 bytes.
#include <cstdint>

#include "core/io/FilterStream.h"
#include "core/compression/Inflate.h"
#include "core/object/RefCounted.h"
#include "core/zip/ZipKeys.h"

class InflateStream : public Stream {
public:
    static constexpr uint32_t kPoolAlignment = 8;

    static void* Allocate();                         // storage for one, from the pool; null when none

    explicit InflateStream(Inflate::Format format);  // no source yet
    InflateStream(Stream* source, Inflate::Format format, bool owns);  // Rewind returns to the source's present position
    ~InflateStream() override;

    // keys: three words to decrypt with, or null. An owned source is deleted
    // when replaced or closed. Returns the decoder's result.
    bool SetSource(Stream* source, const uint32_t* keys, bool owns);
    Inflate& Decoder() { return inflater_; }         // storedSize and expected checksum for ZIP entries

    bool Read(void* buffer, int32_t size, int32_t& transferred) override;
    bool Close() override;                           // lets go of the source, deleting an owned one
    uint32_t GetCaps() const override;               // open and readable
    bool Rewind() override;
    int64_t Size() override;                         // the stored size when known, else -1
    bool IsEof() override;                           // the end of the data was decoded

protected:
    Deallocator GetDeallocator() const override;

private:
    void ReleaseSource(Stream* keep);                // detaches; deletes an owned source other than keep

    Stream* ownedSource_ = nullptr;
    Inflate inflater_;
    FilterStream filter_;
    Ref<ZipKeys> currentKeys_;                       // advance with each decrypted byte
    Ref<ZipKeys> initialKeys_;                       // the keys at the entry's start, for Rewind
};
