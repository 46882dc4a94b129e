/*
 * Checks TileMaskRects against a Region, which serves as the reference. A viewport is cut into 64
 * tiles and a 64-bit mask picks some of them. The same tiles and mask then go through both routes,
 * and the two lists must agree piece by piece, order included.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/render/TileMaskRects.h"
#include "image/Region.h"

namespace TileMaskRectsTestDetail {

// The dynamic visibility's 8 x 8 tiles of a viewport: column 7 and row 7
// take what the division leaves over.
std::vector<Rect> Tiles(const Rect& viewport)
{
    std::vector<Rect> tiles;
    // The division truncates: a 321 x 243 viewport gives w = 40 and h = 30, so column 7 is 41 wide
    // and row 7 is 33 high. With 5 x 3 both are 0, and only the last tile has any area.
    const int32_t w = viewport.w / 8, h = viewport.h / 8;
    // Rows are the outer loop, so a tile's index is row * 8 + column and each byte of a mask is
    // one row, the lowest byte first.
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t column = 0; column < 8; ++column)
            tiles.emplace_back(viewport.x + column * w, viewport.y + row * h, column == 7 ? viewport.w - 7 * w : w,
                               row == 7 ? viewport.h - 7 * h : h);
    return tiles;
}

std::vector<Rect> ThroughRegion(const std::vector<Rect>& tiles, uint64_t mask)
{
    Region region;
    for (int32_t t = 0; t < 64; ++t)
        if (mask >> t & 1)
            region.Add(tiles[size_t(t)]);
    std::vector<Rect> rects;
    for (const Rect& rect : region)
        rects.push_back(rect);
    return rects;
}

std::vector<Rect> Direct(const std::vector<Rect>& tiles, uint64_t mask)
{
    Array<Rect> out;
    out.Add(Rect(1, 2, 3, 4));                     // left over from an earlier leaf
    // The list passed in already holds a rectangle, so a result appended to it instead of
    // replacing it would be one piece too long, even for mask 0.
    TileMaskRects(tiles.data(), mask, out);
    std::vector<Rect> rects;
    for (const Rect& rect : out)
        rects.push_back(rect);
    return rects;
}

}  // namespace TileMaskRectsTestDetail

using namespace TileMaskRectsTestDetail;

// The rectangles, and their order, are the region's for every mask shape:
// full rows and columns, holes, stairs, single tiles, random masks, and
// viewports whose sides are no multiple of 8 or smaller than 8 (empty tiles).
TEST(TileMaskRectsTest, ListsWhatARegionOfTheTilesLists)
{
    const Rect viewports[] = {{0, 0, 320, 240}, {17, -9, 321, 243}, {0, 0, 5, 3}, {4, 4, 7, 100},
                              {0, 0, 100, 6},   {0, 0, 0, 0},       {-40, 10, 64, 64}};
    std::vector<uint64_t> masks = {0,
                                   ~uint64_t(0),
                                   1,
                                   uint64_t(1) << 63,
                                   0x00000000000000FFull,
                                   0x0101010101010101ull,
                                   0x8080808080808080ull,
                                   0x00FF00FF00FF00FFull,
                                   0xFFFFFFFF00000000ull,
                                   0x0000001818000000ull,
                                   0x8040201008040201ull,
                                   0xFF818181818181FFull,
                                   0x3C3C3C3C00003C3Cull,
                                   0x00AA00AA00AA00AAull};
    // The fixed seed repeats the same masks on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    for (int32_t i = 0; i < 300; ++i)
        masks.push_back(uint64_t(random()) << 32 | random());
    // ANDing two draws leaves a bit set one time in four, about 16 tiles of 64 against 32 in the
    // loop above.
    for (int32_t i = 0; i < 100; ++i)                // sparse and dense ones
        masks.push_back((uint64_t(random()) << 32 | random()) & (uint64_t(random()) << 32 | random()));
    for (const Rect& viewport : viewports) {
        const std::vector<Rect> tiles = Tiles(viewport);
        for (uint64_t mask : masks) {
            const std::vector<Rect> expected = ThroughRegion(tiles, mask), actual = Direct(tiles, mask);
            // The sizes are asserted first because the loop below indexes both lists by the
            // expected size; a failed assertion leaves the test at once.
            ASSERT_EQ(expected.size(), actual.size())
                << "viewport " << viewport.x << "," << viewport.y << " " << viewport.w << "x" << viewport.h
                << " mask " << std::hex << mask;
            for (size_t k = 0; k < expected.size(); ++k) {
                const Rect& e = expected[k];
                const Rect& a = actual[k];
                ASSERT_TRUE(e.x == a.x && e.y == a.y && e.w == a.w && e.h == a.h)
                    << "piece " << k << " of mask " << std::hex << mask << std::dec << ": region " << e.x << ","
                    << e.y << " " << e.w << "x" << e.h << ", direct " << a.x << "," << a.y << " " << a.w << "x"
                    << a.h;
            }
        }
    }
}
