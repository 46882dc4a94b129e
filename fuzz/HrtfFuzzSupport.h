#pragma once
// What the HRTF fuzz targets share: a set's data file as bytes, and the
// check that a set's file reads back to a set writing the same bytes.
#include <cstring>

#include "audio/hrtf/HrtfSet.h"
#include "core/containers/Array.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"

inline Array<uint8_t> WrittenHrtfSet(const HrtfSet& set)
{
    MemoryStream out;
    FuzzCheck(set.Write(out));
    Array<uint8_t> bytes;
    bytes.Append(out.GetData(), out.GetSize());
    return bytes;
}

inline void CheckHrtfSetReadsBack(const HrtfSet& set)
{
    const Array<uint8_t> first = WrittenHrtfSet(set);
    HrtfSet again;
    MemoryStream reread = MemoryStream::FromBuffer(first.items, first.count);
    FuzzCheck(again.Read(reread));
    const Array<uint8_t> second = WrittenHrtfSet(again);
    FuzzCheck(second.count == first.count && std::memcmp(second.items, first.items, size_t(first.count)) == 0);
}
