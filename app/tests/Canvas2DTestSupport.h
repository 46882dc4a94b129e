#pragma once
// What the canvas tests share: fixture fonts built with Font::Create,
// SetGlyph, SetKerning and AddPage, and command buffers that show the
// vertices written since their last flush.
#include <cstdint>

#include "app/gui/Canvas2D.h"
#include "app/render/CommandBufferLayouts.h"
#include "image/bitmap/Bitmap.h"
#include "image/font/Font.h"

template <typename Base, typename Vertex>
class InspectableCommandBuffer : public Base {
public:
    const Vertex* Vertices() const { return reinterpret_cast<const Vertex*>(this->VertexStorage()); }
    int32_t WrittenVertexCount() const { return this->vertexWriteCount_; }
};
using InspectableBufferUv2 = InspectableCommandBuffer<CommandBufferPosColorUv2, PosColorUv2Vertex>;
using InspectableBufferUv = InspectableCommandBuffer<CommandBufferPosColorUv, PosColorUvVertex>;

struct CanvasGlyphRow {
    int32_t codePoint, advance, yOffset, xOffset;
    Rect tile;
    int32_t page;
};

// Page 64 x 32, line height 12, code points ' ' to 'z'. Glyphs: ' ' without
// an image; 'A' 'V' 'R' 'e' 'd' '#' 'B' 'W' with images (W the widest tile,
// 9); 'X' on page 5, which does not exist. Kerning (A, V) = -2, (V, A) = -1,
// (e, d) = 3.
// With negativeKerning false the three pairs kern apart instead: text then
// only widens as characters are added.
inline void BuildCanvasTestFont(Font& font, bool negativeKerning = true)
{
    font.Create(64, 32, 12, ' ', 'z');
    const CanvasGlyphRow rows[] = {
        {' ', 4, 0, 0, {0, 0, 0, 0}, -1},     {'A', 7, 2, 0, {0, 0, 6, 10}, 0},
        {'V', 6, 2, 0, {8, 0, 6, 10}, 0},     {'R', 7, 2, 0, {16, 0, 6, 10}, 0},
        {'e', 5, 4, 0, {24, 0, 5, 8}, 0},     {'d', 5, 1, 0, {32, 0, 5, 11}, 0},
        {'#', 8, 2, 0, {40, 0, 7, 10}, 0},    {'B', 7, 2, 0, {48, 0, 6, 10}, 0},
        {'W', 10, 2, 0, {0, 16, 9, 10}, 0},   {'X', 6, 2, 0, {16, 16, 6, 10}, 5},
    };
    for (const CanvasGlyphRow& row : rows) {
        FontGlyph glyph;
        glyph.codePoint = row.codePoint;
        glyph.advance = row.advance;
        glyph.yOffset = row.yOffset;
        glyph.xOffset = row.xOffset;
        glyph.tile.rect = row.tile;
        glyph.tile.page = row.page;
        font.SetGlyph(glyph);
    }
    font.SetKerning('A', 'V', negativeKerning ? -2 : 2);
    font.SetKerning('V', 'A', negativeKerning ? -1 : 1);
    font.SetKerning('e', 'd', 3);
    Bitmap page(64, 32);
    font.AddPage(page);
}
