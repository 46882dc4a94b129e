// Cutting frame images into atlas tiles. A slice smaller than the page gets a
// one-pixel border of its own edge pixels, so that filtered sampling at the
// tile's edge never reads a neighbour's colours.
#include <cstdint>

#include "app/gui/GuiSkin.h"
#include "core/system/Log.h"

namespace {

// The start of the next slice; one past the int32 range stays at its end,
// past the image either way, so it cuts nothing from it.
int32_t AdvanceSlice(int32_t start, int32_t size)
{
    return size > INT32_MAX - start ? INT32_MAX : start + size;
}

}  // namespace

void GuiSkin::EnsureAtlasPages()
{
    int32_t w = 0, h = 0;
    atlas_.GetPageSize(w, h);
    // Pages are filled with Atlas::kDefaultFill, opaque blue.
    if (w <= 0 || h <= 0)
        atlas_.SetPageSize(atlasPageSize_, atlasPageSize_);
}

void GuiSkin::CutTileSet(SkinFrame& frame, int32_t set)
{
    const int32_t imageIndex = frame.image[set];
    if (imageIndex < 0)
        return;
    const Ref<Bitmap>& pixels = images_.EntryAt(imageIndex).value.pixels;
    if (!pixels || pixels->IsEmpty())
        return;
    EnsureAtlasPages();
    int32_t sy = 0;
    for (int32_t row = 0; row < 3; ++row) {
        const int32_t h = frame.sliceHeights[row];
        if (h == 0)
            continue;
        int32_t sx = 0;
        for (int32_t column = 0; column < 3; ++column) {
            const int32_t w = frame.sliceWidths[column];
            if (w == 0)
                continue;
            if (w > 0 && h > 0 && (frame.sliceMask & SkinFrame::SliceBit(row, column))) {
                if (!PlaceSlice(*pixels, Rect(sx, sy, w, h), frame.tiles[SkinFrame::TileIndex(set, row, column)]))
                    return;
            }
            if (w > 0)
                sx = AdvanceSlice(sx, w);
        }
        if (h > 0)
            sy = AdvanceSlice(sy, h);
    }
}

bool GuiSkin::PlaceSlice(const Bitmap& source, const Rect& slice, AtlasTile& tile)
{
    const int32_t padding = slice.w < atlasPageSize_ && slice.h < atlasPageSize_ ? 2 : 0;
    AtlasTile placed;
    placed.rect = Rect(0, 0, slice.w + padding, slice.h + padding);
    if (!atlas_.Allocate(placed)) {
        LogLine::Printf("Failed to allocate atlas tile (%d x %d)", placed.rect.w, placed.rect.h);
        return false;
    }
    if (padding)
        placed.rect.Inflate(-1, -1);
    Bitmap& page = atlas_.GetPage(placed.page)->GetBitmap();
    page.Blit(source, placed.rect.x, placed.rect.y, slice.x, slice.y, slice.w, slice.h);
    if (padding)
        page.ExtendTileBorder(placed.rect.x, placed.rect.y, placed.rect.w, placed.rect.h);
    tile = placed;
    return true;
}

void GuiSkin::PlaceIcon(SkinIcon& icon)
{
    if (icon.image < 0)
        return;
    const Ref<Bitmap>& pixels = images_.EntryAt(icon.image).value.pixels;
    if (!pixels || pixels->IsEmpty())
        return;
    SkinFrame frame;
    frame.image[0] = icon.image;
    frame.sliceWidths[1] = pixels->Width();
    frame.sliceHeights[1] = pixels->Height();
    CutTileSet(frame, 0);
    icon.tile = frame.tiles[SkinFrame::TileIndex(0, 1, 1)];
}
