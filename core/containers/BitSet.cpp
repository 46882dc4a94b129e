#include "core/containers/BitSet.h"

#include <bit>
#include <cstring>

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
