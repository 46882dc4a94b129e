// A page under random allocations, frees and area releases against a model
// of its pixels: which are used, and so where a tile may land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/containers/Array.h"
#include "image/Rect.h"
#include "image/atlas/Atlas.h"

namespace {

constexpr int32_t kOccupancyWidth = 64;
constexpr int32_t kOccupancyHeight = 48;

// One flag per pixel of the page: held by a tile (or part of one).
class OccupancyMask {
public:
    bool IsUsed(int32_t x, int32_t y) const { return used_[size_t(y) * kOccupancyWidth + size_t(x)]; }
    bool AllUsed(const Rect& r, bool used) const
    {
        for (int32_t y = r.y; y < r.Bottom(); ++y)
            for (int32_t x = r.x; x < r.Right(); ++x)
                if (IsUsed(x, y) != used)
                    return false;
        return true;
    }
    void Set(const Rect& r, bool used)
    {
        for (int32_t y = r.y; y < r.Bottom(); ++y)
            for (int32_t x = r.x; x < r.Right(); ++x)
                used_[size_t(y) * kOccupancyWidth + size_t(x)] = used;
    }
    int64_t UsedCount() const { return std::count(used_.begin(), used_.end(), true); }

private:
    std::vector<bool> used_ = std::vector<bool>(size_t(kOccupancyWidth) * kOccupancyHeight, false);
};

// The leaves cover every pixel once, used exactly where the mask is; counts
// the free leaves of at least w x h.
void ExpectLeavesMatch(const Atlas::Node* node, const OccupancyMask& mask, std::vector<int32_t>& cover, int32_t w,
                       int32_t h, int32_t& fitting)
{
    if (!node->IsLeaf()) {
        ExpectLeavesMatch(node->GetChild(0), mask, cover, w, h, fitting);
        ExpectLeavesMatch(node->GetChild(1), mask, cover, w, h, fitting);
        return;
    }
    const Rect& r = node->GetRect();
    EXPECT_TRUE(mask.AllUsed(r, node->IsUsed())) << "leaf " << r.x << ", " << r.y << " " << r.w << " x " << r.h;
    for (int32_t y = r.y; y < r.Bottom(); ++y)
        for (int32_t x = r.x; x < r.Right(); ++x)
            ++cover[size_t(y) * kOccupancyWidth + size_t(x)];
    fitting += !node->IsUsed() && r.w >= w && r.h >= h ? 1 : 0;
}

struct OccupancyTile {
    Rect rect;
    bool whole;                                           // no area of it released yet
};

void RunOccupancy(bool merge, bool atOnce, uint32_t seed)
{
    Atlas::Page page;
    page.SetMergeFlag(merge);
    ASSERT_TRUE(page.Create(kOccupancyWidth, kOccupancyHeight, Atlas::kDefaultFill));
    OccupancyMask mask;
    std::vector<OccupancyTile> live;
    std::mt19937 random(seed);
    for (int32_t step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const uint32_t roll = random() % 4;
        const int32_t w = 1 + int32_t(random() % 20), h = 1 + int32_t(random() % 20);
        if (roll < 2 || live.empty()) {
            Rect rect(0, 0, w, h);
            const bool fits = page.CanFit(w, h);
            const bool placed = page.Allocate(rect);
            EXPECT_EQ(placed, fits);
            if (placed) {
                ASSERT_TRUE(mask.AllUsed(rect, false)) << "landed on used pixels";
                mask.Set(rect, true);
                live.push_back({rect, true});
            }
        } else if (roll == 2) {
            const size_t index = random() % live.size();
            const OccupancyTile tile = live[index];
            const bool freed = page.Free(tile.rect);
            // A tile merged with a neighbour or cut by a release is not freed on its own.
            if (!merge && tile.whole) {
                EXPECT_TRUE(freed);
            }
            if (freed) {
                mask.Set(tile.rect, false);
                live.erase(live.begin() + std::ptrdiff_t(index));
            }
        } else {
            // Parts of a tile that are still all used, as the lightmapper
            // hands back the unused parts of a chart's tile: one at a time,
            // or a few at once.
            OccupancyTile& tile = live[random() % live.size()];
            Array<Rect> areas;
            const int32_t wanted = atOnce ? 1 + int32_t(random() % 3) : 1;
            for (int32_t k = 0; k < wanted; ++k) {
                const int32_t x = tile.rect.x + int32_t(random() % uint32_t(tile.rect.w));
                const int32_t y = tile.rect.y + int32_t(random() % uint32_t(tile.rect.h));
                const Rect area(x, y, 1 + int32_t(random() % uint32_t(tile.rect.Right() - x)),
                                1 + int32_t(random() % uint32_t(tile.rect.Bottom() - y)));
                if (!mask.AllUsed(area, true))
                    continue;
                mask.Set(area, false);
                areas.Add(area);
            }
            if (areas.IsEmpty())
                continue;
            if (atOnce) {
                int64_t total = 0;
                for (const Rect& area : areas)
                    total += area.Area();
                EXPECT_EQ(page.ReleaseAreas(tile.rect, areas), total);
            } else {
                EXPECT_TRUE(page.ReleaseArea(areas[0]));
            }
            tile.whole = false;
        }
        std::vector<int32_t> cover(size_t(kOccupancyWidth) * kOccupancyHeight, 0);
        int32_t fitting = 0;
        ExpectLeavesMatch(page.GetRoot(), mask, cover, w, h, fitting);
        ASSERT_TRUE(std::all_of(cover.begin(), cover.end(), [](int32_t n) { return n == 1; }));
        EXPECT_EQ(page.CanFit(w, h), fitting > 0);
        EXPECT_EQ(page.GetFreeArea(), int64_t(kOccupancyWidth) * kOccupancyHeight - mask.UsedCount());
        if (::testing::Test::HasFailure())
            return;
    }
}

struct OccupancyCase {
    const char* name;
    bool merge;
    bool atOnce;                                          // areas of a tile released together
    uint32_t seed;
};

const OccupancyCase kOccupancyCases[] = {
    {"without merging", false, false, 1},         {"without merging, other tiles", false, false, 2},
    {"with merging", true, false, 1},             {"with merging, other tiles", true, false, 7},
    {"areas at once", false, true, 3},            {"areas at once, with merging", true, true, 5},
};

TEST(AtlasOccupancy, RandomSequencesMatchAPixelMask)
{
    const int32_t liveBefore = Atlas::Node::LiveCount();
    for (const OccupancyCase& c : kOccupancyCases) {
        SCOPED_TRACE(c.name);
        RunOccupancy(c.merge, c.atOnce, c.seed);
    }
    EXPECT_EQ(Atlas::Node::LiveCount(), liveBefore);
}

}  // namespace
