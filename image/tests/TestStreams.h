#pragma once
// Streams for the image tests: one that counts the bytes taken from another,
// one that cannot tell its size (the font file's inflating stream), one that
// only writes, and one that runs out of room.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/io/Stream.h"

// Reads the given bytes and counts what was taken.
class CountingStream : public Stream {
public:
    explicit CountingStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        transferred = std::min<int32_t>(size, int32_t(bytes_.size()) - position_);
        if (transferred > 0)
            std::memcpy(buffer, bytes_.data() + position_, size_t(transferred));
        position_ += transferred;
        bytesRead_ += transferred;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }
    int32_t BytesRead() const { return bytesRead_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t position_ = 0;
    int32_t bytesRead_ = 0;
};

// A readable stream that cannot seek, so Size and BytesLeft answer -1.
using UnsizedStream = CountingStream;

// Writes into a memory stream and cannot read.
class WriteOnlyStream : public Stream {
public:
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        return written.Write(buffer, size, transferred);
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }

    MemoryStream written;
};

// Accepts `limit` bytes, then refuses: the write crossing the limit falls
// short, later ones fail.
class RefusingStream : public Stream {
public:
    explicit RefusingStream(int64_t limit) : limit_(limit) {}
    bool Write(const void*, int32_t size, int32_t& transferred) override
    {
        if (written_ >= limit_) {
            transferred = 0;
            return false;
        }
        transferred = int32_t(std::min<int64_t>(size, limit_ - written_));
        written_ += transferred;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }

private:
    int64_t limit_;
    int64_t written_ = 0;
};
