// DXT block decoding: the palette rules by hand, then random blocks of all
// three formats against libsquish's decoder.
#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <random>

#include "image/dxt/DxtCodec.h"

namespace {

// expected lists the four palette entries in index order, with the endpoints given as packed 5:6:5
// colours.
struct DxtPaletteCase {
    const char* name;
    uint16_t color0;
    uint16_t color1;
    Dxt::PaletteMode mode;
    Dxt::Texel expected[4];
};

bool SameDxtTexel(const Dxt::Texel& a, const Dxt::Texel& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

}  // namespace

TEST(DxtDecode, PaletteRule)
{
    using Dxt::PaletteMode;
    // In ByEndpointOrder mode, color0 > color1 gives two blends at thirds (255 * 2 / 3 = 170, 255
    // / 3 = 85); otherwise entry 2 is the midpoint, 255 / 2 cut down to 127, and entry 3 is
    // transparent black. Endpoints widen by repeating their top bits: 0x1234 holds 2, 17 and 20,
    // which become 16, 69 and 165.
    const DxtPaletteCase cases[] = {
        {"four colours", 0xF800, 0x001F, PaletteMode::ByEndpointOrder,
         {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
        {"three colours", 0x001F, 0xF800, PaletteMode::ByEndpointOrder,
         {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
        {"equal endpoints", 0x1234, 0x1234, PaletteMode::ByEndpointOrder,
         {{16, 69, 165, 255}, {16, 69, 165, 255}, {16, 69, 165, 255}, {0, 0, 0, 0}}},
        // DXT3 and DXT5 colour halves decode in four colours whatever the order.
        {"alpha formats, reverse order", 0x001F, 0xF800, PaletteMode::FourColors,
         {{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}},
        {"alpha formats, equal", 0x1234, 0x1234, PaletteMode::FourColors,
         {{16, 69, 165, 255}, {16, 69, 165, 255}, {16, 69, 165, 255}, {16, 69, 165, 255}}},
    };
    for (const DxtPaletteCase& c : cases) {
        // Texel i shows entry i % 4.
        const DxtColorBlock block{c.color0, c.color1, 0xE4E4E4E4u};
        Dxt::Texel texels[16];
        block.Decode(texels, c.mode);
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_TRUE(SameDxtTexel(texels[i], c.expected[i % 4])) << c.name << " texel " << i;
    }
}

TEST(DxtDecode, Dxt3Alpha)
{
    Dxt3Block block{};
    block.color = {0xF800, 0x001F, 0};
    // Each texel has four bits, the lowest for texel 0, and they widen by a factor of 17: 8 gives
    // 136 and 15 gives 255. The colour indices are zero, so the texels take color0, which is red.
    block.alpha = 0x8ull | 0xFull << 4;
    Dxt::Texel texels[16];
    block.Decode(texels);
    EXPECT_EQ(texels[0].a, 136);
    EXPECT_EQ(texels[1].a, 255);
    EXPECT_EQ(texels[2].a, 0);
    EXPECT_EQ(texels[0].r, 255);
}

TEST(DxtDecode, Dxt5AlphaPalettes)
{
    struct Case {
        uint8_t alpha0, alpha1;
        uint8_t expected[6];                              // entries 2 to 7
    };
    // With alpha0 > alpha1 there are six blends in sevenths: 255 * 6 / 7 = 218.6 is cut to 218.
    // Otherwise there are four blends in fifths, starting at 255 / 5 = 51, and the last two
    // entries are fixed at 0 and 255.
    const Case cases[] = {
        {255, 0, {218, 182, 145, 109, 72, 36}},
        {0, 255, {51, 102, 153, 204, 0, 255}},
    };
    for (const Case& c : cases) {
        Dxt5Block block{c.alpha0, c.alpha1, {}, {}};
        // Texel i takes index i % 8.
        uint64_t indices = 0;
        for (int32_t i = 0; i < 16; ++i)
            indices |= uint64_t(i % 8) << (3 * i);
        block.SetAlphaIndices(indices);
        Dxt::Texel texels[16];
        block.Decode(texels);
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t index = i % 8;
            const uint8_t expected = index == 0 ? c.alpha0 : index == 1 ? c.alpha1 : c.expected[index - 2];
            EXPECT_EQ(texels[i].a, expected) << int(c.alpha0) << "," << int(c.alpha1) << " texel " << i;
        }
    }
}

TEST(DxtDecode, Dxt5IndicesAcrossWords)
{
    // Texel 5 has bits 15..17, texel 10 bits 30..32: both straddle a word.
    Dxt5Block block{255, 0, {}, {}};
    // Index 5 is binary 101, so it sets bit 15 of the first word and bit 1 of the second. Index 6
    // is 110, which sets bit 15 of the second word and bit 0 of the third. Texels 4 and 11 are
    // read back to show that their neighbours did not spill into them.
    block.SetAlphaIndices(uint64_t(5) << 15 | uint64_t(6) << 30);
    EXPECT_EQ(block.alphaIndices[0], 0x8000);
    EXPECT_EQ(block.alphaIndices[1], 0x8002);
    EXPECT_EQ(block.alphaIndices[2], 0x0001);
    Dxt::Texel texels[16];
    block.Decode(texels);
    EXPECT_EQ(texels[5].a, 109);
    EXPECT_EQ(texels[10].a, 72);
    EXPECT_EQ(texels[4].a, 255);
    EXPECT_EQ(texels[11].a, 255);
}

TEST(DxtDecode, RandomBlocksMatchLibsquish)
{
    std::mt19937 random(63);
    // The decode lambdas capture nothing, so they convert to plain function pointers. Each copies
    // the bytes into a block with memcpy, because a byte array has no promised alignment for the
    // block types.
    struct Format {
        int flags;
        int32_t bytes;
        void (*decode)(const uint8_t* bytes, Dxt::Texel* texels);
    };
    const Format formats[] = {
        {squish::kDxt1, 8,
         [](const uint8_t* bytes, Dxt::Texel* texels) {
             DxtColorBlock block;
             std::memcpy(&block, bytes, sizeof(block));
             block.Decode(texels);
         }},
        {squish::kDxt3, 16,
         [](const uint8_t* bytes, Dxt::Texel* texels) {
             Dxt3Block block;
             std::memcpy(&block, bytes, sizeof(block));
             block.Decode(texels);
         }},
        {squish::kDxt5, 16,
         [](const uint8_t* bytes, Dxt::Texel* texels) {
             Dxt5Block block;
             std::memcpy(&block, bytes, sizeof(block));
             block.Decode(texels);
         }},
    };
    for (const Format& format : formats) {
        for (int32_t n = 0; n < 2000; ++n) {
            uint8_t bytes[16];
            for (uint8_t& byte : bytes)
                byte = uint8_t(random());
            // Every fourth block has equal endpoints, the mode switch's edge.
            const int32_t colorAt = format.bytes - 8;
            // The colour half is the last eight bytes, at offset 0 for DXT1 and 8 for the others.
            // Copying color0 over color1 forces the tie, which random bytes would give only once
            // in 65536 blocks.
            if (n % 4 == 0)
                std::memcpy(bytes + colorAt + 2, bytes + colorAt, 2);
            Dxt::Texel ours[16];
            format.decode(bytes, ours);
            uint8_t reference[64];
            squish::Decompress(reference, bytes, format.flags);
            // The comparison needs a Texel to be four bytes in the order r, g, b, a, the layout
            // libsquish writes.
            ASSERT_EQ(std::memcmp(ours, reference, 64), 0) << "flags " << format.flags << " block " << n;
        }
    }
}
