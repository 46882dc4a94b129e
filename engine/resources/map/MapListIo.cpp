/*
 * Moves list counts and raw byte blocks between memory and a stream, as the base for the list
 * templates in the header. ReadCount vets a count before storage is sized from it.
 */
#include "engine/resources/map/MapListIo.h"

#include <cstdint>

namespace MapListIo {

bool ReadCount(Stream& stream, int64_t minElementBytes, int32_t& count)
{
    uint32_t stored = 0;
    if (!stream.ReadValue(stored) || stored > uint32_t(INT32_MAX))
        return false;
    const int64_t left = stream.BytesLeft();
    // A negative left means the size is unknown, so the test is skipped. Ten 32-byte elements with
    // 300 bytes left are refused, as 320 > 300.
    if (left >= 0 && int64_t(stored) * minElementBytes > left)
        return false;
    count = int32_t(stored);
    return true;
}

bool WriteCount(Stream& stream, int32_t count)
{
    return stream.WriteValue(uint32_t(count));
}

bool ReadBytes(Stream& stream, void* bytes, int64_t size)
{
    auto* at = static_cast<uint8_t*>(bytes);
    while (size > 0) {
        // The cap keeps each piece within int32_t: 2.5 GiB goes as 1, 1 and 0.5 GiB.
        const int32_t piece = int32_t(size < kLargestTransferBytes ? size : kLargestTransferBytes);
        if (!stream.ReadExact(at, piece))
            return false;
        at += piece;
        size -= piece;
    }
    return true;
}

bool WriteBytes(Stream& stream, const void* bytes, int64_t size)
{
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const int32_t piece = int32_t(size < kLargestTransferBytes ? size : kLargestTransferBytes);
        if (!stream.WriteAll(at, piece))
            return false;
        at += piece;
        size -= piece;
    }
    return true;
}

}  // namespace MapListIo
