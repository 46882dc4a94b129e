/*
 * Turns a Region into plain vectors that gtest can compare and print, and checks its stored
 * structure. BandsOf resolves each band's ids into copied rectangles, so two regions give equal
 * BandViews even when their ids differ. ExpectNormalForm uses that view for gaps and merging, then
 * goes back to the raw ids and slots, because double listing and freed slots don't show in the
 * view.
 */
#pragma once
// What the region tests read off a Region: its bands with their pieces, the
// pieces in iteration order, and a check of every rule of the normal form.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "image/Region.h"
#include "image/tests/RectPrinter.h"

struct BandView {
    int32_t y, h;
    std::vector<Rect> pieces;
    bool operator==(const BandView&) const = default;
};

inline void PrintTo(const BandView& band, std::ostream* os)
{
    *os << "band y " << band.y << " h " << band.h << ":";
    for (const Rect& piece : band.pieces) {
        *os << " ";
        PrintTo(piece, os);
    }
}

inline std::vector<BandView> BandsOf(const Region& region)
{
    std::vector<BandView> bands;
    for (const Region::Band& band : region.Bands()) {
        BandView view{band.y, band.h, {}};
        for (int32_t id : band.ids)
            view.pieces.push_back(region.Rects()[id]);
        bands.push_back(view);
    }
    return bands;
}

inline std::vector<Rect> PiecesOf(const Region& region)
{
    std::vector<Rect> pieces;
    for (const Rect& piece : region)
        pieces.push_back(piece);
    return pieces;
}

// Compares x and w alone, since neighbouring bands differ in y anyway. Two bands without pieces
// count as equal, so consecutive gaps are expected to be one band as well.
inline bool SameSpans(const BandView& a, const BandView& b)
{
    if (a.pieces.size() != b.pieces.size())
        return false;
    for (size_t k = 0; k < a.pieces.size(); ++k)
        if (a.pieces[k].x != b.pieces[k].x || a.pieces[k].w != b.pieces[k].w)
            return false;
    return true;
}

// Every rule of the normal form (image/Region.h).
inline void ExpectNormalForm(const Region& region)
{
    const Array<Rect>& rects = region.Rects();
    const std::vector<BandView> bands = BandsOf(region);
    // Returns here because front(), back() and Last() below need at least one element.
    if (rects.count == 0) {
        EXPECT_TRUE(bands.empty());
        EXPECT_EQ(region.Count(), 0);
        EXPECT_EQ(region.Bounds(), Rect());
        return;
    }
    ASSERT_FALSE(bands.empty());
    EXPECT_FALSE(bands.front().pieces.empty()) << "the first band holds pieces";
    EXPECT_FALSE(bands.back().pieces.empty()) << "the last band holds pieces";

    std::vector<int32_t> listed(size_t(rects.count), 0);
    // Inverted limits, so the first piece sets both.
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (size_t b = 0; b < bands.size(); ++b) {
        const Region::Band& band = region.Bands()[int32_t(b)];
        EXPECT_GT(band.h, 0);
        if (b > 0) {
            EXPECT_EQ(bands[b - 1].y + bands[b - 1].h, band.y) << "bands follow without gaps";
            EXPECT_FALSE(SameSpans(bands[b - 1], bands[b])) << "neighbours with equal spans merge: " << b;
        }
        for (int32_t k = 0; k < band.ids.count; ++k) {
            const int32_t id = band.ids[k];
            // ASSERT, because id indexes listed and rects next. It leaves this function only; the
            // calling test goes on.
            ASSERT_TRUE(id >= 0 && id < rects.count);
            ++listed[size_t(id)];
            const Rect& piece = rects[id];
            EXPECT_FALSE(piece.IsEmpty());
            EXPECT_EQ(piece.y, band.y);
            EXPECT_EQ(piece.h, band.h);
            if (k > 0) {
                const Rect& before = rects[band.ids[k - 1]];
                // Strictly less: with Right() 10 and a next x of 10 the two would have to be one
                // piece.
                EXPECT_LT(before.Right(), piece.x) << "disjoint, not touching, in order";
                EXPECT_TRUE(before < piece);
            }
            left = std::min(left, piece.x);
            right = std::max(right, piece.Right());
        }
    }
    int32_t emptySlots = 0;
    // The pass above goes from bands to slots; this one goes from slots to bands and so finds live
    // rectangles that no band lists.
    for (int32_t id = 0; id < rects.count; ++id) {
        if (rects[id].IsEmpty()) {
            EXPECT_EQ(rects[id], Rect()) << "a freed slot is all zero";
            EXPECT_EQ(listed[size_t(id)], 0);
            ++emptySlots;
        } else {
            EXPECT_EQ(listed[size_t(id)], 1) << "each live piece in one band, once: id " << id;
        }
    }
    EXPECT_FALSE(rects.Last().IsEmpty()) << "no empty slot at the end";
    EXPECT_LE(emptySlots, Region::kMaxEmptySlots);
    EXPECT_EQ(region.Count(), rects.count - emptySlots);
    // The outer bands give the height because both are expected to hold pieces.
    EXPECT_EQ(region.Bounds(),
              Rect(left, bands.front().y, right - left, bands.back().y + bands.back().h - bands.front().y));
}
