/*
 * Tests the helpers of the stream base class, the in-memory stream, and the name and string tables
 * that a SerializeContext adds to reading and writing. Most cases write or wrap a few bytes, then
 * compare contents, position and read count with exact values. Two small streams defined here lack
 * abilities that the memory stream has, which brings out the paths for sources of unknown size.
 * Names go through a context attached to the stream, and a reader rebuilds the writer's numbering
 * from the bytes alone.
 */
#include "core/io/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/text/Name.h"
#include "core/text/NameTable.h"
#include "core/object/SerializeContext.h"
#include "core/text/String.h"

namespace {

// Copies the whole contents from the start, wherever the stream's position is.
std::vector<uint8_t> WrittenBytes(MemoryStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// A stream that only reads, in pieces of at most `piece` bytes, and cannot seek.
class TrickleStream : public Stream {
public:
    // Keeps the pointer and does not copy, so the bytes must outlive the stream. A piece of zero
    // would transfer nothing however often it was read.
    TrickleStream(const uint8_t* bytes, int32_t size, int32_t piece) : bytes_(bytes), size_(size), piece_(piece) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // The smallest of the request, the piece and the remainder. With 4 bytes and pieces of 2,
        // a request for 10 gives 2, then 2, then 0.
        transferred = std::min({size, piece_, size_ - position_});
        memcpy(buffer, bytes_ + position_, size_t(transferred));
        position_ += transferred;
        // Reaching the end is not a failure: the caller sees it as zero bytes transferred.
        return true;
    }
    // No bit for seeking is reported, so callers have to read to the end to learn the length.
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    const uint8_t* bytes_;
    int32_t size_;
    int32_t piece_;
    int32_t position_ = 0;
};

// A stream whose seek always fails but whose position is known.
class NoSeekStream : public Stream {
public:
    int64_t Tell() override { return 7; }
};

TEST(Stream, BaseBehaviour)
{
    // The base class can be used directly. It moves no data, yet closing and flushing succeed
    // because nothing is pending.
    Stream stream;
    int32_t transferred = 5;
    char buffer[4];
    EXPECT_FALSE(stream.Read(buffer, 4, transferred));
    EXPECT_FALSE(stream.Write(buffer, 4, transferred));
    EXPECT_TRUE(stream.Close());
    EXPECT_TRUE(stream.Flush());
    EXPECT_EQ(stream.GetCaps(), 0u);
    EXPECT_EQ(stream.Tell(), -1);
    EXPECT_EQ(stream.Size(), -1);
    EXPECT_FALSE(stream.IsEof());
    EXPECT_FALSE(stream.Truncate());
    EXPECT_EQ(stream.Clone(), nullptr);
    EXPECT_EQ(stream.ReadByte(), -1);
    EXPECT_EQ(stream.GetReadCount(), 0);

    NoSeekStream noSeek;
    // Knowing the position is not enough to give a size; -1 stands for unknown.
    EXPECT_EQ(noSeek.Size(), -1);
    EXPECT_EQ(noSeek.Tell(), 7);
}

TEST(Stream, BytesLeftOnlyWhereTheStreamCanTell)
{
    MemoryStream memory = MemoryStream::FromCString("0123456789");
    EXPECT_EQ(memory.BytesLeft(), 10);
    char buffer[3];
    ASSERT_TRUE(memory.ReadExact(buffer, 3));
    EXPECT_EQ(memory.BytesLeft(), 7);
    ASSERT_TRUE(memory.Seek(25, Stream::FromStart));
    // The position is 15 bytes past the end, but the answer stops at zero, since -1 is the sign
    // for a stream that cannot tell.
    EXPECT_EQ(memory.BytesLeft(), 0);

    const uint8_t bytes[4] = {1, 2, 3, 4};
    TrickleStream trickle(bytes, 4, 2);
    EXPECT_EQ(trickle.BytesLeft(), -1);
    NoSeekStream noSeek;
    EXPECT_EQ(noSeek.BytesLeft(), -1);
}

TEST(Stream, UngetIsLastInFirstOutAndKeepsTheReadCount)
{
    MemoryStream stream = MemoryStream::FromCString("xyz");
    EXPECT_EQ(stream.ReadByte(), 'x');
    EXPECT_EQ(stream.GetReadCount(), 1);
    stream.UngetByte(65);
    stream.UngetByte(66);
    // Giving back -1, the value ReadByte returns at the end, has no effect. The count goes from 1
    // to -1 for the two real bytes only.
    stream.UngetByte(-1);
    EXPECT_EQ(stream.GetReadCount(), -1);
    EXPECT_EQ(stream.ReadByte(), 66);
    EXPECT_EQ(stream.ReadByte(), 65);
    EXPECT_EQ(stream.ReadByte(), 'y');
    EXPECT_EQ(stream.Tell(), 2);  // ungotten bytes never move the position

    // More than the eight inline slots.
    for (int32_t i = 0; i < 20; ++i)
        stream.UngetByte(i);
    // Last in, first out: 19 comes back first and 0 last, before the stream's own next byte.
    for (int32_t i = 19; i >= 0; --i)
        EXPECT_EQ(stream.ReadByte(), i);
    EXPECT_EQ(stream.ReadByte(), 'z');
    EXPECT_EQ(stream.ReadByte(), -1);
    // Three bytes of the stream were consumed. Each byte given back lowered the count by one and
    // reading it again raised it, and the failed read added nothing.
    EXPECT_EQ(stream.GetReadCount(), 3);
}

TEST(MemoryStream, ShortReadsAtTheEnd)
{
    MemoryStream stream = MemoryStream::FromCString("abcd");
    // A stream over bytes it does not own reports 11 where one with its own buffer reports 15; the
    // bit worth 4 is absent.
    EXPECT_EQ(stream.GetCaps(), 11u);
    char buffer[10];
    int32_t transferred = -1;
    // A short read succeeds and reports how much it got. At the end it succeeds with zero, so
    // callers must look at transferred.
    EXPECT_TRUE(stream.Read(buffer, 10, transferred));
    EXPECT_EQ(transferred, 4);
    EXPECT_TRUE(stream.Read(buffer, 10, transferred));
    EXPECT_EQ(transferred, 0);
    EXPECT_TRUE(stream.IsEof());
    EXPECT_TRUE(stream.Rewind());
    // ReadExact is the strict form: four bytes cannot satisfy a request for ten.
    EXPECT_FALSE(stream.ReadExact(buffer, 10));
}

TEST(MemoryStream, PeekedBytesReadInPlace)
{
    MemoryStream stream = MemoryStream::FromCString("abcdef");
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(stream.ReadByte(), 'a');
    // Returns how many bytes lie ready and points at them without consuming any. SkipPeekedBytes
    // then consumes as many as were used.
    ASSERT_EQ(stream.PeekBytes(bytes), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 5), "bcdef");
    stream.SkipPeekedBytes(3);
    // One byte read and three skipped: skipping counts as reading.
    EXPECT_EQ(stream.GetReadCount(), 4);
    EXPECT_EQ(stream.Tell(), 4);
    EXPECT_EQ(stream.ReadByte(), 'e');

    // Bytes given back come first, so nothing can be read in place.
    stream.UngetByte('x');
    EXPECT_EQ(stream.PeekBytes(bytes), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(stream.ReadByte(), 'x');
    EXPECT_EQ(stream.PeekBytes(bytes), 1);
    stream.SkipPeekedBytes(1);
    EXPECT_EQ(stream.PeekBytes(bytes), 0);
    EXPECT_EQ(stream.ReadByte(), -1);
    // The one byte and three skipped make 4, 'e' makes 5, giving back 'x' returns it to 4, reading
    // 'x' makes 5 and skipping 'f' makes 6.
    EXPECT_EQ(stream.GetReadCount(), 6);

    MemoryStream own;
    ASSERT_TRUE(own.WriteAll("xy", 2));
    EXPECT_EQ(own.PeekBytes(bytes), 0);  // the position is at the end
    ASSERT_TRUE(own.Rewind());
    EXPECT_EQ(own.PeekBytes(bytes), 2);

    Stream base;
    // A stream without bytes in memory offers none in place, so callers need an ordinary read to
    // fall back on.
    EXPECT_EQ(base.PeekBytes(bytes), 0);
    base.SkipPeekedBytes(0);
    EXPECT_EQ(base.GetReadCount(), 0);
}

TEST(MemoryStream, SeekClampsBeforeTheStartAndKeepsPastTheEnd)
{
    MemoryStream stream;
    EXPECT_EQ(stream.GetCaps(), 15u);
    EXPECT_TRUE(stream.WriteZeros(10));
    // A target slightly before the start becomes position 0 and still counts as success.
    EXPECT_TRUE(stream.Seek(-5, Stream::FromStart));
    EXPECT_EQ(stream.Tell(), 0);
    // 10 + 90 = 100, well past the end. Seeking there does not change the size; the write that
    // follows does, to 101.
    EXPECT_TRUE(stream.Seek(90, Stream::FromEnd));
    EXPECT_EQ(stream.Tell(), 100);
    const uint8_t one = 1;
    EXPECT_TRUE(stream.WriteAll(&one, 1));
    EXPECT_EQ(stream.Size(), 101);
    // Positions beyond the 32-bit range are refused, not clamped. Afterwards only a position that
    // is not negative is expected.
    EXPECT_FALSE(stream.Seek(int64_t(1) << 32, Stream::FromStart));
    EXPECT_GE(stream.Tell(), 0);
    EXPECT_FALSE(stream.Seek(-(int64_t(1) << 32), Stream::FromCurrent));
    EXPECT_GE(stream.Tell(), 0);
}

// Offsets that overflow when added to the position or the size fail and
// leave the position where it was.
TEST(MemoryStream, SeeksPastEveryPositionFail)
{
    MemoryStream stream;
    ASSERT_TRUE(stream.WriteZeros(10));
    // With the position at 4, INT64_MAX - 3 from the current position is one more than 64 bits can
    // hold. From the end, the size of 10 makes it overflow too.
    ASSERT_TRUE(stream.Seek(4, Stream::FromStart));
    for (const int32_t origin : {Stream::FromStart, Stream::FromCurrent, Stream::FromEnd})
        for (const int64_t offset : {INT64_MAX, INT64_MIN, INT64_MAX - 3}) {
            EXPECT_FALSE(stream.Seek(offset, origin)) << origin << " " << offset;
            EXPECT_EQ(stream.Tell(), 4);
        }
}

// A gap appears when a write, a resize or a truncation takes the size past the old end. Its bytes
// must read as zero even if the storage held other data before.
TEST(MemoryStream, GapsAreZeroFilled)
{
    // Dirty the storage first, then shrink, so stale bytes would show.
    MemoryStream stream;
    std::vector<uint8_t> dirt(300, 0xCD);
    EXPECT_TRUE(stream.WriteAll(dirt.data(), 300));
    // Shrinking leaves the position at 300, so the seek that follows is needed to place the gap.
    EXPECT_TRUE(stream.SetSize(0));
    EXPECT_TRUE(stream.Seek(200, Stream::FromStart));
    const uint8_t mark = 7;
    EXPECT_TRUE(stream.WriteAll(&mark, 1));
    std::vector<uint8_t> expected(201, 0);
    expected[200] = 7;
    EXPECT_EQ(WrittenBytes(stream), expected);

    EXPECT_TRUE(stream.Clear());
    EXPECT_TRUE(stream.WriteAll(dirt.data(), 300));
    EXPECT_TRUE(stream.SetSize(10));
    EXPECT_EQ(stream.Tell(), 300);  // the larger of the position and the size
    // Bytes 10 to 249 come back into use here. They held 0xCD a moment ago and must now be zero.
    EXPECT_TRUE(stream.SetSize(250));
    expected.assign(250, 0);
    std::fill(expected.begin(), expected.begin() + 10, 0xCD);
    EXPECT_EQ(WrittenBytes(stream), expected);

    // Truncating at a position past the end grows the same way.
    EXPECT_TRUE(stream.SetSize(0));
    EXPECT_TRUE(stream.Seek(260, Stream::FromStart));
    // Sets the size to the position, which here makes the empty stream 260 bytes long.
    EXPECT_TRUE(stream.Truncate());
    EXPECT_EQ(WrittenBytes(stream), std::vector<uint8_t>(260, 0));
}

// One value with its exact encoding: groups of 7 bits, highest first, with the top bit set on each
// byte but the last. 300 is 2 * 128 + 44, so it becomes 0x82, 0x2C. The largest value needs five
// bytes, and the first carries just 4 bits, 0x8F.
struct VarUIntCase {
    uint32_t value;
    std::vector<uint8_t> bytes;
};

TEST(Stream, VarUIntBytes)
{
    const VarUIntCase cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {300, {0x82, 0x2C}},
        {16384, {0x81, 0x80, 0x00}},
        {0xFFFFFFFF, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const VarUIntCase& c : cases) {
        SCOPED_TRACE(c.value);
        MemoryStream stream;
        ASSERT_TRUE(stream.WriteVarUInt(c.value));
        EXPECT_EQ(WrittenBytes(stream), c.bytes);
        stream.Rewind();
        uint32_t read = 0;
        EXPECT_TRUE(stream.ReadVarUInt(read));
        EXPECT_EQ(read, c.value);
        // Every truncation of the encoding fails.
        for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
            // Each shortened form is empty or ends in a byte whose top bit announces another, so
            // the reader must report failure.
            MemoryStream shortStream = MemoryStream::FromBuffer(c.bytes.data(), int32_t(cut));
            EXPECT_FALSE(shortStream.ReadVarUInt(read));
        }
    }
}

TEST(Stream, BoolsAndValues)
{
    // Three bytes for the booleans, two for the 16-bit value and four for the 32-bit one: exactly
    // nine, so the reads after them find nothing.
    const uint8_t bytes[] = {0, 1, 0x80, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12};
    MemoryStream stream = MemoryStream::FromBuffer(bytes, sizeof(bytes));
    bool b = true;
    EXPECT_TRUE(stream.ReadBool(b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(stream.ReadBool(b));
    EXPECT_TRUE(b);
    // A byte other than 0 or 1 is accepted too: 0x80 reads as true.
    EXPECT_TRUE(stream.ReadBool(b));
    EXPECT_TRUE(b);
    uint16_t half = 0;
    EXPECT_TRUE(stream.ReadValue(half));
    // Values are stored low byte first: 0x34, 0x12 gives 0x1234.
    EXPECT_EQ(half, 0x1234);
    uint32_t word = 0;
    EXPECT_TRUE(stream.ReadValue(word));
    EXPECT_EQ(word, 0x12345678u);
    uint64_t wide = 0;
    EXPECT_FALSE(stream.ReadValue(wide));
    EXPECT_FALSE(stream.ReadBool(b));

    MemoryStream out;
    EXPECT_TRUE(out.WriteBool(true));
    EXPECT_TRUE(out.WriteValue(uint64_t(0x0102030405060708)));
    EXPECT_EQ(WrittenBytes(out), (std::vector<uint8_t>{1, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(Stream, SkipAndWriteZerosInPieces)
{
    MemoryStream stream;
    EXPECT_TRUE(stream.WriteZeros(20000));
    EXPECT_EQ(stream.Size(), 20000);
    // A negative count moves the position back by that much, 20000 - 15000 = 5000.
    EXPECT_TRUE(stream.WriteZeros(-15000));
    EXPECT_EQ(stream.Tell(), 5000);
    EXPECT_TRUE(stream.Skip(0));
    EXPECT_TRUE(stream.Skip(15000));
    EXPECT_EQ(stream.Tell(), 20000);
    EXPECT_TRUE(stream.Skip(-20000));
    EXPECT_TRUE(stream.Skip(19999));
    // From 19999 this would land on 20001, past the size of 20000. Skip refuses that, whereas Seek
    // allows it.
    EXPECT_FALSE(stream.Skip(2));

    MemoryStream readOnly = MemoryStream::FromCString("abc");
    EXPECT_FALSE(readOnly.WriteZeros(1));
}

TEST(Stream, CopyFrom)
{
    std::vector<uint8_t> source(20000);
    // The values repeat only every 256 bytes, so a lost or repeated piece of most lengths would
    // shift the pattern and show.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7);
    TrickleStream trickle(source.data(), int32_t(source.size()), 5000);
    MemoryStream all;
    // -1 means up to the end of the source. The source cannot tell its size, so the copy must go
    // on through short reads until one gives nothing.
    EXPECT_TRUE(all.CopyFrom(trickle, -1));
    EXPECT_EQ(WrittenBytes(all), source);

    MemoryStream from = MemoryStream::FromBuffer(source.data(), int32_t(source.size()));
    MemoryStream some;
    // Zero copies nothing, unlike -1, and leaves the source at its start, as the bytes compared
    // below show.
    EXPECT_TRUE(some.CopyFrom(from, 0));
    EXPECT_TRUE(some.CopyFrom(from, 9000));
    EXPECT_EQ(WrittenBytes(some), std::vector<uint8_t>(source.begin(), source.begin() + 9000));
    EXPECT_FALSE(some.CopyFrom(from, 12000));  // only 11000 left
}

TEST(Stream, ReadAll)
{
    std::vector<uint8_t> source(10000);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i);
    Array<uint8_t> out;

    // A seekable stream positioned in the middle still gives everything.
    MemoryStream seekable = MemoryStream::FromBuffer(source.data(), int32_t(source.size()));
    seekable.Seek(4000, Stream::FromStart);
    // Asks for 16 spare slots beyond the contents under a limit of 10016. 10000 + 16 just fits,
    // while the 17 tried below does not.
    ASSERT_TRUE(seekable.ReadAll(out, 16, 10016));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), source);
    // The spare slots are room only: the array's elements are still just the 10000 bytes of the
    // stream.
    EXPECT_GE(out.SlotCount(), 10016);
    EXPECT_FALSE(seekable.ReadAll(out, 17, 10016));
    EXPECT_FALSE(seekable.ReadAll(out, -1, 100000));

    TrickleStream trickle(source.data(), int32_t(source.size()), 3000);
    // No size is known in advance, so the array has to grow as pieces arrive. 10000 bytes pass a
    // limit of 10000, and the same data fails at 9999 below.
    ASSERT_TRUE(trickle.ReadAll(out, 1, 10000));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), source);
    TrickleStream tooLong(source.data(), int32_t(source.size()), 3000);
    EXPECT_FALSE(tooLong.ReadAll(out, 0, 9999));

    MemoryStream empty;
    EXPECT_TRUE(empty.ReadAll(out, 0, 0));
    // An empty stream succeeds even with a limit of zero, and the array keeps nothing from the
    // calls above.
    EXPECT_EQ(out.count, 0);
}

TEST(MemoryStream, OwnBufferOperations)
{
    MemoryStream stream;
    EXPECT_TRUE(stream.WriteAll("hello world", 11));
    // Gives the whole contents although the position is at the end after the write.
    EXPECT_STREQ(stream.ToString().CStr(), "hello world");
    EXPECT_TRUE(stream.Seek(5, Stream::FromStart));
    EXPECT_TRUE(stream.Truncate());
    EXPECT_STREQ(stream.ToString().CStr(), "hello");

    // The clone has its own copy of the bytes and starts at the same position, so the write below
    // appends to it and leaves the original alone. The caller owns the clone and must delete it.
    Stream* clone = stream.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Tell(), 5);
    EXPECT_EQ(clone->Size(), 5);
    EXPECT_TRUE(clone->WriteAll("!", 1));
    EXPECT_STREQ(static_cast<MemoryStream*>(clone)->ToString().CStr(), "hello!");
    EXPECT_STREQ(stream.ToString().CStr(), "hello");
    delete clone;

    std::vector<uint8_t> big(1000, 1);
    EXPECT_TRUE(stream.WriteAll(big.data(), 1000));
    EXPECT_TRUE(stream.GetBytes().OwnsStorage());
    // Gives the memory back and also returns size and position to zero, so the stream can be used
    // again at once.
    EXPECT_TRUE(stream.ReleaseStorage());
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_FALSE(stream.GetBytes().OwnsStorage());
    EXPECT_TRUE(stream.ToString().IsEmpty());

    EXPECT_TRUE(stream.Reserve(500));
    // Reserving provides slots without changing the size. Clear, further down, empties the stream
    // but keeps those slots, where ReleaseStorage gives them up.
    EXPECT_GE(stream.GetBytes().SlotCount(), 500);
    EXPECT_TRUE(stream.WriteAll("abc", 3));
    EXPECT_TRUE(stream.Clear());
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_GE(stream.GetBytes().SlotCount(), 500);
}

TEST(MemoryStream, ExternalBytesAreReadOnly)
{
    MemoryStream stream;
    EXPECT_TRUE(stream.WriteAll("own", 3));
    const char text[] = "external";
    // Replaces the stream's own contents with a view of the caller's bytes. Nothing is copied, as
    // the pointer check below shows, so the text must outlive its use by the stream.
    stream.SetExternal(text, 8);
    EXPECT_EQ(stream.Tell(), 3);
    EXPECT_EQ(stream.GetCaps(), 11u);
    EXPECT_EQ(stream.GetData(), reinterpret_cast<const uint8_t*>(text));
    EXPECT_EQ(stream.GetBytes().count, 0);
    // The position stayed at 3 from the earlier write, so this is the second 'e' of the text, not
    // the first.
    EXPECT_EQ(stream.ReadByte(), 'e');

    int32_t transferred = -1;
    EXPECT_FALSE(stream.Write("x", 1, transferred));
    // A refused write also clears transferred, which held -1 before the call.
    EXPECT_EQ(transferred, 0);
    EXPECT_FALSE(stream.SetSize(2));
    EXPECT_FALSE(stream.Reserve(10));
    EXPECT_FALSE(stream.Clear());
    EXPECT_FALSE(stream.ReleaseStorage());
    EXPECT_FALSE(stream.Truncate());
    // The refused calls left the view whole: all 8 characters, although the position has moved on.
    EXPECT_STREQ(stream.ToString().CStr(), "external");

    // A null string gives an empty stream with its own buffer, writable as the 15 shows, and not a
    // view of external bytes.
    MemoryStream none = MemoryStream::FromCString(nullptr);
    EXPECT_EQ(none.GetCaps(), 15u);
    EXPECT_EQ(none.GetSize(), 0);
}

// The dictionary interns what it reads into the global name table; it is made
// here when the core has not made it.
class NameDictionary : public ::testing::Test {
protected:
    // Must note whether a table exists before creating one, because TearDown relies on it to
    // decide whether to destroy the table.
    void SetUp() override
    {
        ownsTable_ = NameTable::Global() == nullptr;
        if (ownsTable_)
            NameTable::Create();
    }
    // A table that was there before the test is left alone, since others may still hold names from
    // it.
    void TearDown() override
    {
        if (ownsTable_)
            NameTable::Destroy();
    }

private:
    bool ownsTable_ = false;
};

TEST_F(NameDictionary, RepeatedNamesGoInFullOnce)
{
    SerializeContext context;
    MemoryStream stream;
    // Writing and reading names both need a context, which holds the numbering given out so far.
    stream.SetContext(&context);
    const Name brush("Brush12");
    const Name light("Light");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stream.WriteName(brush));
    ASSERT_TRUE(stream.WriteName(Name()));
    ASSERT_TRUE(stream.WriteName(light));
    ASSERT_TRUE(stream.WriteName(brush));
    // Names are numbered from 1 in order of first use. The next unused number announces a new name
    // and is followed by its length and text; a known number stands alone, and 0 is the empty
    // name. So Brush12 is 1, 7 and its text, later just 1, and Light becomes 2.
    const std::vector<uint8_t> expected = {0x01, 0x07, 'B', 'r', 'u', 's', 'h', '1', '2', 0x01, 0x01, 0x00,
                                           0x02, 0x05, 'L', 'i', 'g', 'h', 't', 0x01};
    EXPECT_EQ(WrittenBytes(stream), expected);

    // The reader starts with a fresh context, so it must learn the numbering from the bytes, as a
    // separate program would.
    SerializeContext readContext;
    MemoryStream input = MemoryStream::FromBuffer(expected.data(), int32_t(expected.size()));
    input.SetContext(&readContext);
    const Name want[] = {brush, brush, brush, Name(), light, brush};
    for (const Name& name : want) {
        // Starts from a different name, so a read that succeeds without storing anything is
        // caught, above all where the empty name is expected.
        Name read = Name("unset");
        ASSERT_TRUE(input.ReadName(read));
        EXPECT_EQ(read, name);
    }
    Name past;
    EXPECT_FALSE(input.ReadName(past));
}

TEST_F(NameDictionary, NoneNameIsOneZeroByte)
{
    SerializeContext context;
    MemoryStream stream;
    stream.SetContext(&context);
    ASSERT_TRUE(stream.WriteName(Name()));
    // A name made from an empty string is written just like the default one, and neither takes up
    // a number.
    ASSERT_TRUE(stream.WriteName(Name("")));
    EXPECT_EQ(WrittenBytes(stream), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST_F(NameDictionary, BadInputFails)
{
    const std::vector<uint8_t> rows[] = {
        {0x01, 0x83, 0x80, 0x01},        // length 65537
        {0x02, 0x01, 'x'},               // index beyond the next new one
        {0x01, 0x05, 'a', 'b'},          // text cut short
        {0x01},                          // length missing
        {0x81},                          // index cut short
    };
    for (const std::vector<uint8_t>& row : rows) {
        // Fresh for each row, so the next new number is 1. That makes the leading 0x02 in the
        // second row a number that has not been given out.
        SerializeContext context;
        MemoryStream stream = MemoryStream::FromBuffer(row.data(), int32_t(row.size()));
        stream.SetContext(&context);
        Name name;
        EXPECT_FALSE(stream.ReadName(name));
    }

    // The longest name allowed still reads.
    std::vector<uint8_t> longest = {0x01, 0x84, 0x80, 0x00};
    // The length 0x84, 0x80, 0x00 is 4 * 16384 = 65536, and exactly that many characters follow
    // it.
    longest.resize(longest.size() + 65536, 'n');
    SerializeContext context;
    MemoryStream stream = MemoryStream::FromBuffer(longest.data(), int32_t(longest.size()));
    stream.SetContext(&context);
    Name name;
    ASSERT_TRUE(stream.ReadName(name));
    EXPECT_EQ(name.ToString().Length(), 65536);

    MemoryStream noContext;
    // Without a context there is no numbering to consult, so both directions fail.
    EXPECT_FALSE(noContext.WriteName(Name("x")));
    EXPECT_FALSE(noContext.ReadName(name));
}

TEST(SerializeContext, InternStringSharesOneCopy)
{
    SerializeContext context;
    String first("texture");
    String second("texture");
    String empty;
    // The two strings must begin as separate buffers, or finding them equal later would prove
    // nothing.
    ASSERT_NE(first.CStr(), second.CStr());
    // Changes its argument: the string is made to refer to the shared copy, so the second call
    // ends on the same pointer as the first.
    context.InternString(first);
    context.InternString(second);
    context.InternString(empty);
    EXPECT_EQ(first.CStr(), second.CStr());
    EXPECT_TRUE(empty.IsEmpty());
    // Two equal strings take one entry, and the empty one takes none.
    EXPECT_EQ(context.strings.Count(), 1);
}

TEST(SerializeContext, HooksStartAsDefaults)
{
    SerializeContext context;
    MemoryStream stream;
    int value = 0;
    for (int32_t kind : {19, 21}) {
        // Turns a kind into an index, which is the same for the save, load and skip hooks.
        const int32_t slot = SerializeContext::HookSlot(kind);
        // With no hook installed the call is still allowed. It answers false and, as the size
        // check at the end shows, writes nothing.
        EXPECT_FALSE(context.saveHooks[slot].Invoke(&value, &stream));
        EXPECT_FALSE(context.loadHooks[slot].Invoke(&value, &stream));
        EXPECT_FALSE(context.skipHooks[slot].Invoke(&stream));
    }
    // Can be invoked with no handler set, so code that finishes a load need not test for one.
    context.loadFinished.Invoke(&context);
    EXPECT_EQ(context.version, 0u);
    EXPECT_EQ(stream.GetSize(), 0);
}

}  // namespace
