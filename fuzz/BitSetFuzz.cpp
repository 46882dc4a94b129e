// Arbitrary bytes read as a stored bit set, from a stream that knows its size
// and from one that does not. A read may fail, leaving the set as it was; a
// success must hold exactly the stored bytes, with the bit count 8 x their
// number, and write them back unchanged. Nothing may be left allocated
// (counted here, since the leak checker cannot run under the emulator).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/containers/BitSet.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckRead(Stream& source, const uint8_t* data, size_t size)
{
    BitSet set;
    set.Resize(13);
    set.Set(12);
    if (!set.Read(source)) {
        if (set.BitCount() != 13 || set.Words().count != 1 || set.Words()[0] != 1u << 12)
            __builtin_trap();
        return;
    }
    uint32_t byteCount = 0;
    memcpy(&byteCount, data + 4, 4);
    if (size < 8 + size_t(byteCount) || set.BitCount() != int32_t(byteCount * 8) ||
        set.Words().count != int32_t((byteCount + 3) / 4))
        __builtin_trap();
    Array<uint8_t> bytes;
    if (!set.ToBytes(bytes) || memcmp(bytes.items, data + 8, byteCount) != 0)
        __builtin_trap();
    for (int32_t k = int32_t(byteCount); k < bytes.count; ++k)
        if (bytes[k] != 0)
            __builtin_trap();
    MemoryStream written;
    if (!set.Write(written) || written.GetSize() != 8 + bytes.count)
        __builtin_trap();
}

void ReadEverywhere(const uint8_t* data, size_t size)
{
    MemoryStream sized = MemoryStream::FromBuffer(data, int32_t(size));
    CheckRead(sized, data, size);
    FuzzUnsizedStream unsized(data, int32_t(size));
    CheckRead(unsized, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    FuzzTrapOnLeak([data, size] { ReadEverywhere(data, size); });
    return 0;
}
