#pragma once
// Polygon3: the planar convex polygon of the CSG, BSP, portal and editor code.
// Every tolerance is an argument; the map builders pass 1/1152 (the plane
// epsilon). A polygon is split by clipping one copy against the plane and
// another against the negated plane.
//
// The side of a point p is ((p.x·n.x + p.y·n.y) + p.z·n.z) + d in single
// precision, in that association: "on" when eps >= |distance|, else front
// (positive) or back.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/StackArray.h"
#include "geom/Box3.h"
#include "geom/Plane.h"
#include "geom/PlaneSide.h"
#include "geom/Vec3.h"

class Stream;

namespace Geom {

class PointWelder;

using PolygonPiece = StackArray<int32_t, 4>;     // point indices: a triangle, or a piece of a split

struct Polygon3 {
    Array<Vec3> points;                          // in order; the last connects back to the first
    Plane3 plane{Vec3(0.0f, 0.0f, 0.0f), 0.0f};  // data, set by the owner (usually from ComputePlane)
    uint32_t user0 = 0;                          // three values of the owner, never interpreted here
    uint32_t user1 = 0;
    uint32_t user2 = 0;

    void Clear();                                // no points, user fields 0; storage kept
    void Reset();                                // Clear, storage released

    Plane3 ComputePlane() const;                 // Newell fit in double; the front sees the points clockwise
    PlaneSide ClassifyPlane(const Plane3& p, float eps) const;  // spanning, front, back, or on (also when empty)
    bool SpansPlane(const Plane3& p, float eps) const;        // points on both sides
    // Keeps the part behind p. False (unchanged) when nothing is in front;
    // emptied with user fields 0 when nothing is behind; true otherwise.
    bool ClipByPlane(const Plane3& p, PointWelder* welder, float eps);
    bool RemoveDegeneratePoints(float eps);      // true when the point list changed
    float Area() const;                          // 0 below 3 points
    Vec3 Centroid() const;                       // mean of the points; zero for none
    void Flip();                                 // plane negated (sign bits), points reversed
    bool IsPointNearChord(int32_t a, int32_t m, int32_t b, float eps) const;
    bool ContainsProjectedPoint(const Vec3& point) const;  // along the plane normal, into the fan triangles

    // Pieces along diagonals from vertices lying on the line of their
    // neighbours; every piece has at least 3 indices, in ascending order.
    void SplitAtCollinearVertices(Array<PolygonPiece>& pieces, float eps) const;
    // Joins this polygon with other across their single shared edge when the
    // planes are bit-identical and the result stays convex.
    bool TryMerge(Polygon3& out, const Polygon3& other) const;
    // Ear clipping in the plane of the two minor axes; triangles wind like the
    // points. The list must be empty on entry.
    void Triangulate(Array<PolygonPiece>& triangles) const;

    bool Write(Stream& stream) const;            // count, points, plane, user0, user1 and user2
    bool Read(Stream& stream, bool olderFormat); // older format: one trailing word, into user1
};

// The chord test: m lies within eps of the line through a and b (never
// against a zero-length chord).
bool PointNearLine(const Vec3& a, const Vec3& m, const Vec3& b, float eps);
void AppendPointNoRepeat(const Vec3& p, Array<Vec3>& points);  // unless equal to the last point
// The bounds of a triangle's parts below ([0]) and above ([1]) the axis plane
// at value, each intersected with clamp.
void SplitTriangleBounds(const Vec3* a, const Vec3* b, const Vec3* c, float value, int32_t axis,
                         const Box3& clamp, Box3* out);

}  // namespace Geom
