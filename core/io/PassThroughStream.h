#pragma once
// PassThroughStream: the base of the streams that hand every transfer on to
// an inner stream they do not own, looking at or changing the bytes on the
// way (FilterStream, Crc32Stream, DigestStream).
//
// Reads go to the inner stream and a successful read's bytes to OnRead;
// writes pass unchanged unless a derived stream says otherwise. Position,
// flushing, truncation and the end test are the inner stream's; Close
// flushes it and lets it go (never closing it). Without an inner stream
// every one of these fails.
#include <cstdint>

#include "core/io/Stream.h"

class PassThroughStream : public Stream {
public:
    Stream* Inner() const { return inner_; }

    bool Read(void* buffer, int32_t size, int32_t& transferred) override;
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override;
    bool Close() override;
    bool Seek(int64_t offset, int32_t origin) override;
    int64_t Tell() override;
    bool Flush() override;
    bool Truncate() override;
    bool IsEof() override;

protected:
    explicit PassThroughStream(Stream* inner = nullptr) : inner_(inner) {}

    virtual void OnRead(uint8_t* bytes, int32_t count);  // count > 0; does nothing here
    // Flushes the current inner stream and takes the new one; false, keeping
    // the current one, when that flush fails.
    bool FlushAndReplaceInner(Stream* inner);

    Stream* inner_;
};
