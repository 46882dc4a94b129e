#pragma once
// Ear-clipping triangulation of simple 2D polygons (convex or not), and the
// even-odd point-in-polygon test on the same kind of point list.
#include "core/containers/Array.h"
#include "geom/Polygon3.h"
#include "geom/Vec2.h"

namespace Geom {

// Appends triangles (input indices, counter-clockwise in 2D) to triangles.
// With bestEar the ear nearest to 60 degrees with the shortest cut goes first;
// otherwise the first ear in order. A polygon with no ear left stops early.
void TriangulatePolygon(const Array<Vec2>& points, Array<PolygonPiece>& triangles, bool bestEar);
bool PointInPolygon2(const Array<Vec2>& points, const Vec2& point);

}  // namespace Geom
