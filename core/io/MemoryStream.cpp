/*
 * Serves stream operations from memory, either from bytes held elsewhere, which are read-only
 * here, or from a buffer of its own that grows with writes. GetData and GetSize hide the
 * difference from the reading side, while the operations that change the bytes refuse external
 * ones. Both kinds share position_, which may lie past the end: reads then give nothing, and a
 * write fills the gap with zeros.
 */
#include "core/io/MemoryStream.h"

#include <cstdint>
#include <cstring>

#include "core/text/String.h"

MemoryStream MemoryStream::FromBuffer(const void* bytes, int32_t size)
{
    return MemoryStream(static_cast<const uint8_t*>(bytes), size);
}

MemoryStream MemoryStream::FromCString(const char* text)
{
    if (!text)
        return MemoryStream();
    // The length stops at the first zero byte, and the terminator is not part of the stream.
    return MemoryStream(reinterpret_cast<const uint8_t*>(text), int32_t(strlen(text)));
}

void MemoryStream::SetExternal(const void* bytes, int32_t size)
{
    // Only the pointer is kept, so the bytes must stay valid for as long as the stream uses them.
    external_ = static_cast<const uint8_t*>(bytes);
    externalSize_ = size;
    own_.Clear();
}

int32_t MemoryStream::GetSize() const { return IsExternal() ? externalSize_ : own_.count; }
const uint8_t* MemoryStream::GetData() const { return IsExternal() ? external_ : own_.items; }

bool MemoryStream::Reserve(int32_t n) { return !IsExternal() && own_.Reserve(n); }

bool MemoryStream::ResizeOwn(int32_t n)
{
    const int32_t oldCount = own_.count;
    if (!own_.SetCount(n))
        return false;
    // Growth is cleared, so added bytes read as 0.
    if (n > oldCount)
        memset(own_.items + oldCount, 0, size_t(n - oldCount));
    return true;
}

bool MemoryStream::SetSize(int32_t n)
{
    if (IsExternal() || !ResizeOwn(n))
        return false;
    if (position_ < own_.count)
        position_ = own_.count;
    return true;
}

bool MemoryStream::Clear()
{
    if (IsExternal())
        return false;
    own_.Clear();
    position_ = 0;
    return true;
}

bool MemoryStream::ReleaseStorage()
{
    if (IsExternal())
        return false;
    // The owned buffer leaves with the temporary; ours is back on its inline bytes.
    StackArray<uint8_t, 64> released;
    own_.Swap(released);
    position_ = 0;
    return true;
}

String MemoryStream::ToString() const
{
    return String(reinterpret_cast<const char*>(GetData()), GetSize());
}

bool MemoryStream::Read(void* buffer, int32_t size, int32_t& transferred)
{
    // Negative when the position is past the end, which the clamp below turns into 0. With 10
    // bytes and position 8, a request for 5 transfers 2.
    int32_t count = GetSize() - position_;
    if (count > size)
        count = size;
    if (count < 0)
        count = 0;
    if (count > 0)
        memcpy(buffer, GetData() + position_, size_t(count));
    position_ += count;
    transferred = count;
    // The end is not an error: the caller sees it as a transfer of 0.
    return true;
}

bool MemoryStream::Write(const void* buffer, int32_t size, int32_t& transferred)
{
    transferred = 0;
    // Added in 64 bits, so a sum above INT32_MAX is refused instead of wrapping round.
    if (IsExternal() || size < 0 || int64_t(position_) + size > INT32_MAX)
        return false;
    const int32_t end = position_ + size;
    if (own_.count < end) {
        // Storage grows by steps; only a gap left by a position past the end
        // is zero-filled, as the written bytes cover the rest.
        if (end > own_.SlotCount() && !own_.Grow(end))
            return false;
        // With 4 bytes held and position 6, writing 3 clears bytes 4 and 5, fills 6 to 8 and
        // leaves a count of 9.
        if (position_ > own_.count)
            memset(own_.items + own_.count, 0, size_t(position_ - own_.count));
        own_.count = end;
    }
    if (size > 0)
        memcpy(own_.items + position_, buffer, size_t(size));
    position_ = end;
    transferred = size;
    return true;
}

uint32_t MemoryStream::GetCaps() const
{
    return IsExternal() ? CapOpen | CapRead | CapSeek : CapOpen | CapRead | CapWrite | CapSeek;
}

bool MemoryStream::Seek(int64_t offset, int32_t origin)
{
    // Bases are 32-bit, so an offset outside these bounds misses every
    // position; refused before the addition could overflow.
    if (offset > INT32_MAX || offset < int64_t(INT32_MIN) - INT32_MAX)
        return false;
    int64_t target = offset;
    if (origin == FromCurrent)
        target += position_;
    else if (origin == FromEnd)
        target += GetSize();
    if (target < INT32_MIN || target > INT32_MAX)
        return false;
    // A target before the start becomes 0 and still succeeds: -10 from position 4 gives 0. One
    // past the end is kept as it is.
    position_ = target < 0 ? 0 : int32_t(target);
    return true;
}

bool MemoryStream::Truncate()
{
    // Past the end this extends the data with zeros up to the position.
    return !IsExternal() && ResizeOwn(position_);
}

Stream* MemoryStream::Clone()
{
    MemoryStream* clone = new MemoryStream(external_, externalSize_);
    // Owned bytes are copied, so the two streams change independently; an external pointer is
    // handed on as it is.
    if (!clone->own_.Assign(own_)) {
        delete clone;
        return nullptr;
    }
    clone->position_ = position_;
    return clone;
}

int32_t MemoryStream::ReadByte()
{
    // Bytes given back must come out first, so they go through the base class, as does a read at
    // the end.
    if (!HasUngotBytes() && position_ < GetSize()) {
        CountByteRead();
        return GetData()[position_++];
    }
    return Stream::ReadByte();
}

int32_t MemoryStream::PeekBytes(const uint8_t*& bytes)
{
    bytes = nullptr;
    // While bytes are given back, the buffer at position_ is not what comes next, so nothing is
    // offered.
    if (HasUngotBytes() || position_ >= GetSize())
        return 0;
    bytes = GetData() + position_;
    return GetSize() - position_;
}

void MemoryStream::SkipPeekedBytes(int32_t n)
{
    // Not checked: n must not exceed the count PeekBytes returned.
    position_ += n;
    CountBytesRead(n);
}
