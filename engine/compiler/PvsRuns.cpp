#include "engine/compiler/PvsRuns.h"

#include "core/system/Log.h"

namespace {

constexpr int32_t kPvsLongestRun = 256;   // one count byte holds 1 .. 256 as 0 .. 255

constexpr uint8_t kPvsRunClear = 0x00;
constexpr uint8_t kPvsRunSet = 0xFF;

bool IsPvsRunByte(uint8_t byte)
{
    return byte == kPvsRunClear || byte == kPvsRunSet;
}

// Unpacks packed on the fly and compares it with bytes.
bool PvsRunsUnpackTo(const Array<uint8_t>& packed, std::span<const uint8_t> bytes)
{
    const int32_t total = int32_t(bytes.size());
    int32_t at = 0;
    for (int32_t i = 0; i < packed.count; ++i) {
        const uint8_t byte = packed[i];
        int32_t copies = 1;
        if (IsPvsRunByte(byte)) {
            if (++i == packed.count)
                return false;
            copies = int32_t(packed[i]) + 1;
        }
        if (copies > total - at)
            return false;
        for (int32_t end = at + copies; at < end; ++at)
            if (bytes[size_t(at)] != byte)
                return false;
    }
    return at == total;
}

}  // namespace

bool FlushPvsRun(Array<uint8_t>& out, uint8_t value, int32_t& runLength)
{
    CORE_ASSERT(runLength > 0);   // the packer flushes only a run it has started
    int32_t left = runLength;
    runLength = 0;
    for (; left > kPvsLongestRun; left -= kPvsLongestRun) {
        const uint8_t pair[2] = {uint8_t(kPvsLongestRun - 1), value};
        if (out.Append(pair, 2) < 0)
            return false;
    }
    return out.Add(uint8_t(left - 1)) >= 0;
}

void PackPvsRuns(const BitSet& bits, Array<uint8_t>& out)
{
    Array<uint8_t> bytes;
    if (!bits.ToBytes(bytes)) {
        out.Clear();
        return;
    }
    PackPvsBytes({bytes.items, size_t(bytes.count)}, out);
}

void PackPvsBytes(std::span<const uint8_t> bytes, Array<uint8_t>& out)
{
    out.Clear();
    out.Reserve(int32_t(bytes.size() / 4) + 8);
    // 1 is no run byte, so the first 0x00 or 0xFF starts a run.
    uint8_t previous = 1;
    int32_t run = 0;
    for (uint8_t byte : bytes) {
        if (IsPvsRunByte(byte) && byte == previous) {
            ++run;
            continue;
        }
        if (run > 0)
            FlushPvsRun(out, previous, run);
        out.Add(byte);
        previous = byte;
        run = IsPvsRunByte(byte) ? 1 : 0;
    }
    if (run > 0)
        FlushPvsRun(out, previous, run);
    if (!PvsRunsUnpackTo(out, bytes))
        LogLine::Print("Unpack_error!");
}
