/*
 * Pins how an atlas places, frees and reports tiles, first on small layouts worked out by hand,
 * then on long random runs. Each table entry builds its own atlas or page, and one test runs them
 * in turn and compares the number of live tree nodes before and after. The random runs keep a list
 * of the tiles handed out: a step frees a listed tile or allocates a new one, and the answer of
 * CanFit, taken before the allocation, must agree with the page the tile lands on. That list is
 * checked against the pages at intervals and at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "image/Rect.h"
#include "image/atlas/Atlas.h"
#include "image/tests/RectPrinter.h"

namespace {

// The check returns void because the ASSERT macros return from the function they stand in. A
// failed ASSERT therefore ends its own case, and the runner goes on to the next one.
struct AtlasCase {
    const char* name;
    std::function<void()> check;
};

// Free leaves of a page's tree, in tree order.
void CollectFreeLeaves(const Atlas::Node* node, std::vector<Rect>& leaves)
{
    // The node is dereferenced at once, so it must not be null. Used leaves add nothing to the
    // list.
    if (node->IsLeaf()) {
        if (!node->IsUsed())
            leaves.push_back(node->GetRect());
        return;
    }
    // Child 0 goes before child 1; the expected lists in the cases below depend on this order.
    CollectFreeLeaves(node->GetChild(0), leaves);
    CollectFreeLeaves(node->GetChild(1), leaves);
}

const AtlasCase kAtlasCases[] = {
    {"a page-sized tile fills the page and the next tile adds a page",
     [] {
         Atlas atlas(256, 256);
         AtlasTile whole = atlas.Allocate(256, 256);
         EXPECT_EQ(whole.page, 0);
         EXPECT_EQ(whole.rect, Rect(0, 0, 256, 256));
         EXPECT_EQ(atlas.GetPage(0)->GetFreeArea(), 0);
         // CanFit speaks of the existing pages alone: it says no here, yet the next Allocate
         // succeeds by adding page 1.
         EXPECT_FALSE(atlas.CanFit(1, 1));
         AtlasTile small = atlas.Allocate(1, 1);
         EXPECT_EQ(small.page, 1);
         EXPECT_EQ(small.rect, Rect(0, 0, 1, 1));
         EXPECT_EQ(atlas.GetPageCount(), 2);
     }},
    {"100 x 50 cuts the root along y, then the top part along x",
     [] {
         Atlas atlas(256, 256);
         AtlasTile tile = atlas.Allocate(100, 50);
         EXPECT_EQ(tile.page, 0);
         EXPECT_EQ(tile.rect, Rect(0, 0, 100, 50));
         const Atlas::Node* root = atlas.GetPage(0)->GetRoot();
         ASSERT_FALSE(root->IsLeaf());
         // The tile leaves 256 - 100 = 156 free along x and 256 - 50 = 206 along y. The y cut
         // comes first, so the lower part keeps the full width of 256.
         EXPECT_EQ(root->GetChild(0)->GetRect(), Rect(0, 0, 256, 50));
         EXPECT_EQ(root->GetChild(1)->GetRect(), Rect(0, 50, 256, 206));
         const Atlas::Node* top = root->GetChild(0);
         ASSERT_FALSE(top->IsLeaf());
         EXPECT_EQ(top->GetChild(0)->GetRect(), Rect(0, 0, 100, 50));
         EXPECT_TRUE(top->GetChild(0)->IsUsed());
         EXPECT_EQ(top->GetChild(1)->GetRect(), Rect(100, 0, 156, 50));
         EXPECT_EQ(atlas.GetPage(0)->GetFreeArea(), 256 * 256 - 100 * 50);
     }},
    {"a tile larger than the page fails without adding a page",
     [] {
         Atlas atlas(256, 256);
         EXPECT_EQ(atlas.Allocate(257, 10).page, -1);
         EXPECT_EQ(atlas.Allocate(10, 257).page, -1);
         EXPECT_EQ(atlas.GetPageCount(), 0);
     }},
    {"non-positive sizes fail without adding a page",
     [] {
         Atlas atlas(256, 256);
         EXPECT_EQ(atlas.Allocate(0, 5).page, -1);
         EXPECT_EQ(atlas.Allocate(5, -1).page, -1);
         EXPECT_EQ(atlas.GetPageCount(), 0);
         // With a page that has plenty of room, an empty size must still be refused, so the
         // refusal can't come from a lack of pages.
         atlas.Allocate(5, 5);
         EXPECT_EQ(atlas.Allocate(0, 5).page, -1);
         EXPECT_EQ(atlas.GetPageCount(), 1);
         EXPECT_FALSE(atlas.CanFit(0, 5));
     }},
    {"a freed tile's size comes back at its position; freeing all leaves one free root",
     [] {
         Atlas atlas(256, 256);
         AtlasTile a = atlas.Allocate(30, 40);
         AtlasTile b = atlas.Allocate(50, 20);
         AtlasTile c = atlas.Allocate(70, 70);
         ASSERT_EQ(b.page, 0);
         ASSERT_TRUE(atlas.Free(b));
         // The first Free gave the leaf back, so the same tile can't be freed twice.
         EXPECT_FALSE(atlas.Free(b));
         AtlasTile again = atlas.Allocate(50, 20);
         EXPECT_EQ(again.page, 0);
         EXPECT_EQ(again.rect, b.rect);
         EXPECT_TRUE(atlas.Free(a));
         EXPECT_TRUE(atlas.Free(again));
         EXPECT_TRUE(atlas.Free(c));
         const Atlas::Node* root = atlas.GetPage(0)->GetRoot();
         // The cuts are undone once both sides are free, up to the root; otherwise a page-sized
         // tile could no longer fit into an empty page.
         EXPECT_TRUE(root->IsLeaf());
         EXPECT_FALSE(root->IsUsed());
         EXPECT_EQ(atlas.GetPage(0)->GetFreeArea(), 256 * 256);
     }},
    {"with the merge flag two stacked tiles become one used leaf",
     [] {
         Atlas atlas(256, 256);
         atlas.SetMergeFlag(true);
         AtlasTile a = atlas.Allocate(16, 16);
         AtlasTile b = atlas.Allocate(16, 16);
         EXPECT_EQ(a.rect, Rect(0, 0, 16, 16));
         EXPECT_EQ(b.rect, Rect(0, 16, 16, 16));
         // Both leftovers of the first 16 x 16 tile are 240, and the cut along x comes first.
         // Child 0 of the root is thus a column 16 wide and 256 high, in which the second tile
         // lands below the first.
         const Atlas::Node* column = atlas.GetPage(0)->GetRoot()->GetChild(0);
         ASSERT_FALSE(column->IsLeaf());
         EXPECT_EQ(column->GetChild(0)->GetRect(), Rect(0, 0, 16, 32));
         EXPECT_TRUE(column->GetChild(0)->IsLeaf());
         EXPECT_TRUE(column->GetChild(0)->IsUsed());
         EXPECT_EQ(column->GetChild(1)->GetRect(), Rect(0, 32, 16, 224));
         // Unfused, the free rest would sit one level deeper, beside the second tile. After the
         // fuse it is a direct child of the column, and its parent link has to say so.
         EXPECT_EQ(column->GetChild(1)->GetParent(), column);
         // The used leaf is now 16 x 32, so neither 16 x 16 rect names a leaf of its own any more.
         EXPECT_FALSE(atlas.Free(a));
         EXPECT_FALSE(atlas.Free(b));
     }},
    {"without the merge flag stacked tiles are freed one by one",
     [] {
         Atlas atlas(256, 256);
         AtlasTile a = atlas.Allocate(16, 16);
         AtlasTile b = atlas.Allocate(16, 16);
         EXPECT_EQ(b.rect, Rect(0, 16, 16, 16));
         EXPECT_TRUE(atlas.Free(a));
         EXPECT_TRUE(atlas.Free(b));
     }},
    {"after ClearPages a tile goes to a new page",
     [] {
         Atlas atlas(64, 64);
         atlas.Allocate(8, 8);
         atlas.ClearPages(Image::Color(1, 2, 3, 4));
         const Atlas::Page* first = atlas.GetPage(0);
         // A cleared page keeps its place in the list but has no tree. It reports its full area as
         // free and still takes no tiles, so free area alone doesn't tell whether a tile fits.
         EXPECT_FALSE(first->HasTree());
         EXPECT_EQ(first->GetFreeArea(), 64 * 64);
         EXPECT_EQ(first->GetBitmap().GetPixel(5, 5, false).a, 4);
         EXPECT_FALSE(atlas.CanFit(8, 8));
         AtlasTile tile = atlas.Allocate(8, 8);
         EXPECT_EQ(tile.page, 1);
         EXPECT_EQ(atlas.GetPageCount(), 2);
         // Page 0 has no tree to search, so a tile that names it is refused.
         EXPECT_FALSE(atlas.Free(AtlasTile{Rect(0, 0, 8, 8), 0}));
     }},
    {"ReleaseArea frees part of a tile to exact fit",
     [] {
         Atlas::Page page(64, 64, Atlas::kDefaultFill);
         EXPECT_EQ(page.Allocate(64, 64), Rect(0, 0, 64, 64));
         EXPECT_EQ(page.GetFreeArea(), 0);
         ASSERT_TRUE(page.ReleaseArea(Rect(16, 16, 8, 8)));
         EXPECT_EQ(page.GetFreeArea(), 64);
         std::vector<Rect> leaves;
         CollectFreeLeaves(page.GetRoot(), leaves);
         EXPECT_EQ(leaves, std::vector<Rect>{Rect(16, 16, 8, 8)});
         // The single free leaf is 8 wide, so a width of 9 fails, and a page reports that with an
         // empty Rect.
         EXPECT_EQ(page.Allocate(9, 8), Rect());
         EXPECT_EQ(page.Allocate(8, 8), Rect(16, 16, 8, 8));
         EXPECT_EQ(page.GetFreeArea(), 0);
         EXPECT_FALSE(page.ReleaseArea(Rect(100, 100, 4, 4)));
     }},
    {"an area across the cuts of an earlier one is freed on every side of them",
     [] {
         // The first area cuts the tile at x 5 and x 15; the strip above it
         // then lies in three leaves, each of which gives its part back.
         Atlas::Page page(20, 10, Atlas::kDefaultFill);
         EXPECT_EQ(page.Allocate(20, 10), Rect(0, 0, 20, 10));
         ASSERT_TRUE(page.ReleaseArea(Rect(5, 2, 10, 8)));
         ASSERT_TRUE(page.ReleaseArea(Rect(0, 0, 20, 2)));
         // The first area gives 10 * 8 = 80 and the strip 20 * 2 = 40.
         EXPECT_EQ(page.GetFreeArea(), 120);
         std::vector<Rect> leaves;
         CollectFreeLeaves(page.GetRoot(), leaves);
         // The strip comes back as parts 5, 10 and 5 wide. The middle part stays a leaf apart from
         // the 10 x 8 area under it, although both are free.
         const std::vector<Rect> expected = {Rect(0, 0, 5, 2), Rect(5, 0, 10, 2), Rect(5, 2, 10, 8),
                                             Rect(15, 0, 5, 2)};
         EXPECT_EQ(leaves, expected);
     }},
    {"page size and page records",
     [] {
         Atlas atlas;
         EXPECT_FALSE(atlas.SetPageSize(0, 5));
         EXPECT_FALSE(atlas.SetPageSize(5, 0));
         // Both sizes were refused, so the atlas still has no page size to build a page with.
         EXPECT_EQ(atlas.Allocate(1, 1).page, -1);
         ASSERT_TRUE(atlas.SetPageSize(32, 16));
         EXPECT_EQ(atlas.Allocate(20, 10).page, 0);
         // A new size also resets the page that exists: it stays page 0, but its bitmap is 16 x 8
         // and its tile is gone.
         ASSERT_TRUE(atlas.SetPageSize(16, 8));
         const Atlas::Page* page = atlas.GetPage(0);
         EXPECT_EQ(page->GetBitmap().Width(), 16);
         EXPECT_EQ(page->GetBitmap().Height(), 8);
         EXPECT_EQ(page->GetFreeArea(), 16 * 8);
         EXPECT_TRUE(page->GetRoot()->IsLeaf());
         EXPECT_EQ(page->GetBitmap().GetPixel(0, 0, false).b, 255);
         EXPECT_EQ(atlas.GetPage(1), nullptr);
         EXPECT_EQ(atlas.GetPage(-1), nullptr);
         Atlas other(16, 8);
         ASSERT_TRUE(other.GrowToPageCount(atlas));
         EXPECT_EQ(other.GetPageCount(), 1);
         atlas.Clear();
         EXPECT_EQ(atlas.GetPageCount(), 0);
     }},
    {"a copied page shares its tree",
     [] {
         Atlas::Page page(32, 32, Atlas::kDefaultFill);
         Atlas::Page copy(page);
         EXPECT_EQ(copy.GetRoot(), page.GetRoot());
         EXPECT_EQ(copy.GetBitmap().Width(), 32);
         EXPECT_EQ(page.Allocate(8, 8), Rect(0, 0, 8, 8));
         EXPECT_FALSE(copy.GetRoot()->IsLeaf());
         // What one copy fills or frees, the other sees in its searches.
         EXPECT_EQ(copy.Allocate(24, 32), Rect(8, 0, 24, 32));
         EXPECT_EQ(copy.Allocate(8, 24), Rect(0, 8, 8, 24));
         EXPECT_FALSE(page.CanFit(1, 1));
         EXPECT_EQ(page.Allocate(1, 1), Rect());
         ASSERT_TRUE(copy.Free(Rect(0, 0, 8, 8)));
         EXPECT_TRUE(page.CanFit(8, 8));
         EXPECT_EQ(page.Allocate(8, 8), Rect(0, 0, 8, 8));
     }},
};

TEST(Atlas, Cases)
{
    // The count is compared with its value at the start, not with zero, so nodes held elsewhere
    // don't matter. The atlases and pages are locals of the checks, so their nodes must be gone by
    // the end.
    const int32_t liveBefore = Atlas::Node::LiveCount();
    for (const AtlasCase& c : kAtlasCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
    EXPECT_EQ(Atlas::Node::LiveCount(), liveBefore);
}

// An entry stays in the list after its tile is freed, with live set to false.
struct SoakTile {
    AtlasTile tile;
    bool live;
};

// Live tiles must lie inside the page and not overlap on the same page. The 128 here has to match
// the page size in RunAtlasSoak. The pairwise search grows with the square of the list, hence the
// calls at intervals.
void ExpectSoakInvariants(const Atlas& atlas, const std::vector<SoakTile>& tiles, bool merged)
{
    std::vector<int64_t> used(atlas.GetPageCount(), 0);
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (!tiles[i].live)
            continue;
        const AtlasTile& a = tiles[i].tile;
        ASSERT_TRUE(Rect(0, 0, 128, 128).ContainsRect(a.rect));
        used[a.page] += a.rect.Area();
        for (size_t j = i + 1; j < tiles.size(); ++j) {
            if (tiles[j].live && tiles[j].tile.page == a.page) {
                ASSERT_FALSE(a.rect.Intersects(tiles[j].tile.rect)) << i << " " << j;
            }
        }
    }
    if (merged)
        return;
    // Without merging, the free area must be exact: with 1000 pixels in live tiles, a page reports
    // 16384 - 1000 = 15384.
    for (int32_t p = 0; p < atlas.GetPageCount(); ++p)
        EXPECT_EQ(atlas.GetPage(p)->GetFreeArea(), 128 * 128 - used[p]);
}

// The generator's sequence is fixed by the seed, so a failing run can be repeated. Adding,
// dropping or reordering a draw changes all the steps after it.
void RunAtlasSoak(bool merge, uint32_t seed)
{
    Atlas atlas(128, 128);
    atlas.SetMergeFlag(merge);
    std::mt19937 random(seed);
    std::vector<SoakTile> tiles;
    int32_t fused = 0;
    for (int32_t step = 0; step < 1500; ++step) {
        if (!tiles.empty() && random() % 3 == 0) {
            // Only live tiles: a dead tile's rect may name a newer tile.
            SoakTile& victim = tiles[random() % tiles.size()];
            // Drawing a dead entry uses up the step, including its turn at the periodic check.
            if (!victim.live)
                continue;
            const bool freed = atlas.Free(victim.tile);
            if (!merge) {
                EXPECT_TRUE(freed);
            }
            victim.live = !freed;   // a fused tile stays
            fused += freed ? 0 : 1;
            continue;
        }
        // Sides run from 1 to 40, well under 128, so Allocate has to succeed, if need be on a new
        // page.
        const int32_t w = 1 + int32_t(random() % 40);
        const int32_t h = 1 + int32_t(random() % 40);
        const int32_t pagesBefore = atlas.GetPageCount();
        const bool fits = atlas.CanFit(w, h);
        AtlasTile tile;
        // AllocateInPages reads the wanted size from the rect and reports the page through the
        // same tile.
        tile.rect = Rect(0, 0, w, h);
        // Every other tile tries the existing pages first: it takes one
        // exactly when CanFit said so, and adds none when it does not.
        if (step % 2 == 1) {
            EXPECT_EQ(atlas.AllocateInPages(tile), fits) << w << " x " << h;
            EXPECT_EQ(atlas.GetPageCount(), pagesBefore);
            if (!fits) {
                EXPECT_EQ(tile.page, -1);
                tile = atlas.Allocate(w, h);
            }
        } else {
            tile = atlas.Allocate(w, h);
        }
        // The page indexes a vector in ExpectSoakInvariants, so a failed tile must not get into
        // the list.
        ASSERT_GE(tile.page, 0);
        // With 2 pages before, a tile that fits lands on page 0 or 1; one that doesn't lands on
        // page 2 and brings the count to 3.
        EXPECT_EQ(fits, tile.page < pagesBefore) << w << " x " << h;
        EXPECT_EQ(atlas.GetPageCount(), pagesBefore + (fits ? 0 : 1));
        EXPECT_EQ(tile.rect.w, w);
        EXPECT_EQ(tile.rect.h, h);
        tiles.push_back({tile, true});
        if (step % 100 == 0)
            ExpectSoakInvariants(atlas, tiles, merge);
    }
    ExpectSoakInvariants(atlas, tiles, merge);
    // A merging run must meet at least one refused Free, or it never exercised fused tiles; a run
    // without merging must meet none.
    EXPECT_EQ(fused > 0, merge);
}

TEST(Atlas, RandomSoakKeepsTilesApartAndCanFitHonest)
{
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        RunAtlasSoak(false, seed);
        RunAtlasSoak(true, seed);
    }
}

}  // namespace
