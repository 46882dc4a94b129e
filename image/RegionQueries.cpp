// Region queries: they walk only the bands a rectangle meets.
#include "image/Region.h"

// Answers overlap, containment and equality questions about a region whose rectangles sit in
// rects_, with bands_ listing their ids. The rectangle tests reject by bounds_ first, then walk
// from FirstBandFor to the last band starting above the rectangle's bottom, so they rely on bands
// in rising y. Iteration goes band by band, skips empty ones and ends at band -1, index -1.
Region::Iterator& Region::Iterator::operator++()
{
    const Array<Band>& bands = region_->bands_;
    if (++index_ < bands[band_].ids.count)
        return *this;
    index_ = 0;
    while (++band_ < bands.count)
        if (!bands[band_].ids.IsEmpty())
            return *this;
    band_ = -1;
    index_ = -1;
    return *this;
}

Region::Iterator Region::begin() const
{
    // Band 0 must hold a piece whenever the region is not empty, since only operator++ skips empty
    // bands.
    return IsEmpty() ? end() : Iterator(this, 0, 0);
}

bool Region::IntersectsRect(const Rect& rect) const
{
    if (rect.IsEmpty() || IsEmpty() || !rect.Intersects(bounds_))
        return false;
    for (int32_t band = FirstBandFor(rect); band < bands_.count && bands_[band].y < rect.Bottom(); ++band)
        for (int32_t id : bands_[band].ids)
            if (rects_[id].Intersects(rect))
                return true;
    return false;
}

bool Region::IntersectsRegion(const Region& other) const
{
    // rects_ may hold empty slots; IntersectsRect refuses them.
    for (const Rect& piece : other.rects_)
        if (IntersectsRect(piece))
            return true;
    return false;
}

bool Region::ContainsPoint(int32_t px, int32_t py) const
{
    return PieceAt(px, py) >= 0;
}

// A band's pieces lie side by side in x order, so a binary search finds the
// one under px.
int32_t Region::PieceAt(int32_t px, int32_t py) const
{
    if (IsEmpty() || !bounds_.Contains(px, py))
        return -1;
    const Band& band = bands_[FirstBandFor(Rect(px, py, 1, 1))];
    int32_t low = 0, high = band.ids.count - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const Rect& piece = rects_[band.ids[middle]];
        // Right is exclusive: a piece at x 10 of width 5 covers 10 to 14, so px 15 searches on to
        // the right.
        if (px < piece.x)
            high = middle - 1;
        else if (px >= piece.Right())
            low = middle + 1;
        else
            return band.ids[middle];
    }
    return -1;
}

// The pieces are disjoint, so the rectangle is covered when the areas of its
// overlaps with them add up to its own.
bool Region::ContainsRect(const Rect& rect) const
{
    if (IsEmpty() || !bounds_.ContainsRect(rect))
        return false;
    int64_t covered = 0;
    for (int32_t band = FirstBandFor(rect); band < bands_.count && bands_[band].y < rect.Bottom(); ++band) {
        for (int32_t id : bands_[band].ids) {
            const Rect& piece = rects_[id];
            if (piece.ContainsRect(rect))
                return true;
            Rect overlap = piece;
            overlap.Intersect(rect);
            covered += overlap.Area();
        }
    }
    // An empty rectangle that no piece contains would otherwise pass as 0 == 0.
    return covered != 0 && covered == rect.Area();
}

bool Region::operator==(const Region& other) const
{
    if (IsEmpty() || other.IsEmpty())
        return IsEmpty() == other.IsEmpty();
    if (count_ != other.count_ || !(bounds_ == other.bounds_))
        return false;
    // The counts match by now, so one end test serves both iterators. Pieces are compared in walk
    // order, so the same area cut differently is unequal.
    for (Iterator a = begin(), b = other.begin(); a != end(); ++a, ++b)
        if (!(*a == *b))
            return false;
    return true;
}

void Region::GetRects(Array<Rect>& out) const
{
    // No empty slots, so the array is copied whole.
    if (count_ == rects_.count) {
        out = rects_;
        return;
    }
    out.Clear();
    for (const Rect& piece : rects_)
        if (!piece.IsEmpty())
            out.Add(piece);
}
