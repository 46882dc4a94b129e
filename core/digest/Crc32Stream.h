#pragma once
// Crc32Stream: CRC-32 (core/digest/Crc32.h) over every byte passing through to an
// inner stream it does not own, read or written; the ZIP writer stores
// entries through one. No buffering: each piece updates the CRC at once, so
// after any split of the data the CRC is that of all of it.
//
// Without an inner stream every transfer fails and nothing is counted.
// Seeking never touches the CRC.
#include <cstdint>

#include "core/io/Stream.h"

class Crc32Stream : public Stream {
public:
    Crc32Stream() = default;
    explicit Crc32Stream(Stream* inner) : caps_(inner ? inner->GetCaps() : 0), inner_(inner) {}
    ~Crc32Stream() override;                             // flushes the inner stream

    bool Read(void* buffer, int32_t size, int32_t& transferred) override;        // the bytes read enter the CRC
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override; // all size bytes enter the CRC first
    bool Close() override;                               // flushes and drops the inner stream (never closes it)
    uint32_t GetCaps() const override { return caps_; }  // the inner stream's, taken when it was set
    bool Seek(int64_t offset, int32_t origin) override;
    int64_t Tell() override;
    bool Flush() override;
    bool Truncate() override;

    uint32_t GetCrc() const { return crc_; }             // 0 for no bytes
    void SetCrc(uint32_t crc) { crc_ = crc; }            // continue from an earlier CRC
    // Flushes the current inner stream (failing, with caps 0, when that
    // fails), then takes the new one and restarts the CRC at 0.
    bool SetInner(Stream* inner);

private:
    uint32_t caps_ = 0;
    uint32_t crc_ = 0;
    Stream* inner_ = nullptr;
};
