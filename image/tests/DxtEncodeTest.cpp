// DXT block encoding: the edge cases by hand, then the search checked by brute
// force over random blocks: the stored block's error is what the encoder
// answered, and no texel pair, no one-step move of the endpoints and no small
// DXT5 alpha pair does strictly better.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

#include "image/dxt/DxtCodec.h"

namespace {

// Passed to Evaluate as its error limit, so that it does not cut a sum short.
constexpr uint64_t kDxtTestUnbounded = ~uint64_t(0) >> 1;

// Gives the error the endpoints c0 and c1 reach with the indices Evaluate picks for them; those
// indices are dropped. In ByEndpointOrder mode swapping c0 and c1 can change the palette and so
// the result.
uint64_t UnboundedColorError(uint16_t c0, uint16_t c1, const Dxt::Texel* texels, uint32_t options,
                             Dxt::PaletteMode mode)
{
    const DxtColorBlock block{c0, c1, 0};
    uint32_t indices = 0;
    return DxtColorBlock::Evaluate(block.GetPalette(mode), texels, kDxtTestUnbounded, options, indices);
}

// The alpha counterpart. a0 and a1 must lie in 0 to 255, since they are narrowed to bytes. The
// largest possible sum, 16 * 255 * 255 = 1040400, is far below the 32-bit limit passed here.
uint32_t UnboundedAlphaError(int32_t a0, int32_t a1, const Dxt::Texel* texels)
{
    const Dxt5Block block{uint8_t(a0), uint8_t(a1), {}, {}};
    Dxt5Block::AlphaPalette palette;
    block.GetPalette(palette);
    uint64_t indices = 0;
    return Dxt5Block::Evaluate(palette, texels, 0xFFFFFFFFu, indices);
}

// Adding 127 before dividing by 255 rounds to the nearest step: red 128 gives (3968 + 127) / 255 =
// 16.
uint16_t QuantizeForTest(const Dxt::Texel& t)
{
    return uint16_t((t.r * 31 + 127) / 255 << 11 | (t.g * 63 + 127) / 255 << 5 | (t.b * 31 + 127) / 255);
}

// The six one-step moves, written out again for the check.
std::vector<uint16_t> MovesForTest(uint16_t color)
{
    const int32_t r = color >> 11, g = (color >> 5) & 63, b = color & 31;
    // Clamping keeps a move at the end of a channel's range from spilling into the next channel.
    // Such a move returns the colour unchanged: red 31 plus one stays 31.
    auto pack = [](int32_t rr, int32_t gg, int32_t bb) {
        return uint16_t(std::clamp(rr, 0, 31) << 11 | std::clamp(gg, 0, 63) << 5 | std::clamp(bb, 0, 31));
    };
    return {pack(r - 1, g, b), pack(r, g - 1, b), pack(r, g, b - 1),
            pack(r + 1, g, b), pack(r, g + 1, b), pack(r, g, b + 1)};
}

// Random blocks of several kinds: noise, smooth ramps, few colours with
// binary alpha, a GUI panel's edge (two flat colours, a bevel of alpha) and
// a normal map's slowly turning unit vectors.
constexpr int32_t kDxtBlockKinds = 5;

// The block depends on the state of random as well as on kind, so adding, dropping or reordering a
// draw changes the blocks that tests with fixed seeds see. GoldenBlocks in particular relies on
// the present sequence.
void RandomDxtBlock(std::mt19937& random, int32_t kind, Dxt::Texel* texels)
{
    // The values in a braced list are evaluated from left to right, so the channels take their
    // draws in a fixed order; function arguments would not promise that.
    const Dxt::Texel base{uint8_t(random()), uint8_t(random()), uint8_t(random()), uint8_t(random())};
    if (kind == 3) {
        const Dxt::Texel edge{uint8_t(random()), uint8_t(random()), uint8_t(random()), 255};
        const int32_t split = int32_t(random() % 4);
        // Columns 0 to split take the edge colour, so a split of 3 fills the whole block with it.
        // In the other columns alpha goes up by row: 0, 60, 120, 180.
        for (int32_t i = 0; i < 16; ++i)
            texels[i] = i % 4 <= split ? edge
                                       : Dxt::Texel{base.r, base.g, base.b, uint8_t(std::min(255, 60 * (i / 4)))};
        return;
    }
    if (kind == 4) {
        const float angle = float(random() % 6283) / 1000.0f, tilt = float(random() % 1000) / 1500.0f;
        for (int32_t i = 0; i < 16; ++i) {
            // The angle turns by 0.05 radians per column and the tilt by 0.03 per row. The tilt
            // stays below 0.76, so z remains positive; the line after next maps -1 to 1 onto 0 to
            // 255.
            const float a = angle + 0.05f * float(i % 4), t = tilt + 0.03f * float(i / 4);
            const float x = std::cos(a) * std::sin(t), y = std::sin(a) * std::sin(t), z = std::cos(t);
            texels[i] = {uint8_t(127.5f * (x + 1.0f)), uint8_t(127.5f * (y + 1.0f)), uint8_t(127.5f * (z + 1.0f)),
                         uint8_t(random())};
        }
        return;
    }
    const int32_t spread = kind == 0 ? 256 : kind == 1 ? 40 : 8;
    for (int32_t i = 0; i < 16; ++i) {
        auto channel = [&](uint8_t centre) {
            if (kind == 0)
                return uint8_t(random());
            // Noise of half the spread either way is added to the centre, plus the texel number as
            // a ramp. For kind 1 with a centre of 100, texel 15 lands between 95 and 134. The
            // clamp stops values near 0 or 255 from wrapping.
            return uint8_t(std::clamp(int32_t(centre) + int32_t(random() % uint32_t(spread)) - spread / 2 + i, 0, 255));
        };
        texels[i] = {channel(base.r), channel(base.g), channel(base.b), channel(base.a)};
        // Replaces the alpha made just above, whose draw has still been used up.
        if (kind == 2)
            texels[i].a = (random() & 1) ? 255 : 0;
    }
}

// error must be the colour error alone, with any alpha error already subtracted, and options and
// mode must be those of the encoding, or the sums cannot be compared. A failed ASSERT leaves only
// this function, so the calling test goes on to its next block.
void CheckColorSearch(const DxtColorBlock& block, uint64_t error, const Dxt::Texel* texels, uint32_t options,
                      Dxt::PaletteMode mode)
{
    const uint64_t stored = UnboundedColorError(block.color0, block.color1, texels, options, mode);
    ASSERT_EQ(stored, error);
    // i and j both run over the 16 texels, so each pair is tried in both orders, and a texel is
    // also paired with itself.
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j)
            ASSERT_GE(UnboundedColorError(QuantizeForTest(texels[i]), QuantizeForTest(texels[j]), texels, options,
                                          mode),
                      error)
                << "texel pair " << i << ", " << j;
    for (uint16_t a : MovesForTest(block.color0))
        for (uint16_t b : MovesForTest(block.color1)) {
            // Both orders are tried because in ByEndpointOrder mode the order decides between the
            // four-colour and three-colour palettes.
            ASSERT_GE(UnboundedColorError(a, b, texels, options, mode), error);
            ASSERT_GE(UnboundedColorError(b, a, texels, options, mode), error);
        }
}

}  // namespace

TEST(DxtEncode, IdenticalColoursEncodeExactly)
{
    // Green 70 has no 6-bit code of its own: 17 widens to 69 and 18 to 73. It is still reached by
    // a blend, (73 + 2 * 69) / 3 = 70, so an encoder that merely rounds both endpoints to the
    // nearest code fails here.
    const Dxt::Texel colors[] = {{255, 0, 0, 255}, {16, 70, 165, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}};
    for (const Dxt::Texel& color : colors) {
        Dxt::Texel texels[16];
        std::fill(texels, texels + 16, color);
        DxtColorBlock block{};
        EXPECT_EQ(block.Encode(texels, 0), 0u);
        Dxt::Texel decoded[16];
        block.Decode(decoded);
        // The alpha check matters for black, because the transparent entry has the same RGB values
        // and would go unnoticed without it.
        for (const Dxt::Texel& t : decoded)
            EXPECT_TRUE(t.r == color.r && t.g == color.g && t.b == color.b && t.a == 255);
    }
}

TEST(DxtEncode, Dxt1NeverPicksTransparentEntry)
{
    std::mt19937 random(7);
    int32_t threeColorBlocks = 0;
    for (int32_t n = 0; n < 300; ++n) {
        Dxt::Texel texels[16];
        RandomDxtBlock(random, n % kDxtBlockKinds, texels);
        DxtColorBlock block{};
        block.Encode(texels, 0);
        // With color0 > color1 the palette has four opaque colours, so only the remaining blocks
        // could hold a transparent texel.
        if (block.color0 > block.color1)
            continue;
        ++threeColorBlocks;
        Dxt::Texel decoded[16];
        block.Decode(decoded);
        for (int32_t i = 0; i < 16; ++i) {
            EXPECT_NE((block.indices >> (2 * i)) & 3u, 3u);
            EXPECT_EQ(decoded[i].a, 255);
        }
    }
    // Makes sure the checks in the loop ran at least once, since a run with only four-colour
    // blocks would otherwise pass without testing anything.
    EXPECT_GT(threeColorBlocks, 0);
}

TEST(DxtEncode, Dxt3AlphaRounding)
{
    Dxt::Texel texels[16];
    std::fill(texels, texels + 16, Dxt::Texel{10, 20, 30, 128});
    Dxt3Block block{};
    // With kMeasureOnly the alpha half is written and only its error is returned. 128 / 17 = 7.5
    // is rounded to 8, which decodes to 136.
    const uint64_t error = block.Encode(texels, Dxt::kMeasureOnly);
    EXPECT_EQ(block.alpha & 15u, 8u);
    EXPECT_EQ(error, 16u * 64u);                          // (136 - 128)² per texel
    block.Encode(texels, 0);
    Dxt::Texel decoded[16];
    block.Decode(decoded);
    EXPECT_EQ(decoded[0].a, 136);
}

TEST(DxtEncode, Dxt5BinaryAlphaIsExact)
{
    std::mt19937 random(11);
    for (int32_t n = 0; n < 20; ++n) {
        Dxt::Texel texels[16];
        // Kind 2 has only alphas 0 and 255, which a DXT5 palette can hold exactly, so no error is
        // allowed.
        RandomDxtBlock(random, 2, texels);
        Dxt5Block block{};
        EXPECT_EQ(block.Encode(texels, Dxt::kMeasureOnly), 0u);
        Dxt::Texel decoded[16];
        block.Decode(decoded);
        for (int32_t i = 0; i < 16; ++i)
            EXPECT_EQ(decoded[i].a, texels[i].a);
    }
}

TEST(DxtEncode, MeasureOnlyLeavesColourHalf)
{
    std::mt19937 random(13);
    Dxt::Texel texels[16];
    RandomDxtBlock(random, 1, texels);
    // An arbitrary pattern that makes a write to the colour half show up in the memcmp calls
    // below.
    const DxtColorBlock untouched{0x1234, 0x5678, 0x9ABCDEF0u};
    Dxt3Block dxt3{};
    dxt3.color = untouched;
    Dxt5Block dxt5{};
    dxt5.color = untouched;
    const uint64_t alpha3 = dxt3.Encode(texels, Dxt::kMeasureOnly);
    const uint64_t alpha5 = dxt5.Encode(texels, Dxt::kMeasureOnly);
    EXPECT_EQ(std::memcmp(&dxt3.color, &untouched, 8), 0);
    EXPECT_EQ(std::memcmp(&dxt5.color, &untouched, 8), 0);
    // The full encodings add the colour error to the same alpha error.
    Dxt3Block full3{};
    Dxt5Block full5{};
    const uint64_t total3 = full3.Encode(texels, 0);
    const uint64_t total5 = full5.Encode(texels, 0);
    EXPECT_EQ(total3 - alpha3, UnboundedColorError(full3.color.color0, full3.color.color1, texels, 0,
                                                   Dxt::PaletteMode::FourColors));
    // Both formats decode their colour half in four-colour mode, so the same texels must cost the
    // same there, whatever the alpha halves cost.
    EXPECT_EQ(total5 - alpha5, total3 - alpha3);
}

TEST(DxtEncode, ColourSearchIsLocallyOptimal)
{
    std::mt19937 random(17);
    const uint32_t optionSets[] = {0, Dxt::kLumaWeighted};
    for (uint32_t options : optionSets) {
        for (int32_t n = 0; n < 30; ++n) {
            Dxt::Texel texels[16];
            RandomDxtBlock(random, n % kDxtBlockKinds, texels);
            DxtColorBlock dxt1{};
            const uint64_t error1 = dxt1.Encode(texels, options);
            CheckColorSearch(dxt1, error1, texels, options, Dxt::PaletteMode::ByEndpointOrder);
            Dxt3Block dxt3{};
            // The measuring pass gives the alpha error by itself. Subtracting it from the full
            // error leaves the colour error that CheckColorSearch expects.
            const uint64_t alpha3 = dxt3.Encode(texels, options | Dxt::kMeasureOnly);
            const uint64_t error3 = dxt3.Encode(texels, options);
            CheckColorSearch(dxt3.color, error3 - alpha3, texels, options, Dxt::PaletteMode::FourColors);
        }
    }
}

TEST(DxtEncode, Dxt5AlphaSearchIsOptimalNearby)
{
    std::mt19937 random(19);
    for (int32_t n = 0; n < 60; ++n) {
        Dxt::Texel texels[16];
        RandomDxtBlock(random, n % kDxtBlockKinds, texels);
        Dxt5Block block{};
        const uint32_t error = uint32_t(block.Encode(texels, Dxt::kMeasureOnly));
        ASSERT_EQ(UnboundedAlphaError(block.alpha0, block.alpha1, texels), error);
        Dxt::Texel decoded[16];
        block.Decode(decoded);
        // Summing the error again from decoded texels also tests the stored indices, which the
        // check by endpoints alone does not see.
        uint32_t decodedError = 0;
        for (int32_t i = 0; i < 16; ++i)
            decodedError += uint32_t((decoded[i].a - texels[i].a) * (decoded[i].a - texels[i].a));
        ASSERT_EQ(decodedError, error);
        int32_t smallest = 255, largest = 0;
        for (const Dxt::Texel& t : texels) {
            smallest = std::min<int32_t>(smallest, t.a);
            largest = std::max<int32_t>(largest, t.a);
        }
        // x stands for alpha0 and y for alpha1. Running both over the full range tries each pair
        // in both orders, and so covers both kinds of alpha palette. Pairs below 16 are tested for
        // any block, the others only when both values lie between the block's smallest and largest
        // alpha.
        for (int32_t x = 0; x < 256; ++x) {
            for (int32_t y = 0; y < 256; ++y) {
                const bool small = x < 16 && y < 16;
                const bool inRange = x >= smallest && x <= largest && y >= smallest && y <= largest;
                if (small || inRange) {
                    ASSERT_GE(UnboundedAlphaError(x, y, texels), error) << x << ", " << y;
                }
            }
        }
    }
}

// Blocks recorded from this encoder: they pin the whole search (its order and
// the principal axis from the eigen solver), for every option set.
TEST(DxtEncode, GoldenBlocks)
{
    struct Golden {
        int32_t kind;
        uint32_t options;
        uint64_t dxt1, dxt5alpha, dxt5color;
    };
    const Golden goldens[] = {
        {0, 0, 0xF7CDA47E6903A718ull, 0x2884D53CA57022E9ull, 0xA298F12BA7186903ull},
        {0, Dxt::kLumaWeighted, 0xDB9793AF24DCE807ull, 0x3B1B392E1C1610F9ull, 0x8EC2C6FAE80724DCull},
        {1, 0, 0x823772D5DC7BEC9Eull, 0xFFF3EC0FFE57F7E6ull, 0xD7622780EC9EDC7Bull},
        {1, Dxt::kLumaWeighted, 0xB3C3DA59BB3EC43Full, 0x159663FFD26C0123ull, 0xB3C3DA59BB3EC43Full},
        {2, 0, 0x0AAE9555978CA7CEull, 0xE38038FC7000BF00ull, 0x0AAE9555978CA7CEull},
        {2, Dxt::kLumaWeighted, 0x22ABFFD5D2E6E368ull, 0x0070000071FF9F00ull, 0x22ABFFD5D2E6E368ull},
    };
    // One generator runs through the rows, so each block depends on the rows before it. Inserting
    // or reordering rows changes the later blocks and calls for new recorded values.
    std::mt19937 random(23);
    for (const Golden& g : goldens) {
        Dxt::Texel texels[16];
        RandomDxtBlock(random, g.kind, texels);
        DxtColorBlock dxt1{};
        dxt1.Encode(texels, g.options);
        Dxt5Block dxt5{};
        dxt5.Encode(texels, g.options);
        uint64_t words[3];
        std::memcpy(&words[0], &dxt1, 8);
        // Copies 16 bytes into words[1] and words[2]: the alpha half first, then the colour half.
        // The words are read in the machine's byte order, so the recorded numbers hold for that
        // order only.
        std::memcpy(&words[1], &dxt5, 16);
        EXPECT_EQ(words[0], g.dxt1);
        EXPECT_EQ(words[1], g.dxt5alpha);
        EXPECT_EQ(words[2], g.dxt5color);
    }
}

// Option 8 tries all 2^32 endpoint pairs: hours under an emulator, so it runs
// only by hand (--gtest_also_run_disabled_tests). It can never do worse than
// the default search, whose candidates it includes.
TEST(DxtEncode, DISABLED_ExhaustiveSearchNeverWorse)
{
    std::mt19937 random(29);
    Dxt::Texel texels[16];
    RandomDxtBlock(random, 1, texels);
    DxtColorBlock fast{}, exhaustive{};
    const uint64_t fastError = fast.Encode(texels, 0);
    const uint64_t exhaustiveError = exhaustive.Encode(texels, Dxt::kExhaustive);
    EXPECT_LE(exhaustiveError, fastError);
    // The exhaustive result is measured again with options 0, the same weighting as the default
    // search, so the two errors are on one scale.
    EXPECT_EQ(UnboundedColorError(exhaustive.color0, exhaustive.color1, texels, 0, Dxt::PaletteMode::ByEndpointOrder),
              exhaustiveError);
    std::cout << "default search error " << fastError << ", exhaustive " << exhaustiveError << "\n";
}
