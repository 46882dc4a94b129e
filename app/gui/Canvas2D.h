#pragma once
// Canvas2D: draws and measures text with one Font, for the widgets, the GUI
// system, the console and the script's 2D natives.
//
// Binding a font uploads every glyph quad into one static vertex buffer (four
// GlyphVertex per code point of the font's range, at 4 x (c - first)) and every
// font page into an "rgba" texture, and builds two programs: the text program
// (pos and uv in glyph pixels, mv and proj; a plain or a distance-field
// fragment shader) and the batch program (command-buffer vertices with their
// colour). Text is then either recorded into a command buffer, one triangle
// fan of four vertices per glyph with an image, or drawn at once on the device
// from the static buffer.
//
// Colour codes, when enabled: "##" draws one '#'; '#' and up to six hex
// digits is RRGGBB with the packed text colour's alpha, and a character that
// ends the digits early belongs to the code; a '#' at the very end is black.
// A code colours only the rest of the call. Text is UTF-8.
//
// Positions are pixels, rows growing downward; the projection maps them. A
// glyph whose page index is not below the font's page count is drawn as one
// without an image: it advances and draws nothing.
//
// The font is not reference-counted here: it must outlive the canvas's use of
// it. Main thread only (the device's).
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "geom/Mat3.h"
#include "geom/Mat4.h"
#include "geom/Vec2.h"
#include "image/Color.h"
#include "image/font/Font.h"

class CommandBufferBase;
class CommandBufferPosColorUv;
class CommandBufferPosColorUv2;
class RenderDevice;

struct GlyphVertex {
    float x, y;                                           // glyph pixels from the pen
    float u, v;                                           // page texture coordinates
};
static_assert(sizeof(GlyphVertex) == 16, "stride of the glyph vertex buffer");

class Canvas2D : public RefCounted {
public:
    static constexpr int32_t kBindFixedAdvance = 1;       // every glyph advances by the widest tile
    static constexpr int32_t kBindNearest = 2;            // nearest page filtering (not for distance fields)
    static constexpr float kDistanceFieldEdge = 0.425f;   // outline threshold of the field
    static constexpr float kSampleSpread = 0.25f;         // pixels between the five field samples

    // Measuring accumulator: the scale and the running width [px].
    struct Advance {
        float scale = 1.0f;
        float total = 0.0f;
    };

    Canvas2D();
    ~Canvas2D() override;

    // False for a font without a range and on the first device failure (the
    // resources made so far stay). The batch program's build may fail alone.
    bool SetFont(Font* font, RenderDevice& device, int32_t bindFlags);
    void ReleaseResources();

    void SetProjection(const Geom::Mat4& projection) { projection_ = projection; }
    void SetBlendMode(int32_t preset) { blendPreset_ = preset; }
    void SetLetterSpacing(int32_t pixels) { letterSpacing_ = pixels; }
    void SetTextScale(float scale) { textScale_ = scale; }
    void SetColor(Image::Color color);
    void SetOutlineColor(Image::Color color);
    bool SetColorCodes(bool on);                          // the previous value
    bool GetColorCodes() const { return colorCodes_; }

    // The transform's rows: (scale.x, 0, 0), (0, scale.y, 0), (position, 1).
    void DrawText(CommandBufferPosColorUv2& buffer, const char* text, const Geom::Vec2& position,
                  const Geom::Vec2& scale);
    void DrawText(CommandBufferPosColorUv& buffer, const char* text, const Geom::Vec2& position,
                  const Geom::Vec2& scale);
    // Rows: x axis, y axis, translation with 1.
    void DrawTextTransformed(CommandBufferPosColorUv2& buffer, const char* text, const Geom::Mat3& transform);
    void DrawTextTransformed(CommandBufferPosColorUv& buffer, const char* text, const Geom::Mat3& transform);
    // At once on the device, from the static glyph buffer, at whole pixels.
    void DrawTextDirect(RenderDevice& device, const char* text, const Geom::Vec2& position, const Geom::Vec2& scale);

    // Width in pixels, rounded half away from zero; next > 0 adds the
    // kerning towards the code point that will follow.
    int32_t MeasureText(const char* text, float scale, int32_t next) const;
    // The longest leading part of the text, byte by byte, whose MeasureText
    // is at most width: the parts of 1 to length - 1 bytes are tried in
    // order until one is wider (0: none fits). One walk over the text
    // measures every part that ends where a character ends; only a part
    // that cuts a character or a colour code is measured on its own.
    int32_t FittingPrefixLength(const char* text, float scale, int32_t width) const;
    // The bytes to draw in width: the whole text when its MeasureText is at
    // most width, else FittingPrefixLength; the same one walk measures both.
    int32_t FittedLength(const char* text, float scale, int32_t width) const;
    // One step of measuring; kerningOnly stops after the kerning. Inline:
    // measuring and fitting take it for every character.
    void AdvanceChar(int32_t codePoint, int32_t& previous, Advance& advance, bool kerningOnly) const
    {
        const FontGlyph* glyph = font_->GetGlyph(codePoint);
        const int32_t left = previous;
        previous = codePoint;
        if (!glyph)
            return;
        if (DrawnGlyph(glyph) && !fixedAdvanceMode_)
            advance.total += float(font_->GetKerning(left, codePoint)) * advance.scale;
        if (kerningOnly)
            return;
        advance.total += float(AdvanceOf(*glyph)) * advance.scale;
    }
    int32_t GetLineHeight() const { return font_ ? font_->GetLineHeight() : 0; }

    // State, for inspection.
    const Font* GetFont() const { return font_; }
    int32_t GetLetterSpacing() const { return letterSpacing_; }
    int32_t GetFixedAdvance() const { return fixedAdvance_; }
    Image::Color GetColor() const { return packedTextColor_; }
    const Geom::Mat4& GetProjection() const { return projection_; }
    const Array<GlyphVertex>& GlyphVertices() const { return glyphVertices_; }
    int32_t GetPageTextureCount() const { return pageTextures_.count; }
    RenderTexture* GetPageTexture(int32_t page) const { return pageTextures_[page].Get(); }
    RenderProgram* GetTextProgram() const { return textProgram_.Get(); }
    RenderProgram* GetBatchProgram() const { return batchProgram_.Get(); }

private:
    // The glyph to draw: a record with an image on an existing page, or null.
    // The glyph when it has an image on a page, else null.
    const FontGlyph* DrawnGlyph(const FontGlyph* glyph) const
    {
        return glyph && glyph->tile.page >= 0 && glyph->tile.page < font_->GetPageCount() ? glyph : nullptr;
    }
    // Advance or fixed advance, plus spacing.
    int32_t AdvanceOf(const FontGlyph& glyph) const
    {
        return (fixedAdvanceMode_ ? fixedAdvance_ : glyph.advance) + letterSpacing_;
    }
    bool UploadGlyphs(RenderDevice& device);
    bool UploadPages(RenderDevice& device, int32_t bindFlags);
    bool BuildPrograms(RenderDevice& device);
    // FittingPrefixLength's walk; with wholeFits it also answers whether the
    // whole text's MeasureText is at most width.
    int32_t WalkParts(const char* text, int32_t length, float scale, int32_t width, bool* wholeFits) const;
    bool WidthsOnlyGrow(float scale) const;       // no step of measuring is negative
    int32_t FitAlone(const char* text, int32_t from, int32_t to, float scale, int32_t width, int32_t& fits,
                     Array<char>& part) const;
    template <typename Vertex>
    void Record(CommandBufferBase& buffer, const char* text, const Geom::Mat3& transform);
    void RecordState(CommandBufferBase& buffer, const Geom::Mat3& transform);  // scaled by the text scale

    int32_t blendPreset_ = 1;
    Geom::Mat4 projection_ = Geom::Mat4::Identity;
    Font* font_ = nullptr;
    Ref<RenderVertexBuffer> glyphBuffer_;
    Ref<RenderShader> vertexShader_;
    Ref<RenderShader> fragmentShader_;
    Ref<RenderProgram> textProgram_;
    Ref<RenderProgram> batchProgram_;
    Array<GlyphVertex> glyphVertices_;
    int32_t firstCodePoint_ = 0;
    Array<Ref<RenderTexture>> pageTextures_;
    int32_t mvLocation_ = -1;
    int32_t projLocation_ = -1;
    int32_t texLocation_ = -1;
    int32_t batchProjLocation_ = -1;
    int32_t batchTexLocation_ = -1;
    int32_t msOfsLocation_ = -1;
    int32_t sdfOfsLocation_ = -1;
    int32_t textColorLocation_ = -1;
    int32_t outlineColorLocation_ = -1;
    float textColor_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float outlineColor_[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    Image::Color packedTextColor_{255, 255, 255, 255};
    Image::Color packedOutlineColor_{64, 64, 64, 255};
    int32_t fixedAdvance_ = 0;
    int32_t letterSpacing_ = 0;
    float textScale_ = 1.0f;
    bool distanceField_ = false;
    bool fixedAdvanceMode_ = false;
    bool colorCodes_ = false;
};

// Walks UTF-8 text for the canvas: code points to draw, with colour codes
// taken out when enabled.
class CanvasTextReader {
public:
    CanvasTextReader(const char* text, bool colorCodes, Image::Color color);
    CanvasTextReader(const char* begin, const char* end, bool colorCodes, Image::Color color)  // measured text
        : cursor_(begin), end_(end), color_(color), colorCodes_(colorCodes)
    {
    }

    // The next code point to draw, or -1 at the end; a colour code met on the
    // way sets the colour and colorChanged. Plain ASCII takes the short way.
    int32_t Next()
    {
        if (cursor_ < end_) {
            const uint8_t byte = uint8_t(*cursor_);
            if (byte < 0x80 && byte != '#') {
                ++cursor_;
                return byte;
            }
        }
        return NextSlow();
    }
    Image::Color GetColor() const { return color_; }
    const char* Position() const { return cursor_; }      // just past what Next has read
    bool TakeColorChange();                               // true once after a code

private:
    int32_t NextSlow();
    void ReadColorCode();

    const char* cursor_;
    const char* end_;
    Image::Color color_;
    bool colorCodes_;
    bool colorChanged_ = false;
};
