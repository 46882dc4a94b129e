// The XIM reader on files from the test writer: pictures against a decoding
// in double precision, the format's rules one row each, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/LiveBytes.h"
#include "image/Color.h"
#include "image/Image.h"
#include "image/bitmap/Bitmap.h"
#include "image/tests/BitmapPatterns.h"
#include "image/tests/TestStreams.h"
#include "image/tests/XimReference.h"
#include "image/tests/XimTestWriter.h"
#include "image/xim/XimRead.h"

// Brackets every test with Image::Init and Image::Shutdown, and offers one call that takes file
// bytes to a bitmap.
class XimReadTest : public ::testing::Test {
protected:
    void SetUp() override { Image::Init(); }
    void TearDown() override { Image::Shutdown(); }

    // Each call makes its own stream and reader, so tests can read the same bytes repeatedly with
    // different flags, always from the first byte.
    static bool ReadXimBytes(const XimTest::Bytes& file, Bitmap& bitmap, uint32_t flags)
    {
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        XimRead reader;
        return reader.Read(stream, bitmap, flags);
    }
};

namespace {

using XimTest::Block;
using XimTest::XimPicture;

// Channel 0 is the lowest byte: 0xFF8080D0 gives 0xD0, 208, for channel 0 and 0xFF for channel 3.
uint8_t XimByte(uint32_t pixel, int32_t channel) { return uint8_t(pixel >> (8 * channel)); }

// A picture of one flat block per channel: DC values with all tables q0.
XimPicture FlatXimPicture(int32_t width, int32_t height, uint16_t channels, uint32_t flags, uint8_t q0,
                          std::initializer_list<int16_t> dcPerChannel)
{
    XimPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.flags = flags;
    int32_t channel = 0;
    // The place in the list is the channel number, so the list needs one DC for each channel of
    // the picture.
    for (int16_t dc : dcPerChannel) {
        std::fill(std::begin(picture.tables[channel]), std::end(picture.tables[channel]), q0);
        // The flags decide how many blocks a chroma plane has, so the same picture size can give
        // channels different block counts.
        const XimTest::XimPlaneSize plane = XimTest::XimPlaneOf(width, height, flags, channel);
        Block block = {};
        // With no AC terms every sample of the block is dc x q0 / 8 + 128, which is where the
        // expected pixel values in the tests come from.
        block[0] = dc;
        picture.blocks[channel].assign(size_t(plane.across * plane.down), block);
        ++channel;
    }
    return picture;
}

// Smooth random planes, full resolution, for every channel.
std::vector<std::vector<uint8_t>> SmoothXimPlanes(int32_t width, int32_t height, int32_t channels, std::mt19937& random)
{
    // The braces still mean a count: a size_t does not convert implicitly to a vector, so this
    // makes that many empty planes.
    std::vector<std::vector<uint8_t>> planes{size_t(channels)};
    for (int32_t channel = 0; channel < channels; ++channel) {
        const int32_t fx = int32_t(random() % 7) + 1, fy = int32_t(random() % 5) + 1;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                planes[size_t(channel)].push_back(uint8_t(128 + 90 * std::sin(0.05 * fx * x + 0.07 * fy * y) +
                                                          int32_t(random() % 21) - 10));
    }
    return planes;
}

// In natural order, each step is row + column but at least 2, so it grows from 2 at the DC term to
// 14 at position 63.
const uint8_t kXimFineTable[64] = {
    2, 2, 2, 3, 4, 5, 6, 7, 2, 2, 3, 4, 5, 6, 7, 8, 2, 3, 4, 5, 6, 7, 8, 9, 3, 4, 5, 6, 7, 8, 9, 10,
    4, 5, 6, 7, 8, 9, 10, 11, 5, 6, 7, 8, 9, 10, 11, 12, 6, 7, 8, 9, 10, 11, 12, 13, 7, 8, 9, 10, 11, 12, 13, 14,
};

XimPicture EncodedXimPicture(int32_t width, int32_t height, uint16_t channels, uint32_t flags, uint16_t version,
                             std::mt19937& random)
{
    XimPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.flags = flags;
    picture.version = version;
    // EncodeXimPlanes learns the size, channels and flags only through the picture, so those
    // fields must be set before this call. The planes are passed at full resolution whatever the
    // chroma flags say.
    XimTest::EncodeXimPlanes(picture, SmoothXimPlanes(width, height, channels, random), kXimFineTable);
    return picture;
}

// The reader's raw planes computed in double precision: each block's
// orthonormal inverse DCT, rounded and clamped, then step 9's chroma filling.
std::vector<uint32_t> ReferenceXimPlanes(const XimPicture& picture)
{
    // Rounded up to whole 16 x 16 units, so 37 x 21 becomes 48 x 32. There is then room for every
    // block, also for halved chroma, whose samples are spread over twice the distance.
    const int32_t width16 = (picture.width + 15) / 16 * 16;
    const int32_t height16 = (picture.height + 15) / 16 * 16;
    // Three channels never write byte 3, so alpha starts at 255; with four channels the decoded
    // plane replaces the zero.
    std::vector<uint32_t> pixels(size_t(width16) * size_t(height16), picture.channels == 3 ? 0xFF000000u : 0u);
    for (int32_t channel = 0; channel < picture.channels; ++channel) {
        const XimTest::XimPlaneSize plane = XimTest::XimPlaneOf(picture.width, picture.height, picture.flags, channel);
        for (int32_t by = 0; by < plane.down; ++by) {
            for (int32_t bx = 0; bx < plane.across; ++bx) {
                const Block& block = picture.blocks[channel][size_t(by * plane.across + bx)];
                double frequencies[64], samples[64];
                for (int32_t p = 0; p < 64; ++p)
                    frequencies[p] = double(block[size_t(XimDct::CoefficientIndex(p))]) * picture.tables[channel][p];
                XimTest::ReferenceInverse(frequencies, samples);
                for (int32_t r = 0; r < 8; ++r) {
                    for (int32_t c = 0; c < 8; ++c) {
                        // Rounds first and clamps after, in double, so values far outside a byte
                        // are brought into range before the conversion to an integer.
                        const double v = std::round(samples[8 * r + c] + 128.0);
                        const uint32_t byte = uint32_t(std::min(255.0, std::max(0.0, v)));
                        // The plane's steps spread its samples over the full-size picture: with
                        // stepX 2, sample 3 of block 1 lands in column (8 + 3) x 2 = 22. The
                        // columns and rows skipped this way are filled further down.
                        const size_t at = size_t((8 * by + r) * plane.stepY) * size_t(width16) +
                                          size_t((8 * bx + c) * plane.stepX);
                        // Replaces this channel's byte and leaves the other three, since the
                        // channels are decoded one after another into the same pixels.
                        pixels[at] = (pixels[at] & ~(0xFFu << (8 * channel))) | byte << (8 * channel);
                    }
                }
            }
        }
    }
    // Averages bytes 1 and 2 only; luma and alpha stay as they are in the target. The mean is cut,
    // not rounded: 100 and 151 give 125.
    const auto average = [](uint32_t a, uint32_t b, uint32_t target) {
        for (int32_t channel = 1; channel <= 2; ++channel) {
            const uint32_t mean = (XimByte(a, channel) + XimByte(b, channel)) >> 1;
            target = (target & ~(0xFFu << (8 * channel))) | mean << (8 * channel);
        }
        return target;
    };
    const bool halfWidth = picture.flags & Xim::kFileChromaHalfWidth;
    const bool halfHeight = picture.flags & Xim::kFileChromaHalfHeight;
    if (halfWidth) {
        // With halved height only even rows hold chroma yet, so only those are filled across.
        // Otherwise every row down to the end of the last block row is: 24 rows for a height of
        // 21.
        const int32_t rows = halfHeight ? height16 : (picture.height + 7) / 8 * 8;
        for (int32_t y = 0; y < rows; y += halfHeight ? 2 : 1) {
            uint32_t* row = pixels.data() + size_t(y) * size_t(width16);
            for (int32_t x = 1; x <= width16 - 3; x += 2)
                row[x] = average(row[x - 1], row[x + 1], row[x]);
            // The last column has no sample to its right, so it averages its left neighbour with
            // itself, which copies it.
            row[width16 - 1] = average(row[width16 - 2], row[width16 - 2], row[width16 - 1]);
        }
    }
    // Runs after the pass across the rows, because it averages whole rows. With both directions
    // halved, a pixel in an odd row and odd column is the mean of two means, each cut in turn, so
    // swapping the passes could change the result.
    if (halfHeight) {
        for (int32_t y = 0; y + 1 < height16; y += 2) {
            const uint32_t* above = pixels.data() + size_t(y) * size_t(width16);
            // The last even row has nothing below it and stands in for its own lower neighbour, so
            // the last odd row becomes a copy.
            const uint32_t* below = y + 2 < height16 ? above + 2 * width16 : above;
            uint32_t* row = pixels.data() + size_t(y + 1) * size_t(width16);
            for (int32_t x = 0; x < picture.width; ++x)
                row[x] = average(above[x], below[x], row[x]);
        }
    }
    return pixels;
}

// Raw planes within 1 of the reference; the converted picture exactly the
// JFIF conversion of the raw planes, alpha 255 or the decoded alpha.
void ExpectXimDecodes(const XimPicture& picture, const XimTest::Bytes& file)
{
    Bitmap raw, converted;
    // Two streams, because a read uses up its stream. The one reader serves both, so nothing left
    // from the first read may disturb the second.
    MemoryStream rawStream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    MemoryStream convertedStream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    XimRead reader;
    ASSERT_TRUE(reader.Read(rawStream, raw, XimRead::kRawPlanes));
    ASSERT_TRUE(reader.Read(convertedStream, converted, XimRead::kCompact));
    ASSERT_EQ(raw.Width(), picture.width);
    ASSERT_EQ(raw.Height(), picture.height);
    ASSERT_EQ(converted.Width(), picture.width);
    ASSERT_TRUE(converted.HasCanonicalRows());
    const std::vector<uint32_t> reference = ReferenceXimPlanes(picture);
    const int32_t width16 = (picture.width + 15) / 16 * 16;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t pixel = raw.Row(y)[x];
            const uint32_t want = reference[size_t(y) * size_t(width16) + size_t(x)];
            // A decoded channel may differ by 1, as float and double can round to different sides.
            // Without a fourth channel alpha is a constant, so there the tolerance is 0.
            for (int32_t channel = 0; channel < 4; ++channel)
                ASSERT_NEAR(XimByte(pixel, channel), XimByte(want, channel), channel < picture.channels ? 1 : 0)
                    << x << ", " << y << " channel " << channel;
            // The expected color is computed from the raw pixel just read, not from the reference,
            // so the conversion can be checked exactly despite the tolerance above.
            Image::Color color;
            color.YCbCrToRgb(XimByte(pixel, 0), XimByte(pixel, 1), XimByte(pixel, 2));
            color.a = picture.channels == 3 ? 255 : XimByte(pixel, 3);
            ASSERT_EQ(converted.Row(y)[x], Image::PackedColor(color).packed) << x << ", " << y;
        }
    }
}

}  // namespace

// One block per channel into a 16 x 16 working bitmap, then 1 x 1; the same
// picture as compressed version 257 decodes alike.
TEST_F(XimReadTest, OneByOneThroughTheWorkingBitmap)
{
    XimPicture picture = FlatXimPicture(1, 1, 3, Xim::kFileStored, 8, {80, 0, 0});
    Bitmap stored;
    ASSERT_TRUE(ReadXimBytes(XimTest::WriteXim(picture), stored, XimRead::kRawPlanes));
    ASSERT_EQ(stored.Width(), 1);
    ASSERT_EQ(stored.Height(), 1);
    // The bitmap says 1 x 1 but keeps its 16-pixel rows and all 16 x 16 = 256 pixels, since
    // kCompact was not given.
    EXPECT_EQ(stored.RowPixelCount(0), 16);
    EXPECT_EQ(stored.Pixels().count, 256);
    EXPECT_EQ(stored.Row(0)[0], 0xFF8080D0u) << "Y 80 * 8 / 8 + 128 = 208, chroma 128, alpha 255";

    Bitmap converted;
    ASSERT_TRUE(ReadXimBytes(XimTest::WriteXim(picture), converted, 0));
    // Chroma of 128 is neutral, so red, green and blue all equal the luma 208, 0xD0.
    EXPECT_EQ(converted.Row(0)[0], 0xFFD0D0D0u);

    // The blocks and tables stay the same; only the payload layout and its storage change, so the
    // pixel must not.
    picture.version = Xim::kVersionCoefficientStreams;
    picture.flags = 0;
    Bitmap compressed;
    ASSERT_TRUE(ReadXimBytes(XimTest::WriteXim(picture), compressed, 0));
    ASSERT_EQ(compressed.Width(), 1);
    EXPECT_EQ(compressed.Row(0)[0], converted.Row(0)[0]);
}

TEST_F(XimReadTest, PicturesMatchADoublePrecisionDecoding)
{
    std::mt19937 random(3);
    struct ConfigRow {
        uint16_t channels;
        uint32_t flags;
    };
    // Six rows, each run with both versions and both stored and compressed: 24 files. All of them
    // draw from one generator, so each gets a new picture.
    const ConfigRow kConfigs[] = {
        {3, 0},
        {3, Xim::kFileChromaHalfWidth},
        {3, Xim::kFileChromaHalfHeight},
        {3, Xim::kFileChromaHalfWidth | Xim::kFileChromaHalfHeight},
        {4, 0},
        {4, Xim::kFileChromaHalfWidth | Xim::kFileChromaHalfHeight},
    };
    for (const ConfigRow& config : kConfigs) {
        for (const uint16_t version : {Xim::kVersionChannelOffsets, Xim::kVersionCoefficientStreams}) {
            for (const uint32_t stored : {0u, Xim::kFileStored}) {
                SCOPED_TRACE(::testing::Message() << config.channels << " channels, flags " << config.flags
                                                  << ", version " << version << ", stored " << stored);
                // Neither 37 nor 21 is a multiple of 8 or 16, so blocks at the right and bottom
                // edges reach past the picture and must be cut.
                const XimPicture picture =
                    EncodedXimPicture(37, 21, config.channels, config.flags | stored, version, random);
                ExpectXimDecodes(picture, XimTest::WriteXim(picture));
            }
        }
    }
}

TEST_F(XimReadTest, FlatBlocksEscapesAndWrapAround)
{
    struct FlatRow {
        const char* name;
        std::vector<int16_t> dcs;                         // absolute DC of each block of a row of Y blocks
        uint8_t q0;
        std::vector<uint8_t> values;                      // the Y of each block
    };
    // The file holds differences between neighbouring DC values, while the rows list the absolute
    // ones. In the first row 10 x 16 / 8 + 128 = 148; in the third -1 / 8 + 128 rounds to 128.
    // From 32767 to -32768 the difference is + 1 modulo 65536, so the sum has to wrap at 16 bits.
    const FlatRow kRows[] = {
        // The second block has mask 0: it repeats the first one's DC.
        {"DC 10, q0 16, then mask 0", {10, 10}, 16, {148, 148}},
        {"DC 200 clamps", {200, 200}, 16, {255, 255}},
        {"DC -32768 and -1 by escapes, then mask 0, then + 1", {-32768, -1, -1, 0}, 1, {0, 128, 128, 128}},
        {"32767 then + 1 wraps to -32768", {32767, -32768}, 1, {255, 0}},
    };
    for (const FlatRow& row : kRows) {
        SCOPED_TRACE(row.name);
        const int32_t blocks = int32_t(row.dcs.size());
        // One row of 8 x 8 blocks; the luma DCs are filled in afterwards, and chroma stays flat at
        // 128.
        XimPicture picture = FlatXimPicture(8 * blocks, 8, 3, Xim::kFileStored, row.q0, {0, 0, 0});
        for (int32_t b = 0; b < blocks; ++b)
            picture.blocks[0][size_t(b)][0] = row.dcs[size_t(b)];
        Bitmap bitmap;
        ASSERT_TRUE(ReadXimBytes(XimTest::WriteXim(picture), bitmap, XimRead::kRawPlanes));
        for (int32_t b = 0; b < blocks; ++b)
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    ASSERT_EQ(XimByte(bitmap.Row(y)[8 * b + x], 0), row.values[size_t(b)]) << b;
    }
    // The escape itself: -128, then 00 80, read as -32768.
    const XimPicture escaped = FlatXimPicture(8, 8, 3, Xim::kFileStored, 1, {-32768, 0, 0});
    const XimTest::Bytes file = XimTest::WriteXim(escaped);
    // The Y stream begins after the 32-byte header, three 4-byte offsets, three tables of 64 bytes
    // and one 8-byte mask for each of the three blocks: byte 260. This holds only for a stored
    // file, where the payload follows the header as it is.
    const size_t streamAt = 32 + 12 + 3 * 64 + 3 * 8;
    EXPECT_EQ(XimTest::Bytes(file.begin() + long(streamAt), file.begin() + long(streamAt) + 3),
              XimTest::Bytes({0x80, 0x00, 0x80}));
}

TEST_F(XimReadTest, ReaderFlags)
{
    const XimPicture picture = FlatXimPicture(20, 10, 3, Xim::kFileStored, 8, {40, 16, -16});
    const XimTest::Bytes file = XimTest::WriteXim(picture);

    Bitmap raw;
    ASSERT_TRUE(ReadXimBytes(file, raw, XimRead::kRawPlanes));
    // The last pixel of the picture, which lies in the third block across and the second down.
    EXPECT_EQ(raw.Row(9)[19], 0xFF7090A8u) << "Y 168, Cb 144, Cr 112 in bytes 0 to 2, 255 in byte 3";

    // The bitmap starts with a known pattern to show that kPayloadOnly succeeds without touching
    // it.
    Bitmap untouched = PatternBitmap(3, 2);
    EXPECT_TRUE(ReadXimBytes(file, untouched, XimRead::kPayloadOnly));
    ExpectPattern(untouched, 3, 2);

    Bitmap compact, padded;
    ASSERT_TRUE(ReadXimBytes(file, compact, XimRead::kCompact));
    EXPECT_TRUE(compact.HasCanonicalRows());
    // Compact rows have no padding: 20 x 10 = 200 pixels.
    EXPECT_EQ(compact.Pixels().count, 200);
    ASSERT_TRUE(ReadXimBytes(file, padded, 0));
    ASSERT_EQ(padded.Width(), 20);
    ASSERT_EQ(padded.Height(), 10);
    for (int32_t y = 0; y < 10; ++y) {
        // Without kCompact the rows stay 32 pixels apart, 20 rounded up to a multiple of 16; only
        // the stated size is cut to 20 x 10. The pixels inside must equal the compact ones.
        EXPECT_EQ(padded.Row(y), padded.Pixels().items + 32 * y) << "row " << y << " keeps the stride of P16";
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(padded.Row(y)[x], compact.Row(y)[x]);
    }
    Image::Color color;
    color.YCbCrToRgb(168, 144, 112);
    color.a = 255;
    EXPECT_EQ(compact.Row(0)[0], Image::PackedColor(color).packed);
}

TEST_F(XimReadTest, EmptySidesGiveAnEmptyBitmap)
{
    for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 2}}) {
        // The blocks are built for 1 x 1 and the sides overwritten afterwards, so it is the stated
        // size alone that makes the picture empty.
        XimPicture picture = FlatXimPicture(1, 1, 3, Xim::kFileStored, 8, {0, 0, 0});
        picture.width = width;
        picture.height = height;
        // Starts out filled, so the zero sizes below prove that the reader emptied the bitmap and
        // did not just leave it alone. An empty or negative side counts as success, not as a
        // refused file.
        Bitmap bitmap = PatternBitmap(2, 2);
        EXPECT_TRUE(ReadXimBytes(XimTest::WriteXim(picture), bitmap, 0));
        EXPECT_EQ(bitmap.Width(), 0);
        EXPECT_EQ(bitmap.Height(), 0);
    }
}

// Subsampled chroma: flat blocks A and B side by side (or one above the
// other) fill the odd columns (rows) with A, the mean at the seam, then B,
// and the last column (row) copies its neighbour.
TEST_F(XimReadTest, ChromaIsFilledInRowByRow)
{
    // Their DCs are -224 and 184. The sum 251 is odd, so the seam shows that the mean is cut to
    // 125.
    constexpr uint8_t kA = 100, kB = 151;                 // DC (value - 128) * 8 with q0 1
    const auto dcOf = [](uint8_t v) { return int16_t((v - 128) * 8); };
    {
        XimPicture picture = FlatXimPicture(32, 8, 3, Xim::kFileStored | Xim::kFileChromaHalfWidth, 1, {0, 0, 0});
        picture.blocks[1][0][0] = dcOf(kA);
        picture.blocks[1][1][0] = dcOf(kB);
        Bitmap bitmap;
        ASSERT_TRUE(ReadXimBytes(XimTest::WriteXim(picture), bitmap, XimRead::kRawPlanes));
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 32; ++x) {
                // Block A supplies the even columns 0 to 14 and block B those from 16 on. Column
                // 15 lies between the two and takes their mean; column 31 has no right neighbour
                // and copies column 30.
                const uint8_t want = x < 15 ? kA : x == 15 ? uint8_t((kA + kB) >> 1) : kB;
                ASSERT_EQ(XimByte(bitmap.Row(y)[x], 1), want) << x << ", " << y;
                // The other chroma plane was left flat and must not pick up anything from this
                // one.
                ASSERT_EQ(XimByte(bitmap.Row(y)[x], 2), 128) << x << ", " << y;
            }
        }
    }
    {
        // The same blocks one above the other, this time in channel 2, so both chroma channels and
        // both directions are covered: row 15 is the seam, row 31 the copy.
        XimPicture picture = FlatXimPicture(8, 32, 3, Xim::kFileStored | Xim::kFileChromaHalfHeight, 1, {0, 0, 0});
        picture.blocks[2][0][0] = dcOf(kA);
        picture.blocks[2][1][0] = dcOf(kB);
        Bitmap bitmap;
        ASSERT_TRUE(ReadXimBytes(XimTest::WriteXim(picture), bitmap, XimRead::kRawPlanes));
        for (int32_t y = 0; y < 32; ++y) {
            const uint8_t want = y < 15 ? kA : y == 15 ? uint8_t((kA + kB) >> 1) : kB;
            for (int32_t x = 0; x < 8; ++x)
                ASSERT_EQ(XimByte(bitmap.Row(y)[x], 2), want) << x << ", " << y;
        }
    }
}

namespace {

// A stored version-256 file of a 16 x 8 picture, its payload laid open.
struct OpenXimFile {
    // Two blocks in each of three channels, so six masks in all.
    XimPicture picture = FlatXimPicture(16, 8, 3, Xim::kFileStored, 4, {5, 6, 7});
    // Must be declared after the picture, as it is built from it. It is built once: a later change
    // to the picture alters only what File writes around the payload, unless the payload is built
    // again too.
    XimTest::Bytes payload = XimTest::XimPayload(picture);

    // States the payload's current size, so a row that shortens the payload still gives a
    // consistent header, and the refusal has to come from the contents.
    XimTest::Bytes File() const { return XimTest::XimFileAround(picture, payload, uint32_t(payload.size())); }
};

constexpr size_t kXimMaskStart256 = 12 + 3 * 64;          // three offsets, three tables

struct XimHostileRow {
    const char* name;
    // A function and not ready-made bytes, so every call builds a fresh file and no row can spoil
    // another.
    std::function<XimTest::Bytes()> make;
};

const XimHostileRow kXimHostileRows[] = {
    {"wrong magic",
     [] {
         XimTest::Bytes file = OpenXimFile().File();
         file[3] = 0x1B;
         return file;
     }},
    {"version 258",
     [] {
         OpenXimFile open;
         open.picture.version = 258;
         return open.File();
     }},
    {"5 channels",
     [] {
         OpenXimFile open;
         open.picture.channels = 5;
         return open.File();
     }},
    {"a header cut short",
     [] {
         XimTest::Bytes file = OpenXimFile().File();
         // One byte less than the 32-byte header.
         file.resize(31);
         return file;
     }},
    {"width 16385",
     [] {
         OpenXimFile open;
         open.picture.width = 16385;
         return open.File();
     }},
    {"8193 x 8193",
     [] {
         OpenXimFile open;
         // 67125249 pixels, just over 2^26, although each side is far below that of the previous
         // row.
         open.picture.width = open.picture.height = 8193;
         return open.File();
     }},
    {"tables cut", [] {
         OpenXimFile open;
         // Leaves the three offsets and the first of the three tables.
         open.payload.resize(12 + 64);
         return open.File();
     }},
    {"a mask area that does not fit",
     [] {
         OpenXimFile open;
         // Six blocks need 48 mask bytes; one is missing.
         open.payload.resize(kXimMaskStart256 + 6 * 8 - 1);
         return open.File();
     }},
    {"a channel offset past the payload",
     [] {
         OpenXimFile open;
         // Bytes 4 to 7 hold the second channel's offset. One past the size is the first offset
         // that cannot even mean an empty stream at the very end.
         XimTest::PutLittle32(open.payload, 4, uint32_t(open.payload.size() + 1));
         return open.File();
     }},
    {"a channel offset of 0xFFFFFFFF",
     [] {
         OpenXimFile open;
         // Adding anything to this offset in 32 bits would wrap around to a small number that
         // looks valid.
         XimTest::PutLittle32(open.payload, 8, 0xFFFFFFFFu);
         return open.File();
     }},
    {"a coefficient stream running off its end",
     [] {
         OpenXimFile open;
         // The last byte belongs to the last channel's stream, while offsets, tables and masks
         // stay whole.
         open.payload.pop_back();
         return open.File();
     }},
    {"an escape missing its second byte",
     [] {
         OpenXimFile open;
         // 1000 does not fit a signed byte, so it is written as an escape followed by two bytes.
         // As the last value of the last channel it ends the payload, and dropping one byte leaves
         // half of it.
         open.picture = FlatXimPicture(8, 8, 3, Xim::kFileStored, 4, {0, 0, 1000});
         open.payload = XimTest::XimPayload(open.picture);
         open.payload.pop_back();
         return open.File();
     }},
    {"a stored payload shorter than stated",
     [] {
         OpenXimFile open;
         // The payload is whole, but the header claims one byte more than the file holds.
         return XimTest::XimFileAround(open.picture, open.payload, uint32_t(open.payload.size() + 1));
     }},
    {"a compressed payload larger than stated",
     [] {
         OpenXimFile open;
         // Without kFileStored the payload is compressed, so the mismatch shows only on inflating:
         // one byte more comes out than the header states.
         open.picture.flags = 0;
         return XimTest::XimFileAround(open.picture, open.payload, uint32_t(open.payload.size() - 1));
     }},
    {"a corrupt zlib stream",
     [] {
         OpenXimFile open;
         open.picture.flags = 0;
         XimTest::Bytes file = open.File();
         file.back() ^= 1;                                 // the Adler-32
         return file;
     }},
    {"version 257: a directory past the payload",
     [] {
         OpenXimFile open;
         open.picture.version = Xim::kVersionCoefficientStreams;
         open.payload = XimTest::XimPayload(open.picture);
         // The first four bytes of this version's payload give the directory's offset. Moved to
         // 251 bytes before the end, the directory no longer fits.
         XimTest::PutLittle32(open.payload, 0, uint32_t(open.payload.size() - 251));
         return open.File();
     }},
    {"version 257: a directory entry past the payload",
     [] {
         OpenXimFile open;
         open.picture.version = Xim::kVersionCoefficientStreams;
         open.payload = XimTest::XimPayload(open.picture);
         uint32_t directory;
         // Copied out because the payload is only bytes; this reads the value PutLittle32 would
         // write on a little-endian host.
         std::memcpy(&directory, open.payload.data(), 4);
         // Overwrites entry 20 of the 4-byte entries. The value is still positive as a signed
         // 32-bit number, so a test for negative offsets would not catch it.
         XimTest::PutLittle32(open.payload, directory + 4 * 20, 0x7FFFFFF0u);
         return open.File();
     }},
    {"version 257: 8 T - 1 mask bytes",
     [] {
         OpenXimFile open;
         open.picture.version = Xim::kVersionCoefficientStreams;
         open.payload = XimTest::XimPayload(open.picture);
         // T is the number of blocks, 6 here. After the 4-byte directory offset and the tables
         // only 47 of the 48 mask bytes remain.
         open.payload.resize(4 + 3 * 64 + 6 * 8 - 1);
         return open.File();
     }},
};

}  // namespace

TEST_F(XimReadTest, RefusesHostileFiles)
{
    Bitmap bitmap;
    // The unbroken file must be accepted first, or the refusals below would prove nothing about
    // what each row breaks.
    ASSERT_TRUE(ReadXimBytes(OpenXimFile().File(), bitmap, 0)) << "the file the rows break";
    for (const XimHostileRow& row : kXimHostileRows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ReadXimBytes(row.make(), bitmap, 0));
        // The same bytes again through another kind of stream, so that a refusal does not depend
        // on reading from a MemoryStream.
        UnsizedStream unsized(row.make());
        XimRead reader;
        EXPECT_FALSE(reader.Read(unsized, bitmap, 0));
    }
}

// A stated payload of 0xFFFFFFFF bytes over a short stored one costs nothing
// but what arrives.
TEST_F(XimReadTest, HugePayloadClaimAllocatesNothing)
{
    OpenXimFile open;
    const XimTest::Bytes file = XimTest::XimFileAround(open.picture, open.payload, 0xFFFFFFFFu);
    // Made before the first count, so the stream's own memory is in both counts and cancels out.
    UnsizedStream unsized(file);
    const int64_t before = LiveBytes();
    {
        // The inner scope destroys the bitmap and the reader before the second count, which
        // therefore compares the memory still held after both refusals.
        Bitmap bitmap;
        EXPECT_FALSE(ReadXimBytes(file, bitmap, 0));
        XimRead reader;
        EXPECT_FALSE(reader.Read(unsized, bitmap, 0));
    }
    EXPECT_EQ(LiveBytes(), before);
}

// Every coefficient 32767 with every step 255: the transform saturates
// before it rounds (UBSan with float-cast-overflow watches).
TEST_F(XimReadTest, ExtremeCoefficientsSaturate)
{
    XimPicture picture = FlatXimPicture(8, 8, 4, Xim::kFileStored, 255, {0, 0, 0, 0});
    for (int32_t channel = 0; channel < 4; ++channel)
        picture.blocks[channel][0].fill(32767);
    Bitmap bitmap;
    ASSERT_TRUE(ReadXimBytes(XimTest::WriteXim(picture), bitmap, XimRead::kRawPlanes));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            for (int32_t channel = 0; channel < 4; ++channel) {
                const uint8_t v = XimByte(bitmap.Row(y)[x], channel);
                // Every sample lies far outside a byte, so only the two ends of the range may
                // appear.
                ASSERT_TRUE(v == 0 || v == 255) << x << ", " << y;
            }
    // The transform is now called directly, as the reader's planes show bytes and not the 16-bit
    // limits.
    float table[64];
    std::fill(table, table + 64, 255.0f);
    XimDct::PrescaleTable(table);
    int16_t coefficients[64], out[64];
    int16_t scalar[64];
    std::fill(coefficients, coefficients + 64, int16_t(32767));
    XimDct::Inverse(coefficients, out, table);
    XimDct::InverseScalar(coefficients, scalar, table);
    // At sample 0 every basis function is positive, so all 64 equal terms add up; the DC term
    // alone gives 32767 x 255 / 8, over a million. With -32768 they all pull the other way, to the
    // lower limit.
    EXPECT_EQ(out[0], 32767);
    EXPECT_TRUE(std::equal(out, out + 64, scalar));
    std::fill(coefficients, coefficients + 64, int16_t(-32768));
    XimDct::Inverse(coefficients, out, table);
    XimDct::InverseScalar(coefficients, scalar, table);
    EXPECT_EQ(out[0], -32768);
    EXPECT_TRUE(std::equal(out, out + 64, scalar));
}
