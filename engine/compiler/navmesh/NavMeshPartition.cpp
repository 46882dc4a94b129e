// The partition: the walkable surface cut per tile into regions simple enough
// to outline. Each tile's spans form strips along +x with one area id; a
// strip is joined to the one below it (+y) when that one's id is higher and
// the areas match, each region taking at most one strip per row. So every
// region holds one run of cells per row, lies in one tile and has one area
// id, and area boundaries are region boundaries.
#include <algorithm>

#include "core/containers/TempArray.h"
#include "core/system/Log.h"
#include "engine/compiler/navmesh/NavMeshLabels.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

// The strips of one tile. Ids are handed out from regionCounter in order,
// so the tile's ids are base, base + 1, ...; per id, the region that has
// taken its strip so far (its alias) and the last row in which that id, as
// a region, claimed a strip.
class NavTileStrips {
public:
    explicit NavTileStrips(int32_t base) : base_(base) {}

    bool Reserve(int32_t ids) { return alias_.Reserve(ids) && claimedRow_.Reserve(ids); }

    int32_t NewId(NavMeshBuilder& b)
    {
        const int32_t id = b.regionCounter++;
        alias_.Add(id);
        claimedRow_.Add(-1);
        return id;
    }
    int32_t& Alias(int32_t id) { return alias_[id - base_]; }
    bool Claimed(int32_t id, int32_t row) const { return claimedRow_[id - base_] == row; }
    void Claim(int32_t id, int32_t row) { claimedRow_[id - base_] = row; }

private:
    int32_t base_;
    TempArray<int32_t> alias_;
    TempArray<int32_t> claimedRow_;
};

// A strip from span index first along +x up to the tile's end column: a new
// id wherever the area id changes. A span on the way takes the id whatever
// it held before.
void NavCutStrip(NavMeshBuilder& b, NavTileStrips& strips, int32_t first, int32_t endCol)
{
    int32_t id = strips.NewId(b);
    int32_t area = b.spans[first].area;
    b.spans[first].region = id;
    for (int32_t i = b.GetNeighbourPosX(b.spans[first], endCol); i >= 0; i = b.GetNeighbourPosX(b.spans[i], endCol)) {
        NavSpan& n = b.spans[i];
        if (n.area != area) {
            id = strips.NewId(b);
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
    if (!regions.Resize(regionCounter)) {
        // No region then: no outline may name a missing entry.
        LogLine::Printf("error: no memory for %d regions", regionCounter);
        for (NavSpan& s : spans)
            s.region = -1;
        regionCounter = 0;
    }
}

void NavMeshBuilder::PartitionTile(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    int32_t spanCount = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            for (int32_t i = cellHeads[y * width + x]; i >= 0; i = spans[i].next) {
                spans[i].region = -1;
                ++spanCount;
            }
        }
    }

    // At most one strip per span; without room the tile's spans keep no region.
    NavTileStrips strips(regionCounter);
    if (!strips.Reserve(spanCount)) {
        LogLine::Printf("error: no memory to partition %d spans of a tile", spanCount);
        return;
    }
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t i = cellHeads[y * width + x]; i >= 0; i = spans[i].next)
                if (spans[i].region < 0)
                    NavCutStrip(*this, strips, i, x1);

    // Downwards, row by row: a region takes the strip in the next row only
    // while that strip's current owner has a higher id, and only one strip
    // per row; a lower id may take a strip that a higher one took earlier in
    // the row.
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            for (int32_t i = cellHeads[y * width + x]; i >= 0; i = spans[i].next) {
                NavSpan& s = spans[i];
                const int32_t r = strips.Alias(s.region);
                s.region = r;
                if (strips.Claimed(r, y))
                    continue;
                const int32_t next = GetNeighbourPosY(s, y1);
                if (next < 0 || spans[next].area != s.area)
                    continue;
                int32_t& owner = strips.Alias(spans[next].region);
                if (owner > r) {
                    owner = r;
                    strips.Claim(r, y);
                }
            }
        }
    }
}
