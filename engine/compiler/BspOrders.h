#pragma once
// The orders in which the BSP build takes its polygons. They decide which
// plane splits each node, and so the tree and every fragment the CSG cuts
// with it: they are part of the build's output and must not change.
//
//   SortPolysByArea        stable, largest area first: the order in which the
//                          build registers its input planes
//   BspSplitCandidateLess  a node's split candidates: without PF_CSG first (in
//                          a full build), then axial planes, then larger area
//   QuickSortBy            the core quicksort over an index array; the order
//                          among equal candidates is the sort's, and the first
//                          of equal cost wins, so no other sort may stand in
//   SortVisPortalsByZone   visportals by the zone across their portal (the
//                          zone stage's order)
//
// A polygon carries its 64-bit polygon flags in Polygon3::user1 (low word)
// and user2 (high word).
#include <cstdint>
#include <span>

#include "core/containers/Array.h"
#include "core/containers/Sort.h"
#include "engine/editor/PolyFlags.h"
#include "geom/Polygon3.h"

class BspTree;

// Bit 0 of the BSP build flags: time the build, log statistics, order split
// candidates by PF_CSG and portalize after the split.
inline constexpr int32_t BSP_FULL_BUILD = 1;

inline uint64_t BspInputFlags(const Geom::Polygon3& poly)
{
    return uint64_t(poly.user1) | uint64_t(poly.user2) << 32;
}

inline void SetBspInputFlags(Geom::Polygon3& poly, uint64_t flags)
{
    poly.user1 = uint32_t(flags);
    poly.user2 = uint32_t(flags >> 32);
}

// What the candidate order reads of a polygon, computed once per polygon.
struct BspSplitCandidate {
    float area;   // Polygon3::Area
    bool axial;   // IsAxialNormal of its plane
    bool csg;     // PF_CSG in the polygon flags
};

// The dominant component of n (x, then y, then z on ties) is at least 1 in
// magnitude: 0.99999994 is not axial.
bool IsAxialNormal(const Geom::Vec3& n);
BspSplitCandidate MakeBspSplitCandidate(const Geom::Polygon3& poly);

// True when a comes before b. buildFlags: the tree's BspBuildParams flags.
bool BspSplitCandidateLess(int32_t buildFlags, const BspSplitCandidate& a, const BspSplitCandidate& b);
bool BspSplitCandidateLess(int32_t buildFlags, const Geom::Polygon3& a, const Geom::Polygon3& b);

// Sorts indices[first .. last] (inclusive) with less(indexA, indexB); returns
// the most ranges the sort's stack held (at most log2(n) + 1 of its 512).
template <typename Less>
int32_t QuickSortBy(int32_t* indices, int32_t first, int32_t last, Less less)
{
    return QuickSort(indices, first, last, less);
}

// order := 0 .. n - 1 sorted stably by area, largest first. False (order
// unchanged) when storage fails.
bool SortPolysByArea(std::span<const Geom::Polygon3> polys, Array<int32_t>& order);

// Sorts indices[first .. last] of tree's visportals ascending by the zone of
// each one's toLeaf (the leaf across its portal), through QuickSortBy; returns
// the most ranges the sort's stack held.
int32_t SortVisPortalsByZone(int32_t* indices, int32_t first, int32_t last, const BspTree& tree);
