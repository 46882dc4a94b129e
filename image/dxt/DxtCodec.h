#pragma once
// DxtCodec: one 4 x 4 block of the S3TC formats DXT1 (BC1), DXT3 (BC2) and
// DXT5 (BC3) in their published layouts (little-endian fields, the host's
// order on x86), with a deterministic encoder whose search order is its
// output: the same texels and options always give the same bytes.
//
// Texels are 16 RGBA byte quads, row-major (texel i at column i % 4, row
// i / 4). Every function is a pure function of its arguments, so any number
// of blocks may be coded on different threads at once.
//
// Palettes. A DXT1 colour block follows the palette rule: colour 0 greater
// than colour 1 gives four colours (thirds, truncated), otherwise three (the
// half-way colour and transparent black, which the encoder never picks). The
// colour half of a DXT3 or DXT5 block always decodes in four colours, as the
// GPU decodes it, and its encoder measures with that palette.
//
// Errors are sums of squared channel differences (with the luma option,
// 30 dR² + 59 dG² + 11 dB²); a candidate replaces the best only when its
// error is strictly smaller, and an evaluation stops once its sum reaches the
// bound it is given.
#include <cstdint>

namespace Dxt {

struct Texel {
    uint8_t r, g, b, a;
};
static_assert(sizeof(Texel) == 4);

inline constexpr int32_t kBlockTexels = 16;

// Encoder options.
inline constexpr uint32_t kLumaWeighted = 2;              // 30, 59, 11 weights on the colour error
inline constexpr uint32_t kMeasureOnly = 4;               // DXT3 and DXT5: the alpha error alone, colour half untouched
inline constexpr uint32_t kExhaustive = 8;                // every one of the 2^32 colour endpoint pairs (slow)

enum class PaletteMode : uint8_t {
    ByEndpointOrder,                                      // DXT1: three colours unless colour 0 > colour 1
    FourColors,                                           // the colour half of DXT3 and DXT5
};

}  // namespace Dxt

struct DxtColorBlock {
    struct Palette {
        Dxt::Texel entries[4];
        int32_t count;                                    // entries the encoder may pick: 3 or 4
    };

    uint16_t color0;                                      // RGB565: red bits 11-15, green 5-10, blue 0-4
    uint16_t color1;
    uint32_t indices;                                     // texel i in bits 2i, 2i + 1

    Palette GetPalette(Dxt::PaletteMode mode) const;
    void Decode(Dxt::Texel* texels, Dxt::PaletteMode mode = Dxt::PaletteMode::ByEndpointOrder) const;
    uint64_t Encode(const Dxt::Texel* texels, uint32_t options,
                    Dxt::PaletteMode mode = Dxt::PaletteMode::ByEndpointOrder);

    // Picks each texel's nearest entry (ties to the lowest index) into
    // indices; the sum stops growing once it reaches bound.
    static uint64_t Evaluate(const Palette& palette, const Dxt::Texel* texels, uint64_t bound, uint32_t options,
                             uint32_t& indices);
};
static_assert(sizeof(DxtColorBlock) == 8);

struct Dxt3Block {
    alignas(8) uint64_t alpha;                            // texel i's 4 bits at 4i
    DxtColorBlock color;

    void Decode(Dxt::Texel* texels) const;
    uint64_t Encode(const Dxt::Texel* texels, uint32_t options);
};
static_assert(sizeof(Dxt3Block) == 16 && alignof(Dxt3Block) == 8);

struct Dxt5Block {
    using AlphaPalette = uint8_t[8];

    uint8_t alpha0;
    uint8_t alpha1;
    uint16_t alphaIndices[3];                             // one 48-bit number: texel i's 3 bits at 3i
    DxtColorBlock color;

    void GetPalette(AlphaPalette& palette) const;
    uint64_t GetAlphaIndices() const;
    void SetAlphaIndices(uint64_t indices);
    void Decode(Dxt::Texel* texels) const;
    uint64_t Encode(const Dxt::Texel* texels, uint32_t options);

    static uint32_t Evaluate(const AlphaPalette& palette, const Dxt::Texel* texels, uint32_t bound,
                             uint64_t& indices);
};
static_assert(sizeof(Dxt5Block) == 16);
