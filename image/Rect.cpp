/*
 * Rectangle arithmetic that treats each axis as a start and a length, so a test in two dimensions
 * is one span test run on x and again on y. The span tests use unsigned distances and the bounding
 * work uses 64-bit edges, because start plus length may not fit int32. Merging combines the
 * containment, adjacency and overlap tests with a comparison of areas, and Subtract cuts a
 * rectangle into disjoint pieces.
 */
#include "image/Rect.h"

#include <algorithm>

#include "core/io/Stream.h"

namespace {

// The edges in 64 bits, as a far edge may pass the int32 range.
int64_t RightOf(const Rect& r) { return int64_t(r.x) + r.w; }
int64_t BottomOf(const Rect& r) { return int64_t(r.y) + r.h; }

// Narrows without a check, so the caller must know that left, top and both extents fit int32; the
// right and bottom edges themselves may lie past it.
Rect FromEdges(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    return Rect(int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top));
}

// Of two non-empty rectangles; -1 past the int64 range, which is more than
// any two rectangles cover.
int64_t BoundingArea(const Rect& a, const Rect& b)
{
    const int64_t width = std::max(RightOf(a), RightOf(b)) - std::min(a.x, b.x);
    const int64_t height = std::max(BottomOf(a), BottomOf(b)) - std::min(a.y, b.y);
    // Neither rectangle is empty, so width is at least 1 and the division never meets zero;
    // dividing detects the overflow before the product is formed.
    return height > INT64_MAX / width ? -1 : width * height;
}

Rect BoundingRect(const Rect& a, const Rect& b)
{
    return FromEdges(std::min(a.x, b.x), std::min(a.y, b.y), std::max(RightOf(a), RightOf(b)),
                     std::max(BottomOf(a), BottomOf(b)));
}

int64_t SquareOfDistance(int64_t v) { return v * v; }

// Spans [start, start + length) of positive length, exact for any int32
// values although the end may pass the int32 range (a rectangle read from a
// file may reach that far): a value at or after start is compared by its
// unsigned distance from start, which is exact there.
bool InSpan(int32_t v, int32_t start, int32_t length)
{
    // With start -2000000000 and v 2000000000 a signed difference would overflow, while the
    // unsigned one is exactly 4000000000 and is rejected for every int32 length.
    return v >= start && uint32_t(v) - uint32_t(start) < uint32_t(length);
}

bool SpansMeet(int32_t a, int32_t aLength, int32_t b, int32_t bLength)
{
    // Spans meet exactly when the later start lies inside the earlier span. For [0, 4) and [4, 8)
    // the distance 4 is not below the length 4, so spans that only touch do not meet.
    return b >= a ? uint32_t(b) - uint32_t(a) < uint32_t(aLength) : uint32_t(a) - uint32_t(b) < uint32_t(bLength);
}

bool SpanHolds(int32_t start, int32_t length, int32_t inner, int32_t innerLength)
{
    // Comparing the lengths first keeps length - innerLength from going negative before the cast.
    // A shared end counts as held: [2, 10) holds [6, 10), since 4 <= 8 - 4.
    return inner >= start && innerLength <= length &&
           uint32_t(inner) - uint32_t(start) <= uint32_t(length - innerLength);
}

bool SpanEndsAt(int32_t start, int32_t length, int32_t v)
{
    return v >= start && uint32_t(v) - uint32_t(start) == uint32_t(length);
}

}  // namespace

int64_t Rect::Area() const
{
    const int64_t area = int64_t(w) * h;
    return area < 0 ? 0 : area;
}

bool Rect::Contains(int32_t px, int32_t py) const
{
    return !IsEmpty() && InSpan(px, x, w) && InSpan(py, y, h);
}

bool Rect::ContainsRect(const Rect& other) const
{
    return !IsEmpty() && !other.IsEmpty() && SpanHolds(x, w, other.x, other.w) && SpanHolds(y, h, other.y, other.h);
}

bool Rect::Intersects(const Rect& other) const
{
    return !IsEmpty() && !other.IsEmpty() && SpansMeet(x, w, other.x, other.w) && SpansMeet(y, h, other.y, other.h);
}

// In 64 bits: rectangles read from files may reach past the int32 range,
// while the overlap of two rectangles always fits it.
void Rect::Intersect(const Rect& other)
{
    const int64_t left = std::max(x, other.x);
    const int64_t top = std::max(y, other.y);
    // An empty operand needs no test of its own: the width cannot exceed either w, nor the height
    // either h, so a side of zero or less ends in the all-zero rectangle.
    const int64_t width = std::min(int64_t(x) + w, int64_t(other.x) + other.w) - left;
    const int64_t height = std::min(int64_t(y) + h, int64_t(other.y) + other.h) - top;
    *this = width > 0 && height > 0 ? Rect(int32_t(left), int32_t(top), int32_t(width), int32_t(height)) : Rect();
}

void Rect::Union(const Rect& other)
{
    // An empty rectangle still has a position, which would stretch the bounding rectangle if it
    // took part.
    if (other.IsEmpty())
        return;
    *this = IsEmpty() ? other : BoundingRect(*this, other);
}

bool Rect::IsAdjacent(const Rect& other) const
{
    if (IsEmpty() || other.IsEmpty())
        return false;
    return SpanEndsAt(x, w, other.x) || SpanEndsAt(y, h, other.y) || SpanEndsAt(other.x, other.w, x) ||
           SpanEndsAt(other.y, other.h, y);
}

bool Rect::CanMergeExactly(const Rect& other) const
{
    if (!IsAdjacent(other) && !Intersects(other))
        return false;
    Rect overlap = *this;
    overlap.Intersect(other);
    // The overlap is counted once. (0, 0, 4, 2) and (4, 0, 3, 2) give 8 + 6 = 14, equal to 7 * 2;
    // moving the second down one row makes the bounding area 7 * 3 = 21, so they do not merge. A
    // bounding area of -1 equals no sum, as the sum is positive here.
    return Area() + other.Area() - overlap.Area() == BoundingArea(*this, other);
}

bool Rect::MergeExactly(const Rect& other)
{
    // A contained rectangle also yields false, so true means that this one grew; Region::AddSpan
    // therefore tests containment separately.
    if (IsEmpty() || other.IsEmpty() || ContainsRect(other))
        return false;
    if (other.ContainsRect(*this)) {
        *this = other;
        return true;
    }
    if (!CanMergeExactly(other))
        return false;
    *this = BoundingRect(*this, other);
    return true;
}

bool Rect::SplitAtX(int32_t pos, Rect* rest)
{
    // Unsigned, so the distance is exact across the whole int32 range; it has meaning only once
    // pos > x is established.
    const uint32_t kept = uint32_t(pos) - uint32_t(x);
    if (pos <= x || w <= 0 || kept > uint32_t(w))
        return false;
    // Uses the old w, so it comes before w shrinks: x = 2, w = 5 split at 4 keeps width 2 and
    // hands on width 3.
    if (rest)
        *rest = Rect(pos, y, int32_t(uint32_t(w) - kept), h);
    w = pos - x;
    return true;
}

bool Rect::SplitAtY(int32_t pos, Rect* rest)
{
    const uint32_t kept = uint32_t(pos) - uint32_t(y);
    if (pos <= y || h <= 0 || kept > uint32_t(h))
        return false;
    if (rest)
        *rest = Rect(x, pos, w, int32_t(uint32_t(h) - kept));
    h = pos - y;
    return true;
}

bool Rect::Split(bool alongY, int32_t pos, Rect* rest)
{
    return alongY ? SplitAtY(pos, rest) : SplitAtX(pos, rest);
}

int32_t Rect::Subtract(const Rect& cutter, Rect pieces[4]) const
{
    if (cutter.ContainsRect(*this))
        return 0;
    // An empty rectangle also ends here and comes back as one empty piece.
    if (!Intersects(cutter)) {
        pieces[0] = *this;
        return 1;
    }
    // The working copy shrinks to the rows, then the columns, still uncut;
    // every piece lies inside this rectangle, so its extents fit int32. Rows
    // and columns past the int32 range have no pixels to keep.
    int64_t left = x, top = y, right = RightOf(*this), bottom = BottomOf(*this);
    const int64_t cutRight = RightOf(cutter), cutBottom = BottomOf(cutter);
    int32_t count = 0;
    // Cutting (3, 3, 4, 4) out of (0, 0, 10, 10) gives (0, 0, 10, 3) and (0, 7, 10, 3), then (0,
    // 3, 3, 4) and (7, 3, 3, 4) from the middle rows.
    if (top < cutter.y && cutter.y < bottom) {
        pieces[count++] = FromEdges(left, top, right, cutter.y);
        top = cutter.y;
    }
    if (top < cutBottom && cutBottom < bottom && cutBottom <= INT32_MAX) {
        pieces[count++] = FromEdges(left, cutBottom, right, bottom);
        bottom = cutBottom;
    }
    if (left < cutter.x && cutter.x < right) {
        pieces[count++] = FromEdges(left, top, cutter.x, bottom);
        left = cutter.x;
    }
    if (left < cutRight && cutRight < right && cutRight <= INT32_MAX)
        pieces[count++] = FromEdges(cutRight, top, right, bottom);
    return count;
}

void Rect::Offset(int32_t dx, int32_t dy)
{
    if (IsEmpty())
        return;
    x += dx;
    y += dy;
}

void Rect::Inflate(int32_t dx, int32_t dy)
{
    if (IsEmpty())
        return;
    x -= dx;
    y -= dy;
    // Negative amounts shrink, and may pass zero: width 4 with dx -3 becomes -2, which counts as
    // empty.
    w += 2 * dx;
    h += 2 * dy;
}

int64_t Rect::DistanceSquared(int32_t px, int32_t py) const
{
    if (Contains(px, py))
        return 0;
    const int64_t right = int64_t(x) + w - 1;
    const int64_t bottom = int64_t(y) + h - 1;
    int64_t d = std::min({SquareOfDistance(px - int64_t(x)) + SquareOfDistance(py - int64_t(y)), SquareOfDistance(px - right) + SquareOfDistance(py - int64_t(y)),
                          SquareOfDistance(px - int64_t(x)) + SquareOfDistance(py - bottom), SquareOfDistance(px - right) + SquareOfDistance(py - bottom)});
    // Level with the columns, an edge line can be nearer than the corners: from (5, -3) to (0, 0,
    // 10, 10) it gives 9 against 25. The w > 0 test matters because InSpan would read a negative
    // length as a huge one.
    if (w > 0 && InSpan(px, x, w))
        d = std::min({d, SquareOfDistance(int64_t(py) - y), SquareOfDistance(int64_t(py) - y - h)});
    if (h > 0 && InSpan(py, y, h))
        d = std::min({d, SquareOfDistance(int64_t(px) - x), SquareOfDistance(int64_t(px) - x - w)});
    return d;
}

// All four fields take part, so two rectangles rank as equivalent only when they are equal.
bool Rect::operator<(const Rect& other) const
{
    if (y != other.y)
        return y < other.y;
    if (x != other.x)
        return x < other.x;
    if (h != other.h)
        return h < other.h;
    return w < other.w;
}

bool Rect::Write(Stream& stream) const
{
    return stream.WriteValue(x) && stream.WriteValue(y) && stream.WriteValue(w) && stream.WriteValue(h);
}

bool Rect::Read(Stream& stream)
{
    Rect read;
    if (!stream.ReadValue(read.x) || !stream.ReadValue(read.y) || !stream.ReadValue(read.w) || !stream.ReadValue(read.h))
        return false;
    *this = read;
    return true;
}
