// Region contours: per tile, each region's cells are marked in a mask and
// their boundary walked clockwise seen from above (+x right, +y up), keeping
// the region on the right. Every corner passed becomes an outline point with
// the surface height there; the outline starts at its first junction (or its
// least point), is closed with a copy of its start and simplified between
// junctions, which therefore stay where the neighbouring outlines have them.
#include <algorithm>

#include "core/containers/HashSet.h"
#include "core/containers/TempArray.h"
#include "core/system/Log.h"
#include "engine/compiler/navmesh/NavMeshCorners.h"
#include "engine/compiler/navmesh/NavMeshSimplify.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

using Geom::Vec3;

// Bits of a tile cell's mask entry; both count as inside.
constexpr uint32_t kNavMaskRegion = 1u << 31;      // the cell holds a span of the region
constexpr uint32_t kNavMaskWalked = 1u << 30;      // the walk passed it heading +y

// Walk positions in doubled tile coordinates: corners are even, so corner
// (cx, cy) is (2cx, 2cy) and cell (cx, cy) covers [2cx, 2cx + 2] x [2cy, 2cy + 2].
struct NavWalkPoint {
    int32_t x, y;
    bool operator==(const NavWalkPoint&) const = default;
};

// Per direction +x, +y, -x, -y: the step and the offsets of the cells ahead
// on the left and on the right.
constexpr NavWalkPoint kNavWalkStep[4] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}};
constexpr NavWalkPoint kNavLeftAhead[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
constexpr NavWalkPoint kNavRightAhead[4] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
constexpr int32_t kNavHeadingPosY = 1;

class NavTileMask {
public:
    NavTileMask(uint32_t* cells, int32_t w, int32_t h) : cells_(cells), w_(w), h_(h) {}

    // Whether the cell holding doubled position (qx, qy) is inside.
    bool Inside(int32_t qx, int32_t qy) const
    {
        return qx >= 0 && qy >= 0 && qx < 2 * w_ && qy < 2 * h_ &&
               (cells_[(qy >> 1) * w_ + (qx >> 1)] & (kNavMaskRegion | kNavMaskWalked)) != 0;
    }

    // The walk from the low corner of cell (sx, sy), the region's first cell
    // in row order, heading +y, back to that corner. walked: the cells it
    // marked, so that the mask can be cleared.
    void WalkBoundary(int32_t sx, int32_t sy, TempArray<NavWalkPoint>& points, TempArray<int32_t>& walked)
    {
        const NavWalkPoint start{2 * sx, 2 * sy};
        NavWalkPoint p = start;
        int32_t d = kNavHeadingPosY;
        do {
            points.Add(p);
            if (Inside(p.x + kNavLeftAhead[d].x, p.y + kNavLeftAhead[d].y))
                d = (d + 1) & 3;
            else if (!Inside(p.x + kNavRightAhead[d].x, p.y + kNavRightAhead[d].y))
                d = (d + 3) & 3;
            if (d == kNavHeadingPosY) {
                if (p.x >= 2 * w_ || p.y + 1 >= 2 * h_) {
                    LogLine::Print("boundary walk error!");
                    return;
                }
                const int32_t cell = ((p.y + 1) >> 1) * w_ + (p.x >> 1);
                cells_[cell] |= kNavMaskWalked;
                walked.Add(cell);
            }
            p.x += kNavWalkStep[d].x;
            p.y += kNavWalkStep[d].y;
        } while (!(p == start));
    }

private:
    uint32_t* cells_;
    int32_t w_, h_;
};

// The columns of a tile that hold a span of each region, grouped by region
// in the order the regions were first met (rows, columns, column lists) and
// in row order within a region.
struct NavTileRegions {
    HashSet<int32_t> ids;                          // first-insertion order
    TempArray<int32_t> firstCell;                  // per id: its cells start here in cells
    TempArray<int32_t> cells;                      // tile cell indices
};

bool NavFirstOfRegionInColumn(const NavMeshBuilder& b, int32_t head, int32_t span)
{
    for (int32_t i = head; i != span; i = b.spans[i].next)
        if (b.spans[i].region == b.spans[span].region)
            return false;
    return true;
}

// False when the lists could not be had.
bool NavGatherTileRegions(const NavMeshBuilder& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          NavTileRegions& tile)
{
    struct Found {
        int32_t id, cell;
    };
    TempArray<Found> found;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t head = b.cellHeads[y * b.width + x];
            for (int32_t i = head; i >= 0; i = b.spans[i].next) {
                const int32_t id = tile.ids.Add(b.spans[i].region);
                if (id < 0 ||
                    (NavFirstOfRegionInColumn(b, head, i) && found.Add(Found{id, (y - y0) * (x1 - x0) + x - x0}) < 0))
                    return false;
            }
        }
    }
    // A stable counting sort by id keeps each region's cells in row order.
    TempArray<int32_t> next;
    if (!tile.firstCell.Resize(tile.ids.Count() + 1) || !next.Resize(tile.ids.Count() + 1) ||
        !tile.cells.Resize(found.count))
        return false;
    for (const Found& f : found)
        ++tile.firstCell[f.id + 1];
    for (int32_t k = 1; k < tile.firstCell.count; ++k)
        tile.firstCell[k] += tile.firstCell[k - 1];
    std::copy(tile.firstCell.begin(), tile.firstCell.end(), next.begin());
    for (const Found& f : found)
        tile.cells[next[f.id]++] = f.cell;
    return true;
}

// The outline point of grid corner (x, y), measured from the region's span in
// one of the four cells around it; false, with a log line, when none holds one.
bool NavPlaceCorner(const NavMeshBuilder& b, int32_t x, int32_t y, int32_t region, NavOutlinePoint& point)
{
    constexpr NavWalkPoint kCellsAroundCorner[4] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    for (const NavWalkPoint& offset : kCellsAroundCorner) {
        const int32_t cx = x + offset.x, cy = y + offset.y;
        const int32_t found = b.FindRegionSpan(cx, cy, region);
        if (found < 0)
            continue;
        const NavCornerView view = NavViewCorner(b, b.spans[found], (y > cy ? 2 : 0) + (x > cx ? 1 : 0));
        const Vec3 position = b.CellToWorld(x, y);
        point.position = Vec3(position.x, position.y, view.height);
        point.flags = view.junction ? OUTLINE_JUNCTION : 0;
        return true;
    }
    LogLine::Printf("error: couldn't find span for rgn %d at %d / %d", region, x, y);
    return false;
}

// The outline rotated to start at its first junction, else at its least
// point, and closed with a copy of that start.
void NavStartAndClose(Array<NavOutlinePoint>& outline)
{
    if (outline.IsEmpty())
        return;
    int32_t start = -1;
    for (int32_t i = 0; i < outline.count && start < 0; ++i)
        if ((outline[i].flags & OUTLINE_JUNCTION) != 0)
            start = i;
    if (start < 0) {
        start = 0;
        Vec3 least(1e37f, 1e37f, 1e37f);
        for (int32_t i = 0; i < outline.count; ++i) {
            if (NavLexLess(outline[i].position, least)) {
                least = outline[i].position;
                start = i;
            }
        }
    }
    std::rotate(outline.begin(), outline.begin() + start, outline.end());
    outline.Add(outline[0]);
}

// After tile (i, j) got its outlines: it is current, unless it freed spans,
// which makes it and the eight tiles around it stale.
void NavMarkTilesAfter(TempArray<uint8_t>& stale, int32_t tilesX, int32_t tilesY, int32_t i, int32_t j,
                       bool freed)
{
    stale[j * tilesX + i] = 0;
    if (!freed)
        return;
    for (int32_t v = std::max(j - 1, 0); v <= std::min(j + 1, tilesY - 1); ++v)
        for (int32_t u = std::max(i - 1, 0); u <= std::min(i + 1, tilesX - 1); ++u)
            stale[v * tilesX + u] = 1;
}

}  // namespace

// An outline depends only on the spans of its tile and of the ring of cells
// around it: the walk on the region's cells, each corner on the 3 x 3
// columns around a cell of the region. So a pass recomputes only the tiles
// that a freed span may have changed since their last outlines (the tile
// that freed it and the eight around it); every other tile would give the
// same outlines again, none of them empty.
void NavMeshBuilder::BuildContours()
{
    progress.Invoke(0.0f, 75.0f, String("contours"));
    const int32_t tilesX = width > 0 ? (width - 1) / tileSize + 1 : 0;
    const int32_t tilesY = height > 0 ? (height - 1) / tileSize + 1 : 0;
    // Without room for the marks every pass recomputes every tile: the same outlines.
    TempArray<uint8_t> stale;
    const bool marking = stale.Resize(tilesX * tilesY, 1);
    for (int32_t loops = 1;; ++loops) {
        bool changed = false;
        for (int32_t j = 0; j < tilesY; ++j) {
            for (int32_t i = 0; i < tilesX; ++i) {
                if (marking && stale[j * tilesX + i] == 0)
                    continue;
                const int32_t tx = i * tileSize, ty = j * tileSize;
                const bool emptied = BuildTileContours(tx, ty, tx + std::min(tileSize, width - tx),
                                                       ty + std::min(tileSize, height - ty));
                changed |= emptied;
                if (marking)
                    NavMarkTilesAfter(stale, tilesX, tilesY, i, j, emptied);
            }
        }
        if (!optimise)
            return;
        if (!changed) {
            LogLine::Printf("optimize: %d loops", loops);
            return;
        }
        // Each such pass freed the spans of an emptied outline, so the passes end.
        CompressSpans();
    }
}

bool NavMeshBuilder::BuildTileContours(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    TempArray<uint32_t> mask;
    if (!mask.Resize((x1 - x0) * (y1 - y0))) {
        LogLine::Printf("error: no memory for the mask of a %d x %d tile", x1 - x0, y1 - y0);
        return false;
    }
    // First-insertion order: with optimise an emptied outline frees its spans
    // at once, and the outlines after it in the tile see them gone.
    NavTileRegions tile;
    if (!NavGatherTileRegions(*this, x0, y0, x1, y1, tile)) {
        LogLine::Printf("error: no memory for the regions of a %d x %d tile", x1 - x0, y1 - y0);
        return false;
    }
    bool changed = false;
    for (int32_t k = 0; k < tile.ids.Count(); ++k)
        changed |= BuildRegionContour(x0, y0, x1, y1, tile.ids.KeyAt(k), tile.cells.items + tile.firstCell[k],
                                      tile.firstCell[k + 1] - tile.firstCell[k], mask.items);
    return changed;
}

bool NavMeshBuilder::BuildRegionContour(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t region,
                                        const int32_t* cells, int32_t cellCount, uint32_t* mask)
{
    if (region < 0 || region >= regions.count || cellCount == 0)
        return false;
    const int32_t w = x1 - x0, h = y1 - y0;
    for (int32_t k = 0; k < cellCount; ++k)
        mask[cells[k]] = kNavMaskRegion;
    const int32_t startX = x0 + cells[0] % w, startY = y0 + cells[0] / w;

    TempArray<NavWalkPoint> walk;
    TempArray<int32_t> walked;
    NavTileMask(mask, w, h).WalkBoundary(startX - x0, startY - y0, walk, walked);
    for (int32_t k = 0; k < cellCount; ++k)
        mask[cells[k]] = 0;
    for (const int32_t cell : walked)
        mask[cell] = 0;

    NavRegion& r = regions[region];
    r.area = spans[FindRegionSpan(startX, startY, region)].area;
    r.outline.Clear();
    r.outline.Reserve(walk.count + 1);
    for (const NavWalkPoint& p : walk) {
        NavOutlinePoint point;
        if (NavPlaceCorner(*this, x0 + p.x / 2, y0 + p.y / 2, region, point))
            r.outline.Add(point);
    }
    NavStartAndClose(r.outline);
    SimplifyOutline(r.outline);

    const bool empty = r.outline.IsEmpty();
    if (empty && optimise)
        for (int32_t k = 0; k < cellCount; ++k)
            FreeSpan(FindRegionSpan(x0 + cells[k] % w, y0 + cells[k] / w, region));
    return empty;
}

int32_t NavMeshBuilder::FindRegionSpan(int32_t col, int32_t row, int32_t region) const
{
    if (width <= 0 || height <= 0 || uint32_t(col) >= uint32_t(width) || uint32_t(row) >= uint32_t(height))
        return -1;
    for (int32_t i = cellHeads[row * width + col]; i >= 0; i = spans[i].next)
        if (spans[i].region == region)
            return i;
    return -1;
}
