// Arbitrary bytes decoded in every Inflate format, through Process and
// through InflateStream reads in small pieces. Decoding may fail; it must
// never read or write outside its buffers (AddressSanitizer watches), and a
// success must be repeatable after a rewind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Crc32.h"
#include "core/Inflate.h"
#include "core/InflateStream.h"
#include "core/MemoryStream.h"

namespace {

constexpr int64_t kOutputLimit = 1 << 20;           // a small input may expand a thousandfold

const bool g_tablesReady = (Crc32InitTables(), true);

uint32_t ReadWord(const uint8_t* data, size_t size)
{
    uint32_t value = 0;
    memcpy(&value, data, size < 4 ? size : 4);
    return value;
}

void DecodeWithProcess(int32_t format, const uint8_t* data, size_t size)
{
    MemoryStream source = MemoryStream::FromBuffer(data, int32_t(size));
    MemoryStream destination;
    Inflate inflater(&source, &destination);
    inflater.SetFormat(format);
    // The ZIP formats check against a value the caller knows; take it from the input.
    inflater.SetExpectedChecksum(ReadWord(data, size));
    inflater.SetStoredSize(int32_t(ReadWord(data, size) & 0xFFFF));
    const bool ok = inflater.Process(kOutputLimit);
    if (!ok)
        return;
    const int32_t first = destination.GetSize();
    destination.Clear();
    if (!inflater.Rewind() || !inflater.Process(kOutputLimit) || destination.GetSize() != first)
        __builtin_trap();
}

void DecodeWithStream(int32_t format, const uint8_t* data, size_t size)
{
    MemoryStream source = MemoryStream::FromBuffer(data, int32_t(size));
    InflateStream stream(&source, format, false);
    uint8_t piece[97];
    int64_t total = 0;
    for (;;) {
        int32_t transferred = 0;
        if (!stream.Read(piece, int32_t(sizeof(piece)), transferred) || transferred == 0)
            return;
        total += transferred;
        if (total > kOutputLimit)
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20) || !g_tablesReady)
        return 0;
    for (int32_t format = Inflate::FormatRaw; format <= Inflate::FormatStored; ++format)
        DecodeWithProcess(format, data, size);
    DecodeWithStream(data[0] % 5, data, size);
    return 0;
}
