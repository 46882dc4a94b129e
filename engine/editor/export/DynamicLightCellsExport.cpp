// The dynamic-light cells of the compiled map. The lightmap pages are cut
// into 8 x 8-texel cells; every cell some light's layout entry touches gets
// a cell record, and every (light, cell) pair a cell-light record with that
// light's texels of the cell, so the game can relight a cell from the lights
// that reach it. Layout entries come from the editor map file: one naming a
// page that does not exist is skipped, and each rectangle is clipped to its
// page, so no cell or texel outside a page is ever marked or copied.
#include <algorithm>

#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/editor/EdMap.h"

namespace {

// The part of a layout entry on its page and the cells it covers (inclusive).
struct CoveredCells {
    int32_t page;
    int32_t cellsPerRow;
    int32_t left, top, right, bottom;            // clipped texel rectangle, right and bottom exclusive
    int32_t x0, y0, x1, y1;
};

// False when the entry names no page or lies wholly off it.
bool FindCoveredCells(const LightmapPlacement& entry, const Array<Bitmap>& pages, CoveredCells& cells)
{
    if (entry.page < 0 || entry.page >= pages.count)
        return false;
    const Bitmap& page = pages[entry.page];
    const int64_t left = std::max<int64_t>(entry.rect.x, 0);
    const int64_t top = std::max<int64_t>(entry.rect.y, 0);
    const int64_t right = std::min<int64_t>(int64_t(entry.rect.x) + entry.rect.w, page.Width());
    const int64_t bottom = std::min<int64_t>(int64_t(entry.rect.y) + entry.rect.h, page.Height());
    if (left >= right || top >= bottom)
        return false;
    cells.page = entry.page;
    cells.cellsPerRow = page.Width() / kMapCellSize;
    cells.left = int32_t(left);
    cells.top = int32_t(top);
    cells.right = int32_t(right);
    cells.bottom = int32_t(bottom);
    cells.x0 = cells.left / kMapCellSize;
    cells.y0 = cells.top / kMapCellSize;
    // A page side that is not a multiple of 8 leaves its last texels outside every cell.
    cells.x1 = std::min((cells.right - 1) / kMapCellSize, cells.cellsPerRow - 1);
    cells.y1 = std::min((cells.bottom - 1) / kMapCellSize, page.Height() / kMapCellSize - 1);
    return cells.x0 <= cells.x1 && cells.y0 <= cells.y1;
}

// 0xAARRGGBB as the compiled map's texel word (R in the low byte).
uint32_t TexelWord(uint32_t pixel)
{
    return (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16);
}

// The texels of cell (cx, cy) inside the entry's clipped rectangle, layer by
// layer from the entry's images; a missing image or one smaller than the
// entry's rectangle gives what it holds.
void CopyCellTexels(const LightmapPlacement& entry, const CoveredCells& cells, int32_t cx, int32_t cy,
                    MapCellLight& record)
{
    const int32_t x0 = std::max(cells.left, cx * kMapCellSize);
    const int32_t y0 = std::max(cells.top, cy * kMapCellSize);
    const int32_t x1 = std::min(cells.right, (cx + 1) * kMapCellSize);
    const int32_t y1 = std::min(cells.bottom, (cy + 1) * kMapCellSize);
    const int32_t layers = std::min(entry.imageCount, 2);
    for (int32_t layer = 0; layer < layers; ++layer) {
        const Bitmap& image = entry.bitmaps[layer];
        for (int32_t y = y0; y < y1; ++y) {
            // Wide: a far-off rectangle corner must not overflow the image offset.
            const int64_t iy = int64_t(y) - entry.rect.y;
            if (iy >= image.Height())
                break;
            const uint32_t* row = image.Row(int32_t(iy));
            for (int32_t x = x0; x < x1; ++x) {
                const int64_t ix = int64_t(x) - entry.rect.x;
                if (ix >= image.Width())
                    break;
                record.texels[layer][(y - cy * kMapCellSize) * kMapCellSize + x - cx * kMapCellSize] =
                    TexelWord(row[ix]);
            }
        }
    }
}

// Calls visit(entry, cells, cx, cy) for every cell each entry of one light covers, row by row.
template <typename Visit>
void ForEachCoveredCell(const LightmapCells& layout, const Array<Bitmap>& pages, Visit visit)
{
    for (const Array<LightmapPlacement>& list : layout)
        for (const LightmapPlacement& entry : list) {
            CoveredCells cells;
            if (!FindCoveredCells(entry, pages, cells))
                continue;
            for (int32_t cy = cells.y0; cy <= cells.y1; ++cy)
                for (int32_t cx = cells.x0; cx <= cells.x1; ++cx)
                    visit(entry, cells, cx, cy);
        }
}

}  // namespace

void EdMap::ExportDynamicLightCells(MapFile& map)
{
    const Array<Bitmap>& pages = lightmapPages[0];
    map.lights.Clear();
    map.lights.Resize(lightmapLayouts.count);

    // Per page and cell: -1 untouched, else (once numbered) its cell record.
    constexpr int32_t kMarked = 0;
    Array<Array<int32_t>> cellRecord;
    cellRecord.Resize(pages.count);
    for (int32_t i = 0; i < pages.count; ++i)
        cellRecord[i].Resize((pages[i].Width() / kMapCellSize) * (pages[i].Height() / kMapCellSize), -1);
    for (const LightmapCells& layout : lightmapLayouts)
        ForEachCoveredCell(layout, pages, [&](const LightmapPlacement&, const CoveredCells& cells, int32_t cx,
                                              int32_t cy) {
            cellRecord[cells.page][cy * cells.cellsPerRow + cx] = kMarked;
        });

    const int32_t firstCell = map.lightmapCells.count;
    for (int32_t i = 0; i < pages.count; ++i) {
        const int32_t marked = int32_t(std::count(cellRecord[i].begin(), cellRecord[i].end(), kMarked));
        if (marked != 0)
            LogLine::Printf("Lightmap %d dynamic cells: %d", i, marked);
        for (int32_t c = 0; c < cellRecord[i].count; ++c) {
            if (cellRecord[i][c] != kMarked)
                continue;
            MapLightmapCell cell;
            cell.page = i;
            cell.index = c;
            cellRecord[i][c] = map.lightmapCells.Add(cell);
        }
    }

    // Per cell record: the cell-light records in the order their lights first touched it.
    const int32_t cellCount = map.lightmapCells.count - firstCell;
    Array<Array<int32_t>> cellLightsOfCell;
    cellLightsOfCell.Resize(cellCount);
    Array<int32_t> lightRecordOfCell;            // the current light's record per cell, -1 none
    lightRecordOfCell.Resize(cellCount, -1);
    Array<int32_t> touched;
    for (int32_t light = 0; light < lightmapLayouts.count; ++light) {
        touched.Clear();
        ForEachCoveredCell(lightmapLayouts[light], pages, [&](const LightmapPlacement& entry,
                                                               const CoveredCells& cells, int32_t cx, int32_t cy) {
            const int32_t cell = cellRecord[cells.page][cy * cells.cellsPerRow + cx] - firstCell;
            if (lightRecordOfCell[cell] < 0) {
                MapCellLight record{};
                record.cell = firstCell + cell;
                record.light = light;
                lightRecordOfCell[cell] = map.cellLights.Add(record);
                cellLightsOfCell[cell].Add(lightRecordOfCell[cell]);
                touched.Add(cell);
            }
            CopyCellTexels(entry, cells, cx, cy, map.cellLights[lightRecordOfCell[cell]]);
        });
        // Cell records are numbered page by page in cell order.
        StableSort(touched.items, touched.count, [](int32_t a, int32_t b) { return a < b; });
        map.lights[light].firstCellLight = map.indices.count;
        map.lights[light].cellLightCount = touched.count;
        for (int32_t cell : touched) {
            map.indices.Add(uint32_t(lightRecordOfCell[cell]));
            lightRecordOfCell[cell] = -1;
        }
    }

    for (int32_t cell = 0; cell < cellCount; ++cell) {
        MapLightmapCell& record = map.lightmapCells[firstCell + cell];
        record.firstLight = map.indices.count;
        record.lightCount = cellLightsOfCell[cell].count;
        for (int32_t cellLight : cellLightsOfCell[cell])
            map.indices.Add(uint32_t(cellLight));
    }
}
