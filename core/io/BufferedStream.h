#pragma once
// BufferedStream: a read buffer and a write buffer in front of another
// stream, which is not owned (never closed or deleted here).
//
// A request that fits the buffer is one copy and no call to the wrapped
// stream; otherwise whole buffers move. Only one direction holds data at a
// time: read-ahead is dropped (the wrapped stream moved back to the logical
// position) before a write, pending bytes are written before a read. A
// forward seek within the read-ahead is served from the buffer.
//
// The logical position is the wrapped stream's position minus the unread
// read-ahead, or plus the pending bytes; -1 over a stream that cannot seek.
//
// The read-ahead is offered for in-place reading (PeekBytes), so a tokenizer
// over a buffered file reads it as it reads memory. PeekBytes never refills
// and offers nothing while bytes are given back; a byte given back that was
// the last one read from the buffer steps back into it instead.
//
// Errors: false results as for any stream. Without a wrapped stream reads
// fail at the first refill, writes at the first buffer flush, seeks at once.
// Destruction writes pending bytes and ignores a failure: call Flush or Close
// first to know that the output arrived.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/io/Stream.h"

class BufferedStream : public Stream {
public:
    static constexpr int32_t kDefaultBufferSize = 8192;

    BufferedStream() = default;                      // unattached
    explicit BufferedStream(Stream* stream, int32_t bufferSize = kDefaultBufferSize);
    ~BufferedStream() override;

    bool Open(Stream* stream);                       // flushes and lets go of the current stream first
    bool ResetBuffers(int32_t size);                 // Flush; both buffers anew at the constructed size;
                                                     // false, nothing changed, while read-ahead cannot be given back
    Stream* Wrapped() const { return wrapped_; }
    int32_t PendingCount() const { return pending_; }  // bytes written but not yet passed on

    bool Read(void* buffer, int32_t size, int32_t& transferred) override;
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override;
    bool Close() override;                           // Flush, then lets go (does not close the stream)
    uint32_t GetCaps() const override;
    bool Seek(int64_t offset, int32_t origin) override;
    int64_t Tell() override;
    bool Flush() override;
    bool Truncate() override;
    int32_t ReadByte() override;
    void UngetByte(int32_t byte) override;
    int32_t PeekBytes(const uint8_t*& bytes) override;
    void SkipPeekedBytes(int32_t n) override;

private:
    static constexpr uint32_t kLastRead = 0x10000;   // read-ahead may be held
    static constexpr uint32_t kLastWrite = 0x20000;  // bytes may be pending
    static constexpr uint32_t kInternalBits = kLastRead | kLastWrite;

    void CreateBuffers();
    bool Refill();
    bool WritePendingBytes();
    void Advance(int32_t n) { if (position_ >= 0) position_ += n; }

    int64_t position_ = -1;
    uint32_t caps_ = 0;
    Stream* wrapped_ = nullptr;
    int32_t bufferSize_ = kDefaultBufferSize;
    Array<uint8_t> readBuffer_;
    int32_t readOffset_ = 0;
    int32_t readFill_ = 0;
    int32_t readCapacity_ = 0;
    Array<uint8_t> writeBuffer_;
    int32_t pending_ = 0;
    int32_t writeCapacity_ = 0;
};
