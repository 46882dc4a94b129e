/*
 * Checks how a bitmap is written to and read from a stream: two 32-bit sides, then the pixel words
 * row by row. Expected bytes are built separately from the bitmap code and compared with what it
 * writes, or fed to it through streams that either know their size or do not. The tests then turn
 * to what a failed read leaves behind, to cropped and flipped bitmaps whose rows are not laid out
 * one after another, and to claimed sizes far larger than the data. Memory use is measured as the
 * difference in live bytes around a read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/LiveBytes.h"
#include "image/bitmap/Bitmap.h"
#include "image/tests/BitmapPatterns.h"
#include "image/tests/TestStreams.h"

namespace {

// Takes the stream's contents from their first byte, so a test can compare them after a write
// without rewinding.
std::vector<uint8_t> BytesOf(const MemoryStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The stream form of a header and the given pixel words.
std::vector<uint8_t> StreamForm(int32_t w, int32_t h, const std::vector<uint32_t>& pixels)
{
    // The pixel count is not checked against w and h, which lets tests claim a size that the data
    // does not back. The numbers are copied in the machine's own byte order, so this equals the
    // little-endian form on little-endian machines.
    std::vector<uint8_t> bytes(8 + pixels.size() * 4);
    std::memcpy(bytes.data(), &w, 4);
    std::memcpy(bytes.data() + 4, &h, 4);
    // The data pointer of an empty vector may be null, and memcpy must not get a null pointer even
    // for zero bytes.
    if (!pixels.empty())
        std::memcpy(bytes.data() + 8, pixels.data(), pixels.size() * 4);
    return bytes;
}

// Gives the words in the order ExpectPattern visits them, so a picture read from them passes that
// check.
std::vector<uint32_t> PatternWords(int32_t w, int32_t h)
{
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            words.push_back(PatternPixel(x, y));
    return words;
}

TEST(BitmapStream, WritesTheHeaderAndLittleEndianWords)
{
    Bitmap bitmap(2, 2);
    // Every byte of the four words differs, so a swapped byte or pixel shows up in the expected
    // list, which is spelled out and not built by StreamForm.
    bitmap.Row(0)[0] = 0x11223344u;
    bitmap.Row(0)[1] = 0x55667788u;
    bitmap.Row(1)[0] = 0x99AABBCCu;
    bitmap.Row(1)[1] = 0xDDEEFF00u;
    MemoryStream stream;
    ASSERT_TRUE(bitmap.Write(stream));
    const std::vector<uint8_t> expected = {2,    0,    0,    0,    2,    0,    0,    0,    0x44, 0x33, 0x22, 0x11,
                                           0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD};
    EXPECT_EQ(BytesOf(stream), expected);

    // Writing leaves the position at the end, so the read needs to start over.
    stream.Rewind();
    Bitmap read;
    ASSERT_TRUE(read.Read(stream));
    ASSERT_EQ(read.Width(), 2);
    ASSERT_EQ(read.Height(), 2);
    EXPECT_TRUE(read.HasCanonicalRows());
    // Sixteen bytes are the four pixels. Comparing them in one go relies on both bitmaps holding
    // their rows one after another.
    EXPECT_EQ(std::memcmp(read.Pixels().items, bitmap.Pixels().items, 16), 0);
}

// The sides are those of the target after the read. It starts as 4 x 4, so 4, 4 in a failing row
// means that the old picture must survive.
struct ReadRow {
    const char* name;
    std::vector<uint8_t> bytes;
    bool succeeds;
    int32_t width, height;                                // afterwards
};

// From a stream that knows its size and from one that does not.
TEST(BitmapStream, ReadCases)
{
    // The whole form has 32 bytes. Cutting 5 leaves the header, the 12 bytes of row 0 and 7 of the
    // 12 bytes of row 1.
    std::vector<uint8_t> shortInRow1 = StreamForm(3, 2, PatternWords(3, 2));
    shortInRow1.resize(shortInRow1.size() - 5);
    const ReadRow kRows[] = {
        {"width 0, height 7", StreamForm(0, 7, {}), true, 0, 0},
        {"height 0", StreamForm(5, 0, {}), true, 0, 0},
        {"negative width", StreamForm(-1, 2, {}), false, 4, 4},
        {"negative height", StreamForm(2, -1, {}), false, 4, 4},
        {"header cut short", {2, 0, 0, 0, 2, 0}, false, 4, 4},
        {"whole picture", StreamForm(3, 2, PatternWords(3, 2)), true, 3, 2},
    };
    for (const ReadRow& row : kRows) {
        SCOPED_TRACE(row.name);
        MemoryStream sized = MemoryStream::FromBuffer(row.bytes.data(), int32_t(row.bytes.size()));
        UnsizedStream unsized(row.bytes);
        for (Stream* stream : {static_cast<Stream*>(&sized), static_cast<Stream*>(&unsized)}) {
            // Every read starts from a fresh picture, so the outcome of one stream cannot hide
            // that of the other.
            Bitmap bitmap = PatternBitmap(4, 4);
            EXPECT_EQ(bitmap.Read(*stream), row.succeeds);
            EXPECT_EQ(bitmap.Width(), row.width);
            EXPECT_EQ(bitmap.Height(), row.height);
            if (row.succeeds) {
                EXPECT_TRUE(bitmap.HasCanonicalRows());
                ExpectPattern(bitmap, row.width, row.height);
            }
        }
    }

    // Ending inside row 1 fails either way; the rows that arrived stay.
    MemoryStream sized = MemoryStream::FromBuffer(shortInRow1.data(), int32_t(shortInRow1.size()));
    Bitmap fromSized;
    EXPECT_FALSE(fromSized.Read(sized));
    EXPECT_EQ(fromSized.Width(), 0) << "a known size is checked before anything is allocated";
    UnsizedStream unsized(shortInRow1);
    Bitmap fromUnsized;
    EXPECT_FALSE(fromUnsized.Read(unsized));
    // Without a size to check up front, the complete row 0 is kept although the read fails, so the
    // bitmap ends as 3 x 1.
    ExpectPattern(fromUnsized, 3, 1);
}

// A cropped and a row-flipped bitmap write, copy and resize their logical
// pictures; the copies have the canonical row table.
TEST(BitmapStream, CroppedAndFlippedBitmapsKeepTheirLogicalPicture)
{
    Bitmap cropped = PatternBitmap(16, 16);
    // Cropping leaves the rows 16 pixels apart in storage. Code that walks the storage instead of
    // the rows would pick up the six hidden pixels after each row.
    ASSERT_TRUE(cropped.Crop(10, 10));
    Bitmap flipped = PatternBitmap(16, 16);
    ASSERT_TRUE(flipped.Crop(10, 10));
    // Now row 0 of the picture is the old row 9, so the rows run backwards through the storage.
    flipped.FlipRowOrder();

    const std::vector<uint32_t> upright = PatternWords(10, 10);
    std::vector<uint32_t> upsideDown;
    for (int32_t y = 9; y >= 0; --y)
        for (int32_t x = 0; x < 10; ++x)
            upsideDown.push_back(PatternPixel(x, y));

    // The pairs hold pointers because copying a bitmap into the list would give it canonical rows,
    // and the case under test would be gone.
    for (const auto& [bitmap, words] : {std::pair<Bitmap*, const std::vector<uint32_t>*>{&cropped, &upright},
                                        std::pair<Bitmap*, const std::vector<uint32_t>*>{&flipped, &upsideDown}}) {
        SCOPED_TRACE(bitmap == &cropped ? "cropped" : "cropped and flipped");
        MemoryStream stream;
        ASSERT_TRUE(bitmap->Write(stream));
        EXPECT_EQ(BytesOf(stream), StreamForm(10, 10, *words));

        // Three routes are compared: the copy constructor, assignment to an empty bitmap, and
        // assignment to one of the same size followed by a resize.
        const Bitmap copied(*bitmap);
        Bitmap assigned;
        assigned = *bitmap;
        Bitmap resized(*bitmap);
        resized = *bitmap;                                // keeps the source's row table
        ASSERT_TRUE(resized.Resize(12, 10));
        for (const Bitmap* result : {&copied, static_cast<const Bitmap*>(&assigned), static_cast<const Bitmap*>(&resized)}) {
            EXPECT_TRUE(result->HasCanonicalRows());
            // The resized bitmap is 12 wide, so the comparison covers the first ten columns that
            // all three results share.
            for (int32_t y = 0; y < 10; ++y)
                for (int32_t x = 0; x < 10; ++x)
                    ASSERT_EQ(result->Row(y)[x], (*words)[size_t(y) * 10 + size_t(x)]) << x << ", " << y;
        }
        // Resizes the cropped bitmap itself, with no copy in between that could have straightened
        // its rows. The extra row also changes the height.
        Bitmap directly = PatternBitmap(16, 16);
        ASSERT_TRUE(directly.Crop(10, 10));
        if (bitmap == &flipped)
            directly.FlipRowOrder();
        ASSERT_TRUE(directly.Resize(12, 11));
        EXPECT_TRUE(directly.HasCanonicalRows());
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 10; ++x)
                ASSERT_EQ(directly.Row(y)[x], (*words)[size_t(y) * 10 + size_t(x)]) << x << ", " << y;
    }
}

// Every cut of the output, in the sizes or in a row, fails the write.
TEST(BitmapStream, WriteFailsAtTheFirstShortWrite)
{
    const Bitmap bitmap = PatternBitmap(3, 2);
    // The whole form is 8 + 6 * 4 = 32 bytes, so the loop tries every limit from 0 to 31.
    const int64_t whole = int64_t(StreamForm(3, 2, PatternWords(3, 2)).size());
    for (int64_t room = 0; room < whole; ++room) {
        RefusingStream output(room);
        EXPECT_FALSE(bitmap.Write(output)) << room;
    }
    // Success at exactly 32 shows that the failures above came from the missing bytes and that
    // nothing extra is written.
    RefusingStream enough(whole);
    EXPECT_TRUE(bitmap.Write(enough));
}

// The same call goes both ways, and the stream decides which: the write-only stream receives the
// picture, and the memory stream behind it gives it back.
TEST(BitmapStream, SerializeReadsFromReadableStreamsAndWritesToOthers)
{
    const Bitmap source = PatternBitmap(3, 2);
    WriteOnlyStream output;
    Bitmap writer(source);
    ASSERT_TRUE(writer.Serialize(output));
    EXPECT_EQ(BytesOf(output.written), StreamForm(3, 2, PatternWords(3, 2)));

    output.written.Rewind();
    Bitmap reader;
    ASSERT_TRUE(reader.Serialize(output.written));
    ExpectPattern(reader, 3, 2);
}

TEST(BitmapStream, HostileSizesAllocateNothing)
{
    Bitmap bitmap = PatternBitmap(3, 3);
    EXPECT_FALSE(bitmap.Resize(65536, 65537)) << "wraps to 65536 pixels in 32 bits";
    // 23171 * 23171 * 4 is 2147580964, above 2147483647, while 23170 on a side would still fit.
    EXPECT_FALSE(bitmap.Resize(23171, 23171)) << "just over 2^31 - 1 bytes";
    EXPECT_FALSE(bitmap.SetSizeDiscard(65536, 65537));
    EXPECT_FALSE(bitmap.Crop(65536, 65537));
    ExpectPattern(bitmap, 3, 3);

    struct ClaimRow {
        int32_t width, height;
    };
    // Two words follow every claim. For 1 x 16385 these are two whole rows, yet the target must
    // stay empty, so the claimed size has to be refused instead of keeping the rows that arrived.
    const ClaimRow kClaims[] = {{8192, 8192}, {16385, 1}, {1, 16385}, {8193, 8193}, {65536, 65537}};
    for (const ClaimRow& claim : kClaims) {
        SCOPED_TRACE(::testing::Message() << claim.width << " x " << claim.height);
        std::vector<uint8_t> bytes = StreamForm(claim.width, claim.height, {1, 2});
        ASSERT_EQ(bytes.size(), 16u);
        MemoryStream sized = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        UnsizedStream unsized(bytes);
        Bitmap target;
        // Measured after the streams and the target exist, so the difference counts what the reads
        // themselves leave allocated.
        const int64_t before = LiveBytes();
        EXPECT_FALSE(target.Read(sized));
        EXPECT_EQ(LiveBytes(), before);
        EXPECT_FALSE(target.Read(unsized));
        EXPECT_EQ(LiveBytes(), before);
        EXPECT_EQ(target.Width(), 0);
    }
}

// Without a known size the storage grows as rows arrive: two rows of a
// claimed 4096 x 4096 cost about twice what arrived, not 64 MiB.
TEST(BitmapStream, UnsizedStreamGrowsWithTheRowsThatArrive)
{
    constexpr int32_t kSide = 4096;
    const std::vector<uint32_t> twoRows(size_t(kSide) * 2, 0xFF102030u);
    UnsizedStream unsized(StreamForm(kSide, kSide, twoRows));
    // Two rows of 4096 words are 32768 bytes, so the storage left after the failed read may be at
    // most 65536.
    const int64_t arrived = int64_t(twoRows.size()) * 4;
    Bitmap bitmap;
    const int64_t before = LiveBytes();
    EXPECT_FALSE(bitmap.Read(unsized));
    const int64_t allocated = LiveBytes() - before;
    EXPECT_GE(allocated, arrived);
    EXPECT_LE(allocated, 2 * arrived);
    ASSERT_EQ(bitmap.Width(), kSide);
    ASSERT_EQ(bitmap.Height(), 2);
    // The last pixel of the last row that arrived shows that the row was stored to its end.
    EXPECT_EQ(bitmap.Row(1)[kSide - 1], 0xFF102030u);

    // Reads into the bitmap that still holds the two rows from before, so a complete read must
    // also replace an earlier partial one. Three rows need a capacity of exactly 12288 pixels.
    UnsizedStream whole(StreamForm(kSide, 3, std::vector<uint32_t>(size_t(kSide) * 3, 7u)));
    ASSERT_TRUE(bitmap.Read(whole));
    EXPECT_TRUE(bitmap.HasCanonicalRows());
    EXPECT_EQ(bitmap.Pixels().capacity, kSide * 3) << "no slack left once complete";
}

}  // namespace
