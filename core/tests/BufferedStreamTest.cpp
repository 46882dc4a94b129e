/*
 * Checks that a BufferedStream behaves like the stream it wraps while reaching it less often. The
 * tests put a memory stream underneath and compare its size, position and number of Read calls
 * with what the buffered side reports. Reads fill a read-ahead buffer and writes wait as pending
 * bytes; the logical position has to stay right through seeks, changes of direction, resets and
 * bytes pushed back. The last test runs a Lexer over tiny buffers and expects the same tokens as
 * straight from memory.
 */
#include "core/io/BufferedStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/lex/Lexer.h"
#include "core/tests/CompressionTestSupport.h"
#include "core/tests/WriteRefusingStream.h"

using namespace CompressionTest;

namespace {

// A memory stream that counts the calls reaching it.
class CountingStream : public MemoryStream {
public:
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // Since nothing else in these tests reads the wrapped stream through Read, the count
        // equals the number of refills.
        ++reads;
        return MemoryStream::Read(buffer, size, transferred);
    }
    int32_t reads = 0;
};

// A memory stream that cannot seek, as a pipe.
class UnseekableStream : public CountingStream {
public:
    // Only the reported capability is removed; Seek itself is still the inherited one, which Fill
    // needs in order to rewind.
    uint32_t GetCaps() const override { return MemoryStream::GetCaps() & ~CapSeek; }
};

// Leaves the stream at position 0, so a BufferedStream opened on it starts at the first byte.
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
        // The inner scope destroys buffered before the last size check, while file is still alive
        // to take the pending bytes.
        BufferedStream buffered(&file, 8192);
        const uint8_t three[3] = {1, 2, 3};
        ASSERT_TRUE(buffered.WriteAll(three, 3));
        EXPECT_EQ(file.GetSize(), 0);
        EXPECT_EQ(buffered.PendingCount(), 3);
        ASSERT_TRUE(buffered.Flush());
        EXPECT_EQ(file.GetSize(), 3);
        const Bytes many = RandomBytes(10000, 1);
        // The buffer is empty after the flush, so 10000 bytes fill it once (8192 go out) and 1808
        // stay pending. Tell counts pending bytes too: 3 + 10000.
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
    // The offset counts from the logical position 10, not from the wrapped stream's 8192, so it
    // leads to 15. That byte is already in the buffer, so neither a seek nor a read goes down.
    ASSERT_TRUE(buffered.Seek(5, Stream::FromCurrent));
    EXPECT_EQ(buffered.Tell(), 15);
    EXPECT_EQ(file.Tell(), 8192);                    // the wrapped stream did not move
    EXPECT_EQ(buffered.ReadByte(), data[15]);
    EXPECT_EQ(buffered.Tell(), 16);
    EXPECT_EQ(file.reads, 1);
}

// Offsets that overflow when added to the position or the size are the
// wrapped stream's to refuse; the position stays and reading goes on from it.
TEST(BufferedStreamTest, SeeksPastEveryPositionFail)
{
    CountingStream file;
    Fill(file, 20000);
    const Bytes data = StreamBytes(file);
    BufferedStream buffered(&file);
    uint8_t ten[10];
    ASSERT_TRUE(buffered.ReadExact(ten, 10));
    // From position 10, INT64_MAX overflows the sum, while INT64_MIN leads far before the start;
    // both have to be refused without losing the read-ahead.
    for (const int32_t origin : {Stream::FromCurrent, Stream::FromEnd})
        for (const int64_t offset : {INT64_MAX, INT64_MIN}) {
            EXPECT_FALSE(buffered.Seek(offset, origin)) << origin << " " << offset;
            EXPECT_EQ(buffered.Tell(), 10);
        }
    EXPECT_EQ(buffered.ReadByte(), data[10]);
}

TEST(BufferedStreamTest, SeekFromTheEnd)
{
    // With 100 bytes the first refill already holds the whole file; with 20000 the target 19997
    // lies far past the 8192 bytes read ahead.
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
    // The refill has moved the wrapped stream to 8192 although only 10 bytes were used. Flushing
    // must not make the next read go on from there.
    ASSERT_TRUE(buffered.Flush());
    EXPECT_EQ(buffered.ReadByte(), data[10]);       // not a byte from past the read-ahead
    const uint8_t patch[2] = {0xEE, 0xFF};
    // One more byte was read, so the patch belongs at 11 and 12 and reading resumes at 13. Without
    // first moving the wrapped stream back from its read-ahead, the write would land thousands of
    // bytes too far on.
    ASSERT_TRUE(buffered.WriteAll(patch, 2));
    ASSERT_TRUE(buffered.Flush());
    EXPECT_EQ(file.GetData()[11], 0xEE);
    EXPECT_EQ(file.GetData()[12], 0xFF);
    EXPECT_EQ(buffered.ReadByte(), data[13]);
    EXPECT_EQ(buffered.Tell(), 14);
}

TEST(BufferedStreamTest, ResetBuffersKeepsEveryByte)
{
    // Pending bytes reach the wrapped stream; read-ahead is given back.
    CountingStream file;
    Fill(file, 20000);
    const Bytes data = StreamBytes(file);
    BufferedStream buffered(&file, 1000);
    uint8_t some[10];
    ASSERT_TRUE(buffered.ReadExact(some, 10));
    // The refill took 1000 bytes and 10 were used, so the other 990 are given back by moving the
    // wrapped stream to 10.
    ASSERT_TRUE(buffered.ResetBuffers(0));
    EXPECT_EQ(file.Tell(), 10);
    EXPECT_EQ(buffered.ReadByte(), data[10]);
    const uint8_t patch[2] = {0xEE, 0xFF};
    ASSERT_TRUE(buffered.WriteAll(patch, 2));
    EXPECT_EQ(buffered.PendingCount(), 2);
    // The two pending bytes go to positions 11 and 12 before the buffer is emptied.
    ASSERT_TRUE(buffered.ResetBuffers(5));
    EXPECT_EQ(buffered.PendingCount(), 0);
    EXPECT_EQ(file.GetData()[12], 0xFF);
    EXPECT_FALSE(buffered.ResetBuffers(-1));
    // The buffers keep the size given at construction: 1000 bytes per refill.
    const int32_t readsBefore = file.reads;
    uint8_t more[1001];
    // 1001 bytes at 1000 per refill take two reads; starting from position 13, the last one is
    // data[13 + 1000].
    ASSERT_TRUE(buffered.ReadExact(more, 1001));
    EXPECT_EQ(file.reads - readsBefore, 2);
    EXPECT_EQ(more[1000], data[13 + 1000]);

    // Read-ahead that cannot be given back is neither dropped nor reported as reset.
    UnseekableStream pipe;
    Fill(pipe, 3000);
    const Bytes piped = StreamBytes(pipe);
    BufferedStream reader(&pipe, 1000);
    ASSERT_TRUE(reader.ReadExact(some, 10));
    // The 990 unread bytes exist only in the buffer now, so the reset fails and byte 10 still
    // comes from there.
    EXPECT_FALSE(reader.ResetBuffers(0));
    EXPECT_EQ(reader.ReadByte(), piped[10]);

    // A failed write of the pending bytes fails the reset.
    WriteRefusingStream refusing(1);
    BufferedStream writer(&refusing, 100);
    // This succeeds because two bytes fit in the buffer of 100; the refusal shows only when the
    // reset tries to write them.
    ASSERT_TRUE(writer.WriteAll(patch, 2));
    EXPECT_FALSE(writer.ResetBuffers(0));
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
    // Close writes the pending byte and lets go of the stream. It also has to come before the
    // scope ends: file is declared after buffered and so is destroyed first.
    ASSERT_TRUE(buffered.Close());
    EXPECT_EQ(file.GetSize(), 1);
    EXPECT_EQ(buffered.Wrapped(), nullptr);
}

TEST(BufferedStreamTest, ReadAheadIsOfferedInPlace)
{
    CountingStream file;
    Fill(file, 20000);
    const Bytes data = StreamBytes(file);
    BufferedStream buffered(&file);
    const uint8_t* bytes = nullptr;
    EXPECT_EQ(buffered.PeekBytes(bytes), 0);        // nothing read ahead yet, and no refill
    EXPECT_EQ(file.reads, 0);
    ASSERT_EQ(buffered.ReadByte(), data[0]);
    ASSERT_EQ(buffered.PeekBytes(bytes), 8191);
    EXPECT_EQ(bytes[0], data[1]);
    // One byte was read and 8190 are skipped, which leaves just the last of the 8192 in the
    // buffer. Skipped bytes count as read, both in Tell and in GetReadCount.
    buffered.SkipPeekedBytes(8190);
    EXPECT_EQ(buffered.Tell(), 8191);
    EXPECT_EQ(buffered.GetReadCount(), 8191);
    ASSERT_EQ(buffered.ReadByte(), data[8191]);
    EXPECT_EQ(buffered.PeekBytes(bytes), 0);        // used up
    ASSERT_EQ(buffered.ReadByte(), data[8192]);     // refills
    buffered.UngetByte(data[8192]);                 // steps back into the buffer
    EXPECT_EQ(buffered.Tell(), 8192);
    EXPECT_EQ(buffered.GetReadCount(), 8192);
    ASSERT_EQ(buffered.PeekBytes(bytes), 8192);
    EXPECT_EQ(bytes[0], data[8192]);
    ASSERT_EQ(buffered.ReadByte(), data[8192]);
    // Flipping the low bit gives a value sure to differ from the buffered byte, so stepping back
    // in the buffer would return the wrong one.
    const int32_t other = data[8192] ^ 1;
    buffered.UngetByte(other);                      // not the byte read: kept apart, and first
    // While that byte waits, the buffer does not hold the next byte to read, so nothing is offered
    // in place.
    EXPECT_EQ(buffered.PeekBytes(bytes), 0);
    ASSERT_EQ(buffered.ReadByte(), other);
    ASSERT_EQ(buffered.PeekBytes(bytes), 8191);
    EXPECT_EQ(bytes[0], data[8193]);
    EXPECT_EQ(file.reads, 2);
}

TEST(BufferedStreamTest, LexerReadsTheSameTokensAsFromMemory)
{
    std::string text;
    for (int32_t i = 0; i < 3000; ++i)
        text += "v " + std::to_string(i) + ".25 -" + std::to_string(i % 7) + " name_" + std::to_string(i) + " # c\n";
    // Joins kind, text, value, line and column of every token into one string, so a single
    // comparison covers them all. An error token is recorded and ends the loop.
    auto tokens = [&](Stream& stream) {
        Lexer lexer(Lexer::ModeObj);
        lexer.Open(stream, "text");
        std::string seen;
        Token token;
        while (lexer.Next(token) != TokenEnd) {
            seen += std::to_string(token.kind) + ":" + token.Text() + ":" + std::to_string(token.value) + "@" +
                    std::to_string(token.line) + "." + std::to_string(token.column) + " ";
            if (token.kind == TokenError)
                break;
        }
        return seen;
    };
    MemoryStream memory = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    const std::string expected = tokens(memory);
    // Small buffers put many tokens across a refill.
    for (int32_t size : {8192, 61, 7}) {
        // Each size needs a new stream, since the lexer reads it to the end. With 7 bytes, a token
        // such as name_2999 always spans refills.
        MemoryStream file = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        BufferedStream buffered(&file, size);
        EXPECT_EQ(tokens(buffered), expected) << size;
        EXPECT_EQ(buffered.Tell(), int64_t(text.size()));
    }
}

}  // namespace
