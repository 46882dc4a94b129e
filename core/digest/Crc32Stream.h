#pragma once
// Crc32Stream: CRC-32 (core/digest/Crc32.h) over every byte passing through to an
// inner stream it does not own, read or written (core/io/PassThroughStream.h);
// the ZIP writer stores entries through one. No buffering: each piece updates
// the CRC at once, so after any split of the data the CRC is that of all of it.
//
// Without an inner stream every transfer fails and nothing is counted.
// Seeking never touches the CRC.
#include <cstdint>

#include "core/io/PassThroughStream.h"

class Crc32Stream : public PassThroughStream {
public:
    Crc32Stream() = default;
    explicit Crc32Stream(Stream* inner) : PassThroughStream(inner), caps_(inner ? inner->GetCaps() : 0) {}
    ~Crc32Stream() override;                             // flushes the inner stream

    bool Write(const void* buffer, int32_t size, int32_t& transferred) override; // all size bytes enter the CRC first
    uint32_t GetCaps() const override { return caps_; }  // the inner stream's, taken when it was set

    uint32_t GetCrc() const { return crc_; }             // 0 for no bytes
    void SetCrc(uint32_t crc) { crc_ = crc; }            // continue from an earlier CRC
    // Flushes the current inner stream (failing, with caps 0, when that
    // fails), then takes the new one and restarts the CRC at 0.
    bool SetInner(Stream* inner);

protected:
    void OnRead(uint8_t* bytes, int32_t count) override; // the bytes read enter the CRC

private:
    uint32_t caps_ = 0;
    uint32_t crc_ = 0;
};
