// Palettes and block decoding.
#include "image/dxt/DxtCodec.h"

namespace {

// Repeats each field's top bits below it, so that 0 stays 0 and the field's maximum becomes 255: a
// red of 12 gives 96 | 3 = 99.
Dxt::Texel ExpandRgb565(uint16_t color)
{
    const uint32_t r5 = color >> 11, g6 = (color >> 5) & 63u, b5 = color & 31u;
    return {uint8_t(r5 << 3 | r5 >> 2), uint8_t(g6 << 2 | g6 >> 4), uint8_t(b5 << 3 | b5 >> 2), 255};
}

// The weights must add up to divisor to keep the result within a byte. The division truncates: 2 x
// 255 + 0 over 3 is 170, 2 x 10 + 0 over 3 is 6.
Dxt::Texel MixDxtColors(const Dxt::Texel& a, const Dxt::Texel& b, int32_t weightA, int32_t weightB, int32_t divisor)
{
    return {uint8_t((weightA * a.r + weightB * b.r) / divisor), uint8_t((weightA * a.g + weightB * b.g) / divisor),
            uint8_t((weightA * a.b + weightB * b.b) / divisor), 255};
}

}  // namespace

DxtColorBlock::Palette DxtColorBlock::GetPalette(Dxt::PaletteMode mode) const
{
    Palette palette;
    const Dxt::Texel c0 = ExpandRgb565(color0), c1 = ExpandRgb565(color1);
    palette.entries[0] = c0;
    palette.entries[1] = c1;
    // Compares the packed words, so red decides first; equal endpoints fall to three colours.
    if (color0 > color1 || mode == Dxt::PaletteMode::FourColors) {
        palette.entries[2] = MixDxtColors(c0, c1, 2, 1, 3);
        palette.entries[3] = MixDxtColors(c0, c1, 1, 2, 3);
        palette.count = 4;
    } else {
        palette.entries[2] = {uint8_t((c0.r + c1.r) >> 1), uint8_t((c0.g + c1.g) >> 1), uint8_t((c0.b + c1.b) >> 1),
                              255};
        // Index 3 still decodes to this entry, although count hides it from the encoder.
        palette.entries[3] = {0, 0, 0, 0};
        palette.count = 3;
    }
    return palette;
}

void DxtColorBlock::Decode(Dxt::Texel* texels, Dxt::PaletteMode mode) const
{
    const Palette palette = GetPalette(mode);
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i)
        texels[i] = palette.entries[(indices >> (2 * i)) & 3u];
}

void Dxt3Block::Decode(Dxt::Texel* texels) const
{
    // Must come first: it writes the alpha of every texel, which the loop then replaces.
    color.Decode(texels, Dxt::PaletteMode::FourColors);
    // 17 x 15 is 255, so the 16 levels span the byte range evenly.
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i)
        texels[i].a = uint8_t(((alpha >> (4 * i)) & 15u) * 17u);
}

void Dxt5Block::GetPalette(AlphaPalette& palette) const
{
    palette[0] = alpha0;
    palette[1] = alpha1;
    if (alpha0 > alpha1) {
        for (int32_t k = 1; k <= 6; ++k)
            palette[1 + k] = uint8_t(((7 - k) * alpha0 + k * alpha1) / 7);
    } else {
        for (int32_t k = 1; k <= 4; ++k)
            palette[1 + k] = uint8_t(((5 - k) * alpha0 + k * alpha1) / 5);
        palette[6] = 0;
        palette[7] = 255;
    }
}

uint64_t Dxt5Block::GetAlphaIndices() const
{
    // Widened before shifting, since a 16-bit word promotes to int, too narrow for a shift by 32.
    return uint64_t(alphaIndices[0]) | uint64_t(alphaIndices[1]) << 16 | uint64_t(alphaIndices[2]) << 32;
}

void Dxt5Block::SetAlphaIndices(uint64_t indices)
{
    // Bits from 48 up are dropped.
    for (int32_t word = 0; word < 3; ++word)
        alphaIndices[word] = uint16_t(indices >> (16 * word));
}

void Dxt5Block::Decode(Dxt::Texel* texels) const
{
    // The colours come first here too, as they set every alpha to 255.
    color.Decode(texels, Dxt::PaletteMode::FourColors);
    AlphaPalette palette;
    GetPalette(palette);
    const uint64_t indices = GetAlphaIndices();
    for (int32_t i = 0; i < Dxt::kBlockTexels; ++i)
        texels[i].a = palette[(indices >> (3 * i)) & 7u];
}
