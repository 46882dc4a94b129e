// Drawing text: recorded into a command buffer, one fan per glyph with an
// image, or drawn at once from the static glyph buffer.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "app/gui/Canvas2D.h"
#include "app/render/CommandBufferLayouts.h"
#include "app/render/RenderDevice.h"

namespace {

// The pen and the transform's two axis rows in SSE lanes 0 and 1 (x, y):
// moving the pen and placing a corner (x * axisX + y * axisY + pen) take the
// plain form's float operations lane by lane, so the bits are the same.
struct GlyphPlacement {
    __m128 axisX, axisY, pen;

    // Steps run along axisX alone, in x and y together, so rotated text follows its own baseline.
    // With axisX (2, 0), Move(5) adds 10 to the pen's x.
    void Move(int32_t pixels) { pen = _mm_add_ps(pen, _mm_mul_ps(_mm_set1_ps(float(pixels)), axisX)); }
    __m128 Corner(__m128 glyphCorner) const      // from (x, y, u, v)
    {
        // Splats copy x and y into all four lanes so each can scale a whole axis row. Only lanes 0
        // and 1 of the result are meaningful; u and v are never read here.
        const __m128 x = _mm_shuffle_ps(glyphCorner, glyphCorner, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 y = _mm_shuffle_ps(glyphCorner, glyphCorner, _MM_SHUFFLE(1, 1, 1, 1));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, axisX), _mm_mul_ps(y, axisY)), pen);
    }
};

// The two command-buffer vertex layouts, written from a glyph's four corners.
// The 32-byte vertex is two 16-byte halves, (x, y, 0, colour) and (u, v, 0, 0).
void WriteGlyphQuad(PosColorUv2Vertex* out, const GlyphVertex* quad, const GlyphPlacement& at, Image::Color color)
{
    uint32_t colorBits;
    std::memcpy(&colorBits, &color, 4);
    // The arguments run from lane 3 down to lane 0, so lane 0 holds z = 0 and lane 1 the colour.
    // The colour travels as raw bits and takes part in no float arithmetic, which could alter it.
    const __m128 zeroAndColor = _mm_castsi128_ps(_mm_set_epi32(0, 0, int32_t(colorBits), 0));
    const __m128 zero = _mm_setzero_ps();
#pragma GCC unroll 4
    for (int32_t k = 0; k < 4; ++k) {
        const __m128 corner = _mm_loadu_ps(&quad[k].x);
        // movelh joins the corner's x and y with that zero and colour; movehl below moves u and v
        // down and fills the upper half with zeros.
        _mm_storeu_ps(&out[k].x, _mm_movelh_ps(at.Corner(corner), zeroAndColor));
        _mm_storeu_ps(&out[k].u, _mm_movehl_ps(zero, corner));
    }
}

void WriteGlyphQuad(PosColorUvVertex* out, const GlyphVertex* quad, const GlyphPlacement& at, Image::Color color)
{
    for (int32_t k = 0; k < 4; ++k) {
        const GlyphVertex& g = quad[k];
        // The store writes 16 bytes, so the array needs four floats although only the first two
        // are used.
        float position[4];
        _mm_storeu_ps(position, at.Corner(_mm_loadu_ps(&g.x)));
        out[k].x = position[0];
        out[k].y = position[1];
        out[k].z = 0.0f;
        std::memcpy(out[k].color, &color, 4);
        const Unorm16x2 uv = PackUnorm16x2(g.u, g.v);
        out[k].u = uv.u;
        out[k].v = uv.v;
    }
}

Geom::Mat3 CanvasPlacement(const Geom::Vec2& position, const Geom::Vec2& scale)
{
    // At text scale 1, position (10, 20) and scale (2, 2) put glyph corner (3, 4) of the first
    // character at (16, 28), before any kerning.
    return Geom::Mat3({scale.x, 0.0f, 0.0f}, {0.0f, scale.y, 0.0f}, {position.x, position.y, 1.0f});
}

}  // namespace

void Canvas2D::DrawText(CommandBufferPosColorUv2& buffer, const char* text, const Geom::Vec2& position,
                        const Geom::Vec2& scale)
{
    Record<PosColorUv2Vertex>(buffer, text, CanvasPlacement(position, scale));
}

void Canvas2D::DrawText(CommandBufferPosColorUv& buffer, const char* text, const Geom::Vec2& position,
                        const Geom::Vec2& scale)
{
    Record<PosColorUvVertex>(buffer, text, CanvasPlacement(position, scale));
}

void Canvas2D::DrawTextTransformed(CommandBufferPosColorUv2& buffer, const char* text, const Geom::Mat3& transform)
{
    Record<PosColorUv2Vertex>(buffer, text, transform);
}

void Canvas2D::DrawTextTransformed(CommandBufferPosColorUv& buffer, const char* text, const Geom::Mat3& transform)
{
    Record<PosColorUvVertex>(buffer, text, transform);
}

void Canvas2D::RecordState(CommandBufferBase& buffer, const Geom::Mat3& t)
{
    buffer.SetBlendMode(blendPreset_);
    buffer.SetDepthTest(false);
    if (!distanceField_) {
        // Bitmap fonts need only the projection and the texture slot here, since each vertex
        // carries its own colour. The locations belong to the program set just before them.
        buffer.SetProgram(batchProgram_.Get());
        buffer.SetUniformMat4(batchProjLocation_, &projection_.rows[0].x);
        buffer.SetUniformInt(batchTexLocation_, 0);
        return;
    }
    buffer.SetProgram(textProgram_.Get());
    buffer.SetUniformMat4(projLocation_, &projection_.rows[0].x);
    buffer.SetUniformInt(texLocation_, 0);
    // The recorded corners are already transformed, so mv must be the identity or the transform
    // would apply twice.
    buffer.SetUniformMat4(mvLocation_, &Geom::Mat4::Identity.rows[0].x);
    buffer.SetUniformVec4(textColorLocation_, textColor_);
    buffer.SetUniformVec4(outlineColorLocation_, outlineColor_);
    // The field's sample spread in glyph pixels: the axes' lengths.
    const float lx = std::sqrt(t.rows[0].x * t.rows[0].x + t.rows[0].y * t.rows[0].y + t.rows[0].z * t.rows[0].z);
    // Dividing by the axis length keeps the spread constant on screen: a page 256 wide at scale 2
    // gives 0.25 / 256 / 2, a quarter pixel in texture coordinates.
    const float ly = std::sqrt(t.rows[1].x * t.rows[1].x + t.rows[1].y * t.rows[1].y + t.rows[1].z * t.rows[1].z);
    int32_t pageWidth = 0, pageHeight = 0;
    font_->GetMetrics(pageWidth, pageHeight);
    const float spread[2] = {kSampleSpread / float(pageWidth) / lx, kSampleSpread / float(pageHeight) / ly};
    buffer.SetUniformVec2(msOfsLocation_, spread);
    buffer.SetUniformFloat(sdfOfsLocation_, kDistanceFieldEdge);
}

template <typename Vertex>
void Canvas2D::Record(CommandBufferBase& buffer, const char* text, const Geom::Mat3& transform)
{
    // A bind that fails can leave font_ set with no page textures, so both are tested before any
    // state is recorded.
    if (!font_ || pageTextures_.IsEmpty())
        return;
    // The text scale multiplies the translation row too: position 100 at text scale 2 starts the
    // pen at 200.
    Geom::Mat3 t = transform;
    for (Geom::Vec3& row : t.rows)
        row = Geom::Vec3(row.x * textScale_, row.y * textScale_, row.z * textScale_);
    RecordState(buffer, t);

    // The pen is the translation; both axis rows move it.
    GlyphPlacement at{_mm_setr_ps(t.rows[0].x, t.rows[0].y, 0.0f, 0.0f),
                      _mm_setr_ps(t.rows[1].x, t.rows[1].y, 0.0f, 0.0f),
                      _mm_setr_ps(t.rows[2].x, t.rows[2].y, 0.0f, 0.0f)};
    int32_t previous = -1;
    CanvasTextReader reader(text, colorCodes_, packedTextColor_);
    for (int32_t c = reader.Next(); c >= 0; c = reader.Next()) {
        const FontGlyph* glyph = font_->GetGlyph(c);
        const int32_t kerning = font_->GetKerning(previous, c);
        // This happens even for a character without a glyph, so the next pair is kerned against
        // the same left neighbour as in AdvanceChar and drawn width follows measured width.
        previous = c;
        if (!glyph)
            continue;
        if (const FontGlyph* drawn = DrawnGlyph(glyph)) {
            buffer.BindTexture(Render::kTexture2D, 0, pageTextures_[drawn->tile.page].Get());
            // Kerning must come before the quad, as it shifts this glyph as well as those after
            // it.
            if (!fixedAdvanceMode_)
                at.Move(kerning);
            // When no quad is handed out the glyph is skipped, but the pen still advances below.
            if (auto* out = static_cast<Vertex*>(buffer.BeginQuad(int32_t(sizeof(Vertex))))) {
                // For a font starting at code point 32, 'A' (65) has its corners at 132 to 135.
                WriteGlyphQuad(out, &glyphVertices_[4 * (c - firstCodePoint_)], at, reader.GetColor());
                buffer.EndPrimitive();
            }
        }
        // Glyphs without an image, such as a space may be, still take their advance.
        at.Move(AdvanceOf(*glyph));
    }
}

void Canvas2D::DrawTextDirect(RenderDevice& device, const char* text, const Geom::Vec2& position,
                              const Geom::Vec2& scale)
{
    if (!font_ || pageTextures_.IsEmpty())
        return;
    const float sx = scale.x * textScale_, sy = scale.y * textScale_;
    device.SetBlendMode(blendPreset_);
    device.SetDepthTest(false);
    device.SetProgram(textProgram_.Get());
    device.SetVertexBuffer(glyphBuffer_.Get());
    device.SetUniformMat4(projLocation_, &projection_.rows[0].x, false);
    device.SetUniformInt(texLocation_, 0);
    device.SetUniformVec4(textColorLocation_, textColor_);
    if (distanceField_) {
        int32_t pageWidth = 0, pageHeight = 0;
        font_->GetMetrics(pageWidth, pageHeight);
        device.SetUniformVec4(outlineColorLocation_, outlineColor_);
        const float spread[2] = {kSampleSpread / float(pageWidth) / sx, kSampleSpread / float(pageHeight) / sy};
        device.SetUniformVec2(msOfsLocation_, spread);
        device.SetUniformFloat(sdfOfsLocation_, kDistanceFieldEdge);
    }

    Geom::Mat4 mv = Geom::Mat4::Identity;
    // The scale sits in mv because the static buffer holds unscaled glyph pixels; only the
    // translation row changes per glyph.
    mv.rows[0].x = sx;
    mv.rows[1].y = sy;
    float penX = position.x * textScale_;
    const float penY = position.y * textScale_;
    int32_t previous = -1;
    CanvasTextReader reader(text, colorCodes_, packedTextColor_);
    for (int32_t c = reader.Next(); c >= 0; c = reader.Next()) {
        // The colour is a uniform here, so it is sent again only after a code has changed it.
        if (reader.TakeColorChange()) {
            const Image::Color color = reader.GetColor();
            const float floats[4] = {float(color.r) / 255.0f, float(color.g) / 255.0f, float(color.b) / 255.0f,
                                     float(color.a) / 255.0f};
            device.SetUniformVec4(textColorLocation_, floats);
        }
        const FontGlyph* glyph = font_->GetGlyph(c);
        const int32_t kerning = font_->GetKerning(previous, c);
        previous = c;
        if (!glyph)
            continue;
        if (const FontGlyph* drawn = DrawnGlyph(glyph)) {
            device.BindTexture(Render::kTexture2D, 0, pageTextures_[drawn->tile.page].Get());
            if (!fixedAdvanceMode_)
                penX += float(kerning) * sx;
            // Placement works on a copy, so the offsets below shift this glyph without moving the
            // pen for the next.
            float x = penX;
            int32_t offset = 0;
            if (fixedAdvanceMode_) {
                // Centres the tile in its fixed cell: advance 12, spacing 0 and a tile 7 wide give
                // 5 / 2 = 2.
                offset = (letterSpacing_ + fixedAdvance_ - drawn->tile.rect.w) / 2;
            } else {
                x -= float(drawn->xOffset) * sx;
                // A tile wider than its advance gets 0 rather than a shift to the left; advance 10
                // and width 7 give 1.
                offset = std::max(0, (drawn->advance - drawn->tile.rect.w) / 2);
            }
            // Only the drawn position is cut to whole pixels, 10.7 to 10; penX keeps its fraction,
            // so the error does not build up along the line.
            mv.rows[3].x = std::trunc(x + float(offset) * sx);
            mv.rows[3].y = std::trunc(penY);
            device.SetUniformMat4(mvLocation_, &mv.rows[0].x, false);
            device.DrawArrays(Render::kTriangleFan, 4 * (c - firstCodePoint_), 4);
        }
        penX += float(AdvanceOf(*glyph)) * sx;
    }
}
