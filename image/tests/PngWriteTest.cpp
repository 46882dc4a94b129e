// The PNG writer: libpng and pngcheck judge its files; the filter choices are
// recounted here; short streams and refused arguments fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/compression/Deflate.h"
#include "core/io/MemoryStream.h"
#include "image/Image.h"
#include "image/bitmap/Bitmap.h"
#include "image/png/PngRead.h"
#include "image/png/PngWrite.h"
#include "image/tests/PngTestSupport.h"
#include "image/tests/TestStreams.h"

using PngTest::Bytes;

// Each test runs between its own Image::Init and Image::Shutdown.
class PngWriteTest : public ::testing::Test {
protected:
    void SetUp() override { Image::Init(); }
    void TearDown() override { Image::Shutdown(); }

    // A failed Write is reported through EXPECT, which does not stop the test, and the bytes that
    // reached the stream are returned all the same. They are copied out here because the stream
    // dies with this function.
    static Bytes WriteToBytes(const PngWrite& writer, const Bitmap& bitmap, int32_t filter)
    {
        MemoryStream stream;
        EXPECT_TRUE(writer.Write(stream, bitmap, filter));
        return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    }
};

namespace {

struct PngChunkView {
    std::string type;
    Bytes data;
};

// Walks the file by its length fields. A chunk is 4 bytes of length, 4 of type, the data and 4 of
// CRC, so 12 bytes surround the data: a 13-byte IHDR at offset 8 puts the next chunk at 8 + 12 +
// 13 = 33. The CRC is stepped over without a check, and the length is not compared with the file
// size, so the input must be well formed.
std::vector<PngChunkView> SplitPngChunks(const Bytes& file)
{
    std::vector<PngChunkView> chunks;
    // Offset 8 skips the PNG signature. The bound is <= so that a final chunk without data,
    // exactly 12 bytes long, is still taken.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = PngTest::BigEndian32At(file, at);
        chunks.push_back({std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                          Bytes(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + long(length))});
        at += 12 + length;
    }
    return chunks;
}

// The IDAT's zlib stream inflated by zlib.
Bytes InflatedImageData(const Bytes& file)
{
    // The first IDAT is taken to hold the whole zlib stream. If the stream ran on into a second
    // IDAT, uncompress would find it incomplete and the result would be empty, which the callers'
    // size checks then report.
    for (const PngChunkView& chunk : SplitPngChunks(file)) {
        if (chunk.type != "IDAT")
            continue;
        // uncompress needs the room up front. 4 MiB is ample for these tests: the largest image
        // data whose size they check is 24 rows of 161 bytes.
        Bytes out(1 << 22);
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, chunk.data.data(), uLong(chunk.data.size())) != Z_OK)
            return {};
        // uncompress has replaced size with the number of bytes it produced.
        out.resize(size);
        return out;
    }
    return {};
}

// The same seed gives the same pixels, as each draw is a statement of its own and so happens in a
// fixed order. An opaque bitmap draws three numbers for a pixel, a translucent one four. A
// translucent alpha may still come out as 255, so a tiny bitmap can be opaque by chance.
Bitmap RandomPngBitmap(int32_t width, int32_t height, bool translucent, std::mt19937& random)
{
    Bitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Smooth with noise, so the filters differ.
            const uint32_t r = uint32_t(4 * x + (random() & 7)) & 0xFF;
            // Green climbs slowly along both axes, which suits the filters that look left or up,
            // while blue below is pure noise that no filter predicts.
            const uint32_t g = uint32_t(3 * y + x + (random() & 3)) & 0xFF;
            const uint32_t b = random() & 0xFF;
            const uint32_t a = translucent ? random() & 0xFF : 0xFF;
            bitmap.Row(y)[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return bitmap;
}

// The raw bytes of a row as the writer lays them out.
Bytes RawPngRow(const Bitmap& bitmap, int32_t y, int32_t bpp)
{
    // Pixels are words with alpha in the top byte, but the row holds red, green, blue and then
    // alpha: 0xFE010203 becomes 01 02 03 FE at 4 bytes per pixel and 01 02 03 at 3.
    Bytes row;
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
        const uint32_t p = bitmap.Row(y)[x];
        row.insert(row.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        if (bpp == 4)
            row.push_back(uint8_t(p >> 24));
    }
    return row;
}

// The five filters as the PNG standard defines them, written out again.
Bytes FilterPngRowAgain(int32_t type, const Bytes& raw, const Bytes& previous, int32_t bpp)
{
    // The previous row must be unfiltered and as long as raw, with zeros standing in above the
    // first row. Left neighbours lie bpp bytes back, so a byte is predicted from the same channel,
    // and those before the row count as 0.
    Bytes out(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const int32_t a = i >= size_t(bpp) ? raw[i - size_t(bpp)] : 0;
        const int32_t b = previous[i];
        const int32_t c = i >= size_t(bpp) ? previous[i - size_t(bpp)] : 0;
        const int32_t p = a + b - c;
        const int32_t pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // Ties go to left, then above, then upper left. With a = 10, b = 20, c = 10, p is 20, the
        // distances are 10, 0 and 10, and b is chosen.
        const int32_t paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        // The average is taken in int, so a sum above 255 keeps its carry: 200 and 100 give 150.
        // The subtraction below then wraps modulo 256, as 10 - 30 becomes 236.
        const int32_t predictions[5] = {0, a, b, (a + b) / 2, paeth};
        out[i] = uint8_t(raw[i] - predictions[type]);
    }
    return out;
}

// The triples overlap, so n bytes offer n - 2 of them, and a row shorter than 3 bytes counts 0.
// The filter byte is not part of the row given here.
int32_t DistinctTriples(const Bytes& row)
{
    std::set<uint32_t> seen;
    for (size_t i = 0; i + 2 < row.size(); ++i)
        seen.insert(uint32_t(row[i]) | uint32_t(row[i + 1]) << 8 | uint32_t(row[i + 2]) << 16);
    return int32_t(seen.size());
}

// Raw DEFLATE size of the lines, each pushed in one piece, at a level.
uint64_t FreshDeflateSize(const std::vector<Bytes>& lines, int32_t level)
{
    // Declared before the compressor so that it is destroyed after it, since the compressor holds
    // a pointer to it.
    MemoryStream sink;
    Deflate compressor;
    compressor.SetLevel(level);
    compressor.SetOutput(&sink);
    for (const Bytes& line : lines)
        EXPECT_TRUE(compressor.PushInput(line.data(), int32_t(line.size())));
    // Finish comes before the size is read, so that output still held back by the compressor is
    // counted.
    EXPECT_TRUE(compressor.Finish());
    return compressor.BytesWritten();
}

// The shell's command -v exits with 0 when it finds the program.
bool HasPngcheck() { return std::system("command -v pngcheck >/dev/null 2>&1") == 0; }

}  // namespace

// Every file decodes in libpng to the bitmap's pixels, and pngcheck finds
// every one valid.
TEST_F(PngWriteTest, LibpngAndPngcheckAcceptEveryFile)
{
    std::mt19937 random(5);
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "png-write-test";
    std::filesystem::create_directories(folder);
    std::string files;
    int32_t written = 0;
    struct SizeRow {
        int32_t width, height;
    };
    // 4 sizes, 2 alphas, 4 levels, 6 filters and trials on or off make 384 files. The 1 x 1 bitmap
    // has neither a left nor an upper neighbour to predict from.
    for (const SizeRow size : {SizeRow{1, 1}, SizeRow{7, 5}, SizeRow{33, 17}, SizeRow{64, 3}}) {
        for (const bool translucent : {false, true}) {
            // One bitmap serves all 48 writer settings of its size and alpha, so differences
            // between those files come from the settings alone.
            const Bitmap bitmap = RandomPngBitmap(size.width, size.height, translucent, random);
            for (const int32_t level : {0, 6, 9, 10}) {
                // -1 leaves the filter of each row to the writer; 0 to 4 fix it for the whole
                // image.
                for (const int32_t filter : {0, 1, 2, 3, 4, -1}) {
                    for (const bool trials : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << " translucent "
                                                          << translucent << " level " << level << " filter "
                                                          << filter << " trials " << trials);
                        PngWrite writer(level);
                        writer.SetCompressionTrials(trials);
                        const Bytes file = WriteToBytes(writer, bitmap, filter);
                        int32_t width = 0, height = 0;
                        std::vector<uint32_t> pixels;
                        // These are ASSERTs because the loops below index pixels by the decoded
                        // size.
                        ASSERT_TRUE(PngTest::DecodeWithLibpng(file, width, height, pixels));
                        ASSERT_EQ(width, bitmap.Width());
                        ASSERT_EQ(height, bitmap.Height());
                        for (int32_t y = 0; y < height; ++y)
                            for (int32_t x = 0; x < width; ++x)
                                ASSERT_EQ(pixels[size_t(y * width + x)], bitmap.Row(y)[x]) << x << ", " << y;
                        const std::filesystem::path path = folder / ("w" + std::to_string(written++) + ".png");
                        std::FILE* out = std::fopen(path.c_str(), "wb");
                        ASSERT_NE(out, nullptr);
                        std::fwrite(file.data(), 1, file.size(), out);
                        // Closing flushes the file, which has to happen before pngcheck opens it.
                        std::fclose(out);
                        // Quoted, so that a space in the temporary folder's path does not split
                        // the name in the shell.
                        files += " '" + path.string() + "'";
                    }
                }
            }
        }
    }
    // Tested after the loop, so the libpng comparison has run in full even where the tool is
    // missing.
    if (!HasPngcheck())
        GTEST_SKIP() << "pngcheck (Debian package pngcheck) is not installed";
    EXPECT_EQ(std::system(("pngcheck -q" + files + " >&2").c_str()), 0);
    std::filesystem::remove_all(folder);
}

TEST_F(PngWriteTest, ColourTypeFollowsAlpha)
{
    Bitmap bitmap(3, 2);
    bitmap.Fill(Image::Color(1, 2, 3, 255));
    const PngWrite writer(6);
    // 8 bytes of signature, 8 of IHDR length and type, then 9 bytes of width, height and bit depth
    // put the colour type at offset 25.
    constexpr size_t kColourTypeAt = 8 + 8 + 9;
    const Bytes opaque = WriteToBytes(writer, bitmap, 0);
    EXPECT_EQ(opaque[kColourTypeAt], 2);
    EXPECT_EQ(InflatedImageData(opaque).size(), 2u * (1 + 3 * 3));
    // One pixel of alpha 254 is enough to turn the whole image from RGB to RGBA: the rows grow
    // from 1 + 9 to 1 + 12 bytes, and the data from 20 to 26.
    bitmap.Row(1)[2] = 0xFE010203u;
    const Bytes translucent = WriteToBytes(writer, bitmap, 0);
    EXPECT_EQ(translucent[kColourTypeAt], 6);
    EXPECT_EQ(InflatedImageData(translucent).size(), 2u * (1 + 3 * 4));
}

TEST_F(PngWriteTest, FixedFilterOnEveryRow)
{
    std::mt19937 random(11);
    const Bitmap bitmap = RandomPngBitmap(9, 6, false, random);
    for (int32_t filter = 0; filter <= 4; ++filter) {
        const Bytes data = InflatedImageData(WriteToBytes(PngWrite(9), bitmap, filter));
        // 9 pixels of 3 bytes follow one filter byte, so a row starts every 28 bytes.
        ASSERT_EQ(data.size(), 6u * (1 + 27));
        Bytes previous(27, 0);
        for (int32_t y = 0; y < 6; ++y) {
            EXPECT_EQ(data[size_t(y) * 28], filter) << y;
            const Bytes raw = RawPngRow(bitmap, y, 3);
            const Bytes expected = FilterPngRowAgain(filter, raw, previous, 3);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + long(y) * 28 + 1)) << y;
            // The raw row is kept, not the filtered one, as the predictions work on unfiltered
            // bytes.
            previous = raw;
        }
    }
}

// Four equal pixels (10, 20, 30): None and Up give 3 distinct triples, Sub
// and Paeth 4, Average 6; the earlier of the tied wins.
TEST_F(PngWriteTest, TripleCountOfTheFourPixelRow)
{
    Bitmap bitmap(4, 1);
    bitmap.Fill(Image::Color(10, 20, 30, 255));
    const Bytes raw = RawPngRow(bitmap, 0, 3);
    const Bytes zeros(raw.size(), 0);
    // None leaves 10 20 30 repeating, which gives 3 rotations. Sub leaves 10 20 30 and zeros: 3
    // triples that touch the first pixel, plus 0 0 0. Average leaves 10 20 30 and then 5 10 15
    // repeating: 3 triples from the first pixel and 3 rotations. Over a zero row Up equals None,
    // and Paeth equals Sub.
    const int32_t counts[5] = {3, 4, 3, 6, 4};
    for (int32_t type = 0; type < 5; ++type)
        EXPECT_EQ(DistinctTriples(FilterPngRowAgain(type, raw, zeros, 3)), counts[type]) << type;
    // Byte 0 is the filter of the single row: None, which ties with Up at 3.
    EXPECT_EQ(InflatedImageData(WriteToBytes(PngWrite(9), bitmap, -1))[0], 0);
}

// Each row's adaptive choice is the fewest distinct triples, earlier on ties.
TEST_F(PngWriteTest, AdaptiveChoiceEqualsARecount)
{
    std::mt19937 random(3);
    for (const bool translucent : {false, true}) {
        const Bitmap bitmap = RandomPngBitmap(40, 24, translucent, random);
        const int32_t bpp = translucent ? 4 : 3;
        const size_t lineBytes = 1 + size_t(40 * bpp);
        const Bytes data = InflatedImageData(WriteToBytes(PngWrite(6), bitmap, -1));
        ASSERT_EQ(data.size(), 24 * lineBytes);
        Bytes previous(lineBytes - 1, 0);
        std::set<int32_t> chosenTypes;
        for (int32_t y = 0; y < 24; ++y) {
            const Bytes raw = RawPngRow(bitmap, y, bpp);
            int32_t best = 0, fewest = INT32_MAX;
            for (int32_t type = 0; type < 5; ++type) {
                const int32_t count = DistinctTriples(FilterPngRowAgain(type, raw, previous, bpp));
                // Strictly fewer, so a later filter with an equal count does not replace an
                // earlier one.
                if (count < fewest) {
                    fewest = count;
                    best = type;
                }
            }
            EXPECT_EQ(data[size_t(y) * lineBytes], best) << y;
            chosenTypes.insert(data[size_t(y) * lineBytes]);
            previous = raw;
        }
        // Without this the test could pass on rows that all favour one filter, and would say
        // little about the choice.
        EXPECT_GT(chosenTypes.size(), 1u) << "the rows should not all choose alike";
    }
}

// With trials each row's choice is the candidate that a fresh compressor,
// fed the lines chosen so far and the candidate, compresses smallest; a
// copied compressor therefore goes on exactly like its original.
TEST_F(PngWriteTest, TrialChoiceEqualsFreshCompression)
{
    std::mt19937 random(21);
    const Bitmap bitmap = RandomPngBitmap(24, 16, true, random);
    for (const int32_t level : {1, 9}) {
        PngWrite writer(level);
        writer.SetCompressionTrials(true);
        const Bytes data = InflatedImageData(WriteToBytes(writer, bitmap, -1));
        const size_t lineBytes = 1 + 24 * 4;
        ASSERT_EQ(data.size(), 16 * lineBytes);
        // Holds the filtered lines with their filter bytes, since that is what the compressor is
        // fed.
        std::vector<Bytes> chosen;
        Bytes previous(lineBytes - 1, 0);
        for (int32_t y = 0; y < 16; ++y) {
            const Bytes raw = RawPngRow(bitmap, y, 4);
            int32_t best = 0;
            uint64_t smallest = UINT64_MAX;
            Bytes bestLine;
            for (int32_t type = 0; type < 5; ++type) {
                Bytes line = FilterPngRowAgain(type, raw, previous, 4);
                line.insert(line.begin(), uint8_t(type));
                // A copy, so that a losing candidate leaves no trace in the history of the next
                // one.
                std::vector<Bytes> lines = chosen;
                lines.push_back(line);
                const uint64_t size = FreshDeflateSize(lines, level);
                if (size < smallest) {
                    smallest = size;
                    best = type;
                    bestLine = line;
                }
            }
            // An ASSERT, because after a wrong choice the two histories differ and later rows
            // could no longer be compared.
            ASSERT_EQ(data[size_t(y) * lineBytes], best) << "level " << level << " row " << y;
            chosen.push_back(bestLine);
            previous = raw;
        }
    }
}

// IHDR 0 x 0, an IDAT that inflates to nothing (Adler-32 1), IEND; and it
// reads back.
TEST_F(PngWriteTest, EmptyBitmap)
{
    const Bitmap empty;
    const Bytes file = WriteToBytes(PngWrite(9), empty, -1);
    const std::vector<PngChunkView> chunks = SplitPngChunks(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width and height 0, bit depth 8, then colour type 2, as there is no pixel with alpha below
    // 255.
    EXPECT_EQ(chunks[0].data, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    const Bytes& zlib = chunks[1].data;
    // 2 header bytes and 4 of checksum are the least the indexing below needs.
    ASSERT_GE(zlib.size(), 6u);
    EXPECT_EQ(zlib[0], 0x78);
    EXPECT_EQ(zlib[1], 0xDA);
    EXPECT_EQ(Bytes(zlib.end() - 4, zlib.end()), Bytes({0, 0, 0, 1}));
    // The buffer has room to spare, so a size of 0 means that the stream is empty and not that
    // nothing fitted.
    Bytes out(16);
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, zlib.data(), uLong(zlib.size())), Z_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(chunks[2].type, "IEND");

    // Starts at 2 x 2, so the zeros checked below must come from the reader.
    Bitmap back(2, 2);
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    EXPECT_TRUE(PngRead::Read(stream, back));
    EXPECT_EQ(back.Width(), 0);
    EXPECT_EQ(back.Height(), 0);
}

TEST_F(PngWriteTest, EndChunkBytes)
{
    const Bitmap bitmap(2, 2);
    const Bytes file = WriteToBytes(PngWrite(0), bitmap, 4);
    // IEND carries no data, so its length, type and CRC are the same 12 bytes in any PNG, whatever
    // the bitmap, level or filter.
    const Bytes end(file.end() - 12, file.end());
    EXPECT_EQ(end, Bytes({0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
}

TEST_F(PngWriteTest, ShortStreamFailsAtEveryByte)
{
    std::mt19937 random(8);
    const Bitmap bitmap = RandomPngBitmap(5, 4, true, random);
    const PngWrite writer(6);
    // The full size is measured first; the loop then stops the output at each smaller length, down
    // to a missing last CRC byte, and each refusal must reach Write's result.
    const size_t total = WriteToBytes(writer, bitmap, -1).size();
    for (size_t n = 0; n < total; ++n) {
        RefusingStream stream{int64_t(n)};
        EXPECT_FALSE(writer.Write(stream, bitmap, -1)) << n;
    }
    // Exactly enough room succeeds, which shows that the failures above came from the missing
    // bytes.
    RefusingStream enough{int64_t(total)};
    EXPECT_TRUE(writer.Write(enough, bitmap, -1));
}

TEST_F(PngWriteTest, FilterAboveFourWritesNothing)
{
    const Bitmap bitmap(2, 2);
    MemoryStream stream;
    EXPECT_FALSE(PngWrite(6).Write(stream, bitmap, 5));
    // The filter is refused before even the signature goes out.
    EXPECT_EQ(stream.GetSize(), 0);
}

// What the writer makes, the reader reads back word for word.
TEST_F(PngWriteTest, RoundTripsThroughTheReader)
{
    std::mt19937 random(13);
    for (const bool translucent : {false, true}) {
        const Bitmap bitmap = RandomPngBitmap(31, 9, translucent, random);
        const Bytes file = WriteToBytes(PngWrite(6), bitmap, -1);
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        Bitmap back;
        ASSERT_TRUE(PngRead::Read(stream, back));
        ASSERT_EQ(back.Width(), 31);
        // Whole words are compared, so an opaque image, stored without alpha, must come back with
        // alpha 255.
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 31; ++x)
                ASSERT_EQ(back.Row(y)[x], bitmap.Row(y)[x]);
    }
}
