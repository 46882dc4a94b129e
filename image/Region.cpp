/*
 * Set operations on a pixel region held as sorted bands of rectangle pieces. Add and Subtract do
 * the work on the bands: they cut them at the rectangle's top and bottom rows, change the spans in
 * between and restore the normal form. Intersection, symmetric difference and the reversed
 * differences are composed from these two, using temporary regions.
 */
#include "image/Region.h"

#include <utility>

void Region::Swap(Region& other)
{
    std::swap(bounds_, other.bounds_);
    rects_.Swap(other.rects_);
    bands_.Swap(other.bands_);
    ids_.Swap(other.ids_);
    std::swap(count_, other.count_);
}

void Region::Clear()
{
    bounds_ = Rect();
    rects_.Clear();
    bands_.Clear();
    ids_.Reset(0);
    count_ = 0;
}

void Region::ClearAndRelease()
{
    bounds_ = Rect();
    rects_.Free();
    bands_.Free();
    ids_.ResetAndRelease(0);
    count_ = 0;
}

// Splits the bands at the rectangle's top and bottom edges and unites its
// span with every band in between; the rows above and below the old bounds
// become new first and last bands, apart from the old ones by a gap band
// where they do not touch.
void Region::Add(const Rect& rect)
{
    if (rect.IsEmpty())
        return;
    if (IsEmpty()) {
        InsertBandWithPiece(0, rect);
        bounds_ = rect;
        return;
    }
    // SplitBand inserts the lower part after the current index, so a later pass reaches it. With a
    // band of rows 0 to 9 and a rectangle of rows 3 to 5, the first pass skips rows 0 to 2, the
    // second changes 3 to 5 and the third stops at 6.
    for (int32_t band = FirstBandFor(rect); band < bands_.count; ++band) {
        SplitBand(band, rect.y);
        SplitBand(band, rect.Bottom());
        // Taken only after both splits, since inserting a band resizes the array and may move its
        // elements.
        Band& current = bands_[band];
        if (current.y + current.h <= rect.y)
            continue;
        if (current.y >= rect.Bottom())
            break;
        AddSpan(current, rect);
    }
    if (rect.y < bounds_.y) {
        Rect above = rect;
        above.SplitAtY(bounds_.y, nullptr);
        InsertBandWithPiece(0, above);
        if (above.Bottom() < bounds_.y)
            InsertBand(1, above.Bottom(), bounds_.y - above.Bottom());
    }
    if (rect.Bottom() > bounds_.Bottom()) {
        Rect below = rect;
        Rect lower;
        // Fails when the rectangle starts at or below the old bottom; all of it is new then.
        if (below.SplitAtY(bounds_.Bottom(), &lower))
            below = lower;
        if (below.y > bounds_.Bottom())
            InsertBand(bands_.count, bounds_.Bottom(), below.y - bounds_.Bottom());
        InsertBandWithPiece(bands_.count, below);
    }
    Normalise();
    // Comes last because the steps above compare with the old bounds.
    bounds_.Union(rect);
}

void Region::AddRects(const Array<Rect>& rects)
{
    for (const Rect& rect : rects)
        Add(rect);
}

void Region::Subtract(const Rect& rect)
{
    if (IsEmpty() || !rect.Intersects(bounds_))
        return;
    if (rect.ContainsRect(bounds_)) {
        Clear();
        return;
    }
    for (int32_t band = FirstBandFor(rect); band < bands_.count; ++band) {
        SplitBand(band, rect.y);
        SplitBand(band, rect.Bottom());
        Band& current = bands_[band];
        if (current.y + current.h <= rect.y)
            continue;
        if (current.y >= rect.Bottom())
            break;
        SubtractSpan(current, rect);
    }
    Normalise();
    // A cut may shrink the outline on any side, so the bounds are read afresh from the bands.
    RecomputeBounds();
}

// Piece by piece in storage order, which decides the ids left behind.
void Region::SubtractRegion(const Region& other)
{
    // Without this the loop would walk an array that Subtract is changing.
    if (&other == this) {
        Clear();
        return;
    }
    // Freed slots appear here as all-zero rectangles, which Subtract ignores.
    for (const Rect& piece : other.rects_) {
        if (IsEmpty())
            return;
        Subtract(piece);
    }
}

// This minus (the bounding rectangle of both minus other).
void Region::IntersectRegion(const Region& other)
{
    if (&other == this)
        return;
    if (IsEmpty() || other.IsEmpty() || !bounds_.Intersects(other.bounds_)) {
        Clear();
        return;
    }
    Rect both = bounds_;
    both.Union(other.bounds_);
    // For columns [0, 4) and [2, 6) of one row, outside becomes [0, 2) and [2, 4) remains.
    Region outside;
    outside.Add(both);
    outside.SubtractRegion(other);
    SubtractRegion(outside);
}

void Region::IntersectRect(const Rect& rect)
{
    Region other;
    other.Add(rect);
    IntersectRegion(other);
}

// (This plus other) minus (this intersected with other).
void Region::XorRegion(const Region& other)
{
    if (&other == this) {
        Clear();
        return;
    }
    if (other.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = other;
        return;
    }
    // Must be computed before the other's pieces are added, or the intersection would be all of
    // other.
    Region common(*this);
    common.IntersectRegion(other);
    for (const Rect& piece : other.rects_)
        Add(piece);
    SubtractRegion(common);
}

void Region::XorRect(const Rect& rect)
{
    Region other;
    other.Add(rect);
    XorRegion(other);
}

void Region::ReverseSubtractRegion(const Region& other)
{
    Region result(other);
    result.SubtractRegion(*this);
    Swap(result);
}

void Region::ReverseSubtractRect(const Rect& rect)
{
    Region other;
    other.Add(rect);
    ReverseSubtractRegion(other);
}

void Region::Offset(int32_t dx, int32_t dy)
{
    if (IsEmpty())
        return;
    bounds_.Offset(dx, dy);
    // Freed slots stay all zero because Rect::Offset leaves empty rectangles alone.
    for (Rect& piece : rects_)
        piece.Offset(dx, dy);
    for (Band& band : bands_)
        band.y += dy;
}
