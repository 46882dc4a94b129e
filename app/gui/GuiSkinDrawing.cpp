// Drawing with the skin: fonts, icons, nine-slice frames and plain quads,
// recorded into the GUI's command buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/gui/GuiSystem.h"
#include "app/render/CommandBufferBase.h"
#include "app/render/ImmediateGeometry.h"
#include "core/text/HashedName.h"
#include "geom/Mat3.h"

namespace {

// Looks up skin records by name and records them as quads in the GUI's command buffer. An icon
// passes one tile, and a frame up to nine, to DrawImageQuad, which sets program, projection and
// texture, works out texture coordinates and hands four corners to WriteGuiQuad. The plain fills
// go straight to WriteGuiQuad, so they draw with the program and projection their caller has
// already set.
struct GuiQuadCorner {
    float x, y, u, v;
};

// One fan of the four corners, top-left first, all in colour c.
bool WriteGuiQuad(CommandBufferBase& buffer, const GuiQuadCorner (&corners)[4], Image::Color c)
{
    auto* out = static_cast<PosColorUv2Vertex*>(
        buffer.BeginQuad(int32_t(sizeof(PosColorUv2Vertex))));
    if (!out)
        return false;
    for (int32_t k = 0; k < 4; ++k) {
        out[k] = PosColorUv2Vertex{corners[k].x, corners[k].y, 0.0f, {c.r, c.g, c.b, c.a},
                                   corners[k].u, corners[k].v, 0.0f, 0.0f};
    }
    return buffer.EndPrimitive();
}

// Set 1 serves a piece one of whose sides is joined to a neighbour.
constexpr uint32_t kGuiPieceJoins[9] = {
    WF_JOIN_TOP | WF_JOIN_LEFT,    WF_JOIN_TOP,    WF_JOIN_TOP | WF_JOIN_RIGHT,
    WF_JOIN_LEFT,                  0,              WF_JOIN_RIGHT,
    WF_JOIN_BOTTOM | WF_JOIN_LEFT, WF_JOIN_BOTTOM, WF_JOIN_BOTTOM | WF_JOIN_RIGHT,
};

}  // namespace

// Look-ups.

Canvas2D* GuiSystem::FindFont(const String& name)
{
    const SkinFont* font = skin_ ? skin_->FindFont(name) : nullptr;
    if (!font)
        return nullptr;
    // Canvases are keyed by font file path, so two skin fonts with one path share a canvas.
    // Spacing, colour and projection are therefore set again at each look-up, and a caller
    // switching between such fonts has to look up again before drawing.
    Ref<Canvas2D>* canvas = fonts_.FindValue(font->path);
    if (!canvas || !*canvas)
        return nullptr;
    (*canvas)->SetLetterSpacing(font->spacing);
    (*canvas)->SetColor(font->color);
    (*canvas)->SetProjection(projection_);
    return canvas->Get();
}

const SkinIcon* GuiSystem::FindIcon(const String& name) const { return skin_ ? skin_->FindIcon(name) : nullptr; }

const SkinFrame* GuiSystem::FindFrame(const String& name) const { return skin_ ? skin_->FindFrame(name) : nullptr; }

String GuiSystem::FindSoundFile(const String& name) const
{
    const Path* sound = skin_ ? skin_->FindSound(name) : nullptr;
    return sound ? sound->GetString() : String();
}

RenderTexture* GuiSystem::PageTexture(int32_t page) const
{
    return page >= 0 && page < skinTextures_.count ? skinTextures_[page].Get() : nullptr;
}

float GuiSystem::AtlasPageWidth() const
{
    int32_t w = 0, h = 0;
    if (skin_)
        skin_->GetAtlas().GetPageSize(w, h);
    return float(w);
}

// Icons.

bool GuiSystem::GetIconUV(const SkinIcon* icon, float uv0[2], float uv1[2]) const
{
    if (!icon)
        return false;
    // EnsureAtlasPages makes pages square, so the width scales both axes. On a 1024 page a tile at
    // x 256, 64 wide, spans u 0.25 to 0.3125.
    const float p = AtlasPageWidth();
    const Rect& t = icon->tile.rect;
    uv0[0] = float(t.x) / p;
    uv0[1] = float(t.y) / p;
    uv1[0] = float(t.x + t.w) / p;
    uv1[1] = float(t.y + t.h) / p;
    return true;
}

void GuiSystem::BindIconTexture(CommandBufferBase& buffer, const SkinIcon* icon)
{
    buffer.BindTexture(Render::kTexture2D, 0, icon ? PageTexture(icon->tile.page) : nullptr);
}

uint8_t GuiSystem::IconAlphaAt(const String& name, float fx, float fy) const
{
    const SkinIcon* icon = FindIcon(name);
    // A found icon also proves that skin_ is set, so the skin is used below without a test.
    if (!icon)
        return 0;
    // The pages are gone once the skin released its images.
    const Atlas::Page* page = skin_->GetAtlas().GetPage(icon->tile.page);
    if (!page)
        return 0;
    const Rect& t = icon->tile.rect;
    // Scaling by size minus one maps 0 to the tile's first pixel and 1 to its last, so fractions
    // from 0 to 1 stay inside. With t.x 10, t.w 32 and fx 0.5 this is 25.5, rounded to 26.
    const int32_t x = int32_t(std::round(float(t.x) + float(t.w - 1) * fx));
    const int32_t y = int32_t(std::round(float(t.y) + float(t.h - 1) * fy));
    return page->GetBitmap().GetPixel(x, y, false).a;
}

void GuiSystem::DrawIcon(const SkinIcon* icon, int32_t x, int32_t y, float angle, bool grey)
{
    if (icon)
        DrawImageQuad(icon->tile, Rect(x, y, icon->tile.rect.w, icon->tile.rect.h), icon->color, angle, grey);
}

const SkinIcon* GuiSystem::DrawIconByName(const String& name, int32_t x, int32_t y, float angle, bool grey)
{
    const SkinIcon* icon = FindIcon(name);
    DrawIcon(icon, x, y, angle, grey);
    return icon;
}

// Quads and frames.

void GuiSystem::DrawImageQuad(const AtlasTile& tile, const Rect& r, Image::Color color, float angle, bool grey)
{
    if (!commandBuffer_)
        return;
    CommandBufferBase& buffer = *commandBuffer_;
    // A negative page marks a tile with no place in the atlas. It is drawn as a plain quad of the
    // colour, and grey has no effect on it.
    const bool textured = tile.page >= 0;
    RenderProgram* program = !textured ? colorProgram_.Get() : grey ? greyProgram_.Get() : textureProgram_.Get();
    buffer.SetProgram(program);
    buffer.SetUniformMat4(HashedName("proj"), &projection_.rows[0].x);
    if (textured)
        buffer.SetUniformInt(HashedName("tex"), 0);
    buffer.BindTexture(Render::kTexture2D, 0, PageTexture(tile.page));

    const float p = AtlasPageWidth();
    const Rect& t = tile.rect;
    const float uL = float(t.x) / p, uR = float(t.x + t.w) / p, vT = float(t.y) / p, vB = float(t.y + t.h) / p;
    GuiQuadCorner corners[4] = {{float(r.x), float(r.y), uL, vT},
                                {float(r.x + r.w), float(r.y), uR, vT},
                                {float(r.x + r.w), float(r.y + r.h), uR, vB},
                                {float(r.x), float(r.y + r.h), uL, vB}};
    if (angle != 0.0f) {
        // About the middle of the left edge, in the screen plane.
        const Geom::Mat3 turn = Geom::Mat3::FromAngles(angle, 0.0f, 0.0f);
        // The integer half height sets the pivot: for a rectangle at (10, 20), 15 high, it is (10,
        // 27). Corners are shifted to put the pivot at the origin, turned, and shifted back;
        // texture coordinates stay.
        const float px = float(r.x), py = float(r.y) + float(r.h / 2);
        for (GuiQuadCorner& corner : corners) {
            const Geom::Vec3 turned = Geom::Vec3(corner.x - px, corner.y - py, 0.0f) * turn;
            corner.x = turned.x + px;
            corner.y = turned.y + py;
        }
    }
    WriteGuiQuad(buffer, corners, color);
}

const SkinFrame* GuiSystem::DrawFrame(const SkinFrame* frame, const Rect& r, uint32_t edges, uint32_t pieces)
{
    if (!frame)
        return nullptr;
    // Both the caller and the skin can leave a piece out. Bits run from 8, top left, to 0, bottom
    // right, so a mask of 495 lacks bit 4, the middle.
    pieces &= frame->sliceMask;
    // Sizes of a piece read from the set the piece being placed uses.
    auto tileOf = [&](int32_t set, int32_t piece) -> const Rect& { return frame->tiles[9 * set + piece].rect; };
    for (int32_t piece = 0; piece < 9; ++piece) {
        const int32_t row = piece / 3, column = piece % 3;
        if (!(pieces & SkinFrame::SliceBit(row, column)))
            continue;
        // With only the left side joined, pieces 0, 3 and 6 come from set 1 and the rest from set
        // 0; the middle joins nothing and stays in set 0. ParseFrame copies set 0 into set 1 for a
        // one-image frame, so that case needs no test here.
        const int32_t set = (edges & kGuiPieceJoins[piece]) ? 1 : 0;
        const Rect& TL = tileOf(set, 0);
        const Rect& T = tileOf(set, 1);
        const Rect& TR = tileOf(set, 2);
        const Rect& L = tileOf(set, 3);
        const Rect& R = tileOf(set, 5);
        const Rect& BL = tileOf(set, 6);
        const Rect& B = tileOf(set, 7);
        const Rect& BR = tileOf(set, 8);
        Rect place;
        switch (piece) {
        // Corners keep their tile size and the edges stretch between them: with r.w 100 and both
        // top corners 8 wide, the top edge starts at r.x + 8 and is 84 wide.
        case 0: place = Rect(r.x, r.y, TL.w, TL.h); break;
        case 1: place = Rect(r.x + TL.w, r.y, r.w - TR.w - TL.w, T.h); break;
        case 2: place = Rect(r.x + r.w - TR.w, r.y, TR.w, TR.h); break;
        case 3: place = Rect(r.x, r.y + TL.h, L.w, r.h - BL.h - TL.h); break;
        case 4: {
            // Each inset is the larger of an edge and a corner size, since the two may differ: L.w
            // 4 and TL.w 6 give 6 on the left, R.w 4 and BR.w 6 give 6 on the right, and r.w 100
            // leaves 88.
            const int32_t left = std::max(L.w, TL.w), top = std::max(T.h, TL.h);
            place = Rect(r.x + left, r.y + top, r.w - std::max(R.w, BR.w) - left, r.h - std::max(B.h, BR.h) - top);
            break;
        }
        case 5: place = Rect(r.x + r.w - R.w, r.y + TR.h, R.w, r.h - BR.h - TR.h); break;
        case 6: place = Rect(r.x, r.y + r.h - BL.h, BL.w, BL.h); break;
        case 7: place = Rect(r.x + BL.w, r.y + r.h - B.h, r.w - BR.w - BL.w, B.h); break;
        default: place = Rect(r.x + r.w - BR.w, r.y + r.h - BR.h, BR.w, BR.h); break;
        }
        DrawImageQuad(frame->tiles[9 * set + piece], place, frame->color, 0.0f, false);
    }
    return frame;
}

const SkinFrame* GuiSystem::DrawFrameByName(const String& name, const Rect& r, uint32_t edges, uint32_t pieces)
{
    return DrawFrame(FindFrame(name), r, edges, pieces);
}

bool FillRect(CommandBufferBase* buffer, const Rect& r, Image::Color c)
{
    // An empty rectangle counts as drawn, which lets DrawFallbackBox pass the inner sizes of a
    // very small box without testing them.
    if (r.w <= 0 || r.h <= 0)
        return true;
    const GuiQuadCorner corners[4] = {{float(r.x), float(r.y), 0.0f, 0.0f},
                                      {float(r.x + r.w), float(r.y), 0.0f, 0.0f},
                                      {float(r.x + r.w), float(r.y + r.h), 0.0f, 0.0f},
                                      {float(r.x), float(r.y + r.h), 0.0f, 0.0f}};
    WriteGuiQuad(*buffer, corners, c);
    return true;
}

bool FillShape(CommandBufferBase& buffer, const float (&shape)[4][2], float x, float y, float scale, Image::Color c)
{
    GuiQuadCorner corners[4];
    for (int32_t k = 0; k < 4; ++k)
        corners[k] = {x + shape[k][0] * scale, y + shape[k][1] * scale, 0.0f, 0.0f};
    return WriteGuiQuad(buffer, corners, c);
}

void DrawFallbackBox(CommandBufferBase* buffer, const Rect& r, Image::Color fill, Image::Color border)
{
    FillRect(buffer, Rect(r.x + 1, r.y + 1, r.w - 2, r.h - 2), fill);
    // The four strips do not overlap in a box at least two pixels wide and high, so a translucent
    // border is not blended twice at the corners. A 10 by 6 box gets 10 + 5 + 5 + 8 = 28 border
    // pixels.
    FillRect(buffer, Rect(r.x, r.y, r.w, 1), border);
    FillRect(buffer, Rect(r.x, r.y + 1, 1, r.h - 1), border);
    FillRect(buffer, Rect(r.x + r.w - 1, r.y + 1, 1, r.h - 1), border);
    FillRect(buffer, Rect(r.x + 1, r.y + r.h - 1, r.w - 2, 1), border);
}
