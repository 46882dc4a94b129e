/*
 * Checks BitSet's word layout, its search, its set operations and its stored form against words
 * and bytes worked out by hand. SetBits turns a set into an ascending list of indices, so many
 * expectations read as plain lists. The stream tests either write a set first or build the stored
 * form with StoredHeader, then read it back through a MemoryStream, an UnsizedByteStream or both.
 * A failed read has to leave the target set as it was, so those tests start from a set that
 * already holds bits.
 */
#include "core/containers/BitSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/BitSetOf.h"

namespace {

// FindNext includes the index it starts from, so the walk goes on from i + 1; starting again from
// i would find the same bit forever. The search ends at -1, which also makes an empty set give an
// empty list.
std::vector<int32_t> SetBits(const BitSet& b)
{
    std::vector<int32_t> bits;
    for (int32_t i = b.FindNext(0); i >= 0; i = b.FindNext(i + 1))
        bits.push_back(i);
    return bits;
}

TEST(BitSet, ResizeMakesZeroedWords)
{
    struct Case {
        // The word count is the bit count divided by 32, rounded up: 33 bits need 2 words and 100
        // need 4. A negative count is accepted and gives an empty set.
        int32_t bits, words;
    } cases[] = {{0, 0}, {1, 1}, {32, 1}, {33, 2}, {64, 2}, {100, 4}, {-3, 0}};
    for (const Case& c : cases) {
        BitSet b;
        ASSERT_TRUE(b.Resize(c.bits));
        EXPECT_EQ(b.Words().count, c.words) << c.bits;
        EXPECT_EQ(b.BitCount(), c.bits < 0 ? 0 : c.bits);
        for (uint32_t w : b.Words())
            EXPECT_EQ(w, 0u);
    }
}

TEST(BitSet, SetTestClearFollowTheWordLayout)
{
    BitSet b;
    b.Resize(70);
    // Index i is bit i mod 32 of word i / 32. Bits 0, 5 and 31 make 0x1 + 0x20 + 0x80000000 =
    // 0x80000021 in word 0, 32 is bit 0 of word 1, and 69 = 64 + 5 is bit 5 of word 2.
    for (int32_t i : {0, 5, 31, 32, 69})
        b.Set(i);
    EXPECT_EQ(b.Words()[0], 0x80000021u);
    EXPECT_EQ(b.Words()[1], 1u);
    EXPECT_EQ(b.Words()[2], 1u << 5);
    EXPECT_TRUE(b.Test(31));
    EXPECT_FALSE(b.Test(30));
    b.Clear(31);
    EXPECT_FALSE(b.Test(31));
    EXPECT_EQ(SetBits(b), (std::vector<int32_t>{0, 5, 32, 69}));
    b.ClearAll();
    EXPECT_EQ(SetBits(b), std::vector<int32_t>{});
}

TEST(BitSet, FindNext)
{
    BitSet b;
    b.Resize(96);
    b.Set(3);
    b.Set(40);
    b.Set(95);
    struct Case {
        // The start itself counts as a match (3 finds 3), a negative start searches from 0, and a
        // start at or past the 96 bits gives -1.
        int32_t from, found;
    } cases[] = {{-5, 3}, {0, 3}, {3, 3}, {4, 40}, {41, 95}, {95, 95}, {96, -1}, {1000, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(b.FindNext(c.from), c.found) << c.from;
}

TEST(BitSet, ShrinkingDropsBitsForGood)
{
    BitSet b;
    b.Resize(64);
    b.Set(40);
    b.Set(10);
    // 33 bits still take two words, so word 1 survives the shrink with bit 40 inside it. Unless
    // the shrink clears the bits past the new count, growing back to 64 would bring bit 40 to
    // light again.
    b.Resize(33);
    EXPECT_EQ(SetBits(b), (std::vector<int32_t>{10}));
    b.Resize(64);
    EXPECT_FALSE(b.Test(40));
}

TEST(BitSet, OrCombinesEqualSizedSets)
{
    BitSet a, b;
    a.Resize(40);
    b.Resize(40);
    a.Set(1);
    a.Set(39);
    b.Set(1);
    b.Set(33);
    // Only the left set changes: bit 1, set in both, is listed once, and b keeps its own two bits.
    a.Or(b);
    EXPECT_EQ(SetBits(a), (std::vector<int32_t>{1, 33, 39}));
    EXPECT_EQ(SetBits(b), (std::vector<int32_t>{1, 33}));
}


// Copies the whole content, wherever the stream's position stands.
std::vector<uint8_t> StoredBytes(MemoryStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Cannot seek, so it cannot tell how much it still holds; counts the bytes
// handed out.
class UnsizedByteStream : public Stream {
public:
    explicit UnsizedByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // At the end this gives 0 bytes and Read still returns true, so a caller learns of a short
        // read only from transferred.
        transferred = std::min(size, int32_t(bytes_.size()) - position_);
        // With no bytes held, data() may be null, which must not reach memcpy even for a length of
        // zero.
        if (transferred > 0)
            memcpy(buffer, bytes_.data() + position_, size_t(transferred));
        position_ += transferred;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }
    int32_t Position() const { return position_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t position_ = 0;
};

// Builds the eight bytes before the data: the bit count, then the byte count. memcpy keeps the
// machine's byte order, so this equals the stored form on a little-endian machine.
std::vector<uint8_t> StoredHeader(uint32_t bitCount, uint32_t byteCount)
{
    std::vector<uint8_t> bytes(8);
    memcpy(bytes.data(), &bitCount, 4);
    memcpy(bytes.data() + 4, &byteCount, 4);
    return bytes;
}

TEST(BitSet, StreamFormRoundTrips)
{
    // Reading ignores the stored bit count and takes whole words: 40 bits come
    // back as 64.
    struct Case {
        const char* name;
        BitSet set;
        // Header, then the words, low byte first. For {0, 9, 31, 32, 39}, word 0 is 0x80000201,
        // stored as 01 02 00 80, and word 1 is 0x81.
        std::vector<uint8_t> written;
        int32_t bitCountRead;
    } cases[] = {
        {"40 bits in two words", BitSetOf(40, {0, 9, 31, 32, 39}),
         {40, 0, 0, 0, 8, 0, 0, 0, 0x01, 0x02, 0x00, 0x80, 0x81, 0x00, 0x00, 0x00}, 64},
        {"empty", BitSet(), {0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"one whole word", BitSetOf(32, {1, 30}), {32, 0, 0, 0, 4, 0, 0, 0, 0x02, 0x00, 0x00, 0x40}, 32},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        ASSERT_TRUE(c.set.Write(stream)) << c.name;
        EXPECT_EQ(StoredBytes(stream), c.written) << c.name;

        // A larger set with a bit far outside the stored words shows any count or word that Read
        // fails to replace.
        BitSet back = BitSetOf(200, {150});                  // replaced whole
        ASSERT_TRUE(stream.Rewind());
        ASSERT_TRUE(back.Read(stream)) << c.name;
        EXPECT_EQ(back.BitCount(), c.bitCountRead) << c.name;
        ASSERT_EQ(back.Words().count, c.set.Words().count) << c.name;
        for (int32_t w = 0; w < back.Words().count; ++w)
            EXPECT_EQ(back.Words()[w], c.set.Words()[w]) << c.name << " word " << w;
        // Reading has to stop exactly at the end of the stored form, so that whatever follows in a
        // stream stays readable.
        EXPECT_EQ(stream.BytesLeft(), 0) << c.name;
    }
}

TEST(BitSet, ReadTakesPartialWordsByteByByte)
{
    // Five data bytes: byte k is bits 8 (k mod 4) .. of word k / 4.
    std::vector<uint8_t> bytes = StoredHeader(99, 5);
    bytes.insert(bytes.end(), {0x11, 0x22, 0x33, 0x44, 0x55});
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    BitSet set;
    ASSERT_TRUE(set.Read(stream));
    // 5 bytes * 8 = 40 bits; the 99 in the header has no effect. The fifth byte fills the low byte
    // of word 1 and the other three stay zero.
    EXPECT_EQ(set.BitCount(), 40);
    ASSERT_EQ(set.Words().count, 2);
    EXPECT_EQ(set.Words()[0], 0x44332211u);
    EXPECT_EQ(set.Words()[1], 0x55u);
}

TEST(BitSet, ShortReadsLeaveTheSetUnchanged)
{
    MemoryStream whole;
    ASSERT_TRUE(BitSetOf(40, {3, 35}).Write(whole));
    const std::vector<uint8_t> form = StoredBytes(whole);
    // The form is 8 header bytes and two words, 16 bytes in all, so the cuts run from 0 to 15:
    // below 8 the header is incomplete, from 8 on the data is. The full length is left out because
    // it would read successfully.
    for (size_t cut = 0; cut < form.size(); ++cut) {
        MemoryStream stream = MemoryStream::FromBuffer(form.data(), int32_t(cut));
        UnsizedByteStream unsized(std::vector<uint8_t>(form.begin(), form.begin() + cut));
        for (Stream* source : {static_cast<Stream*>(&stream), static_cast<Stream*>(&unsized)}) {
            BitSet set = BitSetOf(70, {0, 69});
            EXPECT_FALSE(set.Read(*source)) << "cut at " << cut;
            EXPECT_EQ(set.BitCount(), 70);
            EXPECT_EQ(SetBits(set), (std::vector<int32_t>{0, 69})) << "cut at " << cut;
        }
    }
}

TEST(BitSet, HostileByteCountsFailBeforeAnythingIsRead)
{
    // Counts whose bit count overflows, or that ask for more than the stream
    // holds, are refused right after the header, with nothing allocated.
    struct Case {
        // Times 8, 0x20000000 is 2^32 and wraps to 0 in 32 bits, so a check made after the
        // multiplication would let it pass. The count of 17 is one more than the bytes that
        // follow.
        uint32_t byteCount;
        bool seekable;
    } cases[] = {
        {0x7FFFFFFF, true}, {0x7FFFFFFF, false}, {0x20000000, true}, {0x20000000, false},
        {0xFFFFFFFF, true}, {0xFFFFFFFF, false}, {kBitSetMaxStreamBytes + 1, false},
        {17, true},                                        // 16 data bytes follow
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = StoredHeader(64, c.byteCount);
        bytes.resize(bytes.size() + 16, 0xAB);
        MemoryStream memory = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        UnsizedByteStream unsized(bytes);
        BitSet set = BitSetOf(8, {7});
        if (c.seekable) {
            EXPECT_FALSE(set.Read(memory)) << c.byteCount;
            // Position 8 is the end of the header: 16 more bytes were there to take, and none was
            // touched.
            EXPECT_EQ(memory.Tell(), 8) << c.byteCount;
        } else {
            EXPECT_FALSE(set.Read(unsized)) << c.byteCount;
            EXPECT_EQ(unsized.Position(), 8) << c.byteCount;
        }
        EXPECT_EQ(set.BitCount(), 8);
        EXPECT_EQ(SetBits(set), std::vector<int32_t>{7});
    }
}

TEST(BitSet, StreamsOfUnknownSizeAreReadInPieces)
{
    // Longer than several pieces and not a whole number of words; then the
    // largest count allowed with only a few bytes behind it.
    std::vector<uint8_t> data(150001);
    // k * 7 alone repeats every 256 bytes, so pieces put together in the wrong order could still
    // match; k / 251 shifts the pattern as it goes.
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = uint8_t(k * 7 + k / 251);
    std::vector<uint8_t> form = StoredHeader(1, uint32_t(data.size()));
    form.insert(form.end(), data.begin(), data.end());
    UnsizedByteStream unsized(form);
    BitSet set;
    ASSERT_TRUE(set.Read(unsized));
    EXPECT_EQ(set.BitCount(), int32_t(data.size()) * 8);
    Array<uint8_t> bytes;
    ASSERT_TRUE(set.ToBytes(bytes));
    // 150001 bytes round up to 37501 words, which is 150004 bytes, the last three of them zero.
    ASSERT_EQ(bytes.count, 150004);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 150001), data);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 150001, bytes.end()), std::vector<uint8_t>(3, 0));

    std::vector<uint8_t> claim = StoredHeader(8, kBitSetMaxStreamBytes);
    claim.resize(claim.size() + 10, 0x5A);
    UnsizedByteStream shortOne(claim);
    // The claimed size is allowed, so the failure comes only when the ten bytes run out, and the
    // set must still hold the earlier data.
    EXPECT_FALSE(set.Read(shortOne));
    EXPECT_EQ(set.BitCount(), int32_t(data.size()) * 8);
}

TEST(BitSet, SetRangeSetsExactlyTheRange)
{
    struct Case {
        // The end is exclusive. 31..33 takes one bit on each side of a word border, 32..64 exactly
        // one whole word, and 10..10 and 12..4 are empty and set nothing.
        int32_t first, end;
    } cases[] = {{3, 70}, {0, 96}, {32, 64}, {31, 33}, {5, 6}, {64, 96}, {10, 10}, {12, 4}};
    for (const Case& c : cases) {
        BitSet set = BitSetOf(96, {});
        set.SetRange(c.first, c.end);
        std::vector<int32_t> expected;
        for (int32_t i = c.first; i < c.end; ++i)
            expected.push_back(i);
        EXPECT_EQ(SetBits(set), expected) << c.first << ".." << c.end;
    }
    BitSet set = BitSetOf(96, {});
    set.SetRange(3, 70);
    EXPECT_EQ(set.Words()[0], 0xFFFFFFF8u);
    EXPECT_EQ(set.Words()[1], 0xFFFFFFFFu);
    EXPECT_EQ(set.Words()[2], 0x3Fu);
}

TEST(BitSet, AndKeepsTheCountAndClearsWordsTheOtherLacks)
{
    BitSet set = BitSetOf(96, {});
    set.SetRange(0, 96);
    // The other set has only word 0, so words 1 and 2 count as ANDed with zero. In the reverse
    // case below, bit 70 lies past the narrow set's single word and is ignored.
    set.And(BitSetOf(32, {2, 17}));
    EXPECT_EQ(set.BitCount(), 96);
    EXPECT_EQ(SetBits(set), (std::vector<int32_t>{2, 17}));

    BitSet narrow = BitSetOf(32, {1, 2, 3});
    narrow.And(BitSetOf(96, {2, 3, 70}));
    EXPECT_EQ(narrow.BitCount(), 32);
    EXPECT_EQ(SetBits(narrow), (std::vector<int32_t>{2, 3}));
}

TEST(BitSet, ToBytesIsLeastSignificantByteFirst)
{
    // Byte k holds bits 8k to 8k + 7, so bit 17 is bit 1 of byte 2 (0x02) and bit 34 is bit 2 of
    // byte 4 (0x04).
    BitSet set = BitSetOf(64, {0, 9, 17, 25, 34, 42, 50, 58});  // one bit in each byte
    Array<uint8_t> bytes;
    ASSERT_TRUE(set.ToBytes(bytes));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<uint8_t>{0x01, 0x02, 0x02, 0x02, 0x04, 0x04, 0x04, 0x04}));
    BitSet empty;
    // bytes still holds eight entries from above, so the empty set has to clear the array, not
    // just add nothing.
    ASSERT_TRUE(empty.ToBytes(bytes));
    EXPECT_EQ(bytes.count, 0);
}

}  // namespace
