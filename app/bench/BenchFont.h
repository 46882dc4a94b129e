#pragma once
// The benchmarks' font: 16-pixel glyphs of printable ASCII, 8 to 10 pixels
// wide, on one blank 256 x 128 page, so text costs what real text costs
// without a font file.
#include "image/bitmap/Bitmap.h"
#include "image/font/Font.h"

inline void BuildPrintableBenchFont(Font& font)
{
    font.Create(256, 128, 16, ' ', '~');
    for (int c = ' '; c <= '~'; ++c) {
        FontGlyph glyph;
        glyph.codePoint = c;
        glyph.advance = 8 + c % 3;
        const int i = c - ' ';
        glyph.tile = c == ' ' ? AtlasTile() : AtlasTile{Rect(i % 24 * 10, i / 24 * 16, 8 + c % 3, 16), 0};
        font.SetGlyph(glyph);
    }
    font.AddPage(Bitmap(256, 128));
}
