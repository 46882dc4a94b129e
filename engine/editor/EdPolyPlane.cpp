// Construction, the plane fit, bounds, reversal and the plane queries.
#include <cmath>

#include "core/system/Log.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/Polygon3.h"
#include "geom/PolygonSide.h"
#include "geom/Ray.h"

using Geom::Plane3;
using Geom::Vec3;

// Replaces whatever the polygon held. False means fewer than 3 positions, no storage or a zero
// normal; a loop that is merely not flat still succeeds.
bool EdPoly::Build(std::span<const Vec3> positions, float tolerance)
{
    Clear();
    const int32_t n = int32_t(positions.size());
    if (n < 3)
        return false;
    if (!verts.Resize(n))
        return false;
    for (int32_t i = 0; i < n; ++i)
        verts[i].pos = positions[size_t(i)];
    // Missing the tolerance only warns, because FitPlane has stored its best plane by then and the
    // polygon stays usable with it.
    if (!FitPlane(tolerance))
        LogLine::Printf("warning: EdPoly::Build: non-planar polygon");
    // The normal is exactly zero when the loop encloses nothing, for example when all positions
    // coincide. The vertices stay in place, but mapping and bounds are not set.
    if (plane.n.LengthSq() == 0.0f) {
        LogLine::Printf("error: EdPoly::Build: degenerate poly => ignoring (nv=%d)", n);
        return false;
    }
    SetAxialMapping(0);
    UpdateBounds();
    return true;
}

// The Newell normal summed in double and negated, so that the vertices run
// clockwise seen from the front; d from the mean point, rounded once.
bool EdPoly::FitPlane(float tolerance)
{
    const int32_t n = verts.count;
    double nx = 0.0, ny = 0.0, nz = 0.0;
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3& a = verts[i].pos;
        const Vec3& b = verts[i + 1 < n ? i + 1 : 0].pos;
        nx += (double(a.y) - double(b.y)) * (double(a.z) + double(b.z));
        ny += (double(a.z) - double(b.z)) * (double(a.x) + double(b.x));
        nz += (double(a.x) - double(b.x)) * (double(a.y) + double(b.y));
        sx += double(a.x);
        sy += double(a.y);
        sz += double(a.z);
    }
    // An empty loop skips the divisions and ends with a zero plane.
    if (n > 0) {
        nx /= n, ny /= n, nz /= n;
        sx /= n, sy /= n, sz /= n;
        // The negative length normalises and turns the normal in one division. The square (0,0,5),
        // (1,0,5), (1,1,5), (0,1,5) sums nz to 2, the mean is 0.5, the length -0.5, so the normal
        // is (0,0,-1) and d is 5.
        const double length = -std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length != 0.0)
            nx /= length, ny /= length, nz /= length;
    }
    // Adding +0 turns a -0 component into +0.
    plane.n = Vec3(float(nx) + 0.0f, float(ny) + 0.0f, float(nz) + 0.0f);
    plane.d = float(0.0 - ((sx * nx + sy * ny) + sz * nz));
    // The plane is already written here, so a false result still changes it.
    if (n < 3)
        return false;
    for (const EdVertex& v : verts)
        if (std::fabs(Geom::PlaneDistance(v.pos, plane)) > tolerance)
            return false;
    return true;
}

// Tests against the stored plane without refitting. The negated <= makes a NaN distance fail.
bool EdPoly::IsPlanar(float tolerance) const
{
    for (const EdVertex& v : verts)
        if (!(std::fabs(Geom::PlaneDistance(v.pos, plane)) <= tolerance))
            return false;
    return true;
}

// For a patch the box encloses the control points, and the call also rebuilds patchVerts,
// tessWidth and plane and resets lightmapIndex. Call it after the vertices change.
void EdPoly::UpdateBounds()
{
    bounds.Clear();
    for (const EdVertex& v : verts)
        bounds.AddPoint(v.pos);
    TessellatePatch();
}

namespace {

// Mirrors each row in place, so 0 1 2 / 3 4 5 becomes 2 1 0 / 5 4 3. Reversing the whole array
// would turn the grid half round and leave it facing the same way.
void ReverseRows(EdVertex* grid, int32_t width, int32_t rows)
{
    for (int32_t r = 0; r < rows; ++r)
        Reverse(grid + r * width, grid + (r + 1) * width);
}

}  // namespace

void EdPoly::Flip()
{
    // Plane and vertex order must turn together, or the loop would no longer run clockwise seen
    // from the front.
    plane = -plane;
    if (!IsPatch()) {
        verts.Reverse();
        return;
    }
    ReverseRows(verts.items, patchWidth, PatchHeight());
    // The tessellated grid is mirrored directly, without a new tessellation; the test also guards
    // the division.
    if (tessWidth > 0)
        ReverseRows(patchVerts.items, tessWidth, patchVerts.count / tessWidth);
}

Vec3 EdPoly::Centroid() const
{
    Vec3 sum(0.0f, 0.0f, 0.0f);
    if (verts.count == 0)
        return sum;
    for (const EdVertex& v : verts)
        sum += v.pos;
    return sum / float(verts.count);
}

// Shoelace sum over the loop projected along one axis. The result is the projected area: a unit
// square tilted by 45 degrees gives about 0.71.
float EdPoly::Area() const
{
    if (IsPatch())
        return 0.0f;
    const int32_t axis = DominantAxis(plane.n);
    const int32_t n = verts.count;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const Geom::Vec2 a = verts[i].pos.DropAxis(axis);
        const Geom::Vec2 b = verts[i + 1 < n ? i + 1 : 0].pos.DropAxis(axis);
        sum += a.x * b.y - a.y * b.x;
    }
    return std::fabs(sum) * 0.5f;
}

int32_t EdPoly::ClassifyPlane(const Plane3& p, float tolerance) const
{
    if (verts.count == 0)
        return kPolySideNone;
    bool front = false, back = false;
    for (const EdVertex& v : verts) {
        const int32_t side = Geom::PointSide(v.pos, p, tolerance);
        front |= side > 0;
        back |= side < 0;
        if (front && back)
            return kPolySideSpanning;
    }
    // Vertices on the plane do not decide the side: one in front and the rest on it gives
    // kPolySideFront.
    return front ? kPolySideFront : back ? kPolySideBack : kPolySideOn;
}

// A vertex on the plane counts as both sides.
bool EdPoly::TouchesOrSpansPlane(const Plane3& p, float tolerance) const
{
    if (verts.count < 2)
        return false;
    bool frontOrOn = false, backOrOn = false;
    for (const EdVertex& v : verts) {
        const int32_t side = Geom::PointSide(v.pos, p, tolerance);
        frontOrOn |= side >= 0;
        backOrOn |= side <= 0;
        if (frontOrOn && backOrOn)
            return true;
    }
    return false;
}

// The ray runs from one normal length in front to one behind, but its hit
// parameter is not limited: any point whose projection lies inside counts.
bool EdPoly::ProjectsInside(const Vec3& point) const
{
    const int32_t n = verts.count;
    if (IsPatch() || n == 0)
        return false;
    const Geom::Ray3 ray(point + plane.n, plane.n * -2.0f);
    // The loop is tested as a triangle fan around vertex 0, which matches the outline of a convex
    // polygon.
    for (int32_t i = 2; i <= n; ++i) {
        float u = 0.0f, v = 0.0f;
        const Vec3& c = verts[i < n ? i : 0].pos;
        if (ray.IntersectTriangle(verts[0].pos, verts[i - 1].pos, c, u, v, 1e-6f) != Geom::NoHit)
            return true;
    }
    return false;
}

void EdPoly::GetBspInput(Geom::Polygon3& out) const
{
    out.plane = plane;
    out.points.Clear();
    // When storage cannot be reserved, out keeps the plane but has no points.
    if (!out.points.Reserve(verts.count))
        return;
    for (const EdVertex& v : verts)
        out.points.Add(v.pos);
}
