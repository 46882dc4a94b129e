/*
 * Supplies the default behaviour of a stream and the helpers built on its virtual calls. A
 * subclass that replaces Read, Write, Seek and Tell gets sizes, exact transfers, piecewise copying
 * and the compact encodings from them. The defaults fail or report nothing, so an unsupported
 * operation surfaces as a false or -1 result in the helper that needed it. ReadByte alone takes
 * the bytes given back; the bulk helpers here go straight to Read.
 */
#include "core/io/Stream.h"

#include <algorithm>
#include <cstring>

Stream::~Stream() = default;

bool Stream::Read(void*, int32_t, int32_t& transferred)
{
    transferred = 0;
    return false;
}

bool Stream::Write(const void*, int32_t, int32_t& transferred)
{
    transferred = 0;
    return false;
}

bool Stream::Close() { return true; }
uint32_t Stream::GetCaps() const { return 0; }
bool Stream::Rewind() { return Seek(0, FromStart); }
bool Stream::SeekToEnd() { return Seek(0, FromEnd); }
bool Stream::Seek(int64_t, int32_t) { return false; }
int64_t Stream::Tell() { return -1; }

int64_t Stream::Size()
{
    // Measures by moving, so the old position is needed first; a stream that cannot tell it is
    // never moved.
    const int64_t saved = Tell();
    if (saved < 0)
        return -1;
    if (!Seek(0, FromEnd))
        return -1;
    const int64_t size = Tell();
    Seek(saved, FromStart);
    return size;
}

bool Stream::Flush() { return true; }

int64_t Stream::BytesLeft()
{
    if (!(GetCaps() & CapSeek))
        return -1;
    const int64_t position = Tell();
    const int64_t size = Size();
    if (position < 0 || size < 0)
        return -1;
    // A position beyond the end counts as nothing left, not as a negative amount.
    return size > position ? size - position : 0;
}

bool Stream::Truncate() { return false; }

bool Stream::IsEof()
{
    const int64_t position = Tell();
    // Without the sign test, a stream where both calls give -1 would seem to be at its end.
    return position >= 0 && position == Size();
}

Stream* Stream::Clone() { return nullptr; }

int32_t Stream::ReadByte()
{
    ++readCount_;
    if (!unget_.IsEmpty()) {
        const int32_t byte = unget_.Last();
        --unget_.count;
        return byte;
    }
    uint8_t byte = 0;
    int32_t transferred = 0;
    if (Read(&byte, 1, transferred) && transferred == 1)
        return byte;
    // A miss takes back the count added above, so only delivered bytes change the token position.
    --readCount_;
    return -1;
}

void Stream::UngetByte(int32_t byte)
{
    // When the byte cannot be stored, the read count stays too, since that byte will not be read
    // again.
    if (byte < 0 || unget_.Add(byte) < 0)
        return;
    --readCount_;
}

int32_t Stream::PeekBytes(const uint8_t*& bytes)
{
    bytes = nullptr;
    return 0;
}

void Stream::SkipPeekedBytes(int32_t) {}

bool Stream::ReadExact(void* buffer, int32_t size)
{
    int32_t transferred = 0;
    return Read(buffer, size, transferred) && transferred == size;
}

bool Stream::WriteAll(const void* buffer, int32_t size)
{
    int32_t transferred = 0;
    return Write(buffer, size, transferred) && transferred == size;
}

bool Stream::Skip(int64_t n)
{
    // Going back needs a stream that can seek. Going forward only reads, so it works without
    // seeking, and a derived Read still sees the dropped bytes. 20000 bytes go as 8192, 8192 and
    // 3616.
    if (n < 0)
        return Seek(n, FromCurrent);
    uint8_t piece[PieceSize];
    while (n > 0) {
        const int32_t size = static_cast<int32_t>(std::min<int64_t>(n, PieceSize));
        if (!ReadExact(piece, size))
            return false;
        n -= size;
    }
    return true;
}

bool Stream::WriteZeros(int64_t n)
{
    if (n < 0)
        return Seek(n, FromCurrent);
    uint8_t piece[PieceSize];
    memset(piece, 0, sizeof(piece));
    while (n > 0) {
        const int32_t size = static_cast<int32_t>(std::min<int64_t>(n, PieceSize));
        if (!WriteAll(piece, size))
            return false;
        n -= size;
    }
    return true;
}

bool Stream::CopyFrom(Stream& source, int64_t n)
{
    uint8_t piece[PieceSize];
    // A known length must arrive in full, so a source that ends early is a failure; pieces already
    // written stay in this stream.
    if (n >= 0) {
        while (n > 0) {
            const int32_t size = static_cast<int32_t>(std::min<int64_t>(n, PieceSize));
            if (!source.ReadExact(piece, size) || !WriteAll(piece, size))
                return false;
            n -= size;
        }
        return true;
    }
    for (;;) {
        int32_t got = 0;
        if (!source.Read(piece, PieceSize, got))
            return false;
        // With no length given, a successful read of zero bytes marks the end, and short reads
        // before it are simply passed on.
        if (got == 0)
            return true;
        if (!WriteAll(piece, got))
            return false;
    }
}

bool Stream::ReadAll(Array<uint8_t>& out, int32_t extra, int32_t limit)
{
    if (extra < 0)
        return false;
    out.Clear();
    if (GetCaps() & CapSeek) {
        const int64_t size = Size();
        // The sum is taken in 64 bits and checked against limit first, which keeps the casts below
        // in range.
        if (size < 0 || size + extra > limit || !Rewind())
            return false;
        if (!out.Reserve(int32_t(size + extra)) || !out.SetCount(int32_t(size)))
            return false;
        return size == 0 || ReadExact(out.items, int32_t(size));
    }
    uint8_t piece[PieceSize];
    for (;;) {
        int32_t got = 0;
        if (!Read(piece, PieceSize, got))
            return false;
        if (got == 0)
            break;
        if (int64_t(out.count) + got > limit || out.Append(piece, got) < 0)
            return false;
    }
    return int64_t(out.count) + extra <= INT32_MAX && out.Reserve(out.count + extra);
}

bool Stream::ReadBool(bool& value)
{
    uint8_t byte = 0;
    if (!ReadExact(&byte, 1))
        return false;
    value = byte != 0;
    return true;
}

bool Stream::WriteBool(bool value)
{
    const uint8_t byte = value ? 1 : 0;
    return WriteAll(&byte, 1);
}

bool Stream::ReadVarUInt(uint32_t& value)
{
    uint32_t result = 0;
    for (;;) {
        uint8_t byte = 0;
        if (!ReadExact(&byte, 1))
            return false;
        // Each byte moves the earlier groups up by seven bits: 0x82 0x2C gives 2, then 2 * 128 +
        // 44 = 300. The caller's value is set only once the last byte has arrived.
        result = (result << 7) + (byte & 0x7F);
        if ((byte & 0x80) == 0)
            break;
    }
    value = result;
    return true;
}

bool Stream::WriteVarUInt(uint32_t value)
{
    // Filled from the least significant group backwards; the continuation bit
    // goes on every byte except the last.
    uint8_t bytes[5];
    // Five groups of seven bits hold any 32-bit value. 300 puts 0x2C in bytes[4] and 0x82 in
    // bytes[3], so two bytes are written from first = 3; zero still takes one byte.
    int32_t first = 4;
    bytes[4] = static_cast<uint8_t>(value & 0x7F);
    for (value >>= 7; value != 0; value >>= 7)
        bytes[--first] = static_cast<uint8_t>(0x80 | (value & 0x7F));
    return WriteAll(bytes + first, 5 - first);
}
