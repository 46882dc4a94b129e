#pragma once
// Frustum: the convex viewing volume of culling and shadow volumes. Inside
// is behind every used plane (n·p + d <= 0).
#include <cmath>
#include <cstdint>

#include "geom/Box2.h"
#include "geom/Box3.h"
#include "geom/Plane.h"
#include "geom/Plane2.h"

namespace Geom {

struct Mat4;
struct Polygon3;

// True when the box corner nearest the inside of the plane (n·p + d <= 0)
// lies in front of it: per axis the box maximum where the normal component's
// sign bit is set (-0.0 included), else the minimum. The one box-against-plane
// rule of culling. Inline: visibility asks it for every plane of every box.
inline bool BoxInFrontOfPlane(const Plane3& plane, const Box3& box)
{
    const Vec3 nearest(std::signbit(plane.n.x) ? box.maxv.x : box.minv.x,
                       std::signbit(plane.n.y) ? box.maxv.y : box.minv.y,
                       std::signbit(plane.n.z) ? box.maxv.z : box.minv.z);
    return plane.Distance(nearest) > 0.0f;
}

// A quadrilateral around a frustum's footprint in the xy plane.
struct FrustumQuad {
    Plane2 side0, side1, side2, side3;
    Vec2 point0, point1, point2, point3;
    Box2 bounds2;
};

struct Frustum {
    Plane3 planes[10];
    Vec3 corners[8];                             // near face 0-3, far face 4-7, each (-1,1) (1,1) (1,-1) (-1,-1)
    Box3 bounds;                                 // around the corners
    int32_t planeCount = 0;

    void Init() { planeCount = 6; }
    // From a view-projection matrix: six planes (near, left, right, top,
    // bottom, far) with the inside negative for either handedness.
    static Frustum& FromViewProjection(Frustum& out, const Mat4& viewProjection);

    bool IntersectsSphere(const Vec4& sphere) const;   // centre x, y, z; radius w; touching counts
    // False when either box is empty, the bounds miss the box (touching
    // counts as overlap), or the box is in front of one of the planes
    // (BoxInFrontOfPlane).
    bool IntersectsBox(const Box3& box) const;
    bool IntersectsFrustum(const Frustum& other) const;
    void ClipPolygon(Polygon3& polygon) const;         // by the first six planes at most, 1/1152
    FrustumQuad& FitQuadXY(FrustumQuad& out, float tolerance) const;
};

}  // namespace Geom
