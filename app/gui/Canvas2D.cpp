#include "app/gui/Canvas2D.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/gui/Canvas2DShaders.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/render/RenderDevice.h"
#include "core/text/HashedName.h"
#include "image/ColorRounding.h"

Canvas2D::Canvas2D() = default;

Canvas2D::~Canvas2D() { ReleaseResources(); }

void Canvas2D::ReleaseResources()
{
    glyphBuffer_.Reset();
    textProgram_.Reset();
    batchProgram_.Reset();
    vertexShader_.Reset();
    fragmentShader_.Reset();
    pageTextures_.Free();
}

void Canvas2D::SetColor(Image::Color color)
{
    packedTextColor_ = color;
    textColor_[0] = float(color.r) * (1.0f / 255.0f);
    textColor_[1] = float(color.g) * (1.0f / 255.0f);
    textColor_[2] = float(color.b) * (1.0f / 255.0f);
    textColor_[3] = float(color.a) * (1.0f / 255.0f);
}

void Canvas2D::SetOutlineColor(Image::Color color)
{
    packedOutlineColor_ = color;
    outlineColor_[0] = float(color.r) * (1.0f / 255.0f);
    outlineColor_[1] = float(color.g) * (1.0f / 255.0f);
    outlineColor_[2] = float(color.b) * (1.0f / 255.0f);
    outlineColor_[3] = float(color.a) * (1.0f / 255.0f);
}

bool Canvas2D::SetColorCodes(bool on)
{
    const bool previous = colorCodes_;
    colorCodes_ = on;
    return previous;
}

// Binding.

bool Canvas2D::SetFont(Font* font, RenderDevice& device, int32_t bindFlags)
{
    fixedAdvanceMode_ = (bindFlags & kBindFixedAdvance) != 0;
    letterSpacing_ = 0;
    font_ = font;
    // The previous font's pages and quads do not fit the new one: a bind that
    // fails part way must not leave them for drawing to index.
    ReleaseResources();
    glyphVertices_.Clear();
    int32_t first = 0, last = 0;
    if (!font || !font->GetRange(first, last))
        return false;
    distanceField_ = (font->GetFlags() & Font::kFlagDistanceField) != 0;
    firstCodePoint_ = first;
    if (!UploadGlyphs(device) || !UploadPages(device, bindFlags) || !BuildPrograms(device))
        return false;
    textColor_[0] = textColor_[1] = textColor_[2] = textColor_[3] = 1.0f;
    outlineColor_[0] = outlineColor_[1] = outlineColor_[2] = 0.25f;
    outlineColor_[3] = 1.0f;
    return true;
}

bool Canvas2D::UploadGlyphs(RenderDevice& device)
{
    int32_t first = 0, last = 0;
    font_->GetRange(first, last);
    const int32_t vertexCount = 4 * (last - first + 1);
    VertexFormat format;
    // Each pointer holds only until the next attribute is added.
    VertexAttribute* pos = format.AddAttribute(String("pos"));
    if (!pos)
        return false;
    *pos = VertexAttribute{Render::kAttribFloat, 2, 0};
    VertexAttribute* uv = format.AddAttribute(String("uv"));
    if (!uv)
        return false;
    *uv = VertexAttribute{Render::kAttribFloat, 2, 8};
    format.SetStride(int32_t(sizeof(GlyphVertex)));
    glyphBuffer_ = device.CreateVertexBuffer(vertexCount, Render::kUsageStatic, format);
    if (!glyphBuffer_ || !glyphVertices_.Resize(vertexCount) || !device.SetVertexBuffer(glyphBuffer_.Get()))
        return false;

    int32_t pageWidth = 0, pageHeight = 0;
    font_->GetMetrics(pageWidth, pageHeight);
    const float pw = float(pageWidth), ph = float(pageHeight);
    fixedAdvance_ = 0;
    for (int32_t c = first; c <= last; ++c) {
        const FontGlyph* glyph = font_->GetGlyph(c);
        if (!glyph)
            continue;
        const Rect& t = glyph->tile.rect;
        if (t.w > 0 && t.h > 0 && t.w > fixedAdvance_)
            fixedAdvance_ = t.w;
        if (glyph->tile.page < 0)
            continue;
        const float w = float(t.w), h = float(t.h), yo = float(glyph->yOffset);
        GlyphVertex* quad = &glyphVertices_[4 * (c - first)];
        quad[0] = GlyphVertex{0.0f, yo, float(t.x) / pw, float(t.y) / ph};
        quad[1] = GlyphVertex{w, yo, float(t.x + t.w) / pw, float(t.y) / ph};
        quad[2] = GlyphVertex{w, yo + h, float(t.x + t.w) / pw, float(t.y + t.h) / ph};
        quad[3] = GlyphVertex{0.0f, yo + h, float(t.x) / pw, float(t.y + t.h) / ph};
        if (!device.SetVertexBufferData(quad, 4 * (c - first), 4))
            return false;
    }
    return true;
}

bool Canvas2D::UploadPages(RenderDevice& device, int32_t bindFlags)
{
    const bool nearest = !distanceField_ && (bindFlags & kBindNearest) != 0;
    const int32_t filter = nearest ? 0 : 1;
    pageTextures_.Free();
    const int32_t pageCount = font_->GetPageCount();
    if (!pageTextures_.Resize(pageCount))
        return false;
    int32_t pageWidth = 0, pageHeight = 0;
    font_->GetMetrics(pageWidth, pageHeight);
    for (int32_t i = 0; i < pageCount; ++i) {
        RenderTexture* texture =
            device.CreateTexture(Render::kTexture2D, pageWidth, pageHeight, Render::kFormatRgba);
        if (!texture)
            return false;
        pageTextures_[i] = texture;
        if (!device.BindTexture(Render::kTexture2D, 0, texture) || !device.SetTextureFilter(filter == 1, filter) ||
            !device.SetTextureWrap(true, true) || !device.SetTextureData(0, *font_->GetPage(i), Render::kFace2D))
            return false;
    }
    return true;
}

bool Canvas2D::BuildPrograms(RenderDevice& device)
{
    vertexShader_ = device.CreateShader(RenderShader::kVertex);
    fragmentShader_ = device.CreateShader(RenderShader::kFragment);
    batchProgram_ = device.CreateProgram();
    if (!vertexShader_ || !fragmentShader_ || !batchProgram_)
        return false;
    const String batchVertex = OpenGLWrapper::PatchVertexShader(String(kCanvasBatchVertexShader));
    const String batchFragment = OpenGLWrapper::PatchFragmentShader(String(kCanvasBatchFragmentShader));
    // Without the batch program only the command-buffer path of bitmap fonts is lost.
    batchProgram_->CompileAndLink(device, batchVertex.CStr(), batchFragment.CStr());
    batchProjLocation_ = batchProgram_->GetUniformLocation(HashedName("proj"));
    batchTexLocation_ = batchProgram_->GetUniformLocation(HashedName("tex"));

    textProgram_ = device.CreateProgram();
    if (!textProgram_)
        return false;
    const String textVertex = OpenGLWrapper::PatchVertexShader(String(kCanvasTextVertexShader));
    const String textFragment = OpenGLWrapper::PatchFragmentShader(
        String(distanceField_ ? kCanvasDistanceFieldFragmentShader : kCanvasTextFragmentShader));
    if (!vertexShader_->SetSource(textVertex.CStr(), nullptr) || !vertexShader_->Compile() ||
        !fragmentShader_->SetSource(textFragment.CStr(), nullptr) || !fragmentShader_->Compile() ||
        !textProgram_->AttachShader(vertexShader_.Get()) || !textProgram_->AttachShader(fragmentShader_.Get()) ||
        !textProgram_->Link())
        return false;
    mvLocation_ = textProgram_->GetUniformLocation(HashedName("mv"));
    projLocation_ = textProgram_->GetUniformLocation(HashedName("proj"));
    texLocation_ = textProgram_->GetUniformLocation(HashedName("tex"));
    textColorLocation_ = textProgram_->GetUniformLocation(HashedName("textColor"));
    msOfsLocation_ = sdfOfsLocation_ = outlineColorLocation_ = -1;
    if (distanceField_) {
        msOfsLocation_ = textProgram_->GetUniformLocation(HashedName("msOfs"));
        sdfOfsLocation_ = textProgram_->GetUniformLocation(HashedName("sdfOfs"));
        outlineColorLocation_ = textProgram_->GetUniformLocation(HashedName("outlineColor"));
    }
    return true;
}

// Measuring.

int32_t Canvas2D::MeasureText(const char* text, float scale, int32_t next) const
{
    if (!font_)
        return 0;
    Advance advance{scale, 0.0f};
    int32_t previous = -1;
    CanvasTextReader reader(text, colorCodes_, packedTextColor_);
    for (int32_t c = reader.Next(); c >= 0; c = reader.Next())
        AdvanceChar(c, previous, advance, false);
    if (next > 0 && DrawnGlyph(font_->GetGlyph(next)) && !fixedAdvanceMode_)
        advance.total += float(font_->GetKerning(previous, next)) * scale;
    return Image::RoundHalfAwayExact(advance.total);
}

// A part that ends where one of the walk's characters ends reads as the
// same characters on its own (a cut sequence or code never ends there), so
// its width is the walk's so far.
int32_t Canvas2D::FittingPrefixLength(const char* text, float scale, int32_t width) const
{
    return WalkParts(text, int32_t(std::strlen(text)), scale, width, nullptr);
}

int32_t Canvas2D::FittedLength(const char* text, float scale, int32_t width) const
{
    const int32_t length = int32_t(std::strlen(text));
    bool wholeFits = false;
    const int32_t fits = WalkParts(text, length, scale, width, &wholeFits);
    return wholeFits ? length : fits;
}

// Every step of measuring adds a kerning and an advance times the scale: when
// none is negative, the running width never falls (adding a float >= 0
// never lowers a sum), and neither does its rounding.
bool Canvas2D::WidthsOnlyGrow(float scale) const
{
    if (!(scale >= 0.0f && scale <= FLT_MAX) || letterSpacing_ < 0)
        return false;
    return fixedAdvanceMode_ ? fixedAdvance_ >= 0 : !font_->HasNegativeAdvanceOrKerning();
}

int32_t Canvas2D::WalkParts(const char* text, int32_t length, float scale, int32_t width, bool* wholeFits) const
{
    Advance advance{scale, 0.0f};
    int32_t previous = -1;
    CanvasTextReader reader(text, text + length, colorCodes_, packedTextColor_);
    Array<char> part;
    int32_t fits = 0;
    int32_t n = 1;                                   // the next part to try
    bool wider = false;
    bool walking = font_ != nullptr;
    // Character by character; the parts that cut the character just read
    // are measured alone, the part that ends with it takes the walk's width.
    while (walking && n < length) {
        const int32_t c = reader.Next();
        if (c < 0) {
            walking = false;
            break;
        }
        AdvanceChar(c, previous, advance, false);
        const int32_t walked = int32_t(reader.Position() - text);
        if (walked > n) {
            const int32_t end = walked < length ? walked : length;
            n = FitAlone(text, n, end, scale, width, fits, part);
            wider = n < end;
            if (wider || n >= length)
                break;
        }
        if (Image::RoundHalfAwayExact(advance.total) > width) {
            wider = true;
            break;
        }
        fits = n++;
    }
    // Parts beyond the walk's characters: the reader ended or there is no font.
    if (!wider && n < length)
        wider = FitAlone(text, n, length, scale, width, fits, part) < length;
    if (!wholeFits)
        return fits;
    // A wider part holds characters of the whole text only (a cut character
    // or code adds none), so the whole is wider still when widths only grow;
    // else the rest of the walk gives the whole text's MeasureText.
    if (wider && font_ && WidthsOnlyGrow(scale)) {
        *wholeFits = false;
        return fits;
    }
    for (int32_t c = walking ? reader.Next() : -1; c >= 0; c = reader.Next())
        AdvanceChar(c, previous, advance, false);
    *wholeFits = (font_ ? Image::RoundHalfAwayExact(advance.total) : 0) <= width;
    return fits;
}

// Parts from..to - 1 measured each on its own, in order, fits raised to each
// that measures at most width; the first wider one is returned (to: none).
int32_t Canvas2D::FitAlone(const char* text, int32_t from, int32_t to, float scale, int32_t width, int32_t& fits,
                           Array<char>& part) const
{
    for (int32_t n = from; n < to; ++n) {
        part.SetCount(n + 1);
        std::memcpy(part.items, text, size_t(n));
        part[n] = '\0';
        if (MeasureText(part.items, scale, 0) > width)
            return n;
        fits = n;
    }
    return to;
}
