// The TGA reader: Pillow's files against Pillow's own pixels, hand-made
// headers for each refusal, and hostile sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/tests/LiveBytes.h"
#include "core/tests/TestFolder.h"
#include "core/text/String.h"
#include "geom/tests/PythonOracle.h"
#include "image/bitmap/Bitmap.h"
#include "image/tests/TestStreams.h"
#include "image/tga/TgaRead.h"

namespace {

struct TgaFixtureHeader {
    uint8_t idLength = 0;
    uint8_t colorMapType = 0;
    uint8_t imageType = 2;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 2;
    uint16_t height = 2;
    uint8_t depth = 24;
    uint8_t descriptor = 0;
};

std::vector<uint8_t> TgaFixture(const TgaFixtureHeader& h, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bytes = {h.idLength,
                                  h.colorMapType,
                                  h.imageType,
                                  0,
                                  0,
                                  uint8_t(h.mapLength),
                                  uint8_t(h.mapLength >> 8),
                                  h.mapEntryBits,
                                  0,
                                  0,
                                  0,
                                  0,
                                  uint8_t(h.width),
                                  uint8_t(h.width >> 8),
                                  uint8_t(h.height),
                                  uint8_t(h.height >> 8),
                                  h.depth,
                                  h.descriptor};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Pixel bytes B, G, R (, A) of the given words, in order; wider pixels pad with 0.
std::vector<uint8_t> TgaPixelBytes(const std::vector<uint32_t>& words, int32_t pixelBytes)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (int32_t k = 0; k < pixelBytes; ++k)
            bytes.push_back(k < 4 ? uint8_t(word >> (8 * k)) : uint8_t(0));
    return bytes;
}

bool ReadTgaBytes(const std::vector<uint8_t>& bytes, Bitmap& bitmap)
{
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    return TgaRead(stream, bitmap);
}

std::vector<uint32_t> TgaRows(const Bitmap& bitmap)
{
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        words.insert(words.end(), bitmap.Row(y), bitmap.Row(y) + bitmap.Width());
    return words;
}

// Reads the given bytes and notes the most heap bytes held at any read.
class HeapWatchingStream : public Stream {
public:
    explicit HeapWatchingStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), peak_(LiveBytes()) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        peak_ = std::max(peak_, LiveBytes());
        transferred = std::min<int32_t>(size, int32_t(bytes_.size()) - position_);
        std::copy_n(bytes_.data() + position_, transferred, static_cast<uint8_t*>(buffer));
        position_ += transferred;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }
    int64_t Peak() const { return peak_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t position_ = 0;
    int64_t peak_;
};

const std::vector<uint32_t> kTgaFileRows = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF102030u};

}  // namespace

TEST(TgaRead, PillowFilesDecodeToPillowPixels)
{
    if (PythonOracle::Interpreter("PIL").empty())
        GTEST_SKIP() << "python3 with Pillow not found";
    TestFolder folder;
    struct Case {
        const char* name;
        const char* mode;
        bool runLength;
        int orientation;                                  // 1 top-down, -1 bottom-up
        int width, height;
    };
    const Case cases[] = {
        {"rgb_raw_bottom", "RGB", false, -1, 7, 5},   {"rgb_rle_top", "RGB", true, 1, 13, 3},
        {"rgba_raw_top", "RGBA", false, 1, 5, 9},     {"rgba_rle_bottom", "RGBA", true, -1, 33, 17},
        {"rgb_rle_bottom", "RGB", true, -1, 1, 1},    {"rgba_raw_bottom", "RGBA", false, -1, 300, 2},
    };
    std::string input = folder / "" + "\n";
    for (const Case& c : cases)
        input += std::string(c.name) + " " + c.mode + " " + (c.runLength ? "1" : "0") + " " +
                 std::to_string(c.orientation) + " " + std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
    // Runs of equal pixels and noise, so both packet kinds appear.
    const std::vector<std::string> lines = PythonOracle::Run(R"(
import sys, random
from PIL import Image
lines = open(sys.argv[1]).read().splitlines()
folder = lines[0]
random.seed(5)
for line in lines[1:]:
    name, mode, rle, orientation, w, h = line.split()
    w, h = int(w), int(h)
    im = Image.new(mode, (w, h))
    px = []
    for i in range(w * h):
        if (i // 7) % 2:
            px.append(tuple([40, 80, 120, 160][:len(mode)]))
        else:
            px.append(tuple(random.randrange(256) for _ in mode))
    im.putdata(px)
    kwargs = {"orientation": int(orientation)}
    if rle == "1":
        kwargs["compression"] = "tga_rle"
    im.save(folder + name + ".tga", **kwargs)
    back = Image.open(folder + name + ".tga").convert("RGBA")
    open(folder + name + ".rgba", "wb").write(back.tobytes())
    print(name)
)",
                                                             input);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ifstream tgaFile(folder / (std::string(c.name) + ".tga"), std::ios::binary);
        std::ifstream rgbaFile(folder / (std::string(c.name) + ".rgba"), std::ios::binary);
        const std::vector<uint8_t> tga((std::istreambuf_iterator<char>(tgaFile)), {});
        const std::vector<uint8_t> rgba((std::istreambuf_iterator<char>(rgbaFile)), {});
        ASSERT_EQ(rgba.size(), size_t(c.width) * size_t(c.height) * 4);
        Bitmap bitmap;
        MemoryStream stream = MemoryStream::FromBuffer(tga.data(), int32_t(tga.size()));
        ASSERT_TRUE(bitmap.LoadStream(String("x.tga"), stream));
        ASSERT_EQ(bitmap.Width(), c.width);
        ASSERT_EQ(bitmap.Height(), c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * size_t(c.width) + size_t(x)) * 4];
                const uint32_t expected = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                ASSERT_EQ(bitmap.Row(y)[x], expected) << x << ", " << y;
            }
    }
}

TEST(TgaRead, RowOrderAndMirroring)
{
    // File rows: (A, B) then (C, D).
    const std::vector<uint8_t> pixels = TgaPixelBytes(kTgaFileRows, 3);
    struct Case {
        uint8_t descriptor;
        std::vector<uint32_t> expected;
    };
    const uint32_t a = kTgaFileRows[0], b = kTgaFileRows[1], c = kTgaFileRows[2], d = kTgaFileRows[3];
    const Case cases[] = {
        {0x00, {c, d, a, b}},
        {0x20, {a, b, c, d}},
        {0x10, {d, c, b, a}},
        {0x30, {b, a, d, c}},
    };
    for (const Case& tc : cases) {
        TgaFixtureHeader header;
        header.descriptor = tc.descriptor;
        Bitmap bitmap;
        ASSERT_TRUE(ReadTgaBytes(TgaFixture(header, pixels), bitmap)) << int(tc.descriptor);
        EXPECT_EQ(TgaRows(bitmap), tc.expected) << int(tc.descriptor);
    }
}

TEST(TgaRead, BottomUpRunLengthEndsTopRowFirst)
{
    // 32-bit: a run of 3 then a raw packet of 1, over a 2 x 2 picture.
    std::vector<uint8_t> body = {0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8};
    TgaFixtureHeader header;
    header.imageType = 10;
    header.depth = 32;
    Bitmap bitmap;
    ASSERT_TRUE(ReadTgaBytes(TgaFixture(header, body), bitmap));
    const std::vector<uint32_t> expected = {0x04030201u, 0x08070605u, 0x04030201u, 0x04030201u};
    EXPECT_EQ(TgaRows(bitmap), expected);
}

TEST(TgaRead, DepthsAndId)
{
    struct Case {
        uint8_t depth;
        int32_t pixelBytes;                               // 0: refused
    };
    const Case cases[] = {{16, 0}, {23, 0}, {24, 3}, {25, 3}, {31, 3}, {32, 4}, {33, 4}, {39, 4}, {40, 0}, {64, 0}};
    for (const Case& c : cases) {
        TgaFixtureHeader header;
        header.depth = c.depth;
        header.idLength = 3;
        const int32_t bytes = c.pixelBytes == 0 ? 16 : c.pixelBytes;
        std::vector<uint8_t> body = {9, 9, 9};
        const std::vector<uint8_t> pixels = TgaPixelBytes(kTgaFileRows, bytes);
        body.insert(body.end(), pixels.begin(), pixels.end());
        Bitmap bitmap(3, 3);
        const bool read = ReadTgaBytes(TgaFixture(header, body), bitmap);
        EXPECT_EQ(read, c.pixelBytes != 0) << int(c.depth);
        if (!read) {
            EXPECT_EQ(bitmap.Width(), 0);
            continue;
        }
        const uint32_t alphaMask = c.pixelBytes == 3 ? 0xFF000000u : 0;
        const uint32_t expectedTop = kTgaFileRows[2] | alphaMask;
        EXPECT_EQ(bitmap.Row(0)[0], expectedTop) << int(c.depth);
    }
}

TEST(TgaRead, RefusedHeadersLeaveEmptyBitmap)
{
    const std::vector<uint8_t> pixels = TgaPixelBytes(kTgaFileRows, 3);
    struct Case {
        const char* name;
        TgaFixtureHeader header;
        std::vector<uint8_t> body;
    };
    auto with = [](auto change) {
        TgaFixtureHeader header;
        change(header);
        return header;
    };
    const Case cases[] = {
        {"grey 8-bit", with([](TgaFixtureHeader& h) { h.imageType = 3; h.depth = 8; }), pixels},
        {"colour map type 2", with([](TgaFixtureHeader& h) { h.colorMapType = 2; }), pixels},
        {"map entry size 8", with([](TgaFixtureHeader& h) {
             h.colorMapType = 1;
             h.imageType = 1;
             h.mapLength = 2;
             h.mapEntryBits = 8;
         }),
         pixels},
        {"descriptor bit 6", with([](TgaFixtureHeader& h) { h.descriptor = 0x40; }), pixels},
        {"descriptor bit 7", with([](TgaFixtureHeader& h) { h.descriptor = 0x80; }), pixels},
        {"image type 4", with([](TgaFixtureHeader& h) { h.imageType = 4; }), pixels},
        {"image type 32", with([](TgaFixtureHeader& h) { h.imageType = 32; }), pixels},
        {"cut short", TgaFixtureHeader{}, std::vector<uint8_t>(pixels.begin(), pixels.end() - 1)},
        {"run past the last pixel", with([](TgaFixtureHeader& h) { h.imageType = 10; }), {0x84, 1, 2, 3}},
        {"raw packet past the last pixel", with([](TgaFixtureHeader& h) { h.imageType = 10; }),
         {0x01, 1, 2, 3, 4, 5, 6, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"run-length cut short", with([](TgaFixtureHeader& h) { h.imageType = 10; }), {0x81, 1, 2, 3, 0x01, 1, 2}},
    };
    for (const Case& c : cases) {
        Bitmap bitmap(2, 2);
        EXPECT_FALSE(ReadTgaBytes(TgaFixture(c.header, c.body), bitmap)) << c.name;
        EXPECT_EQ(bitmap.Width(), 0) << c.name;
        EXPECT_EQ(bitmap.Height(), 0) << c.name;
    }
    std::vector<uint8_t> headerOnly = TgaFixture({}, {});
    headerOnly.resize(10);
    Bitmap bitmap(2, 2);
    EXPECT_FALSE(ReadTgaBytes(headerOnly, bitmap));
    EXPECT_EQ(bitmap.Width(), 0);
}

TEST(TgaRead, ColourMappedPictureFailsAfterItsMap)
{
    TgaFixtureHeader header;
    header.colorMapType = 1;
    header.imageType = 1;
    header.mapLength = 3;
    header.mapEntryBits = 24;
    header.depth = 8;
    header.idLength = 2;
    std::vector<uint8_t> body(2 + 9 + 4, 0);
    CountingStream stream(TgaFixture(header, body));
    Bitmap bitmap(1, 1);
    EXPECT_FALSE(TgaRead(stream, bitmap));
    EXPECT_EQ(stream.BytesRead(), 18 + 2 + 9);
    EXPECT_EQ(bitmap.Width(), 0);
}

TEST(TgaRead, TypeZeroAndZeroSidesGiveEmptyBitmap)
{
    TgaFixtureHeader none;
    none.imageType = 0;
    std::vector<uint8_t> leading = TgaFixture(none, {});
    leading.resize(3);
    Bitmap bitmap(2, 2);
    EXPECT_TRUE(ReadTgaBytes(leading, bitmap));
    EXPECT_EQ(bitmap.Width(), 0);
    TgaFixtureHeader zeroWide;
    zeroWide.width = 0;
    Bitmap other(2, 2);
    EXPECT_TRUE(ReadTgaBytes(TgaFixture(zeroWide, {}), other));
    EXPECT_EQ(other.Width(), 0);
    EXPECT_EQ(other.Height(), 0);
}

TEST(TgaRead, HostileSizes)
{
    TgaFixtureHeader huge;
    huge.width = 65535;
    huge.height = 65535;
    huge.depth = 32;
    CountingStream hugeStream(TgaFixture(huge, std::vector<uint8_t>(64, 1)));
    Bitmap bitmap;
    EXPECT_FALSE(TgaRead(hugeStream, bitmap));
    EXPECT_EQ(hugeStream.BytesRead(), 18) << "refused at the header";

    // 16384 x 4096 claimed, 10 bytes of pixels: the storage follows what arrived
    // (three pixels fill part of one row), not the 256 MiB claimed.
    TgaFixtureHeader claimed;
    claimed.width = 16384;
    claimed.height = 4096;
    for (uint8_t type : {uint8_t(2), uint8_t(10)}) {
        claimed.imageType = type;
        const std::vector<uint8_t> body = type == 2 ? std::vector<uint8_t>(10, 7)
                                                    : std::vector<uint8_t>{0xFF, 1, 2, 3, 0xFF, 1, 2, 3, 0xFF, 1};
        HeapWatchingStream stream(TgaFixture(claimed, body));
        const int64_t before = LiveBytes();
        EXPECT_FALSE(TgaRead(stream, bitmap));
        EXPECT_LE(stream.Peak() - before, 4 * 16384 * 4) << "type " << int(type);
        EXPECT_EQ(bitmap.Width(), 0);
    }
}
