#include "core/containers/BitSet.h"

#include <bit>
#include <cstring>

#include "core/io/Stream.h"
#include "core/system/Log.h"

namespace {

constexpr uint32_t kBitSetReadPieceBytes = 65536;   // a multiple of 4: pieces start on whole words

}  // namespace

bool BitSet::Resize(int32_t n)
{
    if (n < 0)
        n = 0;
    int32_t oldWords = words_.count;
    int32_t newWords = int32_t((int64_t(n) + 31) / 32);
    if (!words_.SetCount(newWords))
        return false;
    if (newWords > oldWords)
        std::memset(words_.items + oldWords, 0, sizeof(uint32_t) * size_t(newWords - oldWords));
    if (n & 31)
        words_[newWords - 1] &= (1u << (n & 31)) - 1;  // bits dropped by shrinking read as 0 again later
    bitCount_ = n;
    return true;
}

void BitSet::ClearAll()
{
    if (words_.count > 0)
        std::memset(words_.items, 0, sizeof(uint32_t) * size_t(words_.count));
}

void BitSet::Or(const BitSet& other)
{
    int32_t n = words_.count < other.words_.count ? words_.count : other.words_.count;
    for (int32_t i = 0; i < n; ++i)
        words_[i] |= other.words_[i];
    if ((bitCount_ & 31) != 0 && n == words_.count)
        words_[n - 1] &= (1u << (bitCount_ & 31)) - 1;
}

void BitSet::And(const BitSet& other)
{
    int32_t n = words_.count < other.words_.count ? words_.count : other.words_.count;
    for (int32_t i = 0; i < n; ++i)
        words_[i] &= other.words_[i];
    for (int32_t i = n; i < words_.count; ++i)
        words_[i] = 0;
}

void BitSet::SetRange(int32_t first, int32_t end)
{
    if (first >= end)
        return;
    CORE_ASSERT(first >= 0 && end <= bitCount_);
    const int32_t firstWord = first >> 5, lastWord = (end - 1) >> 5;
    const uint32_t head = ~0u << (first & 31);               // bits first .. of the first word
    const uint32_t tail = ~0u >> (31 - ((end - 1) & 31));    // bits .. end - 1 of the last word
    if (firstWord == lastWord) {
        words_[firstWord] |= head & tail;
        return;
    }
    words_[firstWord] |= head;
    for (int32_t w = firstWord + 1; w < lastWord; ++w)
        words_[w] = ~0u;
    words_[lastWord] |= tail;
}

int32_t BitSet::FindNext(int32_t from) const
{
    if (from < 0)
        from = 0;
    int32_t w = from >> 5;
    if (w >= words_.count)
        return -1;
    uint32_t bits = words_[w] & (~0u << (from & 31));
    while (bits == 0) {
        if (++w >= words_.count)
            return -1;
        bits = words_[w];
    }
    return w * 32 + std::countr_zero(bits);
}

bool BitSet::ToBytes(Array<uint8_t>& out) const
{
    if (!out.SetCount(words_.count * 4))
        return false;
    for (int32_t i = 0; i < words_.count; ++i)
        for (int32_t b = 0; b < 4; ++b)
            out[i * 4 + b] = uint8_t(words_[i] >> (8 * b));
    return true;
}

bool BitSet::Write(Stream& stream) const
{
    const uint32_t byteCount = uint32_t(words_.count) * 4;
    return stream.WriteValue(uint32_t(bitCount_)) && stream.WriteValue(byteCount) &&
           (byteCount == 0 || stream.WriteAll(words_.items, int32_t(byteCount)));
}

bool BitSet::Read(Stream& stream)
{
    uint32_t storedBitCount = 0, byteCount = 0;
    if (!stream.ReadValue(storedBitCount) || !stream.ReadValue(byteCount))
        return false;
    const int64_t left = stream.BytesLeft();
    if (byteCount > kBitSetMaxStreamBytes || (left >= 0 && int64_t(byteCount) > left))
        return false;
    // The bytes go straight into the new words (the host is little-endian, as
    // the stream form); the set takes them only once all have arrived. A
    // stream that cannot tell its size is read in pieces, the words growing as
    // the bytes arrive, so a false count costs no more than the data behind it.
    static_assert(std::endian::native == std::endian::little);
    const uint32_t piece = left >= 0 ? byteCount : kBitSetReadPieceBytes;
    Array<uint32_t> words;
    for (uint32_t done = 0; done < byteCount;) {
        const uint32_t n = byteCount - done < piece ? byteCount - done : piece;
        const int32_t wordCount = int32_t((done + n + 3) / 4);
        if (!words.SetCount(wordCount))
            return false;
        words[wordCount - 1] = 0;                            // a partial last word reads as zero above its bytes
        if (!stream.ReadExact(reinterpret_cast<uint8_t*>(words.items) + done, int32_t(n)))
            return false;
        done += n;
    }
    words_.Swap(words);
    bitCount_ = int32_t(byteCount * 8);
    return true;
}
