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

// The packer's state: what is written, the previous byte and the bytes of
// the run in progress.
class PvsRunPacker {
public:
    explicit PvsRunPacker(Array<uint8_t>& out) : out_(out) {}

    void Put(uint8_t byte)
    {
        if (IsPvsRunByte(byte) && byte == previous_) {
            ++run_;
            return;
        }
        if (run_ > 0)
            FlushPvsRun(out_, previous_, run_);
        out_.Add(byte);
        previous_ = byte;
        run_ = IsPvsRunByte(byte) ? 1 : 0;
    }
    // count (>= 1) copies of a run byte in one step.
    void PutRun(uint8_t byte, int32_t count)
    {
        Put(byte);
        run_ += count - 1;
    }
    void Finish()
    {
        if (run_ > 0)
            FlushPvsRun(out_, previous_, run_);
    }

private:
    Array<uint8_t>& out_;
    uint8_t previous_ = 1;    // no run byte, so the first 0x00 or 0xFF starts a run
    int32_t run_ = 0;
};

// Calls each(value, copies) for every literal (1 copy) and run of packed;
// false when a run byte lacks its count.
template <typename Each>
bool ForEachPvsRun(const Array<uint8_t>& packed, Each each)
{
    for (int32_t i = 0; i < packed.count; ++i) {
        const uint8_t byte = packed[i];
        int32_t copies = 1;
        if (IsPvsRunByte(byte)) {
            if (++i == packed.count)
                return false;
            copies = int32_t(packed[i]) + 1;
        }
        if (!each(byte, copies))
            return false;
    }
    return true;
}

// packed unpacks to bytes.
bool PvsRunsUnpackTo(const Array<uint8_t>& packed, std::span<const uint8_t> bytes)
{
    size_t at = 0;
    const bool whole = ForEachPvsRun(packed, [&](uint8_t byte, int32_t copies) {
        if (size_t(copies) > bytes.size() - at)
            return false;
        for (size_t end = at + size_t(copies); at < end; ++at)
            if (bytes[at] != byte)
                return false;
        return true;
    });
    return whole && at == bytes.size();
}

// packed unpacks to the bytes of words (each least significant byte first).
bool PvsRunsUnpackToWords(const Array<uint8_t>& packed, const Array<uint32_t>& words)
{
    const size_t total = size_t(words.count) * 4;
    size_t at = 0;
    auto byteAt = [&](size_t k) { return uint8_t(words[int32_t(k / 4)] >> (8 * (k % 4))); };
    const bool whole = ForEachPvsRun(packed, [&](uint8_t byte, int32_t copies) {
        if (size_t(copies) > total - at)
            return false;
        const size_t end = at + size_t(copies);
        const uint32_t repeated = byte == kPvsRunSet ? ~0u : 0u;
        while (at < end) {
            // Whole words of a run byte at once.
            if (at % 4 == 0 && end - at >= 4 && IsPvsRunByte(byte)) {
                if (words[int32_t(at / 4)] != repeated)
                    return false;
                at += 4;
                continue;
            }
            if (byteAt(at++) != byte)
                return false;
        }
        return true;
    });
    return whole && at == total;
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

// The bytes are those BitSet::ToBytes gives, read from the words in place.
void PackPvsRuns(const BitSet& bits, Array<uint8_t>& out)
{
    out.Clear();
    const Array<uint32_t>& words = bits.Words();
    out.Reserve(words.count + 8);
    PvsRunPacker packer(out);
    for (int32_t i = 0; i < words.count;) {
        const uint32_t word = words[i];
        if (word == 0u || word == ~0u) {
            // Whole words of a run byte at once.
            int32_t end = i + 1;
            while (end < words.count && words[end] == word)
                ++end;
            packer.PutRun(uint8_t(word), 4 * (end - i));
            i = end;
            continue;
        }
        for (int32_t b = 0; b < 4; ++b)
            packer.Put(uint8_t(word >> (8 * b)));
        ++i;
    }
    packer.Finish();
    if (!PvsRunsUnpackToWords(out, words))
        LogLine::Print("Unpack_error!");
}

void PackPvsBytes(std::span<const uint8_t> bytes, Array<uint8_t>& out)
{
    out.Clear();
    out.Reserve(int32_t(bytes.size() / 4) + 8);
    PvsRunPacker packer(out);
    for (uint8_t byte : bytes)
        packer.Put(byte);
    packer.Finish();
    if (!PvsRunsUnpackTo(out, bytes))
        LogLine::Print("Unpack_error!");
}
