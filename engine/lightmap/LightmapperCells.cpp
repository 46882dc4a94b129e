// Dynamic light cells: a dynamic light's texels, recorded per chart by the
// lighting stages, moved onto the atlas pages, merged into rectangles and
// drawn into one small image per basis, so that a runtime can scale the
// light's contribution and add it to the pages.
#include <algorithm>
#include <array>
#include <utility>

#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/Lightmapper.h"
#include "image/Region.h"

namespace {

// Basis 0 that stores as three zero bytes adds nothing a runtime could scale.
bool LightmapStoresBlack(const Geom::Vec3& encoded)
{
    const std::array<uint8_t, 4> bytes = PackColorDither(encoded.x, encoded.y, encoded.z, 0, true);
    return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0;
}

}  // namespace

// Moves the texel from its chart onto the chart's page and encodes its
// colours; a texel that cannot be stored gets page -1.
void Lightmapper::PlaceDynamicTexel(LightmapDynamicTexel& texel, int32_t pageCount) const
{
    if (texel.chart < 0 || texel.chart >= charts.count) {
        texel.chart = -1;
        return;
    }
    const LightmapGroup& chart = *charts[texel.chart];
    if (chart.rotated)
        std::swap(texel.x, texel.y);
    texel.x += chart.x;
    texel.y += chart.y;
    // A sub-chart is drawn inside its parent, which alone was placed: the
    // parent's page is where the texel lands.
    int32_t page = chart.page;
    if (chart.parent) {
        texel.x += chart.parent->x;
        texel.y += chart.parent->y;
        page = chart.parent->page;
    }
    texel.chart = page < pageCount ? page : -1;
    const int32_t layers = std::min(basisCount, 3);
    for (int32_t b = 0; b < layers; ++b)
        EncodeTexel(texel.colors[b], b);
    if (basisCount == 3 && LightmapStoresBlack(texel.colors[0]))
        texel.chart = -1;
}

void Lightmapper::MarkDynamicTexels(int32_t lightIndex, int32_t)
{
    LightmapLight& light = lights[lightIndex];
    Array<LightmapDynamicTexel>& texels = light.dynamicTexels;
    if (texels.IsEmpty())
        return;
    LogLine::Printf("light %d has %d dynamic texels", int(lightIndex), int(texels.count));
    const int32_t pageCount = atlases[0].GetPageCount();
    for (LightmapDynamicTexel& texel : texels)
        PlaceDynamicTexel(texel, pageCount);

    // The keys (page, y, x) of one light are distinct, so the unstable sort's
    // result does not depend on the order in which the jobs appended texels.
    QuickSort(texels.begin(), 0, texels.count - 1, [](const LightmapDynamicTexel& a, const LightmapDynamicTexel& b) {
        if (a.chart != b.chart)
            return a.chart < b.chart;
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    int32_t dropped = 0;
    while (dropped < texels.count && texels[dropped].chart < 0)
        ++dropped;
    if (dropped > 0) {
        const int32_t before = texels.count;
        for (int32_t i = dropped; i < before; ++i)
            texels[i - dropped] = texels[i];
        texels.SetCount(before - dropped);
        LogLine::Printf("reduced dynamic texels from %d to %d", int(before), int(texels.count));
    }

    Array<Region> regions;
    regions.Resize(pageCount);
    for (const LightmapDynamicTexel& texel : texels)
        regions[texel.chart].Add(Rect(texel.x, texel.y, 1, 1));
    for (Region& region : regions)
        region.CompactIds();
    for (LightmapDynamicTexel& texel : texels)
        texel.cell = regions[texel.chart].PieceAt(texel.x, texel.y);
    BuildLightCells(light, regions);
}

void Lightmapper::BuildLightCells(LightmapLight& light, const Array<Region>& regions) const
{
    const int32_t images = std::min(basisCount, LightmapPlacement::kBasisCount);
    light.cells.Clear();
    light.cells.Resize(regions.count);
    for (int32_t page = 0; page < regions.count; ++page) {
        for (const Rect& rect : regions[page].Rects()) {
            LightmapPlacement& cell = light.cells[page][light.cells[page].Add(LightmapPlacement())];
            cell.page = page;
            cell.rect = rect;
            cell.imageCount = images;
            for (int32_t b = 0; b < images; ++b) {
                if (!cell.bitmaps[b].Resize(rect.w, rect.h, Image::Color(0, 0, 0, 0))) {
                    cell.imageCount = 0;   // out of memory: the cell stays without pictures
                    break;
                }
            }
        }
    }
    for (const LightmapDynamicTexel& texel : light.dynamicTexels) {
        if (texel.cell < 0)
            continue;
        LightmapPlacement& cell = light.cells[texel.chart][texel.cell];
        if (cell.imageCount != images)
            continue;
        const int32_t x = texel.x - cell.rect.x;
        const int32_t y = texel.y - cell.rect.y;
        for (int32_t b = 0; b < images; ++b)
            cell.bitmaps[b].Row(y)[x] = PackColorDitherPixel(texel.colors[b], b);
        if (images == 3)
            PackThirdBasisAlpha(cell.bitmaps[0].Row(y)[x], cell.bitmaps[1].Row(y)[x], cell.bitmaps[2].Row(y)[x]);
    }
}
