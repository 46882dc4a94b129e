// The partition: the walkable surface cut per tile into regions simple enough
// to outline. Each tile's spans form strips along +x with one area id; a
// strip is joined to the one below it (+y) when that one's id is higher and
// the areas match, each region taking at most one strip per row. So every
// region holds one run of cells per row, lies in one tile and has one area
// id, and area boundaries are region boundaries.
#include <algorithm>

#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/system/Log.h"
#include "engine/compiler/navmesh/NavMeshLabels.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

// Tile ids are handed out from regionCounter; alias maps each id of the
// tile to the region that has taken its strip so far.
using NavStripAliases = HashMap<int32_t, int32_t>;

int32_t NavNewStripId(NavMeshBuilder& b, NavStripAliases& alias)
{
    const int32_t id = b.regionCounter++;
    alias.FindOrAdd(id).Value() = id;
    return id;
}

// A strip from span index first along +x up to the tile's end column: a new
// id wherever the area id changes. A span on the way takes the id whatever
// it held before.
void NavCutStrip(NavMeshBuilder& b, NavStripAliases& alias, int32_t first, int32_t endCol)
{
    int32_t id = NavNewStripId(b, alias);
    int32_t area = b.spans[first].area;
    b.spans[first].region = id;
    for (int32_t i = b.GetNeighbourPosX(b.spans[first], endCol); i >= 0; i = b.GetNeighbourPosX(b.spans[i], endCol)) {
        NavSpan& n = b.spans[i];
        if (n.area != area) {
            id = NavNewStripId(b, alias);
            area = n.area;
        }
        n.region = id;
    }
}

}  // namespace

void NavMeshBuilder::PartitionCells()
{
    progress.Invoke(0.0f, 50.0f, String("patitioning cells"));
    regionCounter = 0;
    for (int32_t ty = 0; ty < height; ty += tileSize)
        for (int32_t tx = 0; tx < width; tx += tileSize)
            PartitionTile(tx, ty, tx + std::min(tileSize, width - tx), ty + std::min(tileSize, height - ty));

    regionCounter = NavRenumberRegions(*this);
    LogLine::Printf("PartitionCells: %d regions found", regionCounter);
    regions.Clear();
    regions.Resize(regionCounter);
}

void NavMeshBuilder::PartitionTile(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t i = cellHeads[y * width + x]; i >= 0; i = spans[i].next)
                spans[i].region = -1;

    NavStripAliases alias;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t i = cellHeads[y * width + x]; i >= 0; i = spans[i].next)
                if (spans[i].region < 0)
                    NavCutStrip(*this, alias, i, x1);

    // Downwards, row by row: a region takes the strip below it only while
    // that strip's current owner has a higher id, and only one per row; a
    // lower id may take a strip that a higher one took earlier in the row.
    HashSet<int32_t> claimed;
    for (int32_t y = y0; y < y1; ++y) {
        claimed.Clear();
        for (int32_t x = x0; x < x1; ++x) {
            for (int32_t i = cellHeads[y * width + x]; i >= 0; i = spans[i].next) {
                NavSpan& s = spans[i];
                const int32_t r = *alias.FindValue(s.region);
                s.region = r;
                if (claimed.Contains(r))
                    continue;
                const int32_t below = GetNeighbourPosY(s, y1);
                if (below < 0 || spans[below].area != s.area)
                    continue;
                int32_t& owner = *alias.FindValue(spans[below].region);
                if (owner > r) {
                    owner = r;
                    claimed.Add(r);
                }
            }
        }
    }
}
