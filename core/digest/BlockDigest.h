#pragma once
// BlockDigest: what MD5, SHA-1, SHA-256 and SHA-512 share. Each is a chaining
// state of Words words, a compression function over Block-byte blocks and the
// same padding: the byte 0x80, zeros, then the message length in bits in the
// last LengthBytes bytes of the final block (a count wider than 64 bits has
// its high bytes zero). The digest is the chaining state itself, its words
// stored in the standard's byte order.
//
// The state ends with the message's byte count so far; -1 marks a finished
// digest, which takes no further input (Feed returns false, ProcessBlock
// ignores the block).
//
// A message fed in pieces goes through Feed as whole blocks until its last
// piece, which Feed then pads and finishes; the digest streams buffer the
// partial blocks for their writers (core/digest/DigestStream.h). Feed cannot tell a
// last piece of whole blocks from a middle one, so such a message is finished
// by Finish.
#include <cstdint>
#include <cstring>

#include "core/text/String.h"

// Byte-order helpers of the digests: loads and stores of big- and little-endian words.
namespace DigestBytes {

inline uint32_t LoadBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint32_t LoadLe32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
inline uint64_t LoadBe64(const uint8_t* p) { return uint64_t(LoadBe32(p)) << 32 | LoadBe32(p + 4); }

template <typename Word>
void Store(uint8_t* p, Word value, bool bigEndian)
{
    for (size_t i = 0; i < sizeof(Word); ++i) {
        const size_t shift = 8 * (bigEndian ? sizeof(Word) - 1 - i : i);
        p[i] = uint8_t(value >> shift);
    }
}

String ToHex(const uint8_t* bytes, int32_t count);  // lowercase, two digits per byte

}  // namespace DigestBytes

// Self provides Init() and Compress(const uint8_t* block), the bare
// compression function that neither counts nor pads.
template <class Self, typename Word, int32_t Words, int32_t Block, int32_t LengthBytes, bool BigEndian>
class BlockDigest {
public:
    static constexpr int32_t kBlockSize = Block;
    static constexpr int32_t kDigestSize = Words * int32_t(sizeof(Word));

    void ProcessBlock(const uint8_t* block);           // one whole block of the message; counted
    void FinishWith(const void* tail, int32_t n);      // the last n bytes (n < kBlockSize), then padding; null: none
    bool Feed(const void* data, int32_t size);         // whole blocks; a remainder or size 0 finishes
    bool Finish();                                     // pads with no tail unless finished; true
    bool ToBytes(uint8_t* out) const;                  // kDigestSize bytes; false for null out
    String ToHex() const;                              // 2 * kDigestSize lowercase digits
    bool IsFinished() const { return count_ < 0; }
    int64_t ByteCount() const { return count_; }       // -1 once finished

protected:
    Word state_[Words];
    int64_t count_ = 0;

private:
    Self& Derived() { return static_cast<Self&>(*this); }
};

template <class Self, typename Word, int32_t Words, int32_t Block, int32_t LengthBytes, bool BigEndian>
void BlockDigest<Self, Word, Words, Block, LengthBytes, BigEndian>::ProcessBlock(const uint8_t* block)
{
    if (IsFinished())
        return;
    Derived().Compress(block);
    count_ += Block;
}

template <class Self, typename Word, int32_t Words, int32_t Block, int32_t LengthBytes, bool BigEndian>
void BlockDigest<Self, Word, Words, Block, LengthBytes, BigEndian>::FinishWith(const void* tail, int32_t n)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(tail);
    if (!bytes || n < 0)
        n = 0;
    // Longer tails than a block are forgiven: their whole blocks go first.
    for (; n >= Block; n -= Block, bytes += Block)
        ProcessBlock(bytes);
    count_ += n;
    const uint64_t bits = uint64_t(count_) * 8;

    uint8_t last[Block] = {};
    if (n > 0)
        memcpy(last, bytes, size_t(n));
    last[n] = 0x80;
    if (n + 1 > Block - LengthBytes) {
        Derived().Compress(last);
        memset(last, 0, Block);
    }
    // Big-endian fields wider than 64 bits keep their leading bytes zero.
    DigestBytes::Store<uint64_t>(last + (BigEndian ? Block - 8 : Block - LengthBytes), bits, BigEndian);
    Derived().Compress(last);
    count_ = -1;
}

template <class Self, typename Word, int32_t Words, int32_t Block, int32_t LengthBytes, bool BigEndian>
bool BlockDigest<Self, Word, Words, Block, LengthBytes, BigEndian>::Feed(const void* data, int32_t size)
{
    if (size < 0 || (!data && size != 0) || IsFinished())
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const int32_t whole = size - size % Block;
    for (int32_t offset = 0; offset < whole; offset += Block)
        ProcessBlock(bytes + offset);
    if (size == 0 || whole != size)
        FinishWith(bytes + whole, size - whole);
    return true;
}

template <class Self, typename Word, int32_t Words, int32_t Block, int32_t LengthBytes, bool BigEndian>
bool BlockDigest<Self, Word, Words, Block, LengthBytes, BigEndian>::Finish()
{
    if (!IsFinished())
        FinishWith(nullptr, 0);
    return true;
}

template <class Self, typename Word, int32_t Words, int32_t Block, int32_t LengthBytes, bool BigEndian>
bool BlockDigest<Self, Word, Words, Block, LengthBytes, BigEndian>::ToBytes(uint8_t* out) const
{
    if (!out)
        return false;
    for (int32_t i = 0; i < Words; ++i)
        DigestBytes::Store<Word>(out + i * int32_t(sizeof(Word)), state_[i], BigEndian);
    return true;
}

template <class Self, typename Word, int32_t Words, int32_t Block, int32_t LengthBytes, bool BigEndian>
String BlockDigest<Self, Word, Words, Block, LengthBytes, BigEndian>::ToHex() const
{
    uint8_t bytes[kDigestSize];
    ToBytes(bytes);
    return DigestBytes::ToHex(bytes, kDigestSize);
}
