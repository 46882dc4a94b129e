#pragma once
// BitBuffer: the bit-level companion of a Stream, least significant bit first,
// for the DEFLATE decoder (reading) and encoder (writing). One object serves
// one direction; the other half's state stays empty.
//
// Reading takes bytes from an 8192-byte buffer refilled by one Stream::Read
// whenever fewer than 4 unread bytes remain and more bits are wanted. Writing
// hands whole bytes to the stream at once and keeps the bits of an unfinished
// byte until more follow or AlignToByte completes it.
//
// Errors: every operation returns false when a stream transfer fails or falls
// short; bits consumed or produced before that stay so. Nothing logs.
// The stream is not owned; the destructor flushes, so it must outlive this.
#include <cstdint>

#include "core/containers/Array.h"

class Stream;

class BitBuffer {
public:
    static constexpr int32_t kBufferSize = 8192;    // read buffer
    static constexpr int32_t kRefillBelow = 4;      // unread bytes below which a read refills

    // The reading state handed to a decoder's inner loop, which consumes bits
    // and bytes without calls and puts the state back when it stops.
    struct ReadState {
        const uint8_t* cursor;                      // next unread byte
        const uint8_t* end;                         // end of the valid bytes
        uint32_t accumulator;                       // pending bits, next bit in bit 0
        uint32_t bitCount;                          // valid bits in accumulator (at most 31)
    };

    BitBuffer();
    explicit BitBuffer(Stream* stream);
    BitBuffer(const BitBuffer& other);              // same stream, own copy of every buffered bit
    BitBuffer& operator=(const BitBuffer& other);
    ~BitBuffer();                                   // Flush, failure ignored

    bool SetStream(Stream* stream);                 // flushes the old stream first; resets all state
    bool Detach(bool force);                        // Flush; lets go when it worked or force is set
    void Abandon();                                 // lets go at once; unwritten bits are dropped
    Stream* GetStream() const { return stream_; }

    // Reading.
    bool ReadBits(int32_t count, uint32_t& value);  // count 1..24; first bit read in bit 0
    // The next bits without consuming them: gathers up to count (1..24) bits
    // as ReadBits would, stopping quietly at the end of the input. available
    // is the number held; the bits above it are zero.
    uint32_t PeekBits(int32_t count, uint32_t& available);
    bool ReadBits32(int32_t count, uint32_t& value);  // count 1..32
    bool ReadByte(uint8_t& byte);
    bool ReadBytes(uint8_t* out, int32_t n);
    bool Skip(int32_t n);                           // n buffered bytes; false (nothing moved) if fewer
    const uint8_t* BufferedBytes() const { return readCursor_; }
    int32_t BufferedCount() const { return int32_t(readEnd_ - readCursor_); }
    uint32_t AccumulatedBits() const { return bitCount_; }
    ReadState GetReadState() const { return {readCursor_, readEnd_, bitAccumulator_, bitCount_}; }
    void SetReadState(const ReadState& state);

    // Writing.
    bool WriteBits(uint32_t value, int32_t count);  // count 1..32; bit 0 first
    bool WriteByte(uint8_t byte);
    bool WriteBytes(const void* bytes, int32_t n);
    // bitCount bits packed least significant first (byte 0 bit 0 is the first
    // bit): the same output as WriteBits over them, in few stream writes.
    bool WriteBitString(const uint8_t* bits, int64_t bitCount);
    uint64_t ByteCount() const { return byteCount_; }  // bytes handed to the stream
    void ResetCount() { byteCount_ = 0; }

    // Both directions.
    bool AlignToByte();                             // drops a reader's partial byte; completes a writer's
    bool Flush();                                   // AlignToByte, then the stream's Flush; true when detached

private:
    void ResetState();
    bool Refill();                                  // keeps the unread bytes, reads behind them
    bool WriteToStream(const void* bytes, int32_t n);
    void CopyFrom(const BitBuffer& other);

    uint64_t byteCount_ = 0;
    Array<uint8_t> buffer_;
    const uint8_t* readCursor_ = nullptr;
    const uint8_t* readEnd_ = nullptr;
    Stream* stream_ = nullptr;
    uint32_t bitAccumulator_ = 0;
    uint32_t bitCount_ = 0;
    uint8_t partialByte_ = 0;                       // output bits from bit 0 up
    uint8_t partialBits_ = 0;                       // 0..7
};
