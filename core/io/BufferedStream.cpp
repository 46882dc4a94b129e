/*
 * Puts a read-ahead buffer and a write buffer between callers and a wrapped stream it does not
 * delete. position_ is where the caller stands: the wrapped stream is ahead of it by the unread
 * bytes while reading, and behind it by pending_ while writing. Direction bits kept in caps_ tell
 * Read and Write when the other one ran last; they then call Flush, which brings both positions
 * together. At most one of the buffers holds outstanding bytes at a time.
 */
#include "core/io/BufferedStream.h"

#include <cstdint>
#include <cstring>

// A size below 1 becomes 1, which leaves capacity 0 free to mean that a direction has no buffer.
BufferedStream::BufferedStream(Stream* stream, int32_t bufferSize) : bufferSize_(bufferSize > 0 ? bufferSize : 1)
{
    Open(stream);
}

// The result is dropped, so a caller who must know that the last bytes arrived calls Flush or
// Close first. While bytes are pending, the wrapped stream must still exist.
BufferedStream::~BufferedStream() { WritePendingBytes(); }

bool BufferedStream::Open(Stream* stream)
{
    // When the flush fails the old stream stays attached, with its pending bytes.
    if (wrapped_ && !Flush())
        return false;
    wrapped_ = stream;
    caps_ = stream ? stream->GetCaps() & ~kInternalBits : 0;
    position_ = (caps_ & CapSeek) ? stream->Tell() : -1;
    CreateBuffers();
    return true;
}

void BufferedStream::CreateBuffers()
{
    readBuffer_.Free();
    writeBuffer_.Free();
    readOffset_ = readFill_ = pending_ = 0;
    // Capacity stays 0 when the stream lacks the capability or the allocation fails; Refill and
    // Write then refuse to transfer bytes.
    readCapacity_ = (caps_ & CapRead) && readBuffer_.SetCount(bufferSize_) ? bufferSize_ : 0;
    writeCapacity_ = (caps_ & CapWrite) && writeBuffer_.SetCount(bufferSize_) ? bufferSize_ : 0;
}

bool BufferedStream::ResetBuffers(int32_t size)
{
    // Flush keeps read-ahead that an unseekable stream cannot take back;
    // new buffers would lose it.
    if (size < 0 || !Flush() || readFill_ != readOffset_)
        return false;
    CreateBuffers();
    return true;
}

bool BufferedStream::Refill()
{
    // Discards the buffer's contents, so it may be called only once they are used up. True with
    // readFill_ still 0 means end of data, false means failure.
    readOffset_ = readFill_ = 0;
    if (!wrapped_ || readCapacity_ == 0)
        return false;
    int32_t received = 0;
    if (!wrapped_->Read(readBuffer_.items, readCapacity_, received))
        return false;
    readFill_ = received;
    return true;
}

bool BufferedStream::Read(void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    // Pending writes go out first, so that the wrapped stream stands at position_ when a refill
    // reads from it.
    if (size < 0 || ((caps_ & kLastWrite) && !Flush()))
        return false;
    caps_ |= kLastRead;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (readFill_ - readOffset_ >= size) {
        memcpy(out, readBuffer_.items + readOffset_, size_t(size));
        readOffset_ += size;
        transferred = size;
        Advance(size);
        return true;
    }
    bool ok = true;
    // With 10 bytes unread, a request for 30 copies 10, refills, and copies 20 if the refill
    // brought that many; a shorter refill just means another turn.
    while (transferred < size) {
        if (readOffset_ == readFill_) {
            if (!Refill()) {
                ok = false;
                break;
            }
            if (readFill_ == 0)
                break;                               // end of data
        }
        int32_t piece = readFill_ - readOffset_;
        if (piece > size - transferred)
            piece = size - transferred;
        memcpy(out + transferred, readBuffer_.items + readOffset_, size_t(piece));
        readOffset_ += piece;
        transferred += piece;
    }
    // Bytes delivered before an error still count in transferred and move the position, although
    // the result is false.
    Advance(transferred);
    return ok;
}

bool BufferedStream::WritePendingBytes()
{
    if (pending_ == 0)
        return true;
    if (!wrapped_ || !wrapped_->WriteAll(writeBuffer_.items, pending_))
        return false;
    // Cleared only after the wrapped stream has taken everything; on failure the bytes stay
    // buffered.
    pending_ = 0;
    return true;
}

bool BufferedStream::Write(const void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    if (size < 0 || ((caps_ & kLastRead) && !Flush()))
        return false;
    // Read-ahead the wrapped stream cannot give back would put the bytes at the wrong place.
    if (readOffset_ != readFill_)
        return false;
    caps_ |= kLastWrite;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    // An exact fit stays pending; a full buffer is written out only when more bytes follow or on a
    // flush.
    if (pending_ + size <= writeCapacity_) {
        memcpy(writeBuffer_.items + pending_, in, size_t(size));
        pending_ += size;
        transferred = size;
        Advance(size);
        return true;
    }
    bool ok = writeCapacity_ > 0;
    // With capacity 8, 6 bytes pending and 5 to write, 2 fill the buffer, 8 go out, and the last 3
    // stay pending.
    while (ok && transferred < size) {
        if (pending_ == writeCapacity_ && !WritePendingBytes()) {
            ok = false;
            break;
        }
        int32_t piece = writeCapacity_ - pending_;
        if (piece > size - transferred)
            piece = size - transferred;
        memcpy(writeBuffer_.items + pending_, in + transferred, size_t(piece));
        pending_ += piece;
        transferred += piece;
    }
    Advance(transferred);
    return ok;
}

bool BufferedStream::Flush()
{
    // If 4096 bytes were read ahead from offset 0 and 100 consumed, the wrapped stream is at 4096
    // and must return to 100. For an unseekable stream the early exit reports success with the
    // bytes kept, so Write and ResetBuffers check for leftovers themselves.
    const int32_t unread = readFill_ - readOffset_;
    if (unread > 0) {
        // The wrapped stream is ahead by the unread bytes. When it cannot be
        // moved back they stay buffered, so that reading goes on correctly.
        if (!(caps_ & CapSeek) || !wrapped_ || !wrapped_->Seek(position_, FromStart))
            return !(caps_ & CapSeek);
    }
    readOffset_ = readFill_ = 0;
    if (!WritePendingBytes())
        return false;
    // With the direction bits gone, the next call may read or write without another flush.
    caps_ &= ~kInternalBits;
    return true;
}

bool BufferedStream::Close()
{
    if (!Flush())
        return false;
    wrapped_ = nullptr;
    caps_ = 0;
    position_ = -1;
    return true;
}

uint32_t BufferedStream::GetCaps() const { return caps_ & ~kInternalBits; }

bool BufferedStream::Seek(int64_t offset, int32_t origin)
{
    if (!wrapped_)
        return false;
    // Shortcut for short forward seeks inside the read-ahead: at position 100 with 50 bytes
    // unread, a seek to 130 only moves readOffset_ by 30. Pending writes rule it out, as the
    // wrapped stream's size may not include them yet.
    if (pending_ == 0) {
        // A target past every position is left to the wrapped stream to refuse.
        int64_t target = offset;
        bool reachable = true;
        if (origin == FromCurrent) {
            reachable = !__builtin_add_overflow(position_, offset, &target);
        } else if (origin == FromEnd) {
            const int64_t size = wrapped_->Size();
            if (size < 0)
                return false;
            reachable = !__builtin_add_overflow(size, offset, &target);
        }
        const int64_t ahead = reachable && position_ >= 0 ? target - position_ : 0;
        if (ahead > 0 && ahead <= readFill_ - readOffset_) {
            position_ = target;
            readOffset_ += int32_t(ahead);
            return true;
        }
    }
    // Going to position_ first makes a FromCurrent offset count from the caller's position, not
    // from wherever the wrapped stream stands.
    if (!Flush() || !wrapped_->Seek(position_, FromStart) || !wrapped_->Seek(offset, origin))
        return false;
    position_ = wrapped_->Tell();
    return true;
}

int64_t BufferedStream::Tell() { return (caps_ & CapSeek) ? position_ : -1; }

bool BufferedStream::Truncate()
{
    if (!Flush() || !wrapped_)
        return false;
    // The wrapped stream must stand at the caller's position before it is told to truncate.
    if ((caps_ & CapSeek) && !wrapped_->Seek(position_, FromStart))
        return false;
    return wrapped_->Truncate();
}

int32_t BufferedStream::ReadByte()
{
    // Bytes pushed back into the base class come before buffered ones, so the fast path has to
    // wait until they are used up.
    if (HasUngotBytes() || readOffset_ == readFill_)
        return Stream::ReadByte();
    CountByteRead();
    Advance(1);
    return readBuffer_.items[readOffset_++];
}

void BufferedStream::UngetByte(int32_t byte)
{
    // Kept in the buffer, the byte stays part of the read-ahead on offer.
    if (byte >= 0 && !HasUngotBytes() && readOffset_ > 0 && readBuffer_.items[readOffset_ - 1] == uint8_t(byte)) {
        // Reverses the three effects of the fast path in ReadByte: offset, count and position.
        --readOffset_;
        CountBytesRead(-1);
        Advance(-1);
        return;
    }
    Stream::UngetByte(byte);
}

int32_t BufferedStream::PeekBytes(const uint8_t*& bytes)
{
    bytes = nullptr;
    if (HasUngotBytes() || readOffset_ == readFill_)
        return 0;  // nothing read ahead (never while writing)
    // Points into readBuffer_ itself, so the bytes hold only until a call that refills or rebuilds
    // the buffer.
    bytes = readBuffer_.items + readOffset_;
    return readFill_ - readOffset_;
}

// n must lie between 0 and the count PeekBytes last returned; it is not checked here.
void BufferedStream::SkipPeekedBytes(int32_t n)
{
    readOffset_ += n;
    CountBytesRead(n);
    Advance(n);
}
