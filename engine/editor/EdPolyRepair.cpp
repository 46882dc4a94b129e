// Repairs of a polygon's vertex loop: collinear vertices, T-junctions, edge
// insertion, welding, and the editor's split operations.
#include <cmath>
#include <limits>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "engine/editor/EdTVertexSearch.h"
#include "geom/PointWelder.h"
#include "geom/PolygonSide.h"
#include "geom/Ray.h"

using Geom::Vec3;

namespace {

// The uv tests of collinear-vertex removal compare against 2^-24.
constexpr float kCollinearUvToleranceSq = 5.9604645e-8f;
constexpr int32_t kTVertexInlineCount = 128;

const EdVertex& RepairLoopVertex(const EdPoly& poly, int32_t k)
{
    return poly.verts[k % poly.verts.count];
}

float DistanceSq(const Vec3& a, const Vec3& b)
{
    return (a - b).LengthSq();
}

// The parameter of p's projection on the segment a -> b.
float ProjectionParameter(const Vec3& p, const Vec3& a, const Vec3& b)
{
    const Vec3 e = b - a;
    return Geom::Dot(p - a, e) / Geom::Dot(e, e);
}

// a lies within tol of the infinite line through b and c.
bool IsCollinearTriple(const Vec3& a, const Vec3& b, const Vec3& c, float tolerance)
{
    return LineDistanceSq(a, b, c) <= tolerance * tolerance;
}

// b's uv is what linear interpolation along a -> c gives at b's position.
bool HasInterpolatedUv(const EdVertex& a, const EdVertex& b, const EdVertex& c)
{
    const Vec3 ac = c.pos - a.pos;
    const float s = Geom::Dot(b.pos - a.pos, ac) / ac.LengthSq();
    const float du = (b.uv.x - a.uv.x) - (c.uv.x - a.uv.x) * s;
    const float dv = (b.uv.y - a.uv.y) - (c.uv.y - a.uv.y) * s;
    return du * du + dv * dv <= kCollinearUvToleranceSq;
}

bool InsertVertexAt(StackArray<EdVertex, 6>& verts, int32_t index, const EdVertex& v)
{
    if (verts.Add(v) < 0)
        return false;
    for (int32_t k = verts.count - 1; k > index; --k)
        verts[k] = verts[k - 1];
    verts[index] = v;
    return true;
}

// See EdTVertexSearch.h for why the margin is safe.
constexpr float kTVertexRoundingShare = 1.0f / 65536.0f;
constexpr float kTVertexMarginFloor = 1.0e-20f;

float TVertexMargin(const Array<EdVertex>& verts, float tolerance)
{
    float largest = 0.0f;
    for (const EdVertex& v : verts)
        for (const float c : {std::fabs(v.pos.x), std::fabs(v.pos.y), std::fabs(v.pos.z)})
            if (!(c <= largest))
                largest = c;                       // a NaN sticks
    return 2.0f * std::fabs(tolerance) + largest * kTVertexRoundingShare + kTVertexMarginFloor;
}

EdTVertexBox GrowTVertexBox(const EdTVertexBox& box, float margin)
{
    const Vec3 grow{margin, margin, margin};
    return {box.lo - grow, box.hi + grow};
}

bool IsOutsideTVertexBox(const EdTVertexBox& box, const Vec3& p)
{
    return p.x < box.lo.x || p.x > box.hi.x || p.y < box.lo.y || p.y > box.hi.y || p.z < box.lo.z || p.z > box.hi.z;
}

bool HasNanCoordinate(const Vec3& p)
{
    return p.x != p.x || p.y != p.y || p.z != p.z;
}

constexpr float kTVertexInfinity = std::numeric_limits<float>::infinity();
constexpr EdTVertexBox kEmptyTVertexBox{{kTVertexInfinity, kTVertexInfinity, kTVertexInfinity},
                                        {-kTVertexInfinity, -kTVertexInfinity, -kTVertexInfinity}};
constexpr EdTVertexBox kWholeTVertexBox{{-kTVertexInfinity, -kTVertexInfinity, -kTVertexInfinity},
                                        {kTVertexInfinity, kTVertexInfinity, kTVertexInfinity}};

}  // namespace

EdTVertexSearch TVertexSearchOf(const EdPoly& poly, float tolerance)
{
    const Array<EdVertex>& verts = poly.verts;
    EdTVertexSearch search;
    search.margin = TVertexMargin(verts, tolerance);
    search.reach = kEmptyTVertexBox;
    const int32_t n = verts.count;
    if (n == 0)
        return search;
    EdTVertexBox box{verts[0].pos, verts[0].pos};
    for (int32_t i = 0; i < n; ++i) {
        const Vec3& a = verts[i].pos;
        const Vec3& b = verts[i + 1 < n ? i + 1 : 0].pos;
        box.lo = Geom::Min(box.lo, a);
        box.hi = Geom::Max(box.hi, a);
        const Vec3 e = b - a;
        search.edges.Add({a, b, e, Geom::Dot(e, e),
                          GrowTVertexBox({Geom::Min(a, b), Geom::Max(a, b)}, search.margin)});
    }
    search.reach = GrowTVertexBox(box, search.margin);
    return search;
}

EdTVertexBox TVertexCandidateBox(const EdPoly& poly)
{
    EdTVertexBox box = kEmptyTVertexBox;
    for (const EdVertex& v : poly.IsPatch() ? poly.patchVerts : poly.verts) {
        if (HasNanCoordinate(v.pos))
            return kWholeTVertexBox;
        box.lo = Geom::Min(box.lo, v.pos);
        box.hi = Geom::Max(box.hi, v.pos);
    }
    return box;
}

bool AreTVertexBoxesApart(const EdTVertexBox& a, const EdTVertexBox& b)
{
    return a.hi.x < b.lo.x || b.hi.x < a.lo.x || a.hi.y < b.lo.y || b.hi.y < a.lo.y || a.hi.z < b.lo.z ||
           b.hi.z < a.lo.z;
}

int32_t InsertTVerticesWithin(const EdPoly& poly, const EdTVertexSearch& search, EdPoly& out, const EdPoly& other,
                              float tolerance)
{
    if (poly.IsPatch() || (poly.flags & PF_NO_TFIX))
        return 0;
    const Array<EdVertex>& candidates = other.IsPatch() ? other.patchVerts : other.verts;
    const float toleranceSq = tolerance * tolerance;
    StackArray<Vec3, kTVertexInlineCount> near;
    for (const EdVertex& candidate : candidates)
        if (!IsOutsideTVertexBox(search.reach, candidate.pos))
            near.Add(candidate.pos);
    // Edges, then candidates: the order the vertices are inserted in. The
    // edge's box and the end-point distances reject before the division; the
    // conjunction's value does not depend on the order of its terms.
    StackArray<Vec3, kTVertexInlineCount> found;
    if (near.count > 0) {
        for (const EdTVertexEdge& edge : search.edges) {
            for (const Vec3& p : near) {
                if (IsOutsideTVertexBox(edge.reach, p) || !(DistanceSq(p, edge.a) > toleranceSq) ||
                    !(DistanceSq(p, edge.b) > toleranceSq))
                    continue;
                const float t = Geom::Dot(p - edge.a, edge.e) / edge.lengthSq;
                if (t > 0.0f && t < 1.0f && DistanceSq(edge.a + edge.e * t, p) <= toleranceSq)
                    found.Add(p);
            }
        }
    }
    if (found.count == 0)
        return 0;
    out.Assign(poly);
    for (const Vec3& p : found)
        out.InsertPointOnEdge(p, -1, PLANE_EPSILON, VERTEX_EPSILON);
    out.UpdateBounds();
    return found.count;
}

bool EdPoly::HasCollinearVertex(float tolerance) const
{
    const int32_t n = verts.count;
    if (n < 3)
        return false;
    for (int32_t k = 0; k < n; ++k)
        if (IsCollinearTriple(verts[k].pos, RepairLoopVertex(*this, k + 1).pos, RepairLoopVertex(*this, k + 2).pos,
                              tolerance))
            return true;
    return false;
}

// Passes run until one removes nothing. A vertex whose own uv do not follow
// its neighbours' stays unless the frame recomputes uv anyway.
int32_t EdPoly::RemoveCollinearVertices(EdPoly& out, float tolerance) const
{
    if ((flags & PF_NO_TFIX) || IsPatch() || !HasCollinearVertex(tolerance))
        return 0;
    out.Assign(*this);
    const bool frameUv = (flags & PF_UV_MATRIX) != 0;
    int32_t removed = 0;
    for (bool again = true; again;) {
        again = false;
        for (int32_t k = 0; k < out.verts.count; ++k) {
            const int32_t n = out.verts.count;
            const EdVertex& a = out.verts[k];
            const EdVertex& b = out.verts[(k + 1) % n];
            const EdVertex& c = out.verts[(k + 2) % n];
            if (!IsCollinearTriple(a.pos, b.pos, c.pos, tolerance) || !(frameUv || HasInterpolatedUv(a, b, c)))
                continue;
            out.verts.RemoveAt((k + 1) % n);
            ++removed;
            again = true;
            if (out.verts.count < 3) {
                out.verts.Clear();
                return removed;
            }
        }
    }
    return removed;
}

int32_t EdPoly::InsertTVertices(EdPoly& out, const EdPoly& other, float tolerance) const
{
    return InsertTVerticesWithin(*this, TVertexSearchOf(*this, tolerance), out, other, tolerance);
}

// axis >= 0 moves the point along that axis onto the edge (the editor's
// insertion in a 2D view); otherwise the point must lie in the plane.
bool EdPoly::InsertPointOnEdge(const Vec3& p, int32_t axis, float planeTolerance, float distance)
{
    if (IsPatch())
        return false;
    if (axis < 0 && !(std::fabs(Geom::PlaneDistance(p, plane)) <= planeTolerance))
        return false;
    const float distanceSq = distance * distance;
    int32_t best = -1;
    float bestDistanceSq = 1e37f;
    Vec3 bestPoint = p;
    const int32_t n = verts.count;
    for (int32_t i = 0; i < n; ++i) {
        const Vec3& a = verts[i].pos;
        const Vec3& b = RepairLoopVertex(*this, i + 1).pos;
        Vec3 c = p;
        if (axis >= 0) {
            Vec3 fa = a, fb = b, fp = p;
            fa[axis] = fb[axis] = fp[axis] = 0.0f;
            const float t = ProjectionParameter(fp, fa, fb);
            if (!(t >= 0.0f && t <= 1.0f))
                continue;
            c[axis] = a[axis] + t * (b[axis] - a[axis]);
        }
        if (DistanceSq(c, a) <= distanceSq || DistanceSq(c, b) <= distanceSq)
            return false;
        const float t = ProjectionParameter(c, a, b);
        if (!(t >= 0.0f && t <= 1.0f))
            continue;
        const float d = DistanceSq(c, a + (b - a) * t);
        if (d < bestDistanceSq) {
            best = i;
            bestDistanceSq = d;
            bestPoint = c;
        }
    }
    return best >= 0 && InsertVertexAfter(best, bestPoint, distance);
}

// The new vertex's attributes follow the plane of the triangle (v_i, v_{i+1},
// farthest vertex), extrapolated when p lies outside it; its position is p.
bool EdPoly::InsertVertexAfter(int32_t i, const Vec3& p, float distance)
{
    const int32_t n = verts.count;
    if (n == 0 || i < 0 || i >= n)
        return false;
    const EdVertex& a = verts[i];
    const EdVertex& b = RepairLoopVertex(*this, i + 1);
    const float distanceSq = distance * distance;
    if (DistanceSq(p, a.pos) <= distanceSq || DistanceSq(p, b.pos) <= distanceSq)
        return false;
    // A zero-length edge has no farthest vertex; the triangle is then
    // degenerate and the new vertex takes a's attributes.
    const int32_t farthest = FarthestFromLine(a.pos, b.pos);
    const EdVertex& far = verts[farthest >= 0 ? farthest : i];
    float s = 0.0f, t = 0.0f;
    Geom::Ray3(p, plane.n).IntersectTriangle(a.pos, b.pos, far.pos, s, t, 0.0f);
    EdVertex inserted = EdVertex::LerpBary(a, b, far, s, t);
    inserted.pos = p;
    if (!InsertVertexAt(verts, i + 1, inserted))
        return false;
    bounds.AddPoint(p);
    return true;
}

int32_t EdPoly::FarthestFromLine(const Vec3& a, const Vec3& b) const
{
    int32_t best = -1;
    float bestDistanceSq = -1.0f;
    const Geom::Ray3 line(a, b - a);
    for (int32_t k = 0; k < verts.count; ++k) {
        const float d = line.DistanceSqToPoint(verts[k].pos, Geom::RayMode::Line);
        if (d >= bestDistanceSq) {
            best = k;
            bestDistanceSq = d;
        }
    }
    return best;
}

// Positions snap onto points stored earlier in the welder; out becomes a copy
// at the first change and is untouched when nothing moved.
int32_t EdPoly::WeldVertices(Geom::PointWelder& welder, EdPoly& out) const
{
    int32_t moved = 0;
    for (int32_t k = 0; k < verts.count; ++k) {
        Vec3 p = verts[k].pos;
        welder.Weld(p);
        if (p == verts[k].pos)
            continue;
        if (moved++ == 0)
            out.Assign(*this);
        out.verts[k].pos = p;
    }
    if (moved > 0)
        out.UpdateBounds();
    for (int32_t k = 0; k < patchVerts.count; ++k) {
        Vec3 p = patchVerts[k].pos;
        welder.Weld(p);
        if (p == patchVerts[k].pos)
            continue;
        if (moved++ == 0)
            out.Assign(*this);
        if (k < out.patchVerts.count)
            out.patchVerts[k].pos = p;
    }
    return moved;
}

// Vertices within distance of an earlier one are dropped; a polygon whose
// bounds were flat on two axes (a sliver) or that keeps under 3 vertices is
// emptied. The bounds are not recomputed.
void EdPoly::WeldCloseVertices(float distance)
{
    if (IsPatch())
        return;
    const Geom::Box3 before = bounds;
    const float distanceSq = distance * distance;
    for (int32_t i = 0; i < verts.count; ++i) {
        for (int32_t j = i + 1; j < verts.count;) {
            if (DistanceSq(verts[j].pos, verts[i].pos) <= distanceSq)
                verts.RemoveAt(j);
            else
                ++j;
        }
    }
    if (!before.IsEmpty()) {
        const Vec3 size = before.Size();
        const int32_t flatAxes = (size.x <= distance) + (size.y <= distance) + (size.z <= distance);
        if (flatAxes >= 2)
            Clear();
    }
    if (verts.count < 3)
        Clear();
}

void EdPoly::SplitSelectedEdges(bool onlySelected)
{
    if (IsPatch())
        return;
    EdPoly split(*this);
    const int32_t n = verts.count;
    for (int32_t i = 0; i < n; ++i) {
        if (onlySelected && !verts[i].IsSelected())
            continue;
        const Vec3 mid = (verts[i].pos + RepairLoopVertex(*this, i + 1).pos) * 0.5f;
        split.InsertPointOnEdge(mid, -1, PLANE_EPSILON, VERTEX_EPSILON);
    }
    Swap(split);
}

// Cuts along the diagonal between the two selected vertices a < b: this
// polygon keeps v_0..v_a, v_b..v_{n-1}, out gets v_a..v_b.
bool EdPoly::SplitAtSelectedVertices(EdPoly& out, float tolerance)
{
    if (IsPatch())
        return false;
    int32_t selected[2] = {-1, -1};
    int32_t count = 0;
    for (int32_t k = 0; k < verts.count; ++k) {
        if (!verts[k].IsSelected())
            continue;
        if (count == 2)
            return false;
        selected[count++] = k;
    }
    if (count != 2 || selected[1] == selected[0] + 1)
        return false;
    const int32_t a = selected[0], b = selected[1];
    EdPoly first(*this);
    first.verts.Clear();
    first.verts.Append(verts.items, a + 1);
    first.verts.Append(verts.items + b, verts.count - b);
    EdPoly second(*this);
    second.verts.Clear();
    second.verts.Append(verts.items + a, b - a + 1);
    const bool split = first.verts.count >= 3 && second.verts.count >= 3;
    if (split) {
        for (EdPoly* piece : {&first, &second}) {
            piece->FitPlane(tolerance);
            piece->UpdateBounds();
        }
        Swap(first);
    }
    out.Swap(second);
    return split;
}
