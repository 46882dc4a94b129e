// Where tiles land is part of the atlas's contract (saved lightmap layouts and
// skin atlases hold the positions): these checksums pin every placement of
// long allocation runs, so a faster search can be shown to place alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "image/Rect.h"
#include "image/atlas/Atlas.h"
#include "image/tests/RectPrinter.h"

namespace {

// FNV-1a over the words of each placement.
struct PlacementChecksum {
    uint64_t hash = 14695981039346656037ull;

    void Add(int32_t word)
    {
        for (int32_t shift = 0; shift < 32; shift += 8) {
            hash ^= uint8_t(uint32_t(word) >> shift);
            hash *= 1099511628211ull;
        }
    }
    void Add(const AtlasTile& tile)
    {
        Add(tile.page);
        Add(tile.rect.x);
        Add(tile.rect.y);
    }
};

// The lists of the atlas benchmark: count tiles with sides minSide..maxSide.
uint64_t ChecksumOfPlacedList(int32_t page, int32_t count, int32_t minSide, int32_t maxSide, int32_t& pages)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> side(minSide, maxSide);
    Atlas atlas(page, page);
    PlacementChecksum checksum;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t w = side(random);
        const int32_t h = side(random);
        checksum.Add(atlas.Allocate(w, h));
    }
    pages = atlas.GetPageCount();
    return checksum.hash;
}

// The widest, tallest and squarest free leaf below node, recounted from the
// leaves, checked against what each node keeps.
struct FreeBounds {
    int32_t width = 0;
    int32_t height = 0;
    int32_t side = 0;
};

FreeBounds ExpectFreeBoundsOfLeaves(const Atlas::Node* node)
{
    FreeBounds bounds;
    if (node->IsLeaf()) {
        if (!node->IsUsed()) {
            bounds.width = node->GetRect().w;
            bounds.height = node->GetRect().h;
            bounds.side = std::min(bounds.width, bounds.height);
        }
    } else {
        const FreeBounds first = ExpectFreeBoundsOfLeaves(node->GetChild(0));
        const FreeBounds second = ExpectFreeBoundsOfLeaves(node->GetChild(1));
        bounds.width = std::max(first.width, second.width);
        bounds.height = std::max(first.height, second.height);
        bounds.side = std::max(first.side, second.side);
    }
    EXPECT_EQ(node->GetFreeWidth(), bounds.width);
    EXPECT_EQ(node->GetFreeHeight(), bounds.height);
    EXPECT_EQ(node->GetFreeSide(), bounds.side);
    return bounds;
}

void ExpectFreeBoundsOfEveryPage(const Atlas& atlas)
{
    for (int32_t p = 0; p < atlas.GetPageCount(); ++p)
        ExpectFreeBoundsOfLeaves(atlas.GetPage(p)->GetRoot());
}

// Allocations mixed with frees and area releases, so the search also runs
// over trees that collapsed, merged and were cut.
uint64_t ChecksumOfChurn(bool merge, int32_t& pages)
{
    Atlas atlas(256, 256);
    atlas.SetMergeFlag(merge);
    std::mt19937 random(5);
    std::vector<AtlasTile> live;
    PlacementChecksum checksum;
    for (int32_t step = 0; step < 6000; ++step) {
        const uint32_t roll = random() % 8;
        if (roll < 2 && !live.empty()) {
            const size_t index = random() % live.size();
            checksum.Add(atlas.Free(live[index]) ? 1 : 0);
            live[index] = live.back();
            live.pop_back();
        } else if (roll == 2 && !live.empty()) {
            // A corner of a live tile, which is then no longer whole: always inside used space.
            const size_t index = random() % live.size();
            const AtlasTile tile = live[index];
            live[index] = live.back();
            live.pop_back();
            const int32_t w = 1 + int32_t(random() % uint32_t(tile.rect.w));
            const int32_t h = 1 + int32_t(random() % uint32_t(tile.rect.h));
            const Rect part(tile.rect.x + tile.rect.w - w, tile.rect.y, w, h);
            checksum.Add(atlas.GetPage(tile.page)->ReleaseArea(part) ? 1 : 0);
        } else {
            const AtlasTile tile = atlas.Allocate(1 + int32_t(random() % 48), 1 + int32_t(random() % 48));
            checksum.Add(tile);
            checksum.Add(atlas.CanFit(24, 24) ? 1 : 0);
            live.push_back(tile);
        }
        if (step % 500 == 0)
            ExpectFreeBoundsOfEveryPage(atlas);
    }
    ExpectFreeBoundsOfEveryPage(atlas);
    pages = atlas.GetPageCount();
    return checksum.hash;
}

struct AtlasPlacementCase {
    const char* name;
    uint64_t (*run)(int32_t& pages);
    uint64_t checksum;
    int32_t pages;
};

const AtlasPlacementCase kAtlasPlacementCases[] = {
    {"skin list: 500 tiles of 8 to 128 on 1024 x 1024",
     [](int32_t& pages) { return ChecksumOfPlacedList(1024, 500, 8, 128, pages); },
     9385579342892581463ull, 3},
    {"lightmap list: 5000 tiles of 4 to 64 on 2048 x 2048",
     [](int32_t& pages) { return ChecksumOfPlacedList(2048, 5000, 4, 64, pages); },
     1864970934618258894ull, 2},
    {"churn without merging", [](int32_t& pages) { return ChecksumOfChurn(false, pages); },
     3022885212533590543ull, 24},
    {"churn with merging", [](int32_t& pages) { return ChecksumOfChurn(true, pages); },
     12369115495524966619ull, 24},
};

TEST(AtlasPlacement, LongRunsPlaceEveryTileAsBefore)
{
    const int32_t liveBefore = Atlas::Node::LiveCount();
    for (const AtlasPlacementCase& c : kAtlasPlacementCases) {
        SCOPED_TRACE(c.name);
        int32_t pages = 0;
        EXPECT_EQ(c.run(pages), c.checksum);
        EXPECT_EQ(pages, c.pages);
    }
    EXPECT_EQ(Atlas::Node::LiveCount(), liveBefore);
}

// The same rectangles, used flags, cuts and bounds all through two trees.
void ExpectSameTree(const Atlas::Node* a, const Atlas::Node* b)
{
    ASSERT_EQ(a->GetRect(), b->GetRect());
    EXPECT_EQ(a->IsUsed(), b->IsUsed());
    EXPECT_EQ(a->GetFreeWidth(), b->GetFreeWidth());
    EXPECT_EQ(a->GetFreeHeight(), b->GetFreeHeight());
    EXPECT_EQ(a->GetFreeSide(), b->GetFreeSide());
    ASSERT_EQ(a->IsLeaf(), b->IsLeaf());
    if (a->IsLeaf())
        return;
    ExpectSameTree(a->GetChild(0), b->GetChild(0));
    ExpectSameTree(a->GetChild(1), b->GetChild(1));
}

// Two atlases take the same tiles; parts of each tile (cells of a random
// grid over it, now and then with a corner of another live tile, which lies
// outside it) go back one by one to the first and all at once to the second.
void ExpectAreasOfATileReleaseAsOneByOne(bool merge, uint32_t seed)
{
    Atlas oneByOne(512, 512);
    Atlas atOnce(512, 512);
    oneByOne.SetMergeFlag(merge);
    atOnce.SetMergeFlag(merge);
    std::mt19937 random(seed);
    std::vector<AtlasTile> live;
    for (int32_t step = 0; step < 1500; ++step) {
        const int32_t w = 1 + int32_t(random() % 64), h = 1 + int32_t(random() % 64);
        const AtlasTile tile = oneByOne.Allocate(w, h);
        ASSERT_EQ(atOnce.Allocate(w, h).rect, tile.rect);
        if (random() % 4 == 0) {
            live.push_back(tile);
            continue;
        }
        Array<Rect> areas;
        const int32_t cutX = int32_t(random() % uint32_t(w)), cutY = int32_t(random() % uint32_t(h));
        const Rect cells[4] = {Rect(tile.rect.x, tile.rect.y, cutX, cutY),
                               Rect(tile.rect.x + cutX, tile.rect.y, w - cutX, cutY),
                               Rect(tile.rect.x, tile.rect.y + cutY, cutX, h - cutY),
                               Rect(tile.rect.x + cutX, tile.rect.y + cutY, w - cutX, h - cutY)};
        for (const Rect& cell : cells)
            if (!cell.IsEmpty() && random() % 3 != 0)
                areas.Add(cell);
        if (!live.empty() && random() % 3 == 0) {
            const size_t index = random() % live.size();
            if (live[index].page == tile.page) {
                const Rect other = live[index].rect;
                areas.Add(Rect(other.x, other.y, 1 + int32_t(random() % uint32_t(other.w)), other.h));
                live[index] = live.back();
                live.pop_back();
            }
        }
        int64_t freed = 0;
        for (const Rect& area : areas)
            freed += oneByOne.GetPage(tile.page)->ReleaseArea(area) ? area.Area() : 0;
        EXPECT_EQ(atOnce.GetPage(tile.page)->ReleaseAreas(tile.rect, areas), freed);
    }
    ASSERT_EQ(atOnce.GetPageCount(), oneByOne.GetPageCount());
    for (int32_t p = 0; p < atOnce.GetPageCount(); ++p) {
        EXPECT_EQ(atOnce.GetPage(p)->GetFreeArea(), oneByOne.GetPage(p)->GetFreeArea());
        ExpectSameTree(atOnce.GetPage(p)->GetRoot(), oneByOne.GetPage(p)->GetRoot());
    }
    ExpectFreeBoundsOfEveryPage(atOnce);
}

struct ReleaseAreasCase {
    const char* name;
    bool merge;
    uint32_t seed;
};

const ReleaseAreasCase kReleaseAreasCases[] = {
    {"without merging", false, 3},
    {"with merging", true, 3},
    {"with merging, other tiles", true, 17},
};

TEST(AtlasPlacement, AreasOfATileReleasedAtOnceLeaveTheTreeAsOneByOne)
{
    for (const ReleaseAreasCase& c : kReleaseAreasCases) {
        SCOPED_TRACE(c.name);
        ExpectAreasOfATileReleaseAsOneByOne(c.merge, c.seed);
    }
}

}  // namespace
