// Merging two coplanar neighbours into one convex polygon, and the contact
// tests it rests on.
#include <bit>
#include <cmath>
#include <limits>

#include "core/containers/HashMap.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/PolygonSide.h"
#include "geom/TangentFrames.h"

using Geom::Plane3;
using Geom::Vec3;

namespace {

// Index k of a loop of n vertices, wrapping both ways.
int32_t LoopIndex(int32_t k, int32_t n)
{
    k %= n;
    return k < 0 ? k + n : k;
}

const EdVertex& LoopVertex(const EdPoly& poly, int32_t k)
{
    return poly.verts[LoopIndex(k, poly.verts.count)];
}

bool AllWithinPlane(const EdPoly& poly, const Plane3& plane)
{
    for (const EdVertex& v : poly.verts)
        if (std::fabs(Geom::PlaneDistance(v.pos, plane)) > PLANE_EPSILON)
            return false;
    return true;
}

bool SameSurfaceAttributes(const EdPoly& a, const EdPoly& b)
{
    return a.flags == b.flags && a.material == b.material && a.texOrigin == b.texOrigin && a.texU == b.texU &&
           a.texV == b.texV && a.brushGroup == b.brushGroup && a.verts.count > 0 && b.verts.count > 0;
}

// The texture gradients of the triangle at loop index k and its two
// successors; false when the mapping is degenerate there.
bool CornerGradients(const EdPoly& poly, int32_t k, Vec3& tangent, Vec3& bitangent)
{
    const EdVertex& a = LoopVertex(poly, k);
    const EdVertex& b = LoopVertex(poly, k + 1);
    const EdVertex& c = LoopVertex(poly, k + 2);
    return Geom::TriangleTangentFrame(a.pos, b.pos, c.pos, a.uv, b.uv, c.uv, tangent, bitangent);
}

// Texture continuity across the shared edge v_i -> v_{i+1} = w_{j+1} -> w_j:
// both sides map with gradients pointing the same way and alpha does not
// change along the edges leaving it.
bool ContinuesAcrossEdge(const EdPoly& v, int32_t i, const EdPoly& w, int32_t j)
{
    Vec3 t1, b1, t2, b2;
    if (!CornerGradients(v, i, t1, b1))
        return false;
    if (LoopVertex(v, i + 2).alpha != LoopVertex(v, i + 1).alpha ||
        LoopVertex(w, j + 2).alpha != LoopVertex(w, j + 1).alpha)
        return false;
    if (!CornerGradients(w, j, t2, b2))
        return false;
    return Geom::Dot(t1, t2) > 0.0f && Geom::Dot(b1, b2) > 0.0f;
}

// Pairs of polygons with more vertex pairs than this find matching vertices
// through a position index instead of comparing every pair (grown polygons
// of a merge pass have hundreds of vertices).
constexpr int32_t kMergeIndexedPairCount = 256;

// Positions equal as floats (-0 = +0; NaN equals nothing) hash alike.
struct MergePositionHasher {
    static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f + 0.0f); }
    static uint32_t Hash(const Vec3& p) { return HashInt(HashCombine3(Bits(p.x), Bits(p.y), Bits(p.z))); }
    static bool Equal(const Vec3& a, const Vec3& b) { return a == b; }
};

// Loop indices by position, with the box of the indexed positions: a
// position outside it matches none of them and costs no look-up.
class MergePositionIndex {
public:
    // Every loop index j of w under the position of w_{j + offset}.
    MergePositionIndex(const EdPoly& w, int32_t offset)
    {
        const float inf = std::numeric_limits<float>::infinity();
        lo_ = Vec3(inf, inf, inf);
        hi_ = Vec3(-inf, -inf, -inf);
        for (int32_t j = 0; j < w.verts.count; ++j) {
            const Vec3& p = LoopVertex(w, j + offset).pos;
            // NaN equals nothing: it stays out of the box and the table.
            if (p.x != p.x || p.y != p.y || p.z != p.z)
                continue;
            for (int32_t k = 0; k < 3; ++k) {
                lo_[k] = p[k] < lo_[k] ? p[k] : lo_[k];
                hi_[k] = p[k] > hi_[k] ? p[k] : hi_[k];
            }
            entries_.Insert(p).Value() = j;
        }
    }
    // The first entry at position p, or -1; then Next.
    int32_t First(const Vec3& p) const
    {
        const bool inside = lo_.x <= p.x && p.x <= hi_.x && lo_.y <= p.y && p.y <= hi_.y && lo_.z <= p.z &&
                            p.z <= hi_.z;
        return inside ? entries_.FindIndex(p) : -1;
    }
    int32_t Next(int32_t entry) const { return entries_.NextEqual(entry); }
    int32_t IndexAt(int32_t entry) const { return entries_.EntryAt(entry).value; }

private:
    HashMultiMap<Vec3, int32_t, MergePositionHasher> entries_;
    Vec3 lo_;
    Vec3 hi_;
};

// Records the pair (i, j) when it qualifies; false when the search is over
// (a second pair, or a first whose texture does not continue).
bool VisitSharedEdgePair(const EdPoly& v, int32_t i, const EdPoly& w, int32_t j, bool& found, int32_t& edgeI,
                         int32_t& edgeJ)
{
    if (!EdVertex::Matches(LoopVertex(w, j + 1), LoopVertex(v, i)) ||
        !EdVertex::Matches(LoopVertex(w, j), LoopVertex(v, i + 1)))
        return true;
    if (found || !ContinuesAcrossEdge(v, i, w, j))
        return false;
    found = true;
    edgeI = i;
    edgeJ = j;
    return true;
}

// The one edge pair (i, j) with w_{j+1} = v_i and w_j = v_{i+1}; false when
// there is none, more than one, or the texture does not continue across it.
// The answer does not depend on the order pairs are met in (any second pair
// refuses), so the indexed search gives the same one.
bool FindSharedEdge(const EdPoly& v, const EdPoly& w, int32_t& edgeI, int32_t& edgeJ)
{
    bool found = false;
    if (v.verts.count * w.verts.count <= kMergeIndexedPairCount) {
        for (int32_t i = 0; i < v.verts.count; ++i)
            for (int32_t j = 0; j < w.verts.count; ++j)
                if (!VisitSharedEdgePair(v, i, w, j, found, edgeI, edgeJ))
                    return false;
        return found;
    }
    // The shorter loop goes into the index, the longer one is walked.
    if (w.verts.count <= v.verts.count) {
        const MergePositionIndex index(w, 1);
        for (int32_t i = 0; i < v.verts.count; ++i)
            for (int32_t e = index.First(v.verts[i].pos); e >= 0; e = index.Next(e))
                if (!VisitSharedEdgePair(v, i, w, index.IndexAt(e), found, edgeI, edgeJ))
                    return false;
    } else {
        const MergePositionIndex index(v, 0);
        for (int32_t j = 0; j < w.verts.count; ++j)
            for (int32_t e = index.First(LoopVertex(w, j + 1).pos); e >= 0; e = index.Next(e))
                if (!VisitSharedEdgePair(v, index.IndexAt(e), w, j, found, edgeI, edgeJ))
                    return false;
    }
    return found;
}

// Within these bounds a squared distance of 0 means equal positions: two
// different coordinates differ by at least 2^-63, whose square is still a
// normal float, and nothing overflows into infinity minus infinity.
constexpr float kExactContactSmallest = 0x1p-40f;
constexpr float kExactContactLargest = 0x1p60f;

bool HasExactContactRange(const EdPoly& poly)
{
    for (const EdVertex& v : poly.verts)
        for (int32_t k = 0; k < 3; ++k) {
            const float c = std::fabs(v.pos[k]);
            if (!(c == 0.0f || (c >= kExactContactSmallest && c <= kExactContactLargest)))
                return false;
        }
    return true;
}

// The corners around the shared edge: A = v_i, A1 = v_{i+1} = B, B1 = w_{j+1} = A.
struct MergeCorners {
    Vec3 a, a1, ap, an;
    Vec3 b, b1, bp, bn;
};

// Each end of the shared edge must stay convex against the edge planes of
// both polygons: the polygon's own far end may not be in front, the other
// polygon's new neighbour not beyond PLANE_EPSILON.
bool StaysConvex(const MergeCorners& k, const Vec3& nA, const Vec3& nB)
{
    struct EdgePlaneTest {
        Plane3 plane;
        Vec3 ownEnd;
        Vec3 newNeighbour;
    };
    const EdgePlaneTest tests[] = {
        {Plane3::FromPoints(k.ap, k.a, k.a + nA), k.a1, k.bn},
        {Plane3::FromPoints(k.a1 + nA, k.a1, k.an), k.a, k.bp},
        {Plane3::FromPoints(k.bp, k.b, k.b + nB), k.b1, k.an},
        {Plane3::FromPoints(k.b1 + nB, k.b1, k.bn), k.b, k.ap},
    };
    for (const EdgePlaneTest& test : tests) {
        if (test.plane.Distance(test.ownEnd) > 0.0f)
            return false;
        if (test.plane.Distance(test.newNeighbour) > PLANE_EPSILON)
            return false;
    }
    return true;
}

}  // namespace

bool EdPoly::TryMerge(EdPoly& out, const EdPoly& other) const
{
    if (IsPatch())
        return false;
    if (!AllWithinPlane(other, plane) || !AllWithinPlane(*this, other.plane))
        return false;
    if (!SameSurfaceAttributes(*this, other) || !Touches(other, 0.0f))
        return false;
    if (brushLinkGroup != other.brushLinkGroup || brushLinkPoly != other.brushLinkPoly)
        return false;
    int32_t i = 0, j = 0;
    if (!FindSharedEdge(*this, other, i, j))
        return false;

    const MergeCorners corners{LoopVertex(*this, i).pos,      LoopVertex(*this, i + 1).pos,
                               LoopVertex(*this, i - 1).pos,  LoopVertex(*this, i + 2).pos,
                               LoopVertex(other, j).pos,      LoopVertex(other, j + 1).pos,
                               LoopVertex(other, j - 1).pos,  LoopVertex(other, j + 2).pos};
    // An end of the shared edge that is a collinear vertex of either polygon
    // would leave a reflex or straight corner.
    if (PointNearLine(corners.a, corners.a1, corners.ap) || PointNearLine(corners.a, corners.a1, corners.an) ||
        PointNearLine(corners.b, corners.b1, corners.bp) || PointNearLine(corners.b, corners.b1, corners.bn))
        return false;
    if (!StaysConvex(corners, plane.n, other.plane.n))
        return false;

    // This polygon's order is kept: v_0 .. v_i, the other's vertices strictly
    // between B1 and B going round, then v_{i+1} .. v_{n-1}.
    EdPoly merged;
    merged.Assign(*this);
    merged.verts.Clear();
    const int32_t n = verts.count, m = other.verts.count;
    merged.verts.Append(verts.items, i + 1);
    for (int32_t k = 2; k < m; ++k)
        merged.verts.Add(LoopVertex(other, j + k));
    merged.verts.Append(verts.items + i + 1, n - i - 1);
    if (merged.verts.count >= 3)
        merged.FitPlane(PLANE_EPSILON);
    else
        merged.Clear();
    merged.UpdateBounds();
    out.Swap(merged);
    return true;
}

bool EdPoly::Touches(const EdPoly& other, float distance) const
{
    Geom::Box3 box = bounds;
    box.Inflate(distance);
    if (box.IsEmpty() || other.bounds.IsEmpty())
        return false;
    for (int32_t k = 0; k < 3; ++k)
        if (box.minv[k] > other.bounds.maxv[k] || other.bounds.minv[k] > box.maxv[k])
            return false;
    if (IsPatch() != other.IsPatch())
        return false;
    const float distanceSq = distance * distance;
    if (IsPatch()) {
        for (const EdVertex& v : verts)
            for (const EdVertex& w : other.verts)
                if ((w.pos - v.pos).LengthSq() <= distanceSq)
                    return true;
        return false;
    }
    // Some edge of this polygon runs along some edge of the other reversed.
    if (distanceSq == 0.0f && verts.count * other.verts.count > kMergeIndexedPairCount &&
        HasExactContactRange(*this) && HasExactContactRange(other)) {
        // Contact at distance 0 is equality: the shorter loop's edges are
        // looked up by position.
        if (other.verts.count <= verts.count) {
            const MergePositionIndex index(other, -1);
            for (int32_t i = 0; i < verts.count; ++i) {
                const Vec3& v0 = LoopVertex(*this, i - 1).pos;
                for (int32_t e = index.First(verts[i].pos); e >= 0; e = index.Next(e))
                    if ((other.verts[index.IndexAt(e)].pos - v0).LengthSq() <= distanceSq)
                        return true;
            }
            return false;
        }
        const MergePositionIndex index(*this, 0);
        for (int32_t j = 0; j < other.verts.count; ++j) {
            const Vec3& w1 = other.verts[j].pos;
            for (int32_t e = index.First(LoopVertex(other, j - 1).pos); e >= 0; e = index.Next(e))
                if ((w1 - LoopVertex(*this, index.IndexAt(e) - 1).pos).LengthSq() <= distanceSq)
                    return true;
        }
        return false;
    }
    for (int32_t i = 0; i < verts.count; ++i) {
        const Vec3& v0 = LoopVertex(*this, i - 1).pos;
        const Vec3& v1 = verts[i].pos;
        for (int32_t j = 0; j < other.verts.count; ++j) {
            const Vec3& w0 = LoopVertex(other, j - 1).pos;
            const Vec3& w1 = other.verts[j].pos;
            if ((w0 - v1).LengthSq() <= distanceSq && (w1 - v0).LengthSq() <= distanceSq)
                return true;
        }
    }
    return false;
}

bool EdPoly::SharesEdge(const EdPoly& other, int32_t i) const
{
    if (verts.count == 0 || other.verts.count == 0)
        return false;
    const Vec3& vi = LoopVertex(*this, i).pos;
    const Vec3& vNext = LoopVertex(*this, i + 1).pos;
    for (int32_t j = 0; j < other.verts.count; ++j)
        if (LoopVertex(other, j - 1).pos == vNext && other.verts[j].pos == vi)
            return true;
    return false;
}
