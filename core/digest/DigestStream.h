#pragma once
// DigestStream: a stream filter that runs a block digest (core/digest/Md5.h,
// core/digest/Sha512.h) over every byte passing through it, read or written, and
// hands the bytes on to an inner stream it does not own
// (core/io/PassThroughStream.h).
//
// Partial blocks wait in the filter's block buffer; whole blocks go to the
// digest's block function straight from the caller's bytes where possible.
// GetDigest ends the message: it is taken once, after the last byte.
//
// Without an inner stream the filter is a digest sink: writes succeed and
// count all their bytes, while reading, seeking, telling, flushing and
// truncating fail. Seeking never touches the digest: it covers the bytes in
// the order they passed.
#include <cstdint>
#include <cstring>

#include "core/io/PassThroughStream.h"

template <class Digest>
class DigestStream : public PassThroughStream {
public:
    DigestStream() = default;
    explicit DigestStream(Stream* inner) : PassThroughStream(inner), caps_(inner ? inner->GetCaps() : 0) {}
    ~DigestStream() override;                            // flushes the inner stream

    bool Write(const void* buffer, int32_t size, int32_t& transferred) override; // all size bytes enter the digest first
    uint32_t GetCaps() const override { return caps_; }  // the inner stream's, taken when it was set

    // The finished digest of every byte so far. Buffered bytes are fed as the
    // message's last part, which finishes the stream's own state; a message
    // of whole blocks is finished on the returned copy only.
    Digest GetDigest();

protected:
    // Flushes the current inner stream (failing, with caps 0, when that
    // fails), then takes the new one and restarts the digest.
    bool SetInnerStream(Stream* inner);
    void ReplaceState(const Digest& digest) { digest_ = digest; }
    void OnRead(uint8_t* bytes, int32_t count) override { Feed(bytes, count); }  // the bytes read enter the digest

private:
    bool Feed(const uint8_t* bytes, int32_t size);       // true for size 0; false and nothing fed for null or size < 0

    uint32_t caps_ = 0;
    uint8_t block_[Digest::kBlockSize];
    int32_t buffered_ = 0;                               // bytes waiting in block_
    Digest digest_;
};

template <class Digest>
DigestStream<Digest>::~DigestStream()
{
    if (inner_)
        inner_->Flush();
}

template <class Digest>
bool DigestStream<Digest>::Feed(const uint8_t* bytes, int32_t size)
{
    if (!bytes || size < 1)
        return size == 0;
    constexpr int32_t kBlock = Digest::kBlockSize;
    if (buffered_ > 0) {
        const int32_t take = size < kBlock - buffered_ ? size : kBlock - buffered_;
        memcpy(block_ + buffered_, bytes, size_t(take));
        buffered_ += take;
        bytes += take;
        size -= take;
        if (buffered_ < kBlock)
            return true;
        digest_.ProcessBlock(block_);
        buffered_ = 0;
    }
    for (; size >= kBlock; size -= kBlock, bytes += kBlock)
        digest_.ProcessBlock(bytes);
    memcpy(block_, bytes, size_t(size));
    buffered_ = size;
    return true;
}

template <class Digest>
bool DigestStream<Digest>::Write(const void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    if (!Feed(static_cast<const uint8_t*>(buffer), size))
        return false;
    if (inner_)
        return inner_->Write(buffer, size, transferred);
    transferred = size;
    return true;
}

template <class Digest>
Digest DigestStream<Digest>::GetDigest()
{
    if (buffered_ > 0) {
        digest_.Feed(block_, buffered_);
        buffered_ = 0;
    }
    Digest result = digest_;
    result.Finish();
    return result;
}

template <class Digest>
bool DigestStream<Digest>::SetInnerStream(Stream* inner)
{
    caps_ = 0;
    if (!FlushAndReplaceInner(inner))
        return false;
    caps_ = inner ? inner->GetCaps() : 0;
    digest_.Init();
    buffered_ = 0;
    return true;
}
