#include "engine/render/TileMaskRects.h"

namespace {

constexpr int32_t kTilesPerSide = 8;

struct Span {
    int32_t x0;
    int32_t x1;
};

// The row's set tiles as spans, pieces that touch joined, empty ones dropped.
int32_t RowSpans(const Rect* row, uint32_t bits, Span* spans)
{
    int32_t count = 0;
    for (int32_t column = 0; column < kTilesPerSide; ++column) {
        if (!(bits >> column & 1))
            continue;
        const Rect& tile = row[column];
        if (tile.w <= 0)
            continue;
        if (count > 0 && spans[count - 1].x1 == tile.x)
            spans[count - 1].x1 = tile.x + tile.w;
        else
            spans[count++] = Span{tile.x, tile.x + tile.w};
    }
    return count;
}

bool SameSpans(const Rect* band, int32_t bandCount, const Span* spans, int32_t count)
{
    if (bandCount != count)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (band[i].x != spans[i].x0 || band[i].w != spans[i].x1 - spans[i].x0)
            return false;
    return true;
}

}  // namespace

void TileMaskRects(const Rect* tileRects, uint64_t mask, Array<Rect>& out)
{
    out.Clear();
    int32_t bandFirst = 0, bandCount = 0, bandEnd = 0;   // the last band: its pieces in out, where it ends
    for (int32_t row = 0; row < kTilesPerSide; ++row) {
        const Rect* tiles = tileRects + row * kTilesPerSide;
        const int32_t y = tiles[0].y, h = tiles[0].h;
        if (h <= 0)
            continue;                                  // no pixels, and no gap either
        Span spans[kTilesPerSide];
        const int32_t count = RowSpans(tiles, uint32_t(mask >> (row * kTilesPerSide)) & 0xFFu, spans);
        if (count == 0)
            continue;
        if (bandCount > 0 && bandEnd == y && SameSpans(&out[bandFirst], bandCount, spans, count)) {
            for (int32_t i = 0; i < bandCount; ++i)
                out[bandFirst + i].h += h;
        } else {
            bandFirst = out.count;
            bandCount = count;
            for (int32_t i = 0; i < count; ++i)
                out.Add(Rect(spans[i].x0, y, spans[i].x1 - spans[i].x0, h));
        }
        bandEnd = y + h;
    }
}
