/*
 * Checks CRC32, its table-only form Crc32Slicing and Adler32 against published check values and
 * against zlib. Both checksums take the previous value as their last argument, so a buffer cut at
 * some point and fed in two calls has to give the same result as one call. The loops move the
 * start address and the length so that the unaligned head, the wide steps and the leftover tail of
 * an implementation are all reached.
 */
#include "core/digest/Crc32.h"

#include <gtest/gtest.h>

#include "core/digest/Adler32.h"
#include "core/tests/CompressionTestSupport.h"

using namespace CompressionTest;

namespace {

const char kCheckInput[] = "123456789";

TEST(Crc32Test, CheckValueAndByteTable)
{
    EXPECT_EQ(CRC32(kCheckInput, 9, 0), 0xCBF43926u);
    // Entry 128 is the polynomial itself: seven shifts move the single set bit down to bit 0, and
    // the eighth shifts it out and applies the polynomial once.
    EXPECT_EQ(kCrc32Table[1], 0x77073096u);
    EXPECT_EQ(kCrc32Table[128], 0xEDB88320u);
    uint32_t generated[256];
    Crc32GenerateTable(generated, 0xEDB88320u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(generated[i], kCrc32Table[i]) << i;
}

TEST(Crc32Test, NullOrEmptyReturnsThePreviousValue)
{
    EXPECT_EQ(CRC32(kCheckInput, 0, 0x12345678u), 0x12345678u);
    // A null pointer wins over the length: 100 bytes are announced but none are read.
    EXPECT_EQ(CRC32(nullptr, 100, 0xCAFEBABEu), 0xCAFEBABEu);
}

TEST(Crc32Test, EverySplitAndAlignmentMatchesZlib)
{
    // A buffer with slack in front, so the data starts at each alignment.
    const Bytes buffer = RandomBytes(300, 5);
    // Starts 0 to 3 plus 290 bytes stay within the 300-byte buffer.
    for (int start = 0; start < 4; ++start) {
        const uint8_t* data = buffer.data() + start;
        const uint32_t length = 290;
        const uint32_t whole = uint32_t(crc32(0, data, length));
        ASSERT_EQ(CRC32(data, length, 0), whole);
        // The split runs from 0 to the full length, so an empty first part and an empty second
        // part are included.
        for (uint32_t split = 0; split <= length; ++split)
            ASSERT_EQ(CRC32(data + split, length - split, CRC32(data, split, 0)), whole) << start << " " << split;
    }
}

// Both ways of computing it (folding where the processor can, the tables
// alone) at every length around the folds' steps and every alignment.
TEST(Crc32Test, EveryLengthAndAlignmentMatchesZlibBothWays)
{
    const Bytes buffer = RandomBytes(1200, 23);
    for (uint32_t start = 0; start < 16; ++start) {
        // Steps by one byte below 300, where heads and tails matter, then by 37 to reach the long
        // lengths in fewer steps.
        for (uint32_t length = 0; length + start <= buffer.size(); length += length < 300 ? 1 : 37) {
            const uint8_t* data = buffer.data() + start;
            // A nonzero start value shows that both ways take the previous checksum into account.
            const uint32_t expected = uint32_t(crc32(0x1234567u, data, length));
            ASSERT_EQ(CRC32(data, length, 0x1234567u), expected) << start << " " << length;
            ASSERT_EQ(Crc32Slicing(data, length, 0x1234567u), expected) << start << " " << length;
        }
    }
}

TEST(Crc32Test, LargeBufferMatchesZlib)
{
    const Bytes data = LongMatches(100000);
    EXPECT_EQ(CRC32(data.data(), uint32_t(data.size()), 0), ZlibCrc(data));
}

TEST(Adler32Test, CheckValue)
{
    // The low half is 1 plus the sum of the characters: 1 + 477 = 478 = 0x01DE.
    EXPECT_EQ(Adler32(kCheckInput, 9, 1), 0x091E01DEu);
    EXPECT_EQ(Adler32(kCheckInput, 0, 1), 1u);
    EXPECT_EQ(Adler32(nullptr, 9, 77), 77u);
}

TEST(Adler32Test, EverySplitMatchesZlib)
{
    const Bytes data = RandomBytes(600, 17);
    const uint32_t whole = uint32_t(adler32(1, data.data(), uInt(data.size())));
    for (uint32_t split = 0; split <= data.size(); ++split)
        ASSERT_EQ(Adler32(data.data() + split, uint32_t(data.size()) - split, Adler32(data.data(), split, 1)), whole)
            << split;
}

// Around the 16-byte vector steps, at every alignment, from a start value
// with both sums near the modulus.
TEST(Adler32Test, EveryLengthAndAlignmentMatchesZlib)
{
    const Bytes buffer = RandomBytes(12000, 29);
    // The modulus is 65521, so the low sum wraps at once: 65520 plus a byte of 1 gives 0. A
    // missing reduction would show within a few bytes.
    const uint32_t start = (65519u << 16) | 65520u;
    for (uint32_t offset = 0; offset < 16; ++offset) {
        for (uint32_t length = 0; length + offset <= buffer.size(); length += length < 300 ? 1 : 997) {
            const uint8_t* data = buffer.data() + offset;
            ASSERT_EQ(Adler32(data, length, start), uint32_t(adler32(start, data, length))) << offset << " " << length;
        }
    }
}

TEST(Adler32Test, BlocksOfMaximalBytesMatchOneCallAndBytewise)
{
    // 0xFF bytes push both sums the hardest before a reduction.
    Bytes data(5552 * 3 + 100, 0xFF);
    // One differing byte in the third block keeps the data from being uniform.
    data[5552 * 2 + 7] = 0;
    const uint32_t whole = Adler32(data.data(), uint32_t(data.size()), 1);
    EXPECT_EQ(whole, uint32_t(adler32(1, data.data(), uInt(data.size()))));
    // One byte per call reduces after each step, so no sum can grow large; the result must equal
    // the long run.
    uint32_t bytewise = 1;
    for (uint8_t byte : data)
        bytewise = Adler32(&byte, 1, bytewise);
    EXPECT_EQ(bytewise, whole);
    // Cuts exactly at a block boundary.
    EXPECT_EQ(Adler32(data.data() + 5552, uint32_t(data.size()) - 5552, Adler32(data.data(), 5552, 1)), whole);
}

}  // namespace
