#pragma once
// Rect: the integer rectangle of the whole engine (GUI layout, atlas tiles,
// lightmap charts, render scissors). A plain value.
//
// It covers columns x .. x + w - 1 and rows y .. y + h - 1, so x + w is its
// right edge and y + h its bottom edge; it is empty when w <= 0 or h <= 0.
// Tests between rectangles are false when either is empty. Areas are 64-bit.
// A far edge may pass the int32 range: the tests, splits and distances still
// answer for the pixels the rectangle covers, and so do cuts, merges and
// unions whose result fits.
// The stream form is x, y, w, h as little-endian int32 (16 bytes).
#include <cstdint>

class Stream;

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;

    constexpr Rect() = default;
    constexpr Rect(int32_t left, int32_t top, int32_t width, int32_t height) : x(left), y(top), w(width), h(height) {}

    bool IsEmpty() const { return w <= 0 || h <= 0; }
    int32_t Right() const { return x + w; }
    int32_t Bottom() const { return y + h; }
    int64_t Area() const;                                    // 0 when w * h is negative

    bool Contains(int32_t px, int32_t py) const;
    bool ContainsRect(const Rect& other) const;
    bool Intersects(const Rect& other) const;
    void Intersect(const Rect& other);                       // all zero when they do not overlap; any extents
    void Union(const Rect& other);                           // bounding rectangle; empty sides ignored
    // Touching along an edge line; the other axis is not tested.
    bool IsAdjacent(const Rect& other) const;
    // The union of the two is exactly their bounding rectangle.
    bool CanMergeExactly(const Rect& other) const;
    bool MergeExactly(const Rect& other);                    // false and unchanged when not exact

    // Splits at pos (x < pos <= right edge): this keeps the left part, rest
    // (when given) the part from pos on, of width 0 when pos is the right edge.
    bool SplitAtX(int32_t pos, Rect* rest);
    bool SplitAtY(int32_t pos, Rect* rest);                  // this keeps the part above pos
    bool Split(bool alongY, int32_t pos, Rect* rest);

    // The parts of this outside cutter: full-width top and bottom pieces,
    // then left and right pieces of the middle rows. Returns 0 to 4.
    int32_t Subtract(const Rect& cutter, Rect pieces[4]) const;

    void Offset(int32_t dx, int32_t dy);                     // an empty rectangle stays put
    void Inflate(int32_t dx, int32_t dy);                    // grows a non-empty one by dx, dy per side
    // 0 inside; else the least squared distance to a corner pixel or, within
    // the rectangle's span, to an edge line (so diagonal neighbours measure 2).
    int64_t DistanceSquared(int32_t px, int32_t py) const;

    bool operator<(const Rect& other) const;                 // by y, x, h, w
    bool operator==(const Rect& other) const = default;

    bool Write(Stream& stream) const;
    bool Read(Stream& stream);                               // unchanged when the stream runs short
};

static_assert(sizeof(Rect) == 16);
