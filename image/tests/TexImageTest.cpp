// The TEX file: level geometry, reading levels with and without seeks,
// decoding texels to their places, hostile headers, and the writer's type
// choice, padding, mip chain, DDS form and parallel encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "core/tests/LiveBytes.h"
#include "core/tests/TestFolder.h"
#include "core/text/String.h"
#include "core/threads/JobSystem.h"
#include "geom/tests/PythonOracle.h"
#include "image/bitmap/Bitmap.h"
#include "image/dxt/DxtCodec.h"
#include "image/tests/TestStreams.h"
#include "image/tex/TexImage.h"

namespace {

// The file begins with four 32-bit words in this order, written in host byte order. Nothing is
// checked, so tests can also build headers that the reader must refuse.
std::vector<uint8_t> TexHeaderBytes(int32_t width, int32_t height, int32_t type, int32_t levels)
{
    const int32_t words[4] = {width, height, type, levels};
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), words, 16);
    return bytes;
}

// Level k of the file filled with the byte k + 1, so a read shows which level it took.
std::vector<uint8_t> TexFileBytes(int32_t width, int32_t height, int32_t type, int32_t levels)
{
    std::vector<uint8_t> bytes = TexHeaderBytes(width, height, type, levels);
    // Lets TexImage work out the level sizes from the header, so the layout isn't repeated here.
    // Passing level -1 reads the header alone.
    TexImage sizes;
    TexImage::Header header;
    Array<uint8_t> none;
    // This stream has done its work before the inserts below, which may move the vector's storage.
    MemoryStream headerStream = MemoryStream::FromBuffer(bytes.data(), 16);
    EXPECT_TRUE(sizes.Read(header, headerStream, none, -1));
    for (int32_t k = 0; k < levels; ++k)
        bytes.insert(bytes.end(), size_t(sizes.GetLevelSize(k)), uint8_t(k + 1));
    return bytes;
}

// A seekable stream over bytes that counts seeks and bytes read.
class SeekCountingStream : public MemoryStream {
public:
    explicit SeekCountingStream(const std::vector<uint8_t>& bytes)
    {
        EXPECT_TRUE(WriteAll(bytes.data(), int32_t(bytes.size())));
        // The qualified call goes past the override below, so the counter still stands at 0 when a
        // test starts.
        MemoryStream::Seek(0, FromStart);
    }
    bool Seek(int64_t offset, int32_t origin) override
    {
        ++seeks;
        return MemoryStream::Seek(offset, origin);
    }
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        const bool read = MemoryStream::Read(buffer, size, transferred);
        // Counted whether or not the read succeeds, so bytes taken by a failed read show up as
        // well.
        bytesRead += transferred;
        return read;
    }
    int32_t seeks = 0;
    int32_t bytesRead = 0;
};

// Pixels are words with alpha in the top byte, then red, green and blue. alphaMask is ORed in:
// 0xFF000000 makes each pixel opaque, while 0 leaves the alpha to the pattern.
Bitmap TexPatternBitmap(int32_t width, int32_t height, uint32_t alphaMask)
{
    Bitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.Row(y)[x] = (uint32_t(x * 37 + y * 11) & 0xFFu) << 24 | alphaMask | uint32_t(x * 50) << 16 |
                               uint32_t(y * 40) << 8 | uint32_t((x + y) * 20);
    return bitmap;
}

// A copy as a vector, so that one comparison covers both length and content.
std::vector<uint8_t> BytesOfStream(const MemoryStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

}  // namespace

TEST(TexImage, LevelSizes)
{
    struct Case {
        int32_t width, height, type, levels;
        std::vector<int32_t> sizes;                       // smallest level first
    };
    // 5 x 3 with three levels gives 1 x 1, 2 x 1 and 5 x 3. As pixels these take 4, 8 and 60
    // bytes. In DXT1 the largest needs 2 x 1 blocks of 8 bytes, 16 in total, and the small ones
    // still fill a whole block each.
    const Case cases[] = {
        {1, 1, TexImage::kTypeRgba8, 1, {4}},
        {1, 1, TexImage::kTypeDxt1, 1, {8}},
        {1, 1, TexImage::kTypeDxt5, 1, {16}},
        {5, 3, TexImage::kTypeRgba8, 3, {4, 8, 60}},
        {5, 3, TexImage::kTypeDxt1, 3, {8, 8, 16}},
        {5, 3, TexImage::kTypeDxt1a, 3, {8, 8, 16}},
        {5, 3, TexImage::kTypeDxt3, 3, {16, 16, 32}},
        {5, 3, TexImage::kTypeDxt5, 3, {16, 16, 32}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = TexHeaderBytes(c.width, c.height, c.type, c.levels);
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), 16);
        TexImage texture;
        EXPECT_EQ(texture.GetLevelSize(0), -1) << "no header yet";
        TexImage::Header header;
        Array<uint8_t> none;
        ASSERT_TRUE(texture.Read(header, stream, none, -1));
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.levelCount, c.levels);
        for (int32_t k = 0; k < c.levels; ++k)
            EXPECT_EQ(texture.GetLevelSize(k), c.sizes[size_t(k)]) << c.type << " level " << k;
        // Both ends of the range are refused: -1, which Read takes as "header only", is no level
        // here, and the level count is one past the last.
        EXPECT_EQ(texture.GetLevelSize(-1), -1);
        EXPECT_EQ(texture.GetLevelSize(c.levels), -1);
        EXPECT_EQ(texture.GetLargestLevelSize(), c.sizes.back());
    }
    // 6 is not a known type, so no size can be given.
    EXPECT_EQ(TexImage::LevelBytes(6, 4, 4), -1);
}

TEST(TexImage, ReadsLevelsWithoutNeedlessSeeks)
{
    const std::vector<uint8_t> file = TexFileBytes(5, 3, TexImage::kTypeDxt1, 3);
    SeekCountingStream stream(file);
    TexImage texture;
    TexImage::Header header;
    Array<uint8_t> bytes;
    ASSERT_TRUE(texture.Read(header, stream, bytes, -1));
    // The header ends where level 0 begins, so the levels can now be read in file order without
    // moving the stream.
    EXPECT_EQ(stream.Tell(), 16);
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(texture.Read(header, stream, bytes, k));
        ASSERT_EQ(bytes.count, texture.GetLevelSize(k));
        EXPECT_EQ(bytes[0], k + 1);
    }
    EXPECT_EQ(stream.seeks, 0);
    // Going back to level 0 after level 2 does need a seek, and it takes exactly one.
    ASSERT_TRUE(texture.Read(header, stream, bytes, 0));
    EXPECT_EQ(stream.seeks, 1);
    EXPECT_EQ(bytes[0], 1);
    const int32_t readBefore = stream.bytesRead;
    // Levels 0 to 2 exist. The request for level 3 must be turned down before the stream is
    // touched, so neither counter moves.
    EXPECT_FALSE(texture.Read(header, stream, bytes, 3));
    EXPECT_EQ(stream.bytesRead, readBefore);
    EXPECT_EQ(stream.seeks, 1);
}

TEST(TexImage, ShortLevelReadForgetsThePosition)
{
    std::vector<uint8_t> file = TexFileBytes(5, 3, TexImage::kTypeDxt3, 3);
    // Level 2 (32 bytes) cut short on a stream that cannot vouch for it ahead:
    // a stream of known size refuses it before reading.
    file.resize(file.size() - 4);
    SeekCountingStream stream(file);
    TexImage texture;
    TexImage::Header header;
    Array<uint8_t> bytes;
    ASSERT_TRUE(texture.Read(header, stream, bytes, 1));
    EXPECT_EQ(stream.seeks, 1) << "level 1 lies past level 0";
    // Level 2 starts where level 1 ended, so a jump isn't needed before it fails.
    EXPECT_FALSE(texture.Read(header, stream, bytes, 2));
    // A failed read leaves the array empty rather than partly filled, while the header it already
    // knew is still handed out.
    EXPECT_EQ(bytes.count, 0);
    EXPECT_EQ(header.type, TexImage::kTypeDxt3);
    // Level 1 lies behind the stream's place in any case, so this has to seek, and its first byte,
    // 2, shows that the seek landed at the right offset.
    ASSERT_TRUE(texture.Read(header, stream, bytes, 1));
    EXPECT_EQ(stream.seeks, 2) << "after a failed read the position is unknown";
    EXPECT_EQ(bytes[0], 2);
}

TEST(TexImage, DecodePlacesEveryTexel)
{
    // DXT3 blocks: each texel's alpha nibble is its index in the block, and
    // colour 0 (index 0 everywhere) carries the block's number in blue.
    for (const auto& [width, height] : {std::pair{2, 2}, std::pair{6, 5}, std::pair{8, 4}}) {
        // Rounded up, so 6 x 5 needs 2 x 2 blocks, and the texels past the edge have to be left
        // out of the bitmap.
        const int32_t across = (width + 3) / 4, down = (height + 3) / 4;
        std::vector<uint8_t> file = TexHeaderBytes(width, height, TexImage::kTypeDxt3, 1);
        for (int32_t n = 0; n < across * down; ++n) {
            Dxt3Block block{};
            for (int32_t i = 0; i < 16; ++i)
                block.alpha |= uint64_t(i) << (4 * i);
            // The low five bits of a 565 colour are blue, so block n carries n + 1 there, and red
            // and green stay 0.
            block.color = {uint16_t(n + 1), 0, 0};
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(&block);
            file.insert(file.end(), raw, raw + 16);
        }
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        TexImage texture;
        Bitmap bitmap;
        ASSERT_TRUE(texture.ReadLargest(stream, bitmap));
        ASSERT_EQ(bitmap.Width(), width);
        ASSERT_EQ(bitmap.Height(), height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // The block's number counted from 1, left to right and then down, as the blocks
                // were written.
                const uint32_t n = uint32_t((y / 4) * across + x / 4 + 1);
                const uint32_t alpha = uint32_t((y % 4) * 4 + x % 4) * 17;
                // A nibble widens to a byte by * 17, and five blue bits by repeating their top
                // bits. Texel (5, 4) of the 6 x 5 image lies in block 4 at index 1, which gives
                // alpha 17 and blue 33, or 0x11000021.
                ASSERT_EQ(bitmap.Row(y)[x], alpha << 24 | (n << 3 | n >> 2)) << width << "x" << height << " " << x
                                                                               << "," << y;
            }
        // A level in this format is a multiple of 16 bytes, so 15 cannot match any of the three
        // sizes and must be refused before decoding.
        Array<uint8_t> wrong;
        ASSERT_TRUE(wrong.Resize(15));
        EXPECT_FALSE(texture.DecodeLevel(0, wrong, bitmap));
    }
}

TEST(TexImage, HostileHeadersAllocateNothing)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The header itself is valid and claims 64 MiB of pixels, but the stream holds 100 bytes in
    // total.
    std::vector<uint8_t> longLevel = TexHeaderBytes(4096, 4096, TexImage::kTypeRgba8, 1);
    longLevel.resize(100, 7);
    // A 4 x 4 image halves to 2 x 2 and 1 x 1, so it has at most 3 levels. 16384 x 4097 is
    // 67125248 pixels, just above 2^26 = 67108864.
    const Case cases[] = {
        {"type 6", TexHeaderBytes(4, 4, 6, 1)},
        {"type 0", TexHeaderBytes(4, 4, 0, 1)},
        {"40 levels", TexHeaderBytes(4, 4, TexImage::kTypeDxt1, 40)},
        {"4 levels on 4 x 4", TexHeaderBytes(4, 4, TexImage::kTypeDxt1, 4)},
        {"0 levels", TexHeaderBytes(4, 4, TexImage::kTypeDxt1, 0)},
        {"width 16385", TexHeaderBytes(16385, 1, TexImage::kTypeDxt1, 1)},
        {"width 0", TexHeaderBytes(0, 4, TexImage::kTypeDxt1, 1)},
        {"2^26 + pixels", TexHeaderBytes(16384, 4097, TexImage::kTypeDxt1, 1)},
        {"short header", std::vector<uint8_t>(15, 1)},
    };
    for (const Case& c : cases) {
        MemoryStream stream = MemoryStream::FromBuffer(c.bytes.data(), int32_t(c.bytes.size()));
        TexImage texture;
        TexImage::Header header{};
        Array<uint8_t> bytes;
        // Taken after the stream and the objects exist, so the difference below is what Read
        // itself allocates and keeps.
        const int64_t before = LiveBytes();
        EXPECT_FALSE(texture.Read(header, stream, bytes, 0)) << c.name;
        EXPECT_EQ(LiveBytes(), before) << c.name;
        EXPECT_EQ(texture.GetLevelSize(0), -1) << c.name << ": the object stays unread";
    }
    MemoryStream stream = MemoryStream::FromBuffer(longLevel.data(), int32_t(longLevel.size()));
    TexImage texture;
    TexImage::Header header{};
    Array<uint8_t> bytes;
    const int64_t before = LiveBytes();
    // The stream knows its size, so the missing bytes are noticed before an array is made for
    // them.
    EXPECT_FALSE(texture.Read(header, stream, bytes, 0));
    EXPECT_EQ(LiveBytes(), before);
    EXPECT_EQ(header.width, 4096) << "the header is kept";
    // Unlike the headers above, this one was accepted, so sizes can be asked for although the
    // level could not be read.
    EXPECT_EQ(texture.GetLevelSize(0), 4096 * 4096 * 4);
}

// Without a known size a level's array grows as its bytes arrive: a claimed
// 64 MiB level that ends after 100 bytes costs one read piece, not the claim.
TEST(TexImage, LevelOnUnsizedStreamGrowsAsBytesArrive)
{
    std::vector<uint8_t> file = TexHeaderBytes(4096, 4096, TexImage::kTypeRgba8, 1);
    // 16 bytes of header and 100 of the level.
    file.resize(116, 7);
    UnsizedStream stream(file);
    TexImage texture;
    TexImage::Header header{};
    Array<uint8_t> bytes;
    // At its end this stream returns true with a short count, so Read has to go by the number of
    // bytes transferred and not by the result alone.
    EXPECT_FALSE(texture.Read(header, stream, bytes, 0));
    EXPECT_EQ(bytes.count, 0);
    // SlotCount shows the storage and not the contents: at most 64 KiB may have been set aside by
    // the time the data ran out.
    EXPECT_LE(bytes.SlotCount(), 1 << 16);
    EXPECT_EQ(header.levelCount, 1);

    std::vector<uint8_t> whole = TexFileBytes(5, 3, TexImage::kTypeDxt5, 3);
    UnsizedStream complete(whole);
    TexImage reader;
    // File order needs no seek, so a stream that cannot seek still gives up its levels one after
    // another.
    for (int32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(reader.Read(header, complete, bytes, k));
        EXPECT_EQ(bytes.count, reader.GetLevelSize(k));
        // The last byte shows that the tail belongs to this level too, and not to the next one.
        EXPECT_EQ(bytes[bytes.count - 1], k + 1);
    }
}

TEST(TexImage, WriteChoosesTheType)
{
    struct Case {
        const char* name;
        int32_t formatRequest;
        std::vector<uint8_t> alphas;                      // cycled over the pixels
        int32_t expected;
    };
    // Sixteen alphas from 100 to 145 in steps of 3. DXT3 stores alpha in steps of 17 and hits just
    // one of them, 136; DXT5 blends between two end values and follows the ramp more closely.
    std::vector<uint8_t> ramp;
    for (int32_t a = 0; a < 16; ++a)
        ramp.push_back(uint8_t(100 + a * 3));
    // Format request 0 asks for plain pixels and 1 for blocks, where the alpha decides. In "tie"
    // both block forms can be exact: 17 is a DXT3 step, and DXT5 has a mode with fixed 0 and 255
    // beside its end values. DXT3 is expected to win then.
    const Case cases[] = {
        {"opaque", 1, {255}, TexImage::kTypeDxt1},
        {"binary with 0", 1, {255, 0}, TexImage::kTypeDxt3},
        {"smooth fractional", 1, ramp, TexImage::kTypeDxt5},
        {"tie", 1, {0, 17, 255}, TexImage::kTypeDxt3},
        {"multiples of 17", 1, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255},
         TexImage::kTypeDxt3},
        {"pixels requested", 0, {255, 0}, TexImage::kTypeRgba8},
    };
    for (const Case& c : cases) {
        Bitmap source(4, 4);
        for (int32_t i = 0; i < 16; ++i)
            source.Row(i / 4)[i % 4] = uint32_t(c.alphas[size_t(i) % c.alphas.size()]) << 24 | 0x406080u;
        MemoryStream output;
        TexImage texture;
        // Starts as -1, so a type that Write fails to report doesn't pass for a real one.
        int32_t type = -1;
        ASSERT_TRUE(texture.Write(c.formatRequest, output, source, 0, &type)) << c.name;
        EXPECT_EQ(type, c.expected) << c.name;
        int32_t stored = 0;
        // Byte 8 is the third header word, the type. The reported type and the stored one have to
        // agree.
        std::memcpy(&stored, output.GetData() + 8, 4);
        EXPECT_EQ(stored, c.expected) << c.name;
    }
}

TEST(TexImage, WriteReadsBack)
{
    const Bitmap source = TexPatternBitmap(9, 6, 0);
    for (int32_t formatRequest : {0, 1}) {
        MemoryStream output;
        TexImage writer;
        int32_t type = 0;
        ASSERT_TRUE(writer.Write(formatRequest, output, source, 0, &type));
        // One level without a chain: 9 x 6 as pixels gives 16 + 216 = 232 bytes.
        EXPECT_EQ(output.GetSize(), 16 + TexImage::LevelBytes(type, 9, 6));
        // Writing leaves the stream at its end, so it is rewound before each of the two readers.
        output.Rewind();
        TexImage reader;
        Bitmap decoded;
        ASSERT_TRUE(reader.ReadLargest(output, decoded));
        ASSERT_EQ(decoded.Width(), 9);
        ASSERT_EQ(decoded.Height(), 6);
        output.Rewind();
        Bitmap loaded;
        // Loading through Bitmap with an upper-case extension must give the same pixels as reading
        // with TexImage directly.
        ASSERT_TRUE(loaded.LoadStream(String("x.TEX"), output));
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 9; ++x) {
                ASSERT_EQ(loaded.Row(y)[x], decoded.Row(y)[x]);
                if (formatRequest == 0) {
                    // Plain pixels come back exactly. Blocks lose precision, so for them the two
                    // readers are compared with each other but not with the source.
                    ASSERT_EQ(decoded.Row(y)[x], source.Row(y)[x]);
                }
            }
    }
    // An empty bitmap is refused before the header goes out, so the output stays at 0 bytes.
    Bitmap empty;
    MemoryStream output;
    TexImage writer;
    EXPECT_FALSE(writer.Write(1, output, empty, 0));
    EXPECT_EQ(output.GetSize(), 0);
}

TEST(TexImage, EdgeBlocksPadWithLastOrWrappedPixels)
{
    // Alpha 17 x column (or row), exact in DXT3, shows where each padding texel came from.
    for (bool columns : {true, false}) {
        // 5 x 5 takes 2 x 2 blocks, so the last block has one real column and row and three of
        // padding.
        Bitmap source(5, 5);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 5; ++x)
                source.Row(y)[x] = uint32_t(17 * (columns ? x : y)) << 24;
        for (uint32_t flags : {0u, TexImage::kWrapEdges}) {
            MemoryStream output;
            TexImage writer;
            uint64_t error = 0;
            ASSERT_TRUE(writer.EncodeLevel(TexImage::kTypeDxt3, output, source, flags, error));
            // EncodeLevel writes blocks without a file header, so the fourth block begins at 48.
            ASSERT_EQ(output.GetSize(), 4 * 16);
            // The last block holds columns and rows 4..7.
            Dxt3Block block;
            std::memcpy(&block, output.GetData() + 48, 16);
            for (int32_t i = 0; i < 16; ++i) {
                const int32_t along = columns ? 4 + i % 4 : 4 + i / 4;
                // Position 4 is real. Positions 5, 6 and 7 repeat the last pixel, giving 4, 4, 4,
                // or wrap round to 0, 1, 2 when kWrapEdges is set.
                const int32_t expected = along < 5 ? along : (flags ? along % 5 : 4);
                EXPECT_EQ(int32_t((block.alpha >> (4 * i)) & 15u), expected) << columns << " " << flags << " " << i;
            }
        }
    }
}

// The writer's chain read back level by level: reader geometry, and each
// level the expected reduction, stored as pixels or encoded alone.
TEST(TexImage, MipChainLevelsAreSuccessiveReductions)
{
    struct Case {
        const char* name;
        int32_t formatRequest;
        uint32_t alphaMask;
        uint32_t flags;
        int32_t expectedType;
    };
    // An expected type of -1 leaves the choice between the block forms open; the rest of the test
    // uses whatever type Write reports.
    const Case cases[] = {
        {"pixels linear", 0, 0, TexImage::kMipChain, TexImage::kTypeRgba8},
        {"pixels gamma", 0, 0, TexImage::kMipChain | TexImage::kGammaMips, TexImage::kTypeRgba8},
        {"pixels premultiplied", 0, 0, TexImage::kMipChain | TexImage::kPremultiplyMips, TexImage::kTypeRgba8},
        {"pixels gamma premultiplied", 0, 0,
         TexImage::kMipChain | TexImage::kGammaMips | TexImage::kPremultiplyMips, TexImage::kTypeRgba8},
        {"dxt1", 1, 0xFF000000u, TexImage::kMipChain, TexImage::kTypeDxt1},
        {"dxt premultiplied gamma wrapped", 1, 0,
         TexImage::kMipChain | TexImage::kGammaMips | TexImage::kPremultiplyMips | TexImage::kWrapEdges, -1},
    };
    // 13 x 7 reduces to 6 x 3, 3 x 1 and 1 x 1: four levels, stored smallest first.
    const int32_t widths[] = {1, 3, 6, 13};
    const int32_t heights[] = {1, 1, 3, 7};
    for (const Case& c : cases) {
        const Bitmap source = TexPatternBitmap(13, 7, c.alphaMask);
        const float gamma = (c.flags & TexImage::kGammaMips) ? 2.2f : 1.0f;
        std::vector<Bitmap> expected(4);                  // smallest first, as stored
        expected[3] = source;
        // Each level is reduced from the next larger one and not from the source. Rounding adds up
        // along the way, so the writer has to take the same path to match byte for byte.
        for (int32_t k = 2; k >= 0; --k)
            expected[size_t(k + 1)].DownsampleInto(expected[size_t(k)], 1, gamma);
        // Premultiplied after the whole chain is reduced; doing it in between would feed treated
        // pixels into the next reduction. The full size, index 3, stays as the source.
        if (c.flags & TexImage::kPremultiplyMips)
            for (int32_t k = 0; k < 3; ++k)
                expected[size_t(k)].Premultiply();

        MemoryStream output;
        TexImage writer;
        int32_t type = 0;
        ASSERT_TRUE(writer.Write(c.formatRequest, output, source, c.flags, &type)) << c.name;
        if (c.expectedType >= 0) {
            EXPECT_EQ(type, c.expectedType) << c.name;
        }
        output.Rewind();
        TexImage reader;
        TexImage::Header header;
        Array<uint8_t> bytes;
        ASSERT_TRUE(reader.Read(header, output, bytes, -1)) << c.name;
        EXPECT_EQ(header.width, 13);
        EXPECT_EQ(header.height, 7);
        EXPECT_EQ(header.type, type);
        ASSERT_EQ(header.levelCount, 4) << c.name;
        // Starts with the header and collects the level sizes. For plain pixels this comes to 16 +
        // 4 + 12 + 72 + 364 = 468.
        int64_t total = 16;
        for (int32_t k = 0; k < 4; ++k) {
            int32_t w = 0, h = 0;
            reader.GetLevelDimensions(k, w, h);
            EXPECT_EQ(w, widths[k]) << c.name << " level " << k;
            EXPECT_EQ(h, heights[k]) << c.name << " level " << k;
            const Bitmap& want = expected[size_t(k)];
            ASSERT_EQ(want.Width(), w) << "the reduction and the file agree on the size";
            ASSERT_EQ(want.Height(), h);
            ASSERT_TRUE(reader.Read(header, output, bytes, k)) << c.name << " level " << k;
            total += bytes.count;
            MemoryStream alone;
            uint64_t error = 0;
            // Encodes the expected bitmap by itself with the same flags. Since both sides use the
            // same encoder, a difference points to the pixels or flags the chain used, not to the
            // quality of the encoding.
            ASSERT_TRUE(writer.EncodeLevel(type, alone, want, c.flags, error));
            ASSERT_EQ(bytes.count, alone.GetSize()) << c.name << " level " << k;
            EXPECT_EQ(std::memcmp(bytes.items, alone.GetData(), size_t(bytes.count)), 0) << c.name << " level " << k;
            // Plain pixels can also be compared after decoding, which tests DecodeLevel on levels
            // other than the largest.
            if (type == TexImage::kTypeRgba8) {
                Bitmap decoded;
                ASSERT_TRUE(reader.DecodeLevel(k, bytes, decoded));
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        ASSERT_EQ(decoded.Row(y)[x], want.Row(y)[x]) << c.name << " level " << k;
            }
        }
        EXPECT_EQ(output.GetSize(), total) << "nothing after the last level";
    }
    // The options change the reductions: without both, the small levels differ.
    const Bitmap source = TexPatternBitmap(13, 7, 0);
    MemoryStream linear, treated;
    TexImage writer;
    ASSERT_TRUE(writer.Write(0, linear, source, TexImage::kMipChain));
    ASSERT_TRUE(writer.Write(0, treated, source, TexImage::kMipChain | TexImage::kGammaMips));
    ASSERT_EQ(linear.GetSize(), treated.GetSize());
    EXPECT_NE(std::memcmp(linear.GetData(), treated.GetData(), size_t(linear.GetSize())), 0);
    // The largest level is stored last, so the final 13 * 7 * 4 = 364 bytes are the full image,
    // which gamma must not alter.
    EXPECT_EQ(std::memcmp(linear.GetData() + linear.GetSize() - 13 * 7 * 4,
                          treated.GetData() + treated.GetSize() - 13 * 7 * 4, 13 * 7 * 4),
              0)
        << "the full size is the source in both";
}

TEST(TexImage, MipChainLevelCounts)
{
    struct Case {
        int32_t width, height, levels;
    };
    // The longer side decides: 17 x 4 goes through 17, 8, 4, 2 and 1, which makes 5 levels.
    const Case cases[] = {{1, 1, 1}, {2, 1, 2}, {1, 16, 5}, {5, 3, 3}, {17, 4, 5}, {64, 64, 7}};
    for (const Case& c : cases) {
        const Bitmap source = TexPatternBitmap(c.width, c.height, 0xFF000000u);
        MemoryStream output;
        TexImage writer;
        ASSERT_TRUE(writer.Write(0, output, source, TexImage::kMipChain));
        int32_t header[4];
        std::memcpy(header, output.GetData(), 16);
        EXPECT_EQ(header[3], c.levels) << c.width << " x " << c.height;
        int64_t size = 16;
        // The shorter side reaches 0 first and is held at 1: for 1 x 16 the second level is 1 x 8.
        for (int32_t shift = 0; shift < c.levels; ++shift)
            size += TexImage::LevelBytes(TexImage::kTypeRgba8, std::max(1, c.width >> shift),
                                         std::max(1, c.height >> shift));
        EXPECT_EQ(output.GetSize(), size) << c.width << " x " << c.height;
    }
}

TEST(TexImage, DdsForm)
{
    const Bitmap source = TexPatternBitmap(5, 3, 0xFF000000u);
    MemoryStream dds;
    TexImage writer;
    int32_t type = 0;
    ASSERT_TRUE(writer.Write(1, dds, source, TexImage::kDds, &type));
    ASSERT_EQ(type, TexImage::kTypeDxt1);
    // 4 bytes of magic and a 124-byte header, then two DXT1 blocks for 5 x 3.
    ASSERT_EQ(dds.GetSize(), 128 + 16);
    uint32_t words[32];
    std::memcpy(words, dds.GetData(), 128);
    // Height comes before width here, the other way round from the TEX header. Word 5 is the byte
    // size of the largest level, 16, and word 7 the number of levels.
    const uint32_t expected[32] = {0x20534444u, 124, 0x81007u, 3, 5, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 32, 4, 0x31545844u, 0, 0, 0, 0, 0, 0x1000u, 0, 0, 0, 0};
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(words[i], expected[i]) << "word " << i;
    MemoryStream tex;
    ASSERT_TRUE(writer.Write(1, tex, source, 0));
    EXPECT_EQ(std::memcmp(dds.GetData() + 128, tex.GetData() + 16, 16), 0) << "the same blocks";

    MemoryStream refused;
    // A DDS file is written with blocks only, so a request for plain pixels fails and leaves the
    // output empty.
    EXPECT_FALSE(writer.Write(0, refused, source, TexImage::kDds, &type));
    EXPECT_EQ(refused.GetSize(), 0);
}

TEST(TexImage, DdsMipChainForm)
{
    const Bitmap source = TexPatternBitmap(5, 3, 0xFF000000u);
    const uint32_t flags = TexImage::kDds | TexImage::kMipChain;
    MemoryStream dds;
    TexImage writer;
    int32_t type = 0;
    ASSERT_TRUE(writer.Write(1, dds, source, flags, &type));
    ASSERT_EQ(type, TexImage::kTypeDxt1);
    ASSERT_EQ(dds.GetSize(), 128 + 16 + 8 + 8);
    uint32_t words[32];
    std::memcpy(words, dds.GetData(), 128);
    // Differs from the single-level header in three words: the flags gain the mip count bit
    // 0x20000, the count is 3, and the caps mark a chain.
    const uint32_t expected[32] = {0x20534444u, 124, 0xA1007u, 3, 5, 16, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 32, 4, 0x31545844u, 0, 0, 0, 0, 0, 0x401008u, 0, 0, 0, 0};
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(words[i], expected[i]) << "word " << i;
    // The TEX file holds the same levels smallest first (1 x 1, 2 x 1, 5 x 3).
    MemoryStream tex;
    ASSERT_TRUE(writer.Write(1, tex, source, TexImage::kMipChain));
    ASSERT_EQ(tex.GetSize(), 16 + 8 + 8 + 16);
    // In the TEX file the levels start at 16, 24 and 32, and in the DDS file at 152, 144 and 128:
    // the same blocks in reverse level order.
    EXPECT_EQ(std::memcmp(dds.GetData() + 128, tex.GetData() + 32, 16), 0) << "5 x 3 first";
    EXPECT_EQ(std::memcmp(dds.GetData() + 144, tex.GetData() + 24, 8), 0) << "2 x 1";
    EXPECT_EQ(std::memcmp(dds.GetData() + 152, tex.GetData() + 16, 8), 0) << "1 x 1 last";
}

TEST(TexImage, ParallelWriteGivesTheSameBytes)
{
    Core::Init(nullptr);
    // 10 x 8 blocks with partly filled ones on the right and at the bottom, so there are several
    // rows to share out and edge padding is covered too.
    const Bitmap source = TexPatternBitmap(37, 29, 0);
    for (uint32_t chain : {0u, TexImage::kMipChain}) {
        MemoryStream serial;
        TexImage writer;
        // The reference is encoded without kParallel. The thread count must not show in the bytes,
        // whichever worker finishes first.
        ASSERT_TRUE(writer.Write(1, serial, source, chain));
        for (int32_t threads : {1, 2, 0}) {
            JobSystem::Global()->Start(threads);
            MemoryStream parallel;
            ASSERT_TRUE(writer.Write(1, parallel, source, chain | TexImage::kParallel));
            EXPECT_EQ(BytesOfStream(parallel), BytesOfStream(serial)) << threads << " " << chain;
        }
        // Back to one thread before the next serial reference is written.
        JobSystem::Global()->Start(1);
    }
    JobSystem::Global()->Start(1);
    Core::Shutdown();
}

// An output that runs out of room fails the write at every cut, in the header,
// in any level, serially or from the workers' rows, and in the DDS form.
TEST(TexImage, ShortOutputFailsTheWrite)
{
    Core::Init(nullptr);
    JobSystem::Global()->Start(2);
    struct Case {
        const char* name;
        int32_t formatRequest;
        uint32_t flags;
    };
    const Case cases[] = {
        {"pixels", 0, TexImage::kMipChain},
        {"blocks", 1, TexImage::kMipChain},
        {"blocks from the workers", 1, TexImage::kMipChain | TexImage::kParallel},
        {"DDS", 1, TexImage::kMipChain | TexImage::kDds},
    };
    // Opaque, so the type is chosen without trial encodings.
    const Bitmap source = TexPatternBitmap(9, 6, 0xFF000000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TexImage writer;
        MemoryStream whole;
        ASSERT_TRUE(writer.Write(c.formatRequest, whole, source, c.flags));
        // Covers each possible cut, from no room at all to one byte short. The plain-pixel chain
        // is 16 + 4 + 8 + 48 + 216 = 292 bytes long, so it is tried with 0 to 291.
        for (int64_t room = 0; room < whole.GetSize(); ++room) {
            // A new stream each time, since it adds up what it has accepted. The write that
            // crosses the limit returns true with a short count, so the writer must check the
            // count as well as the result.
            RefusingStream output(room);
            EXPECT_FALSE(writer.Write(c.formatRequest, output, source, c.flags)) << room;
        }
        // Exactly enough room has to succeed, which shows that the failures above come from the
        // shortage. The same writer is used throughout, so failed writes must not spoil a later
        // one.
        RefusingStream enough(whole.GetSize());
        EXPECT_TRUE(writer.Write(c.formatRequest, enough, source, c.flags));
    }
    JobSystem::Global()->Start(1);
    Core::Shutdown();
}

TEST(TexImage, PillowOpensTheDdsFiles)
{
    if (PythonOracle::Interpreter("PIL").empty())
        GTEST_SKIP() << "python3 with Pillow not found";
    TestFolder folder;
    struct Case {
        const char* name;
        uint32_t alphaMask;                               // 0xFF000000 opaque, else the pattern's alpha
        bool binaryAlpha;
        int32_t expectedType;
    };
    const Case cases[] = {
        {"dxt1", 0xFF000000u, false, TexImage::kTypeDxt1},
        {"dxt3", 0, true, TexImage::kTypeDxt3},
        {"dxt5", 0, false, TexImage::kTypeDxt5},
    };
    // The first line is the folder with its separator, so the script can simply append a name. The
    // names follow, one on each line.
    std::string input = folder / "" + "\n";
    std::vector<Bitmap> decodedLevels;
    for (const Case& c : cases) {
        Bitmap source = TexPatternBitmap(13, 7, c.alphaMask);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x) {
                // Alpha is 0 or 255 in diagonal stripes, which leads to DXT3. The other branch
                // makes a smooth slope from 80 to 80 + 108 + 30 = 218, which fits in a byte and
                // leads to DXT5.
                if (c.binaryAlpha)
                    source.Row(y)[x] = (source.Row(y)[x] & 0xFFFFFFu) | ((x + y) % 3 ? 0xFF000000u : 0);
                else if (c.alphaMask == 0)
                    source.Row(y)[x] = (source.Row(y)[x] & 0xFFFFFFu) | uint32_t(80 + x * 9 + y * 5) << 24;
            }
        MemoryStream dds, tex;
        TexImage writer;
        int32_t type = 0;
        ASSERT_TRUE(writer.Write(1, dds, source, TexImage::kDds, &type));
        ASSERT_EQ(type, c.expectedType) << c.name;
        folder.Write(std::string(c.name) + ".dds",
                     std::string(reinterpret_cast<const char*>(dds.GetData()), size_t(dds.GetSize())));
        MemoryStream chain;
        ASSERT_TRUE(writer.Write(1, chain, source, TexImage::kDds | TexImage::kMipChain));
        folder.Write(std::string(c.name) + "-mips.dds",
                     std::string(reinterpret_cast<const char*>(chain.GetData()), size_t(chain.GetSize())));
        // The TEX file supplies the expected pixels: our decoder's result for the same source is
        // compared with what Pillow decodes from the DDS files.
        ASSERT_TRUE(writer.Write(1, tex, source, 0));
        tex.Rewind();
        TexImage reader;
        Bitmap decoded;
        ASSERT_TRUE(reader.ReadLargest(tex, decoded));
        decodedLevels.push_back(decoded);
        input += std::string(c.name) + "\n" + c.name + "-mips\n";
    }
    const std::vector<std::string> lines = PythonOracle::Run(R"(
import sys
from PIL import Image
lines = open(sys.argv[1]).read().splitlines()
for name in lines[1:]:
    im = Image.open(lines[0] + name + ".dds").convert("RGBA")
    print(im.size[0], im.size[1], im.tobytes().hex())
)",
                                                             input);
    // Each source's single level and chain (largest level first) read the same.
    ASSERT_EQ(lines.size(), 2 * std::size(cases));
    for (size_t n = 0; n < lines.size(); ++n) {
        const Bitmap& decoded = decodedLevels[n / 2];
        std::string expected = std::to_string(decoded.Width()) + " " + std::to_string(decoded.Height()) + " ";
        for (int32_t y = 0; y < decoded.Height(); ++y)
            for (int32_t x = 0; x < decoded.Width(); ++x) {
                const uint32_t w = decoded.Row(y)[x];
                char hex[9];
                // Pillow gives bytes in the order red, green, blue, alpha, while our words have
                // alpha on top: 0x11223344 becomes 22334411. The buffer holds eight digits and the
                // terminator.
                std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", (w >> 16) & 0xFFu, (w >> 8) & 0xFFu, w & 0xFFu,
                              w >> 24);
                expected += hex;
            }
        EXPECT_EQ(lines[n], expected) << cases[n / 2].name << (n % 2 ? " chain" : "");
    }
}
