#pragma once
// Outline simplification. A polyline keeps its ends and, while some interior
// point lies farther than the threshold from the line through them (from the
// first point when both ends are equal), the first farthest point, and is
// simplified again on both sides of it. Each piece is worked on in the
// direction from its lexicographically greater end, so a polyline and its
// reverse keep the same points.
#include <cstdint>

#include "engine/editor/NavMeshBuilder.h"
#include "geom/Vec3.h"

// a before b in the order of x, then y, then z.
inline bool NavLexLess(const Geom::Vec3& a, const Geom::Vec3& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

// Simplifies points[0 .. count) in place: the kept points move to the front in
// their order. Returns their number; fewer than 3 points stay as they are.
int32_t SimplifyPolyline(NavOutlinePoint* points, int32_t count, float threshold);
