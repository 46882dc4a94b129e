/*
 * Moves bit fields between callers and a byte stream. On the reading side Refill brings bytes into
 * the buffer, and ReadBits and PeekBits shift them into the accumulator above the bits already
 * there; the other readers build on ReadBits. On the writing side bits gather in the partial byte
 * and whole bytes leave through WriteToStream, which keeps the byte count. AlignToByte settles
 * both sides, and Flush, SetStream, Detach and the destructor all pass through it while a stream
 * is attached.
 */
#include "core/compression/BitBuffer.h"

#include <cstring>

#include "core/io/Stream.h"

BitBuffer::BitBuffer() { ResetState(); }

BitBuffer::BitBuffer(Stream* stream) : stream_(stream) { ResetState(); }

BitBuffer::BitBuffer(const BitBuffer& other) { CopyFrom(other); }

BitBuffer& BitBuffer::operator=(const BitBuffer& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

BitBuffer::~BitBuffer() { Flush(); }

void BitBuffer::CopyFrom(const BitBuffer& other)
{
    byteCount_ = other.byteCount_;
    buffer_.Assign(other.buffer_);
    const uint8_t* base = other.buffer_.items;
    // The cursors point into the other object's buffer, so they are carried over as offsets: 100
    // bytes into that buffer becomes 100 bytes into this one.
    readCursor_ = buffer_.items + (other.readCursor_ - base);
    readEnd_ = buffer_.items + (other.readEnd_ - base);
    stream_ = other.stream_;
    bitAccumulator_ = other.bitAccumulator_;
    bitCount_ = other.bitCount_;
    partialByte_ = other.partialByte_;
    partialBits_ = other.partialBits_;
}

void BitBuffer::ResetState()
{
    byteCount_ = 0;
    partialByte_ = 0;
    partialBits_ = 0;
    bitCount_ = 0;
    bitAccumulator_ = 0;
    buffer_.SetCount(kBufferSize);
    // Equal cursors mean an empty buffer, so the next read refills.
    readCursor_ = readEnd_ = buffer_.items;
}

bool BitBuffer::SetStream(Stream* stream)
{
    // A failed flush keeps the old stream attached. The reset comes after the flush because it
    // clears the partial byte.
    if (!Flush())
        return false;
    stream_ = stream;
    ResetState();
    return true;
}

bool BitBuffer::Detach(bool force)
{
    // Flush stands first in the condition so that it runs even when force is set.
    if (Flush() || force)
        stream_ = nullptr;
    return true;
}

void BitBuffer::Abandon()
{
    // Without a stream the destructor's Flush does nothing, and clearing the partial byte keeps
    // its bits out of a later stream.
    stream_ = nullptr;
    partialByte_ = 0;
    partialBits_ = 0;
}

// The cursors must still point into this buffer, with no read made since GetReadState: Refill
// moves the bytes and would leave them stale.
void BitBuffer::SetReadState(const ReadState& state)
{
    readCursor_ = state.cursor;
    readEnd_ = state.end;
    bitAccumulator_ = state.accumulator;
    bitCount_ = state.bitCount;
}

bool BitBuffer::Refill()
{
    if (!stream_ || buffer_.count < kBufferSize)
        return false;
    const int32_t kept = BufferedCount();
    // The unread bytes move to the front, possibly over themselves, hence memmove. With 3 kept,
    // the stream may fill the 8189 bytes behind them.
    memmove(buffer_.items, readCursor_, size_t(kept));
    int32_t received = 0;
    const bool ok = stream_->Read(buffer_.items + kept, kBufferSize - kept, received);
    readCursor_ = buffer_.items;
    // A failed read leaves the kept bytes readable. The end of the input is not a failure here;
    // callers notice it when the cursors meet.
    readEnd_ = buffer_.items + kept + (ok ? received : 0);
    return ok;
}

bool BitBuffer::ReadBits(int32_t count, uint32_t& value)
{
    if (bitCount_ < uint32_t(count)) {
        if (BufferedCount() < kRefillBelow && !Refill())
            return false;
        // With 3 bits held and 10 wanted, one byte makes 11 and one bit stays behind. A byte is
        // added only below 24 bits, so the accumulator never holds more than 31. If the input ends
        // first, the gathered bits stay for a later call.
        while (bitCount_ < uint32_t(count)) {
            if (readCursor_ == readEnd_)
                return false;
            bitAccumulator_ |= uint32_t(*readCursor_++) << bitCount_;
            bitCount_ += 8;
        }
    }
    value = bitAccumulator_ & ((1u << count) - 1);
    bitAccumulator_ >>= count;
    bitCount_ -= uint32_t(count);
    return true;
}

uint32_t BitBuffer::PeekBits(int32_t count, uint32_t& available)
{
    if (bitCount_ < uint32_t(count)) {
        if (BufferedCount() < kRefillBelow)
            Refill();
        while (bitCount_ < uint32_t(count) && readCursor_ != readEnd_) {
            bitAccumulator_ |= uint32_t(*readCursor_++) << bitCount_;
            bitCount_ += 8;
        }
    }
    available = bitCount_;
    // Not masked to count: a request for 9 bits with 12 held returns all 12.
    return bitAccumulator_;
}

bool BitBuffer::ReadBits32(int32_t count, uint32_t& value)
{
    // ReadBits takes at most 24 bits, so 32 are read as 24 and then 8 shifted up by 24. If the
    // second read fails, the first 24 bits are already consumed.
    const int32_t low = count < 24 ? count : 24;
    if (!ReadBits(low, value))
        return false;
    if (count == low)
        return true;
    uint32_t high = 0;
    if (!ReadBits(count - low, high))
        return false;
    value |= high << low;
    return true;
}

bool BitBuffer::ReadByte(uint8_t& byte)
{
    uint32_t value = 0;
    if (!ReadBits(8, value))
        return false;
    byte = uint8_t(value);
    return true;
}

bool BitBuffer::ReadBytes(uint8_t* out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!ReadByte(out[i]))
            return false;
    return true;
}

bool BitBuffer::Skip(int32_t n)
{
    // Only the buffer counts. Bits in the accumulator precede these bytes in the input and are
    // left in place.
    if (n < 0 || BufferedCount() < n)
        return false;
    readCursor_ += n;
    return true;
}

bool BitBuffer::WriteToStream(const void* bytes, int32_t n)
{
    if (!stream_)
        return false;
    int32_t written = 0;
    if (!stream_->Write(bytes, n, written) || written != n) {
        // A short write still counts what went out: 3 of 4 bytes adds 3 and returns false.
        byteCount_ += uint64_t(written > 0 ? written : 0);
        return false;
    }
    byteCount_ += uint64_t(n);
    return true;
}

bool BitBuffer::WriteBits(uint32_t value, int32_t count)
{
    // On a byte boundary whole bytes go straight out: 20 bits write 2 bytes and leave 4 for the
    // loop below.
    if (partialBits_ == 0 && count >= 8) {
        const int32_t whole = count / 8;
        uint8_t bytes[4];
        for (int32_t i = 0; i < whole; ++i)
            bytes[i] = uint8_t(value >> (8 * i));
        if (!WriteToStream(bytes, whole))
            return false;
        count -= whole * 8;
        // Returning here also avoids shifting a 32-bit value by 32, which is undefined.
        if (count == 0)
            return true;
        value >>= whole * 8;
    }
    uint8_t scratch[4];
    int32_t filled = 0;
    while (count > 0) {
        const int32_t room = 8 - partialBits_;
        const int32_t take = count < room ? count : room;
        // The mask drops value bits above the count. With 3 bits pending, 32 more are taken as 5,
        // 8, 8, 8 and 3, giving four bytes and 3 bits pending again.
        partialByte_ = uint8_t(partialByte_ | ((value & ((1u << take) - 1)) << partialBits_));
        partialBits_ = uint8_t(partialBits_ + take);
        value = take < 32 ? value >> take : 0;
        count -= take;
        if (partialBits_ == 8) {
            scratch[filled++] = partialByte_;
            partialByte_ = 0;
            partialBits_ = 0;
            if (filled == 4) {
                if (!WriteToStream(scratch, 4))
                    return false;
                filled = 0;
            }
        }
    }
    return filled == 0 || WriteToStream(scratch, filled);
}

bool BitBuffer::WriteByte(uint8_t byte) { return WriteBits(byte, 8); }

bool BitBuffer::WriteBytes(const void* bytes, int32_t n)
{
    if (partialBits_ == 0)
        return n == 0 || WriteToStream(bytes, n);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (int32_t i = 0; i < n; ++i)
        if (!WriteByte(p[i]))
            return false;
    return true;
}

bool BitBuffer::WriteBitString(const uint8_t* bits, int64_t bitCount)
{
    // Whole bytes shifted past the pending partial byte, a scratch buffer at a time.
    constexpr int32_t kScratch = 4096;
    uint8_t scratch[kScratch];
    // Fixed for the whole run, since adding whole bytes leaves the number of pending bits
    // unchanged.
    const uint32_t shift = partialBits_;
    while (bitCount >= 8) {
        const int64_t bytesLeft = bitCount / 8;
        const int32_t n = bytesLeft < kScratch ? int32_t(bytesLeft) : kScratch;
        if (shift == 0) {
            if (!WriteToStream(bits, n))
                return false;
        } else {
            uint32_t carry = partialByte_;
            for (int32_t i = 0; i < n; ++i) {
                // With 3 pending bits 101 and a byte 0xFF, merged is 0x7FD: 0xFD goes out and 0x07
                // is carried on.
                const uint32_t merged = carry | (uint32_t(bits[i]) << shift);
                scratch[i] = uint8_t(merged);
                carry = merged >> 8;
            }
            partialByte_ = uint8_t(carry);
            if (!WriteToStream(scratch, n))
                return false;
        }
        bits += n;
        bitCount -= int64_t(n) * 8;
    }
    // Up to 7 bits remain in the next byte. It is not touched when none remain, as it may lie past
    // the array.
    return bitCount == 0 || WriteBits(bits[0], int32_t(bitCount));
}

bool BitBuffer::AlignToByte()
{
    // The accumulator is filled by whole bytes, so the remainder modulo 8 is the unread part of
    // the current byte: 13 bits held drop 5 and keep 8.
    const uint32_t drop = bitCount_ & 7;
    bitAccumulator_ >>= drop;
    bitCount_ -= drop;
    if (partialBits_ == 0)
        return true;
    const uint8_t byte = partialByte_;
    // Cleared before the write, so a later Flush does not send the byte again after a failure. Its
    // unused high bits go out as zeros.
    partialByte_ = 0;
    partialBits_ = 0;
    return WriteToStream(&byte, 1);
}

bool BitBuffer::Flush()
{
    if (!stream_)
        return true;
    const bool aligned = AlignToByte();
    // The stream is flushed even when the alignment failed.
    return stream_->Flush() && aligned;
}
