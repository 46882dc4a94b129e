#include "core/io/BufferedStream.h"

#include <gtest/gtest.h>

#include "core/io/MemoryStream.h"
#include "core/tests/CompressionTestSupport.h"

using namespace CompressionTest;

namespace {

// A memory stream that counts the calls reaching it.
class CountingStream : public MemoryStream {
public:
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        ++reads;
        return MemoryStream::Read(buffer, size, transferred);
    }
    int32_t reads = 0;
};

void Fill(CountingStream& stream, int32_t size)
{
    const Bytes data = RandomBytes(size, 11);
    int32_t written = 0;
    stream.Write(data.data(), size, written);
    stream.Seek(0, Stream::FromStart);
}

TEST(BufferedStreamTest, WritesWaitForAFullBuffer)
{
    MemoryStream file;
    {
        BufferedStream buffered(&file, 8192);
        const uint8_t three[3] = {1, 2, 3};
        ASSERT_TRUE(buffered.WriteAll(three, 3));
        EXPECT_EQ(file.GetSize(), 0);
        EXPECT_EQ(buffered.PendingCount(), 3);
        ASSERT_TRUE(buffered.Flush());
        EXPECT_EQ(file.GetSize(), 3);
        const Bytes many = RandomBytes(10000, 1);
        ASSERT_TRUE(buffered.WriteAll(many.data(), 10000));
        EXPECT_EQ(file.GetSize(), 3 + 8192);
        EXPECT_EQ(buffered.PendingCount(), 1808);
        EXPECT_EQ(buffered.Tell(), 10003);
        ASSERT_TRUE(buffered.WriteAll(three, 3));   // 1811 pending
    }
    EXPECT_EQ(file.GetSize(), 10006);                // destruction wrote the rest
}

TEST(BufferedStreamTest, ForwardSeekInsideTheReadAheadIsServedFromTheBuffer)
{
    CountingStream file;
    Fill(file, 20000);
    const Bytes data = StreamBytes(file);
    BufferedStream buffered(&file);
    uint8_t ten[10];
    ASSERT_TRUE(buffered.ReadExact(ten, 10));
    EXPECT_EQ(file.reads, 1);
    ASSERT_TRUE(buffered.Seek(5, Stream::FromCurrent));
    EXPECT_EQ(buffered.Tell(), 15);
    EXPECT_EQ(file.Tell(), 8192);                    // the wrapped stream did not move
    EXPECT_EQ(buffered.ReadByte(), data[15]);
    EXPECT_EQ(buffered.Tell(), 16);
    EXPECT_EQ(file.reads, 1);
}

TEST(BufferedStreamTest, SeekFromTheEnd)
{
    for (int32_t size : {100, 20000}) {              // read-ahead reaching the end, and not
        CountingStream file;
        Fill(file, size);
        const Bytes data = StreamBytes(file);
        BufferedStream buffered(&file);
        uint8_t four[4];
        ASSERT_TRUE(buffered.ReadExact(four, 4));
        ASSERT_TRUE(buffered.Seek(-3, Stream::FromEnd));
        EXPECT_EQ(buffered.Tell(), size - 3);
        uint8_t last[3];
        ASSERT_TRUE(buffered.ReadExact(last, 3));
        EXPECT_EQ(Bytes(last, last + 3), Bytes(data.end() - 3, data.end()));
        ASSERT_TRUE(buffered.Seek(2, Stream::FromStart));   // backwards: through the wrapped stream
        EXPECT_EQ(buffered.ReadByte(), data[2]);
    }
}

// Changing direction neither loses read-ahead bytes nor writes at the wrong place.
TEST(BufferedStreamTest, DirectionChangesKeepThePosition)
{
    CountingStream file;
    Fill(file, 20000);
    const Bytes data = StreamBytes(file);
    BufferedStream buffered(&file);
    uint8_t some[10];
    ASSERT_TRUE(buffered.ReadExact(some, 10));
    ASSERT_TRUE(buffered.Flush());
    EXPECT_EQ(buffered.ReadByte(), data[10]);       // not a byte from past the read-ahead
    const uint8_t patch[2] = {0xEE, 0xFF};
    ASSERT_TRUE(buffered.WriteAll(patch, 2));
    ASSERT_TRUE(buffered.Flush());
    EXPECT_EQ(file.GetData()[11], 0xEE);
    EXPECT_EQ(file.GetData()[12], 0xFF);
    EXPECT_EQ(buffered.ReadByte(), data[13]);
    EXPECT_EQ(buffered.Tell(), 14);
}

TEST(BufferedStreamTest, WithoutAStream)
{
    BufferedStream buffered;
    uint8_t byte = 0;
    int32_t transferred = 0;
    EXPECT_FALSE(buffered.Read(&byte, 1, transferred));
    EXPECT_FALSE(buffered.Seek(0, Stream::FromStart));
    EXPECT_EQ(buffered.Tell(), -1);
    EXPECT_EQ(buffered.GetCaps(), 0u);
    MemoryStream file;
    ASSERT_TRUE(buffered.Open(&file));
    EXPECT_EQ(buffered.GetCaps(), file.GetCaps());
    ASSERT_TRUE(buffered.WriteAll(&byte, 1));
    ASSERT_TRUE(buffered.Close());
    EXPECT_EQ(file.GetSize(), 1);
    EXPECT_EQ(buffered.Wrapped(), nullptr);
}

}  // namespace
