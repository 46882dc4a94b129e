// Arbitrary bytes decoded in every Inflate format, through Process and
// through InflateStream reads in small pieces. Decoding may fail; it must
// never read or write outside its buffers (AddressSanitizer watches), a
// success must be repeatable after a rewind, and every block allocated for an
// input is freed by its end (the leak checker cannot run under the emulator,
// so the target counts the heap's live bytes itself).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/digest/Crc32.h"
#include "core/compression/Inflate.h"
#include "core/compression/InflateStream.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int64_t kOutputLimit = 1 << 20;           // a small input may expand a thousandfold

bool DecodeWithProcess(Inflate::Format format, const uint8_t* data, size_t size);

// The CRC tables, and the fixed code tables built at their first use, stay for
// the whole run: made before any input is counted.
const bool g_tablesReady = [] {
    Crc32InitTables();
    static const uint8_t kFixedBlock[] = {0x03, 0x00};  // a last fixed block with its end code only
    return DecodeWithProcess(Inflate::FormatRaw, kFixedBlock, sizeof(kFixedBlock));
}();

uint32_t ReadWord(const uint8_t* data, size_t size)
{
    uint32_t value = 0;
    memcpy(&value, data, size < 4 ? size : 4);
    return value;
}

// True when the input decoded.
bool DecodeWithProcess(Inflate::Format format, const uint8_t* data, size_t size)
{
    MemoryStream source = MemoryStream::FromBuffer(data, int32_t(size));
    MemoryStream destination;
    Inflate inflater(&source, &destination);
    inflater.SetFormat(format);
    // The ZIP formats check against a value the caller knows; take it from the input.
    inflater.SetExpectedChecksum(ReadWord(data, size));
    inflater.SetStoredSize(int32_t(ReadWord(data, size) & 0xFFFF));
    if (!inflater.Process(kOutputLimit))
        return false;
    const int32_t first = destination.GetSize();
    destination.Clear();
    if (!inflater.Rewind() || !inflater.Process(kOutputLimit) || destination.GetSize() != first)
        __builtin_trap();
    return true;
}

void DecodeWithStream(Inflate::Format format, const uint8_t* data, size_t size)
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

void DecodeEverywhere(const uint8_t* data, size_t size)
{
    static constexpr Inflate::Format kFormats[] = {Inflate::FormatRaw,  Inflate::FormatRawCrc, Inflate::FormatZlibBody,
                                                   Inflate::FormatZlib, Inflate::FormatGzip,   Inflate::FormatStored};
    for (Inflate::Format format : kFormats)
        DecodeWithProcess(format, data, size);
    DecodeWithStream(kFormats[data[0] % std::size(kFormats)], data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    if (!g_tablesReady)
        __builtin_trap();
    FuzzTrapOnLeak([data, size] { DecodeEverywhere(data, size); });
    return 0;
}
