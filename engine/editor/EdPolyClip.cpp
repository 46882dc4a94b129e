// Clipping a polygon against a plane: the CSG builder's basic step.
#include "engine/editor/EdPoly.h"
#include "geom/PointWelder.h"
#include "geom/PolygonSide.h"

using Geom::Plane3;
using Geom::Vec3;

namespace {

// Appends v unless the list ends with a vertex at exactly its position.
void AppendClippedVertex(StackArray<EdVertex, 6>& list, const EdVertex& v)
{
    if (list.count == 0 || !(list.Last().pos == v.pos))
        list.Add(v);
}

// The crossing of the edge a -> b, t = -(n·a + d) / (n·(b - a)), always taken
// from a so that both neighbours of an edge get the same point.
EdVertex EdgeCrossing(const EdVertex& a, const EdVertex& b, const Plane3& p)
{
    const float t = -Geom::PlaneDistance(a.pos, p) / Geom::Dot(p.n, b.pos - a.pos);
    return EdVertex::Lerp(a, b, t);
}

}  // namespace

// A polygon lying in the plane stays when it faces the same way and is
// emptied when it faces the other way: coplanar faces of opposite brushes
// cancel. The plane is not refitted.
bool EdPoly::ClipByPlane(const Plane3& p, Geom::PointWelder* welder, float tolerance)
{
    const int32_t n = verts.count;
    if (n == 0)
        return false;
    int32_t front = 0, back = 0;
    for (const EdVertex& v : verts) {
        const int32_t side = Geom::PointSide(v.pos, p, tolerance);
        front += side > 0;
        back += side < 0;
    }
    if (front == 0 && back == 0) {
        if (Geom::Dot(plane.n, p.n) >= 0.0f)
            return false;
        Clear();
        return true;
    }
    if (back == 0) {
        Clear();
        return true;
    }
    if (front == 0)
        return false;

    StackArray<EdVertex, 6> kept;
    for (int32_t i = 0; i < n; ++i) {
        const EdVertex& a = verts[i];
        const EdVertex& b = verts[i + 1 < n ? i + 1 : 0];
        const int32_t sideA = Geom::PointSide(a.pos, p, tolerance);
        const int32_t sideB = Geom::PointSide(b.pos, p, tolerance);
        if (sideA <= 0)
            AppendClippedVertex(kept, a);
        if (sideA * sideB < 0) {
            EdVertex crossing = EdgeCrossing(a, b, p);
            if (welder)
                welder->Weld(crossing.pos);
            AppendClippedVertex(kept, crossing);
        }
    }
    if (kept.count > 1 && kept[0].pos == kept.Last().pos)
        kept.SetCount(kept.count - 1);
    if (kept.count < 2)
        kept.Clear();
    verts.Swap(kept);
    ComputeTexCoords();
    UpdateBounds();
    return true;
}
