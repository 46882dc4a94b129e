#include "engine/render/TileMaskRects.h"

#include <bit>

namespace {

constexpr int32_t kTilesPerSide = 8;

struct Span {
    int32_t x0;
    int32_t x1;
};

// The row's set tiles as spans, pieces that touch joined, empty ones dropped.
// A row's tiles lie side by side, so a run of set tiles is one piece from the
// first one's left edge to the last one's right edge (tiles without width
// inside it add nothing), and a run of only such tiles is empty.
int32_t RowSpans(const Rect* row, uint32_t bits, Span* spans)
{
    int32_t count = 0;
    while (bits != 0) {
        const int32_t first = std::countr_zero(bits);
        const int32_t end = first + std::countr_one(bits >> first);
        bits &= ~((1u << end) - 1u);
        const int32_t x0 = row[first].x, x1 = row[end - 1].x + row[end - 1].w;
        if (x1 <= x0)
            continue;
        if (count > 0 && spans[count - 1].x1 == x0)
            spans[count - 1].x1 = x1;
        else
            spans[count++] = Span{x0, x1};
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
