#pragma once
// Region: a set of pixels kept as Rect pieces in horizontal bands, in one
// normal form, so that equal sets iterate the same pieces in the same order
// whatever built them. A plain value owned by its holder.
//
// Normal form, true after every public operation:
//   - The region is empty exactly when the rects array has no elements.
//   - Bands are sorted by y without gaps (band i ends where band i + 1
//     starts); the first and the last band hold pieces, a band between two
//     others may hold none (a gap band).
//   - Every piece has its band's y and h. The pieces of a band are disjoint,
//     leave at least one column between each other, and are listed in
//     Rect::operator< order (by x within a band).
//   - Two neighbouring bands never hold the same spans (count and, piece by
//     piece, x and w): such bands are merged.
//   - The rects array, indexed by piece id, has no empty slot at its end and
//     at most 64 empty slots (freed ids, all zero) inside; past that the ids
//     are compacted.
//
// Piece ids come from an IndexAllocator (below its low mark first, then the
// smallest freed id, then a fresh one). Iteration order is band by band,
// left to right. Union and difference work on the bands a rectangle meets;
// intersection and symmetric difference are built from differences, one per
// piece of the other operand. Nothing fails: an empty rectangle changes
// nothing, and storage failures of the containers are not reported.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/IndexAllocator.h"
#include "core/containers/StackArray.h"
#include "image/Rect.h"

class Region {
public:
    struct Band {
        int32_t y = 0;
        int32_t h = 0;
        StackArray<int32_t, 8> ids;                      // piece ids, sorted by Rect::operator<
    };

    class Iterator {
    public:
        Iterator(const Region* region, int32_t band, int32_t index) : region_(region), band_(band), index_(index) {}
        const Rect& operator*() const { return region_->rects_[region_->bands_[band_].ids[index_]]; }
        const Rect* operator->() const { return &**this; }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return band_ == other.band_ && index_ == other.index_; }

    private:
        const Region* region_;
        int32_t band_;                                   // -1 at the end
        int32_t index_;
    };

    static constexpr int32_t kMaxEmptySlots = 64;       // freed ids kept before compacting

    Region() = default;
    void Swap(Region& other);
    void Clear();                                        // storage kept
    void ClearAndRelease();

    // Changing the set.
    void Add(const Rect& rect);
    void AddRects(const Array<Rect>& rects);
    void Subtract(const Rect& rect);
    void SubtractRegion(const Region& other);
    void IntersectRect(const Rect& rect);
    void IntersectRegion(const Region& other);
    void XorRect(const Rect& rect);
    void XorRegion(const Region& other);
    void ReverseSubtractRect(const Rect& rect);          // becomes rect minus this
    void ReverseSubtractRegion(const Region& other);     // becomes other minus this
    void Offset(int32_t dx, int32_t dy);
    void CompactIds();                                   // ids 0 .. count - 1 in the old id order

    // Queries.
    bool IsEmpty() const { return rects_.count == 0; }
    int32_t Count() const { return count_; }             // live pieces
    const Rect& Bounds() const { return bounds_; }       // all zero when empty
    bool IntersectsRect(const Rect& rect) const;
    bool IntersectsRegion(const Region& other) const;
    bool ContainsPoint(int32_t px, int32_t py) const;
    int32_t PieceAt(int32_t px, int32_t py) const;       // id of the piece holding the pixel, -1 for none
    bool ContainsRect(const Rect& rect) const;           // every pixel of rect covered
    bool operator==(const Region& other) const;         // same pieces in iteration order (!= follows)

    // The pieces: iteration order, or storage order through the rects array
    // (indexed by id, freed slots all zero). GetRects copies the array when it
    // has no empty slot, else the live pieces in id order.
    Iterator begin() const;
    Iterator end() const { return Iterator(this, -1, -1); }
    const Array<Rect>& Rects() const { return rects_; }
    const Array<Band>& Bands() const { return bands_; }
    void GetRects(Array<Rect>& out) const;

private:
    // Band machinery (RegionBands.cpp).
    int32_t FirstBandFor(const Rect& rect) const;        // first band ending below rect.y; -1 without bands
    void SplitBand(int32_t band, int32_t row);           // only when row falls strictly inside
    void AddSpan(Band& band, const Rect& rect);
    void SubtractSpan(Band& band, const Rect& rect);
    int32_t NewPiece(const Rect& piece);                 // id of the new piece
    void FreePiece(int32_t id);
    void RemoveFromBand(Band& band, int32_t index);      // the last id takes its place
    void InsertBand(int32_t at, int32_t y, int32_t h);
    void InsertBandWithPiece(int32_t at, const Rect& piece);
    void Normalise();
    bool HasSameSpans(const Band& upper, const Band& lower) const;
    void MergeBandIntoPrevious(int32_t band);
    void RecomputeBounds();

    Rect bounds_;
    Array<Rect> rects_;
    Array<Band> bands_;
    IndexAllocator ids_;
    int32_t count_ = 0;
};
