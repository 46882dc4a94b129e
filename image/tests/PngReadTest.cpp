// The PNG reader against libpng 1.6 on fixtures libpng writes, then the chunk
// rules one row each, the pixel rules, and hostile sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/LiveBytes.h"
#include "image/Image.h"
#include "image/bitmap/Bitmap.h"
#include "image/png/PngFormat.h"
#include "image/png/PngRead.h"
#include "image/tests/BitmapPatterns.h"
#include "image/tests/PngTestSupport.h"
#include "image/tests/TestStreams.h"

using PngTest::Bytes;
using PngTest::HandMadePng;
using PngTest::LibpngImage;

// The CRC tables come with Core, which the image module starts.
class PngReadTest : public ::testing::Test {
protected:
    void SetUp() override { Image::Init(); }
    void TearDown() override { Image::Shutdown(); }

    static bool ReadBytes(const Bytes& file, Bitmap& bitmap)
    {
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        return PngRead::Read(stream, bitmap);
    }
};

namespace {

// Samples of `depth` bits packed most significant first.
Bytes PackPngSamples(const std::vector<uint32_t>& samples, int32_t depth)
{
    // Rounds up to whole bytes: 33 one-bit samples take 5. The bytes start at zero because the
    // small depths below are ORed into them.
    Bytes out((samples.size() * size_t(depth) + 7) / 8, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t bit = i * size_t(depth);
        // Whole-byte samples go high byte first, as PNG stores them: at depth 16, 0x1234 becomes
        // 0x12, 0x34.
        if (depth >= 8) {
            for (int32_t b = depth / 8 - 1, k = 0; b >= 0; --b, ++k)
                out[bit / 8 + size_t(k)] = uint8_t(samples[i] >> (8 * b));
        } else {
            // At depth 2, sample 1 starts at bit 2 and is shifted left by 8 - 2 - 2 = 4. A sample
            // has to be less than 1 << depth, or its extra bits would run into its neighbour.
            out[bit / 8] |= uint8_t(samples[i] << (8 - depth - int32_t(bit % 8)));
        }
    }
    return out;
}

struct PngFormatRow {
    int32_t colorType;
    int32_t depth;
};

const PngFormatRow kPngFormats[] = {
    {PNG_COLOR_TYPE_GRAY, 1},       {PNG_COLOR_TYPE_GRAY, 2},       {PNG_COLOR_TYPE_GRAY, 4},
    {PNG_COLOR_TYPE_GRAY, 8},       {PNG_COLOR_TYPE_GRAY, 16},      {PNG_COLOR_TYPE_RGB, 8},
    {PNG_COLOR_TYPE_RGB, 16},       {PNG_COLOR_TYPE_PALETTE, 1},    {PNG_COLOR_TYPE_PALETTE, 2},
    {PNG_COLOR_TYPE_PALETTE, 4},    {PNG_COLOR_TYPE_PALETTE, 8},    {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGBA, 8},      {PNG_COLOR_TYPE_RGBA, 16},
};

struct PngSizeRow {
    int32_t width, height;
};

// 1 x 1 and 3 x 3 leave some Adam7 passes empty, and the odd widths end rows partway through a
// byte at the low depths.
const PngSizeRow kPngSizes[] = {{1, 1}, {3, 3}, {7, 5}, {33, 17}};
const int32_t kPngLibpngFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                     PNG_FILTER_PAETH, PNG_ALL_FILTERS};

// The row whose palette indices may lie beyond the palette.
constexpr int32_t kPngRowBeyondPalette = 2;

// Below depth 8 the palette is one entry short of what the depth can index, 1, 3 or 15 entries,
// and at depth 8 it has 200 of 256. So at each depth there is an index beyond the palette to test.
int32_t PngPaletteSize(int32_t depth) { return depth == 8 ? 200 : std::max(1, (1 << depth) - 1); }

// Random samples; palette indices stay inside the palette except in row 2.
LibpngImage RandomLibpngImage(const PngFormatRow& format, const PngSizeRow& size, bool interlaced, int32_t filters,
                              std::mt19937& random)
{
    // RowBytes is called on this struct below, so the size and format have to be filled in first.
    LibpngImage image;
    image.width = size.width;
    image.height = size.height;
    image.depth = format.depth;
    image.colorType = format.colorType;
    image.interlaced = interlaced;
    image.filters = filters;
    // Without a palette any byte pattern is a valid row, so whole bytes are drawn, unused bits at
    // a row's end included.
    if (format.colorType != PNG_COLOR_TYPE_PALETTE) {
        image.rows.resize(image.RowBytes() * size_t(size.height));
        for (uint8_t& byte : image.rows)
            byte = uint8_t(random());
        return image;
    }
    const int32_t paletteSize = PngPaletteSize(format.depth);
    for (int32_t i = 0; i < paletteSize; ++i)
        image.palette.push_back(png_color{uint8_t(random()), uint8_t(random()), uint8_t(random())});
    for (int32_t y = 0; y < size.height; ++y) {
        std::vector<uint32_t> indices(size_t(size.width));
        // Row 2 draws from all the indices the depth can hold. At depth 2, with three entries,
        // index 3 can turn up there and nowhere else. Images of height 1 have no such row.
        for (uint32_t& index : indices)
            index = y == kPngRowBeyondPalette ? random() % (1u << format.depth) : random() % uint32_t(paletteSize);
        const Bytes row = PackPngSamples(indices, format.depth);
        image.rows.insert(image.rows.end(), row.begin(), row.end());
    }
    return image;
}

// Our pixels equal libpng's, except indices beyond the palette, which give
// transparent black here (libpng gives opaque black).
void ExpectSameAsLibpng(const LibpngImage& image, const Bytes& file)
{
    int32_t width = 0, height = 0;
    std::vector<uint32_t> expected;
    ASSERT_TRUE(PngTest::DecodeWithLibpng(file, width, height, expected));
    // The bitmap starts with another size and content, so the read has to replace both.
    Bitmap bitmap = PatternBitmap(2, 2);
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    ASSERT_TRUE(PngRead::Read(stream, bitmap));
    ASSERT_EQ(bitmap.Width(), width);
    ASSERT_EQ(bitmap.Height(), height);
    const int32_t paletteSize = int32_t(image.palette.size());
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t want = expected[size_t(y) * size_t(width) + size_t(x)];
            // Finds the pixel's index again by undoing PackPngSamples: at depth 2, x = 5 starts at
            // bit 10, so it is byte 1 shifted right by 4 and masked with 3. The rows are kept in
            // plain order for interlaced images too, so this works for both.
            if (image.colorType == PNG_COLOR_TYPE_PALETTE && y == kPngRowBeyondPalette) {
                const size_t bit = size_t(x) * size_t(image.depth);
                const uint32_t index = (image.rows[size_t(y) * image.RowBytes() + bit / 8] >>
                                        (8 - image.depth - int32_t(bit % 8))) & ((1u << image.depth) - 1u);
                if (int32_t(index) >= paletteSize)
                    want = 0;
            }
            ASSERT_EQ(bitmap.Row(y)[x], want) << x << ", " << y;
        }
    }
}

}  // namespace

// 15 formats, 4 sizes, interlaced or not, and 6 filter choices make 720 images. They all draw from
// one generator with a fixed seed, so a run repeats exactly, but adding a row to a table changes
// the images after it.
TEST_F(PngReadTest, MatchesLibpngOnEveryTypeDepthSizeAndFilter)
{
    std::mt19937 random(1234);
    for (const PngFormatRow& format : kPngFormats) {
        for (const PngSizeRow& size : kPngSizes) {
            for (const bool interlaced : {false, true}) {
                for (const int32_t filters : kPngLibpngFilters) {
                    SCOPED_TRACE(::testing::Message() << "type " << format.colorType << " depth " << format.depth
                                                      << " " << size.width << " x " << size.height << " interlaced "
                                                      << interlaced << " filters " << filters);
                    const LibpngImage image = RandomLibpngImage(format, size, interlaced, filters, random);
                    const Bytes file = PngTest::WriteWithLibpng(image);
                    // An empty result means libpng wrote nothing; stopping here keeps that apart
                    // from a fault in the reader.
                    ASSERT_FALSE(file.empty());
                    ExpectSameAsLibpng(image, file);
                }
            }
        }
    }
}

// Palette alpha for every entry and for the first few; colour keys that some
// pixels match fully and others only in their high bytes.
TEST_F(PngReadTest, MatchesLibpngWithTransparency)
{
    std::mt19937 random(99);
    for (const bool interlaced : {false, true}) {
        for (const int32_t depth : {1, 2, 4, 8}) {
            for (const bool full : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "palette depth " << depth << " full " << full);
                LibpngImage image =
                    RandomLibpngImage({PNG_COLOR_TYPE_PALETTE, depth}, {33, 17}, interlaced, PNG_ALL_FILTERS, random);
                // The short form covers half the entries, rounded up: 100 of 200, 8 of 15. The
                // entries after those have no alpha of their own and have to come out opaque. With
                // one entry, at depth 1, both forms are the same.
                const size_t alphas = full ? image.palette.size() : (image.palette.size() + 1) / 2;
                for (size_t i = 0; i < alphas; ++i)
                    image.paletteAlpha.push_back(uint8_t(random()));
                ExpectSameAsLibpng(image, PngTest::WriteWithLibpng(image));
            }
        }
        for (const PngFormatRow format : std::initializer_list<PngFormatRow>{
                 {PNG_COLOR_TYPE_GRAY, 1}, {PNG_COLOR_TYPE_GRAY, 2}, {PNG_COLOR_TYPE_GRAY, 4},
                 {PNG_COLOR_TYPE_GRAY, 8}, {PNG_COLOR_TYPE_GRAY, 16}, {PNG_COLOR_TYPE_RGB, 8},
                 {PNG_COLOR_TYPE_RGB, 16}}) {
            SCOPED_TRACE(::testing::Message() << "key, type " << format.colorType << " depth " << format.depth);
            LibpngImage image = RandomLibpngImage(format, {33, 17}, interlaced, PNG_ALL_FILTERS, random);
            const size_t sampleBytes = format.depth == 16 ? 2 : 1;
            const size_t samples = format.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
            const size_t pixelBytes = samples * sampleBytes;
            if (format.depth < 8) {
                // The key is compared with the raw sample, not with the grey it is scaled to, so
                // the top bits of the first byte are taken as they are.
                image.key.gray = uint16_t(image.rows[0] >> (8 - format.depth));   // pixel 0's sample
            } else {
                // Pixels 1 and 5 match pixel 0 fully, pixel 2 only in its high
                // bytes, pixel 3 in its first sample alone.
                for (size_t pixel : {1, 2, 3, 5})
                    for (size_t b = 0; b < pixelBytes; ++b)
                        image.rows[pixel * pixelBytes + b] = image.rows[b];
                // The last byte of the pixel is the low byte of its last sample. The 8-bit colour
                // stays that of pixel 0, but the full samples differ, so the pixel has to stay
                // opaque.
                if (sampleBytes == 2)
                    image.rows[2 * pixelBytes + pixelBytes - 1] ^= 1;
                // Changes the first byte of the second sample, so a reader that compares red alone
                // would wrongly make this pixel transparent.
                if (samples == 3)
                    image.rows[3 * pixelBytes + sampleBytes] ^= 0x80;
                // Reads a sample as the file holds it: two bytes with the high one first at depth
                // 16, otherwise one byte widened to 16 bits.
                const auto sample = [&image, sampleBytes](size_t at) {
                    return uint16_t(sampleBytes == 2 ? image.rows[at] << 8 | image.rows[at + 1] : image.rows[at]);
                };
                // Grey and red both take the first sample, so the same lines serve both colour
                // types. For a grey image the green and blue values come from later pixels and do
                // not matter.
                image.key.gray = sample(0);
                image.key.red = sample(0);
                image.key.green = sample(sampleBytes);
                image.key.blue = sample(2 * sampleBytes);
            }
            image.hasKey = true;
            ExpectSameAsLibpng(image, PngTest::WriteWithLibpng(image));
        }
    }
}

// Image data split over many IDAT chunks, text and time chunks around it.
TEST_F(PngReadTest, MatchesLibpngWithSplitDataAndAncillaryChunks)
{
    std::mt19937 random(7);
    for (const bool interlaced : {false, true}) {
        LibpngImage image = RandomLibpngImage({PNG_COLOR_TYPE_RGBA, 8}, {33, 17}, interlaced, PNG_ALL_FILTERS, random);
        // Without interlacing the rows hold 17 * (1 + 33 * 4) = 2261 bytes. Random pixels hardly
        // compress, so pieces of 64 bytes give far more than the four IDAT chunks asked for below.
        image.idatBytes = 64;
        image.textAndTime = true;
        const Bytes file = PngTest::WriteWithLibpng(image);
        int32_t idatChunks = 0;
        bool sawText = false, sawTime = false;
        // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data
        // and a 4-byte CRC, so the next one begins 12 + length further on. The condition makes
        // sure that length and type are there to be read.
        for (size_t at = 8; at + 8 <= file.size();) {
            const std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
            idatChunks += type == "IDAT";
            sawText |= type == "tEXt";
            sawTime |= type == "tIME";
            at += 12 + PngTest::BigEndian32At(file, at);
        }
        EXPECT_GT(idatChunks, 4);
        EXPECT_TRUE(sawText);
        EXPECT_TRUE(sawTime);
        ExpectSameAsLibpng(image, file);
    }
}

namespace {

// A valid 2 x 2 8-bit grey file, and a 2 x 1 palette file of two entries.
const Bytes kPngGreyRows = PngTest::UnfilteredScanlines({{10, 20}, {30, 40}});
const Bytes kPngIndexRows = PngTest::UnfilteredScanlines({{0, 1}});
const Bytes kPngPalette = {255, 0, 0, 0, 255, 0};

Bytes ValidGreyPng() { return HandMadePng().Header(2, 2, 8, 0).Data(kPngGreyRows).End().bytes; }

// The file is taken by value, so the caller's bytes stay as they were. The mask must not be 0, or
// nothing would change, and the position must lie inside the file.
Bytes WithByteChanged(Bytes file, size_t at, uint8_t xorMask)
{
    file[at] ^= xorMask;
    return file;
}

struct PngFailureRow {
    const char* name;
    std::function<Bytes()> make;
};

// Three rows pass false to Chunk to get a wrong CRC. The other rows leave that argument out, so it
// is not the CRC that gets them refused and each tests the rule in its name.
const PngFailureRow kPngFailures[] = {
    {"wrong signature", [] { return WithByteChanged(ValidGreyPng(), 7, 0x01); }},
    {"bad IHDR CRC", [] { return HandMadePng().Chunk("IHDR", HandMadePng::HeaderData(2, 2, 8, 0), false).Data(kPngGreyRows).End().bytes; }},
    {"bad IDAT CRC", [] { return HandMadePng().Header(2, 2, 8, 0).Chunk("IDAT", PngTest::ZlibCompress(kPngGreyRows), false).End().bytes; }},
    {"bad IEND CRC", [] { return HandMadePng().Header(2, 2, 8, 0).Data(kPngGreyRows).Chunk("IEND", {}, false).bytes; }},
    {"IHDR not first", [] { return HandMadePng().Chunk("tEXt", {'a', 0, 'b'}).Header(2, 2, 8, 0).Data(kPngGreyRows).End().bytes; }},
    {"IHDR of 14 bytes",
     [] {
         // The first 13 bytes are a valid header, so the length of the chunk is the only thing
         // wrong with it.
         Bytes data = HandMadePng::HeaderData(2, 2, 8, 0);
         data.push_back(0);
         return HandMadePng().Chunk("IHDR", data).Data(kPngGreyRows).End().bytes;
     }},
    {"IHDR of 12 bytes",
     [] {
         // Drops the last byte of the header, the interlace method.
         Bytes data = HandMadePng::HeaderData(2, 2, 8, 0);
         data.pop_back();
         return HandMadePng().Chunk("IHDR", data).Data(kPngGreyRows).End().bytes;
     }},
    {"depth 3", [] { return HandMadePng().Header(2, 2, 3, 0).Data(kPngGreyRows).End().bytes; }},
    {"colour type 2 at depth 4", [] { return HandMadePng().Header(2, 2, 4, 2).Data(kPngGreyRows).End().bytes; }},
    {"colour type 3 at depth 16", [] { return HandMadePng().Header(2, 2, 16, 3).Chunk("PLTE", kPngPalette).Data(kPngGreyRows).End().bytes; }},
    {"colour type 5", [] { return HandMadePng().Header(2, 2, 8, 5).Data(kPngGreyRows).End().bytes; }},
    {"compression method 1", [] { return HandMadePng().Header(2, 2, 8, 0, 0, 1, 0).Data(kPngGreyRows).End().bytes; }},
    {"filter method 1", [] { return HandMadePng().Header(2, 2, 8, 0, 0, 0, 1).Data(kPngGreyRows).End().bytes; }},
    {"interlace method 2", [] { return HandMadePng().Header(2, 2, 8, 0, 2).Data(kPngGreyRows).End().bytes; }},
    {"a second PLTE", [] { return HandMadePng().Header(2, 1, 8, 3).Chunk("PLTE", kPngPalette).Chunk("PLTE", kPngPalette).Data(kPngIndexRows).End().bytes; }},
    {"PLTE after IDAT", [] { return HandMadePng().Header(2, 1, 8, 2).Data(PngTest::UnfilteredScanlines({{1, 2, 3, 4, 5, 6}})).Chunk("PLTE", kPngPalette).End().bytes; }},
    {"PLTE of 10 bytes", [] { return HandMadePng().Header(2, 1, 8, 3).Chunk("PLTE", Bytes(10, 7)).Data(kPngIndexRows).End().bytes; }},
    {"PLTE in a grey image", [] { return HandMadePng().Header(2, 2, 8, 0).Chunk("PLTE", kPngPalette).Data(kPngGreyRows).End().bytes; }},
    {"PLTE in a grey image with alpha", [] { return HandMadePng().Header(1, 1, 8, 4).Chunk("PLTE", kPngPalette).Data(PngTest::UnfilteredScanlines({{1, 2}})).End().bytes; }},
    {"IDAT before PLTE in a palette image", [] { return HandMadePng().Header(2, 1, 8, 3).Data(kPngIndexRows).Chunk("PLTE", kPngPalette).End().bytes; }},
    {"IDAT, tEXt, IDAT",
     [] {
         // The two parts joined are a valid zlib stream. What breaks the file is the text chunk
         // between them, as IDAT chunks have to follow one another directly.
         const Bytes zlib = PngTest::ZlibCompress(kPngGreyRows);
         const Bytes first(zlib.begin(), zlib.begin() + 4), second(zlib.begin() + 4, zlib.end());
         return HandMadePng().Header(2, 2, 8, 0).Chunk("IDAT", first).Chunk("tEXt", {'a', 0, 'b'}).Chunk("IDAT", second).End().bytes;
     }},
    {"tRNS in colour type 4", [] { return HandMadePng().Header(1, 1, 8, 4).Chunk("tRNS", {0, 1}).Data(PngTest::UnfilteredScanlines({{1, 2}})).End().bytes; }},
    {"tRNS in colour type 6", [] { return HandMadePng().Header(1, 1, 8, 6).Chunk("tRNS", {0, 1, 0, 1, 0, 1}).Data(PngTest::UnfilteredScanlines({{1, 2, 3, 4}})).End().bytes; }},
    {"palette tRNS longer than the palette", [] { return HandMadePng().Header(2, 1, 8, 3).Chunk("PLTE", kPngPalette).Chunk("tRNS", {1, 2, 3}).Data(kPngIndexRows).End().bytes; }},
    {"one-byte grey tRNS", [] { return HandMadePng().Header(2, 2, 8, 0).Chunk("tRNS", {10}).Data(kPngGreyRows).End().bytes; }},
    {"five-byte RGB tRNS", [] { return HandMadePng().Header(1, 1, 8, 2).Chunk("tRNS", {0, 1, 0, 2, 0}).Data(PngTest::UnfilteredScanlines({{1, 2, 3}})).End().bytes; }},
    {"filter byte 5", [] { return HandMadePng().Header(2, 2, 8, 0).Data({0, 10, 20, 5, 30, 40}).End().bytes; }},
    {"unknown critical chunk ABCD", [] { return HandMadePng().Header(2, 2, 8, 0).Chunk("ABCD", {1}).Data(kPngGreyRows).End().bytes; }},
    {"reserved bit: abcd", [] { return HandMadePng().Header(2, 2, 8, 0).Chunk("abcd", {1}).Data(kPngGreyRows).End().bytes; }},
    {"a second IHDR", [] { return HandMadePng().Header(2, 2, 8, 0).Header(2, 2, 8, 0).Data(kPngGreyRows).End().bytes; }},
    {"no IDAT", [] { return HandMadePng().Header(2, 2, 8, 0).End().bytes; }},
    {"no IEND", [] { return HandMadePng().Header(2, 2, 8, 0).Data(kPngGreyRows).bytes; }},
    {"corrupt zlib header",
     [] {
         // The first two bytes, read as one big-endian number, have to be a multiple of 31.
         // Flipping the lowest bit moves that number by one, so the check fails.
         Bytes zlib = PngTest::ZlibCompress(kPngGreyRows);
         zlib[1] ^= 1;
         return HandMadePng().Header(2, 2, 8, 0).Chunk("IDAT", zlib).End().bytes;
     }},
    {"corrupt deflate block",
     [] {
         Bytes zlib = PngTest::ZlibCompress(kPngGreyRows);
         // Byte 2 is the first one after the two-byte zlib header. Its bit 0 marks the last block
         // and bits 1 and 2 hold the block type, so setting both gives type 3.
         zlib[2] |= 0x06;                                  // block type 3, reserved
         return HandMadePng().Header(2, 2, 8, 0).Chunk("IDAT", zlib).End().bytes;
     }},
    {"wrong Adler-32",
     [] {
         // The checksum is the last four bytes of the stream. All the pixels inflate correctly
         // before it, so the reader has to go on to the end of the stream after the last row
         // instead of stopping there.
         Bytes zlib = PngTest::ZlibCompress(kPngGreyRows);
         zlib.back() ^= 1;
         return HandMadePng().Header(2, 2, 8, 0).Chunk("IDAT", zlib).End().bytes;
     }},
    {"too few inflated bytes", [] { return HandMadePng().Header(2, 2, 8, 0).Data({0, 10, 20, 0, 30}).End().bytes; }},
    {"more inflated bytes than the rows", [] { return HandMadePng().Header(2, 2, 8, 0).Data({0, 10, 20, 0, 30, 40, 0}).End().bytes; }},
};

}  // namespace

// The bitmap starts as 3 x 3, so a size of 0 x 0 shows that a refused file leaves neither the old
// picture nor a half-read one.
TEST_F(PngReadTest, RefusesEveryBrokenRule)
{
    for (const PngFailureRow& row : kPngFailures) {
        SCOPED_TRACE(row.name);
        Bitmap bitmap = PatternBitmap(3, 3);
        EXPECT_FALSE(ReadBytes(row.make(), bitmap));
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.Height(), 0);
    }
}

// Every cut of a valid file fails: inside each chunk's length, type, data
// and CRC, and before a chunk.
TEST_F(PngReadTest, RefusesEveryTruncation)
{
    // The file has five kinds of chunk, IHDR, PLTE, tRNS, IDAT and IEND, and the cuts go through
    // them all.
    const Bytes file =
        HandMadePng().Header(2, 1, 8, 3).Chunk("PLTE", kPngPalette).Chunk("tRNS", {7}).Data(kPngIndexRows).End().bytes;
    Bitmap bitmap;
    // The whole file has to read first; otherwise the failures below would prove nothing about the
    // cuts.
    ASSERT_TRUE(ReadBytes(file, bitmap));
    // Starts with an empty stream and ends one byte short of the whole, inside the CRC of IEND.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes prefix(file.begin(), file.begin() + long(cut));
        Bitmap cutBitmap = PatternBitmap(2, 2);
        EXPECT_FALSE(ReadBytes(prefix, cutBitmap));
        EXPECT_EQ(cutBitmap.Width(), 0);
        // With no size to compare a chunk's length against, the reader has to notice the short
        // read itself.
        UnsizedStream unsized(prefix);
        EXPECT_FALSE(PngRead::Read(unsized, cutBitmap));
    }
}

namespace {

// The expected pixels are listed row by row from the top, as alpha, red, green and blue from the
// highest byte down.
struct PngPixelRow {
    const char* name;
    std::function<Bytes()> make;
    int32_t width, height;
    std::vector<uint32_t> pixels;
};

// Rows of three 16-bit RGB samples.
Bytes Rgb16(std::initializer_list<uint16_t> samples)
{
    // Each sample goes in high byte first. The same form serves for scanlines and for the colour
    // key in tRNS.
    Bytes out;
    for (uint16_t s : samples) {
        out.push_back(uint8_t(s >> 8));
        out.push_back(uint8_t(s));
    }
    return out;
}

// The 3 x 3 Adam7 image passes 1, 4, 5, 6 and 7 make: grey 10 * (pixel
// index + 1) at (x, y), pixel index 3y + x.
Bytes Adam7ThreeByThreeScanlines()
{
    // Pixel (1, 2) has index 7 and grey 80, and the largest value is 90, so every pixel has its
    // own grey and a misplaced one shows. Passes 2 and 3 start at column 4 and row 4, outside the
    // image, so they have no scanline and not even a filter byte.
    const auto grey = [](int32_t x, int32_t y) { return uint8_t(10 * (3 * y + x + 1)); };
    return PngTest::UnfilteredScanlines({
        {grey(0, 0)},                                      // pass 1
        {grey(2, 0)},                                      // pass 4
        {grey(0, 2), grey(2, 2)},                          // pass 5
        {grey(1, 0)}, {grey(1, 2)},                        // pass 6
        {grey(0, 1), grey(1, 1), grey(2, 1)},              // pass 7
    });
}

// The multiplication copies v into red, green and blue: 20 gives 0xFF141414. v has to be at most
// 255, or it would carry into the next channel.
uint32_t GreyPixel(uint32_t v) { return 0xFF000000u | v * 0x010101u; }

// Low depths are scaled to the full range: 0x1B holds the 2-bit samples 0, 1, 2, 3, which times 85
// give 0, 85, 170 and 255, and 4-bit 3 times 17 gives 51. A pixel that matches the key loses its
// alpha but keeps its colour, as in 0x00AAAAAA.
const PngPixelRow kPngPixelRows[] = {
    {"a zero side reads as 0 x 0", [] { return HandMadePng().Header(263, 0, 8, 2).Data({}).End().bytes; }, 0, 0, {}},
    {"an ancillary chunk abCd is skipped",
     [] { return HandMadePng().Header(2, 2, 8, 0).Chunk("abCd", {1, 2, 3}).Data(kPngGreyRows).End().bytes; }, 2, 2,
     {GreyPixel(10), GreyPixel(20), GreyPixel(30), GreyPixel(40)}},
    {"TRNS acts as tRNS",
     [] { return HandMadePng().Header(2, 2, 8, 0).Chunk("TRNS", {0, 20}).Data(kPngGreyRows).End().bytes; }, 2, 2,
     {GreyPixel(10), 0x00141414u, GreyPixel(30), GreyPixel(40)}},
    {"1-bit grey", [] { return HandMadePng().Header(2, 1, 1, 0).Data(PngTest::UnfilteredScanlines({{0x40}})).End().bytes; },
     2, 1, {0xFF000000u, 0xFFFFFFFFu}},
    {"4-bit grey 3 is grey 51",
     [] { return HandMadePng().Header(1, 1, 4, 0).Data(PngTest::UnfilteredScanlines({{0x30}})).End().bytes; }, 1, 1,
     {GreyPixel(51)}},
    {"2-bit grey with a key on the sample",
     [] { return HandMadePng().Header(4, 1, 2, 0).Chunk("tRNS", {0, 2}).Data(PngTest::UnfilteredScanlines({{0x1B}})).End().bytes; },
     4, 1, {GreyPixel(0), GreyPixel(85), 0x00AAAAAAu, GreyPixel(255)}},
    {"16-bit RGB keeps high bytes; the key needs all three full samples",
     [] {
         const Bytes key = Rgb16({0x1234, 0x5678, 0x9ABC});
         // Pixels 1 and 2 differ from the key only in a low byte, so they show the same colour as
         // pixel 0 but stay opaque. Pixel 3 differs in the high byte of green, which shows as 00.
         const Bytes row = Rgb16({0x1234, 0x5678, 0x9ABC, 0x1235, 0x5678, 0x9ABC, 0x1234, 0x5678, 0x9ABD, 0x1234, 0x0078, 0x9ABC});
         return HandMadePng().Header(4, 1, 16, 2).Chunk("tRNS", key).Data(PngTest::UnfilteredScanlines({row})).End().bytes;
     },
     4, 1, {0x0012569Au, 0xFF12569Au, 0xFF12569Au, 0xFF12009Au}},
    {"palette tRNS of 2 entries; an index beyond the palette is transparent black",
     [] {
         // Entries 0 and 1 take their alpha from tRNS, and entry 2 has none there and is opaque.
         // Index 3 has no entry, and the file still reads.
         return HandMadePng().Header(4, 1, 8, 3).Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9}).Chunk("tRNS", {0x80, 0x10})
             .Data(PngTest::UnfilteredScanlines({{0, 1, 2, 3}})).End().bytes;
     },
     4, 1, {0x80010203u, 0x10040506u, 0xFF070809u, 0x00000000u}},
    {"grey with alpha and RGBA take the first byte of 16-bit samples",
     [] { return HandMadePng().Header(1, 1, 16, 4).Data(PngTest::UnfilteredScanlines({{0x12, 0x34, 0x56, 0x78}})).End().bytes; },
     1, 1, {0x56121212u}},
    {"Adam7 1 x 1 uses the first pass only",
     [] { return HandMadePng().Header(1, 1, 8, 0, 1).Data(PngTest::UnfilteredScanlines({{77}})).End().bytes; }, 1, 1,
     {GreyPixel(77)}},
    {"Adam7 3 x 3 uses passes 1, 4, 5, 6 and 7",
     [] { return HandMadePng().Header(3, 3, 8, 0, 1).Data(Adam7ThreeByThreeScanlines()).End().bytes; }, 3, 3,
     {GreyPixel(10), GreyPixel(20), GreyPixel(30), GreyPixel(40), GreyPixel(50), GreyPixel(60), GreyPixel(70),
      GreyPixel(80), GreyPixel(90)}},
    {"Paeth modulo 256, ties to a before c and to b before c",
     // Row 1: 246 + b (10) wraps to 0; then a = 0, b = 15, c = 10 gives
     // p = 5, |p - a| = |p - c| = 5 < |p - b|: a (10 + 0); then a = 10,
     // b = 25, c = 15 gives p = 20, |p - b| = |p - c| = 5 < |p - a|: b (5 + 25).
     [] { return HandMadePng().Header(3, 2, 8, 0).Data({0, 10, 15, 25, 4, 246, 10, 5}).End().bytes; }, 3, 2,
     {GreyPixel(10), GreyPixel(15), GreyPixel(25), GreyPixel(0), GreyPixel(10), GreyPixel(30)}},
    {"Sub and Average modulo 256",
     // Row 0, Sub: 100 + 200 wraps to 44. Row 1, Average: 7 + (0 + 200) / 2
     // = 107, then 200 + (107 + 44) / 2 = 275 wraps to 19.
     [] { return HandMadePng().Header(2, 2, 8, 0).Data({1, 200, 100, 3, 7, 200}).End().bytes; }, 2, 2,
     {GreyPixel(200), GreyPixel(44), GreyPixel(107), GreyPixel(19)}},
};

}  // namespace

// For the file with a zero side the loop does not run, so neither the division by its width nor
// the empty pixel list is touched.
TEST_F(PngReadTest, PixelRules)
{
    for (const PngPixelRow& row : kPngPixelRows) {
        SCOPED_TRACE(row.name);
        Bitmap bitmap;
        ASSERT_TRUE(ReadBytes(row.make(), bitmap));
        ASSERT_EQ(bitmap.Width(), row.width);
        ASSERT_EQ(bitmap.Height(), row.height);
        for (int32_t i = 0; i < row.width * row.height; ++i)
            EXPECT_EQ(bitmap.Row(i / row.width)[i % row.width], row.pixels[size_t(i)]) << i;
    }
}

// The branch-free predictor equals the standard's three distances on every
// byte triple.
TEST_F(PngReadTest, PaethPredictorEqualsTheStandardForm)
{
    // p estimates the pixel from its left (a), upper (b) and upper left (c) neighbours and lies
    // between -255 and 510. The order of the comparisons settles ties: a before b, and b before c.
    const auto standard = [](int32_t a, int32_t b, int32_t c) {
        const int32_t p = a + b - c;
        const int32_t pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    // The mismatches among the 256 * 256 * 256 = 16777216 triples are counted and checked once at
    // the end, so a wrong predictor gives one failure and not millions.
    int32_t mismatches = 0;
    for (int32_t a = 0; a < 256; ++a)
        for (int32_t b = 0; b < 256; ++b)
            for (int32_t c = 0; c < 256; ++c)
                mismatches += Png::PaethPredictor(a, b, c) != standard(a, b, c);
    EXPECT_EQ(mismatches, 0);
}

// The stream stands just after IEND, whether it knows its size or not.
TEST_F(PngReadTest, StopsJustAfterTheEndChunk)
{
    Bytes file = ValidGreyPng();
    const size_t pngBytes = file.size();
    file.insert(file.end(), {'T', 'R', 'A', 'I', 'L'});
    // Zeros as long as the PNG itself follow the trailer, so a reader that fetches ahead would
    // still find bytes to take, and its position would give it away.
    file.insert(file.end(), pngBytes, 0);
    MemoryStream sized = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    Bitmap bitmap;
    ASSERT_TRUE(PngRead::Read(sized, bitmap));
    EXPECT_EQ(sized.Tell(), int64_t(pngBytes));
    // Counts the bytes handed out, so one byte fetched beyond the CRC of IEND would make the total
    // too large.
    CountingStream unsized(file);
    ASSERT_TRUE(PngRead::Read(unsized, bitmap));
    EXPECT_EQ(unsized.BytesRead(), int32_t(pngBytes));

    // Two files one after the other, as the editor map stores its pages.
    Bytes two = ValidGreyPng();
    // Differs from the first file in size and grey, so the second read cannot pass on what the
    // first one left in the bitmap.
    const Bytes second = HandMadePng().Header(1, 1, 8, 0).Data(PngTest::UnfilteredScanlines({{9}})).End().bytes;
    two.insert(two.end(), second.begin(), second.end());
    MemoryStream both = MemoryStream::FromBuffer(two.data(), int32_t(two.size()));
    ASSERT_TRUE(PngRead::Read(both, bitmap));
    EXPECT_EQ(bitmap.Width(), 2);
    // Nothing moves the stream between the two reads: the second file is found only if the first
    // read stopped at exactly its last byte.
    ASSERT_TRUE(PngRead::Read(both, bitmap));
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.Row(0)[0], GreyPixel(9));
}

// The stream holds the header data alone, without a chunk length, type or CRC around it, so
// ReadHeader is tested on the 13 bytes by themselves.
TEST_F(PngReadTest, ReadHeaderValidatesAlone)
{
    struct HeaderRow {
        Bytes data;
        bool valid;
    };
    // The number of pixels is limited as well as the sides. 16384 x 4096 is 67108864 pixels and
    // passes; 8193 x 8193 is 67125249 and is refused, though each side is well below 16384. A size
    // of 0 x 0 is valid, and the last row is one byte short of a header.
    const HeaderRow kRows[] = {
        {HandMadePng::HeaderData(16384, 4096, 8, 6), true},
        {HandMadePng::HeaderData(0, 0, 8, 2), true},
        {HandMadePng::HeaderData(16385, 1, 8, 2), false},
        {HandMadePng::HeaderData(8193, 8193, 8, 2), false},
        {HandMadePng::HeaderData(-1, 1, 8, 2), false},
        {HandMadePng::HeaderData(1, 1, 16, 3), false},
        {Bytes(12, 0), false},
    };
    for (const HeaderRow& row : kRows) {
        MemoryStream stream = MemoryStream::FromBuffer(row.data.data(), int32_t(row.data.size()));
        Png::Header header;
        EXPECT_EQ(PngRead::ReadHeader(stream, header), row.valid);
        // The header's fields are looked at only after a success; nothing is asked of them when
        // the read is refused.
        if (row.valid) {
            EXPECT_EQ(header.width, int32_t(PngTest::BigEndian32At(row.data, 0)));
        }
    }
}

// Sizes from the file are held to limits before anything is allocated.
TEST_F(PngReadTest, RefusesHostileSizesWithoutAllocating)
{
    // Both files carry just a few bytes of image data, so it is the size in the header that has to
    // get them refused.
    const Bytes wide = HandMadePng().Header(16385, 1, 8, 0).Data(kPngGreyRows).End().bytes;
    const Bytes square = HandMadePng().Header(8193, 8193, 8, 0).Data(kPngGreyRows).End().bytes;
    Bitmap bitmap;
    EXPECT_FALSE(ReadBytes(wide, bitmap));
    EXPECT_FALSE(ReadBytes(square, bitmap));

    // A chunk claiming 0x7FFFFFFF bytes in a file of 100.
    Bytes claim = HandMadePng().Header(2, 2, 8, 0).bytes;
    // Signature and IHDR take 33 bytes, and the claimed length and type 8 more, so filling up to
    // 100 leaves 59 bytes of data behind a claim of two gigabytes.
    PngTest::AppendBigEndian32(claim, 0x7FFFFFFFu);
    claim.insert(claim.end(), {'I', 'D', 'A', 'T'});
    claim.resize(100, 0x55);
    UnsizedStream unsized(claim);
    // Taken after the unsized stream is built, so that the stream's own memory is not counted as
    // the reader's. The comparison comes after each read, so it shows that a refused read holds on
    // to nothing.
    const int64_t before = LiveBytes();
    EXPECT_FALSE(ReadBytes(claim, bitmap));
    EXPECT_EQ(LiveBytes(), before);
    // Without a known size the data is taken as it arrives.
    EXPECT_FALSE(PngRead::Read(unsized, bitmap));
    EXPECT_EQ(LiveBytes(), before);

    // 257 entries make 771 bytes, a multiple of three, so the length itself is well formed and it
    // is the number of entries, above 256, that is refused.
    Bytes palette257;
    for (int32_t i = 0; i < 257; ++i)
        palette257.insert(palette257.end(), {uint8_t(i), 0, 0});
    EXPECT_FALSE(ReadBytes(HandMadePng().Header(2, 1, 8, 3).Chunk("PLTE", palette257).Data(kPngIndexRows).End().bytes, bitmap));

    // 2 x 2 grey takes 6 bytes; a stream of a million zeros stops at the limit.
    const Bytes bomb = HandMadePng().Header(2, 2, 8, 0).Data(Bytes(1 << 20, 0)).End().bytes;
    // Confirms that the file really is small, under 2000 bytes for 1048576 zeros, so its size
    // gives no hint of how much it inflates to.
    EXPECT_LT(bomb.size(), 2000u);
    // The six bytes the rows need are all zeros and valid. The read has to fail because more data
    // follows them, and the bitmap must not keep the rows that were already complete.
    EXPECT_FALSE(ReadBytes(bomb, bitmap));
    EXPECT_EQ(bitmap.Width(), 0);
}
