// The band machinery of Region: finding and splitting bands, adding and
// cutting spans, piece ids, and the normalisation that restores the normal
// form after each change.
#include <algorithm>
#include <utility>

#include "core/containers/Sort.h"
#include "image/Region.h"

int32_t Region::FirstBandFor(const Rect& rect) const
{
    if (bands_.count == 0)
        return -1;
    int32_t low = 0, high = bands_.count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (bands_[middle].y < rect.y)
            low = middle + 1;
        else
            high = middle;
    }
    while (low > 0 && bands_[low - 1].y + bands_[low - 1].h > rect.y)
        --low;
    return low;
}

int32_t Region::NewPiece(const Rect& piece)
{
    const int32_t id = ids_.Alloc();
    if (id >= rects_.count)
        rects_.Resize(id + 1);
    rects_[id] = piece;
    ++count_;
    return id;
}

void Region::FreePiece(int32_t id)
{
    rects_[id] = Rect();
    ids_.Free(id);
    --count_;
}

void Region::RemoveFromBand(Band& band, int32_t index)
{
    band.ids[index] = band.ids.Last();
    band.ids.SetCount(band.ids.count - 1);
}

void Region::InsertBand(int32_t at, int32_t y, int32_t h)
{
    bands_.Resize(bands_.count + 1);
    for (int32_t k = bands_.count - 1; k > at; --k)
        bands_[k] = std::move(bands_[k - 1]);
    Band& band = bands_[at];
    band.y = y;
    band.h = h;
    band.ids.Clear();
}

void Region::InsertBandWithPiece(int32_t at, const Rect& piece)
{
    InsertBand(at, piece.y, piece.h);
    const int32_t id = NewPiece(piece);
    bands_[at].ids.Add(id);
}

// The lower part becomes a band of its own whose pieces take new ids at the
// positions of the pieces they were cut from, so both lists stay sorted.
void Region::SplitBand(int32_t band, int32_t row)
{
    const int32_t top = bands_[band].y;
    const int32_t bottom = top + bands_[band].h;
    if (row <= top || row >= bottom)
        return;
    InsertBand(band + 1, row, bottom - row);
    bands_[band].h = row - top;
    bands_[band + 1].ids = bands_[band].ids;
    const Band& upper = bands_[band];
    for (int32_t k = 0; k < upper.ids.count; ++k) {
        Rect lower;
        rects_[upper.ids[k]].SplitAtY(row, &lower);
        const int32_t id = NewPiece(lower);
        bands_[band + 1].ids[k] = id;
    }
}

// Pieces the span covers, overlaps or touches are absorbed into it (one pass
// suffices: pieces never touch each other, so growth cannot reach one that was
// passed over); then the span is inserted in order.
void Region::AddSpan(Band& band, const Rect& rect)
{
    Rect span(rect.x, band.y, rect.w, band.h);
    for (int32_t k = 0; k < band.ids.count;) {
        const int32_t id = band.ids[k];
        const Rect& piece = rects_[id];
        if (span.ContainsRect(piece) || (span.CanMergeExactly(piece) && span.MergeExactly(piece))) {
            FreePiece(id);
            RemoveFromBand(band, k);
        } else {
            ++k;
        }
    }
    band.ids.Add(NewPiece(span));
    InsertionSort(band.ids.items, band.ids.count, [this](int32_t a, int32_t b) { return rects_[a] < rects_[b]; });
}

// A cut piece leaves its left and right parts, appended with new ids; they
// no longer meet the span, so the walk passes them by.
void Region::SubtractSpan(Band& band, const Rect& rect)
{
    const Rect span(rect.x, band.y, rect.w, band.h);
    for (int32_t k = 0; k < band.ids.count;) {
        const int32_t id = band.ids[k];
        const Rect piece = rects_[id];
        if (!piece.Intersects(span)) {
            ++k;
            continue;
        }
        FreePiece(id);
        RemoveFromBand(band, k);
        if (span.ContainsRect(piece))
            continue;
        Rect parts[4];
        const int32_t partCount = piece.Subtract(span, parts);
        for (int32_t p = 0; p < partCount; ++p)
            band.ids.Add(NewPiece(parts[p]));
    }
    QuickSort(band.ids.items, 0, band.ids.count - 1, [this](int32_t a, int32_t b) { return rects_[a] < rects_[b]; });
}

bool Region::HasSameSpans(const Band& upper, const Band& lower) const
{
    if (upper.y + upper.h != lower.y || upper.ids.count != lower.ids.count)
        return false;
    for (int32_t k = 0; k < upper.ids.count; ++k) {
        const Rect& a = rects_[upper.ids[k]];
        const Rect& b = rects_[lower.ids[k]];
        if (a.x != b.x || a.w != b.w)
            return false;
    }
    return true;
}

void Region::MergeBandIntoPrevious(int32_t band)
{
    Band& upper = bands_[band - 1];
    const Band& lower = bands_[band];
    for (int32_t k = 0; k < upper.ids.count; ++k) {
        rects_[upper.ids[k]].MergeExactly(rects_[lower.ids[k]]);
        FreePiece(lower.ids[k]);
    }
    upper.h += lower.h;
    bands_.RemoveAt(band);
}

void Region::Normalise()
{
    while (bands_.count > 0 && bands_.Last().ids.IsEmpty())
        bands_.Resize(bands_.count - 1);
    int32_t leading = 0;
    while (leading < bands_.count && bands_[leading].ids.IsEmpty())
        ++leading;
    for (; leading > 0; --leading)
        bands_.RemoveAt(0);

    for (int32_t band = 1; band < bands_.count;) {
        if (HasSameSpans(bands_[band - 1], bands_[band]))
            MergeBandIntoPrevious(band);
        else
            ++band;
    }

    int32_t slots = rects_.count;
    while (slots > 0 && rects_[slots - 1].IsEmpty())
        --slots;
    rects_.Resize(slots);
    if (rects_.count > count_ + kMaxEmptySlots)
        CompactIds();
}

void Region::CompactIds()
{
    if (count_ == rects_.count)
        return;
    Array<int32_t> newIds;
    Array<Rect> packed;
    newIds.Resize(rects_.count, -1);
    packed.Resize(count_);
    int32_t next = 0;
    for (int32_t id = 0; id < rects_.count; ++id) {
        if (rects_[id].IsEmpty())
            continue;
        newIds[id] = next;
        packed[next++] = rects_[id];
    }
    for (Band& band : bands_)
        for (int32_t& id : band.ids)
            id = newIds[id];
    rects_.Swap(packed);
    ids_.Reset(count_);
}

// The union of the pieces, read off the bands: the first and last bands give
// the rows, each band's first and last piece the columns.
void Region::RecomputeBounds()
{
    if (bands_.count == 0) {
        bounds_ = Rect();
        return;
    }
    const int32_t top = bands_[0].y;
    const int32_t bottom = bands_.Last().y + bands_.Last().h;
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (const Band& band : bands_) {
        if (band.ids.IsEmpty())
            continue;
        left = std::min(left, rects_[band.ids[0]].x);
        right = std::max(right, rects_[band.ids.Last()].Right());
    }
    bounds_ = Rect(left, top, right - left, bottom - top);
}
