// The lightmap pages on a render device, for a front end that draws the
// editor map: each page becomes a texture of its own, shown with every
// baked-dynamic light switched on (its cells added onto the page), and a
// draw binds the textures of its page to its material's lightmap units.
#include <algorithm>

#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "core/system/Log.h"
#include "engine/editor/EdMap.h"
#include "engine/resources/Material.h"

namespace {

constexpr int32_t kLightmapUnitCount = 2;          // the page lists a draw binds
// GetDefaultTexture colours standing in for a missing page on each unit:
// grey, a neutral light, on the first; black, no light, on the second.
constexpr int32_t kPlaceholderColors[kLightmapUnitCount] = {2, 0};

// a + b byte by byte, each byte capped at 255.
uint32_t AddSaturated(uint32_t a, uint32_t b)
{
    uint32_t sum = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        sum |= std::min(((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu), 0xFFu) << shift;
    return sum;
}

// image added onto page with its top-left texel at the rectangle's corner,
// cut to the rectangle, the image and the page: layout entries come from the
// map file and may reach anywhere.
void AddCellImage(Bitmap& page, const Rect& rect, const Bitmap& image)
{
    Rect covered = rect;
    covered.Intersect(Rect(0, 0, page.Width(), page.Height()));
    covered.Intersect(Rect(rect.x, rect.y, image.Width(), image.Height()));
    for (int32_t y = covered.y; y < covered.Bottom(); ++y) {
        uint32_t* target = page.Row(y);
        const uint32_t* source = image.Row(y - rect.y);
        for (int32_t x = covered.x; x < covered.Right(); ++x)
            target[x] = AddSaturated(target[x], source[x - rect.x]);
    }
}

// The page as drawn: its pixels plus, for every light with cells on it, the
// cells' images of this page list.
void AddLightCells(Bitmap& lit, int32_t list, int32_t page, const Array<LightmapCells>& layouts)
{
    for (const LightmapCells& layout : layouts) {
        if (page >= layout.count)
            continue;
        for (const LightmapPlacement& cell : layout[page])
            if (list < cell.imageCount)
                AddCellImage(lit, cell.rect, cell.bitmaps[list]);
    }
}

// A new texture holding pixels, or null (logged) when the device refuses it.
// The texture bound on unit 0 before is bound there again.
Ref<RenderTexture> UploadPageTexture(RenderDevice& device, const Bitmap& pixels)
{
    // Taken first: a new texture is left bound on unit 0.
    RenderTexture* previous = device.GetTexture(0);
    Ref<RenderTexture> texture(device.CreateTexture(Render::kTexture2D, pixels.Width(), pixels.Height(),
                                                    Render::kFormatRgba));
    bool uploaded = false;
    if (!texture) {
        LogLine::Printf("failed to create lightmap %d x %d", pixels.Width(), pixels.Height());
    } else {
        device.BindTexture(Render::kTexture2D, 0, texture.Get());
        device.SetTextureFilter(true, 1);
        device.SetTextureWrap(false, false);
        uploaded = device.SetTextureData(0, pixels, Render::kFace2D);
        if (!uploaded)
            LogLine::Printf("failed to upload lightmap %d x %d", pixels.Width(), pixels.Height());
    }
    if (previous)
        device.BindTexture(previous->GetKind(), 0, previous);
    else
        device.UnbindTexture(0);
    return uploaded ? texture : Ref<RenderTexture>();
}

}  // namespace

void EdMap::UploadLightmapTextures(RenderDevice& device)
{
    const int32_t lists = std::clamp(lightmapPageListCount, 0, kLightmapPageListCapacity);
    for (int32_t list = 0; list < lists; ++list) {
        const Array<Bitmap>& pages = lightmapPages[list];
        Array<Ref<RenderTexture>>& textures = lightmapTextures[list];
        if (!textures.Resize(pages.count))
            continue;
        for (int32_t page = 0; page < pages.count; ++page) {
            if (textures[page] || pages[page].IsEmpty())
                continue;
            Bitmap lit(pages[page]);
            if (lit.IsEmpty()) {                 // no storage for the copy
                LogLine::Printf("failed to upload lightmap %d x %d", pages[page].Width(), pages[page].Height());
                continue;
            }
            AddLightCells(lit, list, page, lightmapLayouts);
            textures[page] = UploadPageTexture(device, lit);
        }
    }
}

void EdMap::BindLightmapPage(CommandBufferBase& commands, const Material& material, int32_t page) const
{
    const bool pageExists = lightmapPageListCount > 0 && page >= 0 && page < lightmapPages[0].count;
    for (int32_t layer = 0; layer < kLightmapUnitCount; ++layer) {
        const int32_t unit = material.lightmapUnits[layer];
        if (unit < 0)
            continue;
        const Array<Ref<RenderTexture>>& textures = lightmapTextures[layer];
        RenderTexture* texture =
            pageExists && layer < lightmapPageListCount && page < textures.count ? textures[page].Get() : nullptr;
        if (!texture && commands.GetDevice())
            texture = commands.GetDevice()->GetDefaultTexture(Render::kTexture2D, kPlaceholderColors[layer]);
        if (texture)
            commands.BindTexture(texture->GetKind(), unit, texture);
    }
}
