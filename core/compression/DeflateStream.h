#pragma once
// DeflateStream: a write-only stream that compresses into a target stream
// with Deflate. Input gathers in the compressor's window and is compressed
// 32768 bytes at a time; Close (or destruction) finishes the data with the
// last block and the trailer. Flush does nothing, so the target sees output
// only in those steps and at the finish. The target is not owned.
//
// Errors: a write fails when compressing or writing to the target fails;
// Close returns the result of finishing.
#include <cstdint>

#include "core/compression/Deflate.h"
#include "core/io/Stream.h"

class DeflateStream : public Stream {
public:
    DeflateStream(Stream* target, Deflate::Format format, int32_t level);
    DeflateStream(Deflate::Format format, int32_t level);   // the target is given through Compressor().SetOutput
    ~DeflateStream() override;                       // finishes unless finished

    Deflate& Compressor() { return deflater_; }      // checksum, sizes, gzip header fields

    bool Write(const void* buffer, int32_t size, int32_t& transferred) override;
    bool Close() override;
    uint32_t GetCaps() const override;               // open and writable

private:
    Deflate deflater_;
};
