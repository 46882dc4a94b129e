/*
 * Exercises BitBuffer as reader and writer over in-memory streams. Bits are packed from the least
 * significant end of each byte, and wider values put their low byte first. The tests cover byte
 * alignment, skipping, copies and streams that run out, and compare a long run of random fields
 * with a packing done bit by bit in the test itself.
 */
#include "core/compression/BitBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/CompressionTestSupport.h"

using namespace CompressionTest;

namespace {

TEST(BitBufferTest, ReadingPastTheEndFails)
{
    const uint8_t bytes[2] = {0xA5, 0x3C};
    MemoryStream source = MemoryStream::FromBuffer(bytes, 2);
    BitBuffer bits(&source);
    uint32_t value = 0;
    ASSERT_TRUE(bits.ReadBits(8, value));
    EXPECT_EQ(value, 0xA5u);
    EXPECT_FALSE(bits.ReadBits(16, value));         // 8 bits held, 1 byte left
}

TEST(BitBufferTest, ReaderAlignKeepsWholeBytes)
{
    const uint8_t bytes[4] = {0xFF, 0x12, 0x34, 0x56};
    MemoryStream source = MemoryStream::FromBuffer(bytes, 4);
    BitBuffer bits(&source);
    uint32_t value = 0;
    ASSERT_TRUE(bits.ReadBits(3, value));           // one byte loaded, 5 bits held
    uint32_t available = 0;
    // Five held bits do not cover 13, so a second byte is loaded. Aligning then drops only the 5
    // left over from 0xFF and must keep the whole byte 0x12 already held.
    bits.PeekBits(13, available);
    ASSERT_EQ(available, 13u);
    ASSERT_TRUE(bits.AlignToByte());
    EXPECT_EQ(bits.AccumulatedBits(), 8u);
    ASSERT_TRUE(bits.ReadBits(8, value));
    EXPECT_EQ(value, 0x12u);
}

TEST(BitBufferTest, WriterAlignCompletesOnlyAPartialByte)
{
    MemoryStream out;
    {
        BitBuffer bits(&out);
        ASSERT_TRUE(bits.AlignToByte());
        EXPECT_EQ(out.GetSize(), 0);                 // nothing pending, nothing written
        ASSERT_TRUE(bits.WriteBits(0x5, 3));
        EXPECT_EQ(out.GetSize(), 0);
        ASSERT_TRUE(bits.AlignToByte());
        ASSERT_EQ(out.GetSize(), 1);
        EXPECT_EQ(out.GetData()[0], 0x05);           // top five bits zero
        // Starting on a byte boundary, the value comes out as 78 56 34 12. With the aligned byte
        // before it that makes 5 bytes.
        ASSERT_TRUE(bits.WriteBits(0x12345678, 32));
        EXPECT_EQ(bits.ByteCount(), 5u);
    }
    const Bytes expected = {0x05, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(StreamBytes(out), expected);
}

TEST(BitBufferTest, FieldsRoundTripAndBitStringsMatchWriteBits)
{
    // A fixed seed gives the same fields on each run.
    XorShift r{5};
    struct Field {
        uint32_t value;
        int32_t count;
    };
    std::vector<Field> fields;
    for (int i = 0; i < 2000; ++i) {
        const int32_t count = 1 + int32_t(r.Below(24));
        // Widths run from 1 to 24, so the shift stays below 32. The mask keeps bits above the
        // field's width out of the value: width 3 gives mask 7.
        fields.push_back({r.Next() & ((1u << count) - 1), count});
    }
    MemoryStream written;
    Bytes packed;
    int64_t packedBits = 0;
    {
        BitBuffer bits(&written);
        for (const Field& f : fields) {
            ASSERT_TRUE(bits.WriteBits(f.value, f.count));
            // Builds the expected bytes without BitBuffer, low bit first, opening a new byte every
            // 8 bits. A first field of 5 in 3 bits sets bits 0 and 2, giving 0x05.
            for (int32_t i = 0; i < f.count; ++i, ++packedBits) {
                if (packedBits % 8 == 0)
                    packed.push_back(0);
                packed.back() |= uint8_t(((f.value >> i) & 1) << (packedBits % 8));
            }
        }
    }
    // The same bits as one string, after a 3-bit start.
    MemoryStream asString;
    {
        BitBuffer bits(&asString);
        // The 3-bit start puts the string off the byte boundary, so each of its bytes is split
        // across two output bytes. The reference writes the same bits field by field.
        ASSERT_TRUE(bits.WriteBits(0x2, 3));
        ASSERT_TRUE(bits.WriteBitString(packed.data(), packedBits));
    }
    MemoryStream reference;
    {
        BitBuffer bits(&reference);
        ASSERT_TRUE(bits.WriteBits(0x2, 3));
        for (const Field& f : fields)
            ASSERT_TRUE(bits.WriteBits(f.value, f.count));
    }
    EXPECT_EQ(StreamBytes(asString), StreamBytes(reference));

    const Bytes bytes = StreamBytes(written);
    MemoryStream source = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    BitBuffer reader(&source);
    for (const Field& f : fields) {
        uint32_t value = 0;
        ASSERT_TRUE(reader.ReadBits(f.count, value));
        ASSERT_EQ(value, f.value);
    }
}

TEST(BitBufferTest, ReadBits32AndSkip)
{
    const uint8_t bytes[8] = {0x78, 0x56, 0x34, 0x12, 1, 2, 3, 4};
    MemoryStream source = MemoryStream::FromBuffer(bytes, 8);
    BitBuffer bits(&source);
    uint32_t value = 0;
    ASSERT_TRUE(bits.ReadBits32(32, value));
    EXPECT_EQ(value, 0x12345678u);
    // A skip that fails must consume nothing: skipping 2 bytes afterwards passes 1 and 2, and the
    // next byte read is 3.
    EXPECT_FALSE(bits.Skip(5));                      // only 4 buffered
    ASSERT_TRUE(bits.Skip(2));
    ASSERT_TRUE(bits.ReadBits(8, value));
    EXPECT_EQ(value, 3u);
}

TEST(BitBufferTest, ShortWritesFail)
{
    // Accepts two bytes; the third write fails and must not be added to the byte count.
    FullStream full(2);
    BitBuffer bits(&full);
    EXPECT_TRUE(bits.WriteBits(0xABCD, 16));
    EXPECT_FALSE(bits.WriteBits(0xEF, 8));
    EXPECT_EQ(bits.ByteCount(), 2u);
    bits.Abandon();
}

TEST(BitBufferTest, CopiesAreIndependent)
{
    MemoryStream out;
    BitBuffer a(&out);
    ASSERT_TRUE(a.WriteBits(0x3, 2));
    BitBuffer b(a);                                  // the same two pending bits, the same stream
    // Each copy completes its own byte from the shared start 11: six ones make 0xFF, six zeros
    // make 0x03. Both go to the same stream, in the order of the calls.
    ASSERT_TRUE(a.WriteBits(0x3F, 6));
    ASSERT_TRUE(b.WriteBits(0x00, 6));
    EXPECT_EQ(a.ByteCount(), 1u);
    EXPECT_EQ(b.ByteCount(), 1u);
    EXPECT_EQ(StreamBytes(out), Bytes({0xFF, 0x03}));
}

}  // namespace
