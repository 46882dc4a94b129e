#pragma once
// The plane and box tests of the portal and visibility stages. Inside means
// behind a plane (n·p + d < 0); every tolerance is kBspPlaneEpsilon (1/1152).
//
// A box's corner nearest a plane takes, per axis, the minimum where the
// normal component is >= 0 and the maximum otherwise; the farthest corner
// the opposite. A box lies in front of a plane when its nearest corner's
// distance is > 0, inside it when its farthest corner's is < 0.
#include <bit>
#include <cstdint>
#include <span>

#include "core/containers/Array.h"
#include "core/containers/BitSet.h"
#include "geom/Box3.h"
#include "geom/Plane.h"
#include "geom/Polygon3.h"

// Visibility treats a winding of at most this area as closed (square units).
inline constexpr float kBspMinWindingArea = 0.01f;

float BoxPlaneMinDistance(const Geom::Box3& box, const Geom::Plane3& plane);  // of the nearest corner
float BoxPlaneMaxDistance(const Geom::Box3& box, const Geom::Plane3& plane);  // of the farthest corner
bool BoxInFrontOfAnyPlane(const Geom::Box3& box, std::span<const Geom::Plane3> planes);
bool BoxesOverlap(const Geom::Box3& a, const Geom::Box3& b);                  // touching counts

// 1 when the box lies in front of some plane, -1 when it lies inside every
// plane, else 2.
int32_t ClassifyBoxPlanes(const Geom::Box3& box, std::span<const Geom::Plane3> planes);
// Keeps the part of polygon behind every plane in turn (no welder), stopping
// once fewer than 3 points remain; then drops degenerate points.
void ClipPolygonByPlanes(Geom::Polygon3& polygon, std::span<const Geom::Plane3> planes);
// The planes through an edge of a and a point of b that separate the two,
// oriented with a in front and b behind. first: planes is emptied, and the
// planes through an edge of b and a point of a follow (same orientation:
// a in front), as the call (b, a, planes, false) adds them.
void AddSeparatingPlanes(const Geom::Polygon3& a, const Geom::Polygon3& b, Array<Geom::Plane3>& planes, bool first);
// The plane through p0 and the eye's line of sight along the edge p0-p1:
// normal normalize((eye - p0) x (p1 - p0)). For a winding seen from its
// front, the view through it lies behind the planes of all its edges.
Geom::Plane3 EyeEdgePlane(const Geom::Vec3& eye, const Geom::Vec3& p0, const Geom::Vec3& p1);

template <typename T>
std::span<const T> BspSpan(const Array<T>& values)
{
    return {values.items, size_t(values.count)};
}

inline int32_t CountBspSetBits(const BitSet& set)
{
    int32_t count = 0;
    for (uint32_t word : set.Words())
        count += std::popcount(word);
    return count;
}
