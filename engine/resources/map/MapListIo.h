#pragma once
// Lists of the compiled map file: a u32 count, then the elements.
//
// A stored count is not trusted. Sizes are computed in 64 bits. On a stream
// that can tell its size (Stream::BytesLeft), a count whose elements cannot
// fit in the bytes left is refused before anything is sized. On one that
// cannot (the inflater of a compressed map), storage grows only as the bytes
// arrive: fixed-size records in pieces from 64 KiB, each piece as large as
// what was read before it; other elements one by one with the array's own
// growth. A hostile count thus costs no more memory than a small multiple of
// the bytes actually supplied. Every failure is a false result.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/io/Stream.h"

namespace MapListIo {

inline constexpr int64_t kFirstPieceBytes = 65536;
inline constexpr int64_t kLargestTransferBytes = int64_t(1) << 30;   // one Stream transfer at most

// The stored count, refused when it exceeds INT32_MAX or, where the stream
// knows its size, when count elements of minElementBytes each cannot be there.
bool ReadCount(Stream& stream, int64_t minElementBytes, int32_t& count);
bool WriteCount(Stream& stream, int32_t count);
bool ReadBytes(Stream& stream, void* bytes, int64_t size);        // in transfers of at most 1 GiB
bool WriteBytes(Stream& stream, const void* bytes, int64_t size);

// count records of fixed size as one block (count checked by ReadCount).
template <typename T>
bool ReadBlock(Stream& stream, Array<T>& list, int32_t count)
{
    constexpr int64_t recordBytes = int64_t(sizeof(T));
    if (stream.BytesLeft() >= 0)
        return list.SetCount(count) && ReadBytes(stream, list.items, count * recordBytes);
    list.SetCount(0);
    int32_t taken = 0;
    while (taken < count) {
        const int64_t pieceBytes = taken * recordBytes > kFirstPieceBytes ? taken * recordBytes : kFirstPieceBytes;
        const int64_t pieceRecords = (pieceBytes + recordBytes - 1) / recordBytes;
        const int32_t next = count - taken > pieceRecords ? taken + int32_t(pieceRecords) : count;
        if (!list.SetCount(next) || !ReadBytes(stream, list.items + taken, (next - taken) * recordBytes))
            return false;
        taken = next;
    }
    return true;
}

template <typename T>
bool ReadBlockList(Stream& stream, Array<T>& list)
{
    int32_t count = 0;
    return ReadCount(stream, int64_t(sizeof(T)), count) && ReadBlock(stream, list, count);
}

// Elements read one by one through readOne(T&), which must read at least
// minElementBytes; the old elements are destroyed first.
template <typename T, typename ReadOne>
bool ReadEach(Stream& stream, Array<T>& list, int64_t minElementBytes, ReadOne readOne)
{
    int32_t count = 0;
    if (!ReadCount(stream, minElementBytes, count))
        return false;
    list.Clear();
    if (stream.BytesLeft() >= 0 && !list.Resize(count))
        return false;
    for (int32_t i = 0; i < count; ++i)
        if ((i >= list.count && !list.Resize(i + 1)) || !readOne(list[i]))
            return false;
    return true;
}

template <typename T, typename WriteOne>
bool WriteEach(Stream& stream, const Array<T>& list, WriteOne writeOne)
{
    if (!WriteCount(stream, list.count))
        return false;
    for (const T& element : list)
        if (!writeOne(element))
            return false;
    return true;
}

// Records and geometry values with a Write(Stream&) member.
template <typename T>
bool WriteRecords(Stream& stream, const Array<T>& list)
{
    return WriteEach(stream, list, [&stream](const T& record) { return record.Write(stream); });
}

// 32-bit values, one 4-byte write each.
template <typename T>
bool WriteWords(Stream& stream, const Array<T>& list)
{
    return WriteEach(stream, list, [&stream](const T& value) { return stream.WriteValue(value); });
}

}  // namespace MapListIo
