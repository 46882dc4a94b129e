// The editor's axis transforms: mirror, axis exchange and box mapping. Each
// either carries the texture frame along or re-axes it onto the new plane.
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"

using Geom::Box3;
using Geom::Vec3;

namespace {

float MirrorCoordinate(float x, float c)
{
    return c - (x - c);
}

// The plane is refitted after the move; a polygon whose new normal turned
// away from the expected one is flipped so that it keeps facing outward.
// A patch's plane comes from its tessellation: its control grid, listed row
// by row, is no loop, and its Newell normal says nothing about the facing
// (it is zero for an evenly spaced flat grid).
void RefitFacing(EdPoly& poly, const Vec3& expectedNormal)
{
    if (poly.IsPatch()) {
        poly.UpdateBounds();
        if (Geom::Dot(poly.plane.n, expectedNormal) < 0.0f)
            poly.Flip();
        return;
    }
    poly.FitPlane(PLANE_EPSILON);
    if (Geom::Dot(poly.plane.n, expectedNormal) < 0.0f) {
        poly.Flip();
        poly.FitPlane(PLANE_EPSILON);
    }
}

}  // namespace

void EdPoly::Mirror(int32_t axis, float c, bool transformTexture)
{
    const Vec3 oldNormal = plane.n;
    Vec3 expected = oldNormal;
    expected[axis] = -expected[axis];
    for (EdVertex& v : verts)
        v.pos[axis] = MirrorCoordinate(v.pos[axis], c);
    if (transformTexture) {
        texOrigin[axis] = MirrorCoordinate(texOrigin[axis], c);
        texU[axis] = -texU[axis];
        texV[axis] = -texV[axis];
    }
    RefitFacing(*this, expected);
    if (!transformTexture)
        ReaxisTexture(oldNormal);
    UpdateBounds();
}

void EdPoly::SwapAxes(int32_t i, int32_t j, const Vec3& centre, bool transformTexture)
{
    const Vec3 oldNormal = plane.n;
    const Vec3 expected = SwapComponents(oldNormal, i, j);
    for (EdVertex& v : verts)
        v.pos = SwapAxisAbout(v.pos, i, j, centre);
    if (transformTexture) {
        texOrigin = SwapAxisAbout(texOrigin, i, j, centre);
        texU = SwapComponents(texU, i, j);
        texV = SwapComponents(texV, i, j);
    }
    RefitFacing(*this, expected);
    if (!transformTexture)
        ReaxisTexture(oldNormal);
    UpdateBounds();
}

bool EdPoly::MapBox(const Box3& from, const Box3& to, bool transformTexture)
{
    const Vec3 oldNormal = plane.n;
    for (EdVertex& v : verts)
        v.pos = BoxRemapPoint(v.pos, from, to);
    if (transformTexture) {
        texOrigin = BoxRemapPoint(texOrigin, from, to);
        texU = BoxRemapVector(texU, from, to);
        texV = BoxRemapVector(texV, from, to);
    }
    UpdateBounds();
    // A patch keeps the plane of its tessellation that UpdateBounds set; the
    // fit of its control grid only answers whether the points are planar.
    const Geom::Plane3 tessellated = plane;
    const bool planar = FitPlane(PLANE_EPSILON);
    if (IsPatch())
        plane = tessellated;
    if (!transformTexture) {
        const int32_t oldAxis = DominantAxis(oldNormal);
        const int32_t newAxis = DominantAxis(plane.n);
        if (oldAxis != newAxis) {
            texU = SwapComponents(texU, oldAxis, newAxis);
            texV = SwapComponents(texV, oldAxis, newAxis);
        }
        ComputeTexCoords();
    }
    return planar;
}
