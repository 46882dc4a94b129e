#pragma once
// BitSet: a fixed number of bits in 32-bit words; bit i is bit (i mod 32) of
// word i / 32. Bits at and above the bit count are kept clear, so a set grown
// again reads its new bits as 0.
//
// Stream form (little-endian), as files store visibility and portal sets:
//   u32 bit count      written, but ignored on reading
//   u32 byte count B   4 x word count
//   B bytes            the words, least significant byte first
// Reading gives (B + 3) / 4 words and the bit count 8 B, so a set written
// here comes back with its count raised to a multiple of 32.
#include <cstdint>

#include "core/containers/Array.h"

class Stream;

// The largest byte count a stored set may give (just under 256 MiB): its bit
// count 8 B must fit an int32.
inline constexpr uint32_t kBitSetMaxStreamBytes = uint32_t(INT32_MAX) / 8;

class BitSet {
public:
    // n bits in (n + 31) / 32 words; new bits are 0. False when storage
    // fails (the set is then unchanged).
    bool Resize(int32_t n);
    int32_t BitCount() const { return bitCount_; }
    const Array<uint32_t>& Words() const { return words_; }

    bool Test(int32_t i) const { return (words_[i >> 5] >> (i & 31)) & 1; }
    void Set(int32_t i) { words_[i >> 5] |= 1u << (i & 31); }
    void Clear(int32_t i) { words_[i >> 5] &= ~(1u << (i & 31)); }
    void ClearAll();
    void Or(const BitSet& other);               // sets of equal size; extra words of either are ignored
    // Words both sets have become their AND; words beyond other's become 0.
    // The bit count is unchanged.
    void And(const BitSet& other);
    void SetRange(int32_t first, int32_t end);  // bits first .. end - 1; the set holds at least end bits
    int32_t FindNext(int32_t from) const;       // smallest set bit >= from, or -1

    // 4 x word count bytes, each word least significant byte first. False
    // (out unchanged) when storage fails.
    bool ToBytes(Array<uint8_t>& out) const;
    // The stream form. Write is true only when every byte was written. Read
    // is false, the set unchanged, on a short read, a byte count above what
    // the stream still holds or above kBitSetMaxStreamBytes, or when storage
    // fails. The count is checked before anything is allocated, and from a
    // stream of unknown size the words grow only as the bytes arrive.
    bool Write(Stream& stream) const;
    bool Read(Stream& stream);

private:
    Array<uint32_t> words_;
    int32_t bitCount_ = 0;
};
