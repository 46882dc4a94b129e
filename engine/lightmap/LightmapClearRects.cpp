#include "engine/lightmap/LightmapClearRects.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>

namespace {

// All ones in lane i where bit i of the index is set.
alignas(16) constexpr uint32_t kClearLanes[16][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {~0u, ~0u, 0, 0},
    {0, 0, ~0u, 0}, {~0u, 0, ~0u, 0}, {0, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, 0},
    {0, 0, 0, ~0u}, {~0u, 0, 0, ~0u}, {0, ~0u, 0, ~0u}, {~0u, ~0u, 0, ~0u},
    {0, 0, ~0u, ~0u}, {~0u, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u},
};

__m128i ClearLanes(uint32_t bits)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kClearLanes[bits & 15u]));
}
__m128i LoadCells(const int32_t* cells) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)); }

}  // namespace

bool LightmapClearRects::Reset(const uint32_t* usedBits, int32_t rowWords, int32_t width, int32_t height)
{
    width_ = width;
    height_ = height;
    leaves_ = 1;
    while (leaves_ < height)
        leaves_ *= 2;
    // The runs down get a row of zeros below the bottom row to read.
    if (!down_.Resize(width * (height + 1)) || !rows_.Resize(height) || !spans_.Resize(height) ||
        !tree_.Resize(2 * leaves_) || !stack_.Resize(width + 2))
        return false;
    stack_[0] = StackEntry{0, -1};
    std::fill_n(down_.begin() + height * width, width, 0);
    // From the bottom row up, a word of cells at a time (all used is common:
    // the chart's own texels). A row's bound: its clear cells' columns times
    // its longest run down, and no more than the clear cells from it down.
    int32_t clearBelow = 0;
    const __m128i one = _mm_set1_epi32(1);
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint32_t* usedRow = usedBits + y * rowWords;
        int32_t* downRow = down_.begin() + y * width;
        const int32_t* belowRow = downRow + width;
        RowSpan span{width, 0, 0};
        __m128i tallest = _mm_setzero_si128();                // per lane, beside span.tallest
        for (int32_t first = 0; first < width; first += 32) {
            const int32_t last = std::min(width, first + 32);
            const uint32_t word = usedRow[first / 32];
            if (word == ~0u) {
                std::fill(downRow + first, downRow + last, 0);
                continue;
            }
            const uint32_t clear = ~word & (last - first == 32 ? ~0u : (1u << (last - first)) - 1u);
            if (clear != 0) {
                span.first = std::min(span.first, first + std::countr_zero(clear));
                span.end = first + 32 - std::countl_zero(clear);
            }
            clearBelow += std::popcount(clear);
            // Four cells a step: the run below plus one where clear, else 0.
            int32_t x = first;
            for (uint32_t lanes = clear; x + 4 <= last; x += 4, lanes >>= 4) {
                const __m128i down = _mm_and_si128(_mm_add_epi32(LoadCells(belowRow + x), one), ClearLanes(lanes));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(downRow + x), down);
                const __m128i higher = _mm_cmpgt_epi32(down, tallest);
                tallest = _mm_or_si128(_mm_and_si128(higher, down), _mm_andnot_si128(higher, tallest));
            }
            for (; x < last; ++x) {
                const bool used = (word >> (x & 31)) & 1u;
                downRow[x] = used ? 0 : belowRow[x] + 1;
                span.tallest = std::max(span.tallest, downRow[x]);
            }
        }
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), tallest);
        span.tallest = std::max({span.tallest, lanes[0], lanes[1], lanes[2], lanes[3]});
        spans_[y] = span.first < span.end ? span : RowSpan{0, 0, 0};
        rows_[y] = RowBest{std::min(clearBelow, spans_[y].Bound()), 0, 0, 0, true};
    }
    for (int32_t leaf = 0; leaf < leaves_; ++leaf)
        tree_[leaves_ + leaf] = leaf < height ? leaf : -1;
    for (int32_t node = leaves_ - 1; node >= 1; --node) {
        const int32_t a = tree_[2 * node], b = tree_[2 * node + 1];
        tree_[node] = Beats(b, a) ? b : a;
    }
    return true;
}

// The larger area, the upper row on ties; -1 (no row) loses to every row.
bool LightmapClearRects::Beats(int32_t rowA, int32_t rowB) const
{
    if (rowA < 0)
        return false;
    if (rowB < 0)
        return true;
    const int32_t areaA = rows_[rowA].area, areaB = rows_[rowB].area;
    return areaA > areaB || (areaA == areaB && rowA < rowB);
}

void LightmapClearRects::UpdateTree(int32_t y)
{
    for (int32_t node = (leaves_ + y) / 2; node >= 1; node /= 2) {
        const int32_t a = tree_[2 * node], b = tree_[2 * node + 1];
        tree_[node] = Beats(b, a) ? b : a;
    }
}

// The nodes above rows first to last, a level at a time.
void LightmapClearRects::UpdateTreeRange(int32_t first, int32_t last)
{
    for (int32_t low = (leaves_ + first) / 2, high = (leaves_ + last) / 2; high >= 1; low /= 2, high /= 2)
        for (int32_t node = low; node <= high; ++node) {
            const int32_t a = tree_[2 * node], b = tree_[2 * node + 1];
            tree_[node] = Beats(b, a) ? b : a;
        }
}

// A stack of rising heights, each with the leftmost column it spans; a
// column lower than the top closes the taller ones, each the widest
// rectangle of its height ending there. An equal height closes one that is
// not yet at its full width, but the one pushed in its place carries on
// with the same left column and ends wider. The stack's first entry, one
// below every height, is never closed.
void LightmapClearRects::ComputeRow(int32_t y)
{
    const int32_t* downRow = down_.begin() + y * width_;
    StackEntry* top = stack_.begin();
    int32_t bestArea = 0, bestX = 0, bestWidth = 0, bestHeight = 0;
    // Closes the entries at least h high at column x; returns the leftmost
    // column the last one closed spans (x when none).
    const auto close = [&](int32_t x, int32_t h) {
        int32_t start = x;
        for (; top->height >= h; --top) {
            const int32_t area = top->height * (x - top->left);
            if (area > bestArea ||
                (area == bestArea && (top->left < bestX || (top->left == bestX && top->height < bestHeight)))) {
                bestArea = area;
                bestX = top->left;
                bestWidth = x - top->left;
                bestHeight = top->height;
            }
            start = top->left;
        }
        return start;
    };
    const RowSpan span = spans_[y];
    int32_t tallest = 0;
    for (int32_t x = span.first; x < span.end; ++x) {
        const int32_t h = downRow[x];
        tallest = std::max(tallest, h);
        const int32_t start = close(x, h);
        if (h > 0)
            *++top = StackEntry{start, h};
    }
    close(span.end, 0);
    rows_[y] = RowBest{bestArea, bestX, bestWidth, bestHeight, false};
    spans_[y].tallest = tallest;
}

Rect LightmapClearRects::Largest()
{
    for (;;) {
        const int32_t y = tree_[1];
        if (y < 0 || rows_[y].area <= 0)
            return Rect();
        const RowBest& best = rows_[y];
        if (!best.stale)
            return Rect(best.x, y, best.width, best.height);
        ComputeRow(y);
        UpdateTree(y);
    }
}

// A clear rectangle from row y after rect (which ends below y) is marked
// lies left of rect's columns, right of them, or above rect's top: its
// height is at most the row's tallest run down (runs only shrink, so the
// tallest found before still bounds them), and over rect's columns at most
// the rows down to rect's top.
inline int32_t LightmapClearRects::MarkedBound(int32_t y, const Rect& rect) const
{
    const RowSpan& span = spans_[y];
    const int32_t leftWidth = std::max(0, std::min(rect.x, span.end) - span.first);
    const int32_t rightWidth = std::max(0, span.end - std::max(rect.Right(), span.first));
    const int32_t aboveHeight = std::min(span.tallest, std::max(0, rect.y - y));
    return std::max(std::max(leftWidth, rightWidth) * span.tallest, (span.end - span.first) * aboveHeight);
}

void LightmapClearRects::MarkUsed(const Rect& marked)
{
    // A copy: the rows written below could otherwise be the caller's
    // rectangle, read again at every row.
    const Rect rect = marked;
    const int32_t right = rect.Right(), bottom = rect.Bottom();
    for (int32_t y = rect.y; y < bottom; ++y) {
        int32_t* downRow = down_.begin() + y * width_;
        std::fill(downRow + rect.x, downRow + right, 0);
        // The span's ends move inwards past what is now used (at once over
        // the rectangle when an end lies in it).
        RowSpan& span = spans_[y];
        if (span.first >= rect.x && span.first < right)
            span.first = right;
        if (span.end > rect.x && span.end <= right)
            span.end = std::max(span.first, rect.x);
        while (span.first < span.end && downRow[span.first] == 0)
            ++span.first;
        while (span.end > span.first && downRow[span.end - 1] == 0)
            --span.end;
    }
    // Above, the runs down into the rectangle now end at its top.
    for (int32_t y = rect.y - 1; y >= 0; --y) {
        int32_t* downRow = down_.begin() + y * width_;
        const int32_t* belowRow = downRow + width_;
        // Four cells a step: a cell that was clear takes the run below plus one.
        __m128i changes = _mm_setzero_si128();
        int32_t x = rect.x;
        for (; x + 4 <= right; x += 4) {
            const __m128i old = LoadCells(downRow + x);
            const __m128i wasUsed = _mm_cmpeq_epi32(old, _mm_setzero_si128());
            const __m128i run = _mm_andnot_si128(wasUsed, _mm_add_epi32(LoadCells(belowRow + x), _mm_set1_epi32(1)));
            changes = _mm_or_si128(changes, _mm_xor_si128(run, old));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(downRow + x), run);
        }
        bool changed = _mm_movemask_epi8(_mm_cmpeq_epi32(changes, _mm_setzero_si128())) != 0xFFFF;
        for (; x < right; ++x) {
            const int32_t run = downRow[x] ? belowRow[x] + 1 : 0;
            changed |= run != downRow[x];
            downRow[x] = run;
        }
        if (!changed)
            break;
    }
    // Rows whose best the rectangle cuts, and rows already stale, keep the
    // lower of their area and MarkedBound as a bound; the tree is updated
    // once over the rows whose bound fell.
    int32_t firstLowered = bottom, lastLowered = -1;
    for (int32_t y = 0; y < bottom; ++y) {
        RowBest& best = rows_[y];
        if (best.area <= 0)
            continue;
        const bool cut = best.x < right && rect.x < best.x + best.width && rect.y < y + best.height;
        if (!best.stale && !cut)
            continue;
        best.stale = true;
        const int32_t bound = MarkedBound(y, rect);
        if (bound < best.area) {
            best.area = bound;
            firstLowered = std::min(firstLowered, y);
            lastLowered = y;
        }
    }
    if (lastLowered >= 0)
        UpdateTreeRange(firstLowered, lastLowered);
}
