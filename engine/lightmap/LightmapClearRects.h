#pragma once
// LightmapClearRects: the largest clear rectangle of a used/clear mask, again
// and again while the caller marks the rectangles it takes as used.
//
// The rectangle is the one trying every top-left corner in row order, every
// height downwards and the width of the shortest clear run rightwards finds
// first with the largest area. A largest rectangle cannot grow in any
// direction, so it is also the largest of the histogram of clear runs
// downwards from its top row; per top row a stack pass over that histogram
// gives the row's best (largest, then leftmost, then lowest), and the best
// row is the largest, then the topmost.
//
// A row's pass runs over the columns from its first clear cell to its last.
//
// Rows are computed only when they may win: every row keeps its best or an
// upper bound of it (at first the width of its clear cells' columns times
// its longest run down, or the clear cells from it down when fewer; after a
// rectangle is marked, a row whose best it cut, or that was stale, keeps the
// old area, or the most a rectangle beside or above the marked one can
// hold when lower), and a tree over the rows picks the largest (the topmost
// on ties). A bound that comes out on top is computed and put back
// until a computed row wins.
// Marking shrinks runs only, so a row's best that the marked rectangle does
// not touch stays its best.
#include <cstdint>

#include "core/containers/Array.h"
#include "image/Rect.h"

class LightmapClearRects {
public:
    // Bit x % 32 of usedBits[y * rowWords + x / 32] set: (x, y) is used.
    // False when the heap fails.
    bool Reset(const uint32_t* usedBits, int32_t rowWords, int32_t width, int32_t height);
    // The largest clear rectangle; empty when all is used.
    Rect Largest();
    // Marks a clear rectangle used.
    void MarkUsed(const Rect& rect);

private:
    struct RowBest {
        int32_t area;                                 // exact, or a bound while stale
        int32_t x;
        int32_t width;
        int32_t height;
        bool stale;
    };
    struct RowSpan {
        int32_t first;                                // first clear cell
        int32_t end;                                  // past the last; first == end when none
        int32_t tallest;                              // no run down is longer
        int32_t Bound() const { return (end - first) * tallest; }
    };

    struct StackEntry {
        int32_t left;                                 // leftmost column the height spans
        int32_t height;
    };

    void ComputeRow(int32_t y);
    int32_t MarkedBound(int32_t y, const Rect& rect) const;
    void UpdateTree(int32_t y);
    void UpdateTreeRange(int32_t first, int32_t last);
    bool Beats(int32_t rowA, int32_t rowB) const;

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t leaves_ = 0;                              // power of two >= height
    Array<int32_t> down_;                             // clear cells from (x, y) downwards; a row of zeros below
    Array<RowBest> rows_;
    Array<RowSpan> spans_;                            // the clear cells' columns per row
    Array<int32_t> tree_;                             // winning row per node, -1 for none; root at 1
    Array<StackEntry> stack_;                         // ComputeRow's, first entry below every height
};
