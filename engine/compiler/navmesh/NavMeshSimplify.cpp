// Outline simplification: a closed outline is cut at its junctions, each
// piece simplified as a polyline, so junctions always survive. The
// polyline's recursion over [first, farthest] and [farthest, last] keeps a
// subsequence of the points, so it runs here as a stack of index ranges that
// mark the points they keep; each range remembers the direction its caller
// worked in, which decides the direction of a range with equal ends.
#include <cmath>

#include "core/containers/TempArray.h"
#include "engine/compiler/navmesh/NavMeshSimplify.h"

namespace {

using Geom::Vec3;

struct NavPolylineRange {
    int32_t first, last;                           // indices of the ends, first < last
    bool backward;                                 // handed over from last to first
};

// d of the farthest interior point of the range in its working order (the
// first such point at equal d); index -1 when no d beats -1 (NaN positions).
struct NavFarthestPoint {
    float distance = -1.0f;
    int32_t index = -1;
};

NavFarthestPoint NavFindFarthest(const NavOutlinePoint* points, int32_t begin, int32_t end, int32_t step)
{
    const Vec3& f = points[begin].position;
    const Vec3& l = points[end].position;
    const Vec3 direction = l - f;
    const bool sameEnds = f == l;
    NavFarthestPoint farthest;
    float farthestSquare = -1.0f;
    for (int32_t i = begin + step; i != end; i += step) {
        const Vec3 offset = points[i].position - f;
        const Vec3 away =
            sameEnds ? offset : offset - direction * (Geom::Dot(direction, offset) / Geom::Dot(direction, direction));
        // d is the rounded root of the square, which never decreases: only a
        // larger square can give a larger d, and only then is the root taken.
        const float square = away.LengthSq();
        if (!(square > farthestSquare))
            continue;
        const float d = std::sqrt(square);
        if (d > farthest.distance) {
            farthest.distance = d;
            farthest.index = i;
            farthestSquare = square;
        }
    }
    return farthest;
}

}  // namespace

int32_t SimplifyPolyline(NavOutlinePoint* points, int32_t count, float threshold)
{
    if (count < 3)
        return count;
    TempArray<uint8_t> kept;
    if (!kept.Resize(count))
        return count;                              // no room to choose: every point stays
    kept[0] = kept[count - 1] = 1;
    TempArray<NavPolylineRange> pending;
    pending.Add(NavPolylineRange{0, count - 1, false});
    while (!pending.IsEmpty()) {
        const NavPolylineRange range = pending.Last();
        pending.SetCount(pending.count - 1);
        if (range.last - range.first < 2)
            continue;
        // Handed over as (F, L); worked on from L when L is the greater end.
        const int32_t handedFirst = range.backward ? range.last : range.first;
        const int32_t handedLast = range.backward ? range.first : range.last;
        const bool backward = NavLexLess(points[handedFirst].position, points[handedLast].position) != range.backward;
        const int32_t begin = backward ? range.last : range.first, end = backward ? range.first : range.last;
        const NavFarthestPoint farthest = NavFindFarthest(points, begin, end, backward ? -1 : 1);
        if (farthest.index < 0 || threshold >= farthest.distance)
            continue;
        kept[farthest.index] = 1;
        pending.Add(NavPolylineRange{range.first, farthest.index, backward});
        pending.Add(NavPolylineRange{farthest.index, range.last, backward});
    }
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (kept[i] != 0)
            points[n++] = points[i];
    return n;
}

void NavMeshBuilder::SimplifyOutline(Array<NavOutlinePoint>& outline) const
{
    Array<NavOutlinePoint> result;
    TempArray<NavOutlinePoint> piece;
    result.Reserve(outline.count);
    piece.Reserve(outline.count);
    if (!outline.IsEmpty())
        piece.Add(outline[0]);
    for (int32_t i = 1; i < outline.count; ++i) {
        piece.Add(outline[i]);
        if ((outline[i].flags & OUTLINE_JUNCTION) == 0 && i != outline.count - 1)
            continue;
        const int32_t n = SimplifyPolyline(piece.items, piece.count, hull.simplifyThreshold);
        for (int32_t k = 0; k < n; ++k)
            if (result.IsEmpty() || !(piece[k].position == result.Last().position))
                result.Add(piece[k]);
        piece.Clear();
        piece.Add(outline[i]);
    }
    if (!result.IsEmpty() && result[0].position == result.Last().position)
        result.SetCount(result.count - 1);
    if (result.count < 3)
        result.Clear();
    outline.Swap(result);
}
