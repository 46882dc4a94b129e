// Chart placement: every chart's tile (its image plus a one-texel border
// where the page allows) allocated on the pages of atlas 0, drawn into every
// basis atlas at the same place, and the parts of the tile its texels leave
// clear handed back to the page so that smaller charts can fill them.
#include <algorithm>

#include "engine/lightmap/LightmapClearRects.h"
#include "engine/lightmap/Lightmapper.h"

Rect Lightmapper::LargestEmptyRect(const Array<uint8_t>& used, int32_t width, int32_t height)
{
    LightmapClearRects search;
    return search.Reset(used.begin(), width, height) ? search.Largest() : Rect();
}

void Lightmapper::FindTileFreeAreas(const Bitmap& image, int32_t bx, int32_t by, int32_t tw, int32_t th,
                                    Array<Rect>& areas)
{
    areas.Clear();
    const int32_t mw = (tw + 3) / 4 * 4;
    const int32_t mh = (th + 3) / 4 * 4;
    // The image's covered texels inside the tile; the rounding columns and
    // rows outside it are no coverage.
    Array<uint8_t> covered;
    covered.Resize(mw * mh, uint8_t(0));
    for (int32_t j = 0; j < image.Height() && by + j < th; ++j) {
        const uint32_t* row = image.Row(j);
        uint8_t* coveredRow = covered.begin() + (by + j) * mw + bx;
        for (int32_t i = 0; i < image.Width() && bx + i < tw; ++i)
            coveredRow[i] = uint8_t(row[i] >> 24 != 0);
    }
    // Filtering reads one texel around every covered one: keep those too
    // (the eight-neighbour dilation as a pass along rows, then down columns).
    Array<uint8_t> across;
    across.Resize(mw * mh);
    for (int32_t y = 0; y < mh; ++y) {
        const uint8_t* in = covered.begin() + y * mw;
        uint8_t* out = across.begin() + y * mw;
        for (int32_t x = 0; x < mw; ++x)
            out[x] = in[x] | (x > 0 ? in[x - 1] : 0) | (x + 1 < mw ? in[x + 1] : 0);
    }
    // The rounding columns and rows may belong to a neighbour: they start
    // used so that nothing there goes back to the page.
    Array<uint8_t> used;
    used.Resize(mw * mh);
    int64_t free = 0;
    for (int32_t y = 0; y < mh; ++y) {
        const uint8_t* above = y > 0 ? across.begin() + (y - 1) * mw : nullptr;
        const uint8_t* middle = across.begin() + y * mw;
        const uint8_t* below = y + 1 < mh ? across.begin() + (y + 1) * mw : nullptr;
        uint8_t* out = used.begin() + y * mw;
        for (int32_t x = 0; x < mw; ++x) {
            out[x] = uint8_t(middle[x] | (above ? above[x] : 0) | (below ? below[x] : 0) | (x >= tw || y >= th));
            free += out[x] ? 0 : 1;
        }
    }
    LightmapClearRects search;
    if (!search.Reset(used.begin(), mw, mh))
        return;
    while (free > 0) {
        const Rect rect = search.Largest();
        if (rect.IsEmpty() || (rect.w < 4 && rect.h < 4))
            break;
        search.MarkUsed(rect);
        free -= rect.Area();
        areas.Add(rect);
    }
}

bool Lightmapper::PlaceCharts(int32_t pageWidth, int32_t pageHeight, const Array<LightmapGroup*>& list,
                              Atlas* atlases, bool final)
{
    bool allPlaced = true;
    Bitmap image;
    Array<Rect> freeAreas;
    for (int32_t index = 0; index < list.count; ++index) {
        ReportProgress(100.0f * float(index) / float(list.count), -1.0f, String());
        if (IsCancelled())
            return true;
        LightmapGroup& chart = *list[index];
        if (chart.parent)
            continue;
        const bool mayRotate = !chart.staticModelChart && !(flags & LM_NO_ROTATE);
        chart.rotated = mayRotate && chart.width < chart.height;
        AtlasTile tile;
        for (int32_t basis = 0; basis < basisCount; ++basis) {
            Atlas& atlas = atlases[basis];
            // Only atlas 0's trees take tiles; the other atlases' fresh pages
            // would fit either way round.
            if (basis == 0 && mayRotate) {
                const int32_t w = std::min(pageWidth, (chart.rotated ? chart.height : chart.width) + 2);
                const int32_t h = std::min(pageHeight, (chart.rotated ? chart.width : chart.height) + 2);
                if (!atlas.CanFit(w, h) && atlas.CanFit(h, w))
                    chart.rotated = !chart.rotated;
            }
            ChartToImage(chart, image, basis);
            const int32_t tw = std::min(pageWidth, image.Width() + 2);
            const int32_t th = std::min(pageHeight, image.Height() + 2);
            // A chart larger than a page takes no tile: in a trial that size
            // fails; in the final placement the others are still placed.
            if (tw < image.Width() || th < image.Height()) {
                if (!final)
                    return false;
                chart.page = -1;
                allPlaced = false;
                break;
            }
            if (basis == 0) {
                tile.rect = Rect(0, 0, tw, th);
                if (!atlas.Allocate(tile) || (!final && tile.page != 0))
                    return false;
            } else if (!atlas.GrowToPageCount(atlases[0])) {
                return false;
            }
            chart.page = tile.page;
            const int32_t bx = tw >= image.Width() + 2 ? 1 : 0;
            const int32_t by = th >= image.Height() + 2 ? 1 : 0;
            atlas.GetPage(tile.page)->GetBitmap().Blit(image, tile.rect.x + bx, tile.rect.y + by, 0, 0, -1, -1);
            if (basis != 0)
                continue;
            if (final) {
                chart.x = tile.rect.x + bx;
                chart.y = tile.rect.y + by;
                WriteChartLightmapCoords(list, index, pageWidth, pageHeight, chart.x, chart.y);
            }
            FindTileFreeAreas(image, bx, by, tw, th, freeAreas);
            for (Rect area : freeAreas) {
                area.Offset(tile.rect.x, tile.rect.y);
                atlas.GetPage(tile.page)->ReleaseArea(area);
            }
        }
        if (final)
            for (int32_t triangle : chart.triangles)
                triangles[triangle].page = chart.page;
    }
    return allPlaced;
}
