// Planar remeshing in nine steps: unique vertices, edge use counts, the
// edges used once, chained; collinear vertices dropped; closed loops; holes
// bridged into the loops around them; each loop triangulated.
#include "engine/compiler/PlanarRemesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

#include "core/containers/Hash.h"
#include "core/containers/HashMap.h"
#include "geom/Polygon3.h"

namespace {

// The bits a float hashes by: -0 and +0 compare equal, so they hash alike.
uint32_t RemeshFloatBits(float value)
{
    return value == 0.0f ? 0u : std::bit_cast<uint32_t>(value);
}

uint32_t RemeshVertexWord(const EdVertex& v)
{
    return uint32_t(v.alpha) | uint32_t(v.flags) << 16;
}

// Hashes exactly the fields it compares, so whether two vertices merge never
// depends on the fields it ignores (normals, tangents, other uv) nor on the
// table's size.
struct RemeshVertexHasher {
    static uint32_t Hash(const EdVertex& v)
    {
        uint32_t h = HashCombine3(HashInt(RemeshFloatBits(v.pos.x)), HashInt(RemeshFloatBits(v.pos.y)),
                                  HashInt(RemeshFloatBits(v.pos.z)));
        h = HashCombine3(h, HashInt(RemeshFloatBits(v.uv.x)), HashInt(RemeshFloatBits(v.uv.y)));
        return HashCombine(h, HashInt(RemeshVertexWord(v)));
    }
    static bool Equal(const EdVertex& a, const EdVertex& b)
    {
        return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z && a.uv.x == b.uv.x &&
               a.uv.y == b.uv.y && RemeshVertexWord(a) == RemeshVertexWord(b);
    }
};

// An edge found in either orientation; stored as first met.
struct RemeshEdgeHasher {
    static uint32_t Hash(const BoundaryEdge& e)
    {
        const auto [lo, hi] = std::minmax(e.from, e.to);
        return HashCombine(HashInt(uint32_t(lo)), HashInt(uint32_t(hi)));
    }
    static bool Equal(const BoundaryEdge& a, const BoundaryEdge& b)
    {
        return (a.from == b.from && a.to == b.to) || (a.from == b.to && a.to == b.from);
    }
};

float RemeshSign(float x)
{
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

// The unit normal of the segment p->q (a zero length counts as 1).
Geom::Vec2 RemeshSegmentNormal(const Geom::Vec2& p, const Geom::Vec2& q)
{
    Geom::Vec2 n(-(q.y - p.y), q.x - p.x);
    float length = std::sqrt(Dot(n, n));
    if (length == 0.0f)
        length = 1.0f;
    return Geom::Vec2(n.x / length, n.y / length);
}

Array<Geom::Vec2> RemeshOutline(int32_t axis, std::span<const EdVertex> verts, std::span<const BoundaryEdge> edges,
                                BoundaryLoop loop)
{
    Array<Geom::Vec2> outline;
    outline.Reserve(loop.end - loop.first);
    for (int32_t e = loop.first; e < loop.end; ++e)
        outline.Add(ProjectDroppingAxis(axis, verts[size_t(edges[size_t(e)].from)].pos));
    return outline;
}

// Even-odd rule: an edge counts when y is below exactly one of its ends and
// x lies left of the edge at height y.
bool RemeshPointInOutline(const Geom::Vec2& p, const Array<Geom::Vec2>& outline)
{
    bool inside = false;
    for (int32_t i = 0, j = outline.count - 1; i < outline.count; j = i++) {
        const Geom::Vec2& from = outline[j];
        const Geom::Vec2& to = outline[i];
        if ((p.y < from.y) == (p.y < to.y))
            continue;
        const float xAtY = from.x + (to.x - from.x) * (p.y - from.y) / (to.y - from.y);
        if (p.x < xAtY)
            inside = !inside;
    }
    return inside;
}

bool RemeshAnyPointInside(const Array<Geom::Vec2>& points, const Array<Geom::Vec2>& outline)
{
    for (const Geom::Vec2& p : points)
        if (RemeshPointInOutline(p, outline))
            return true;
    return false;
}

// Steps 2 to 5: the unique vertices and the chained edges used once.
void CollectBoundary(const Array<EdPoly>& polys, Array<EdVertex>& verts, Array<BoundaryEdge>& edges)
{
    HashMap<EdVertex, int32_t, RemeshVertexHasher> unique;
    Array<Array<int32_t>> indices;
    indices.Resize(polys.count);
    for (int32_t p = 0; p < polys.count; ++p) {
        for (const EdVertex& v : polys[p].verts) {
            const int32_t known = unique.Count();
            auto entry = unique.FindOrAdd(v);
            if (unique.Count() != known)
                entry.Value() = verts.Add(v);
            indices[p].Add(entry.Value());
        }
    }
    HashMap<BoundaryEdge, int32_t, RemeshEdgeHasher> uses;
    for (const Array<int32_t>& loop : indices)
        for (int32_t i = 0; i < loop.count; ++i)
            ++uses.FindOrAdd(BoundaryEdge{loop[i], loop[(i + 1) % loop.count]}).Value();
    for (const auto& entry : uses)
        if (entry.value == 1)
            edges.Add(entry.key);
    for (int32_t p = 1; p < edges.count; ++p) {
        const int32_t end = edges[p - 1].to;
        if (edges[p].from == end)
            continue;
        for (int32_t q = p + 1; q < edges.count; ++q)
            if (edges[q].from == end) {
                std::swap(edges[p], edges[q]);
                break;
            }
    }
}

// Step 7: closed runs; edges after the last closed run belong to none.
Array<BoundaryLoop> FindBoundaryLoops(const Array<BoundaryEdge>& edges)
{
    Array<BoundaryLoop> loops;
    int32_t start = 0;
    for (int32_t e = 0; e < edges.count; ++e)
        if (edges[e].to == edges[start].from) {
            loops.Add(BoundaryLoop{start, e + 1});
            start = e + 1;
        }
    return loops;
}

// Twice the signed area of a loop's outline: positive counter-clockwise.
double RemeshLoopArea2(int32_t axis, std::span<const EdVertex> verts, std::span<const BoundaryEdge> edges,
                       BoundaryLoop loop)
{
    double sum = 0.0;
    for (int32_t e = loop.first; e < loop.end; ++e) {
        const Geom::Vec2 p = ProjectDroppingAxis(axis, verts[size_t(edges[size_t(e)].from)].pos);
        const Geom::Vec2 q = ProjectDroppingAxis(axis, verts[size_t(edges[size_t(e)].to)].pos);
        sum += double(p.x) * double(q.y) - double(q.x) * double(p.y);
    }
    return sum;
}

// The angle, counter-clockwise for orientation 1 and in [0, 2 pi), from
// direction u round to direction w.
double RemeshTurn(double orientation, const Geom::Vec2& u, const Geom::Vec2& w)
{
    const double cross = orientation * (double(u.x) * double(w.y) - double(u.y) * double(w.x));
    const double angle = std::atan2(cross, double(u.x) * double(w.x) + double(u.y) * double(w.y));
    return angle < 0.0 ? angle + 2.0 * std::numbers::pi : angle;
}

// Where two passes of the outline meet at one vertex, each edge that comes
// in must leave along the edge that bounds the same area: the pairing of
// the two passes whose turns (counter-clockwise, for counter-clockwise
// outlines, from the edge leaving round to the edge that came in) add up to
// less; the other pairing's add up to a full turn more. Swaps the first
// pair of passes found the other way round: within one loop that cuts it in
// two, across two loops that joins them there. Outlines touching at a
// corner so come apart and a hole touching its outline joins it, with no
// bridge of no length for the triangulation to trip on. Passes where a loop
// does not chain are left alone. Every swap takes more than half a turn off
// the sum over all passes, so swapping ends. False when there is nothing to
// swap.
bool PairPassesAtSharedVertex(int32_t axis, double orientation, std::span<const EdVertex> verts,
                              Array<BoundaryEdge>& edges, Array<BoundaryLoop>& loops)
{
    auto at = [&](int32_t v) { return ProjectDroppingAxis(axis, verts[size_t(v)].pos); };
    auto prev = [&](const BoundaryLoop& loop, int32_t e) { return e > loop.first ? e - 1 : loop.end - 1; };
    auto chains = [&](const BoundaryLoop& loop, int32_t e) { return edges[prev(loop, e)].to == edges[e].from; };
    auto back = [&](const BoundaryLoop& loop, int32_t e) { return at(edges[prev(loop, e)].from) - at(edges[e].from); };
    // Only vertices that start more than one edge have passes to pair; most
    // selections have none, and the pair search below is quadratic.
    Array<int32_t> starts;
    for (const BoundaryLoop& loop : loops)
        for (int32_t e = loop.first; e < loop.end; ++e)
            starts.Add(edges[e].from);
    std::sort(starts.begin(), starts.end());
    Array<int32_t> shared;
    for (int32_t e = 1; e < starts.count; ++e)
        if (starts[e] == starts[e - 1] && (shared.IsEmpty() || shared[shared.count - 1] != starts[e]))
            shared.Add(starts[e]);
    if (shared.IsEmpty())
        return false;
    for (int32_t k = 0; k < loops.count; ++k)
        for (int32_t i = loops[k].first; i < loops[k].end; ++i) {
            if (!std::binary_search(shared.begin(), shared.end(), edges[i].from) || !chains(loops[k], i))
                continue;
            const Geom::Vec2 here = at(edges[i].from);
            const Geom::Vec2 outI = at(edges[i].to) - here, backI = back(loops[k], i);
            for (int32_t l = k; l < loops.count; ++l)
                for (int32_t j = l == k ? i + 1 : loops[l].first; j < loops[l].end; ++j) {
                    if (edges[j].from != edges[i].from || !chains(loops[l], j))
                        continue;
                    const Geom::Vec2 outJ = at(edges[j].to) - here, backJ = back(loops[l], j);
                    const double kept = RemeshTurn(orientation, outI, backI) + RemeshTurn(orientation, outJ, backJ);
                    const double swapped = RemeshTurn(orientation, outJ, backI) + RemeshTurn(orientation, outI, backJ);
                    if (!(swapped + std::numbers::pi < kept))
                        continue;
                    if (l == k) {
                        const BoundaryLoop loop = loops[k];
                        std::rotate(edges.begin() + i, edges.begin() + j, edges.begin() + loop.end);
                        const int32_t cut = loop.end - (j - i);
                        loops[k] = BoundaryLoop{loop.first, cut};
                        loops.Add(BoundaryLoop{cut, loop.end});
                    } else {
                        // Loop l starting at j, so that the splice enters it there.
                        std::rotate(edges.begin() + loops[l].first, edges.begin() + j, edges.begin() + loops[l].end);
                        SpliceLoop(edges[i].from, edges[i].from, edges, loops, k, l, prev(loops[k], i));
                    }
                    return true;
                }
        }
    return false;
}

void PairPassesAtSharedVertices(int32_t axis, std::span<const EdVertex> verts, Array<BoundaryEdge>& edges,
                                Array<BoundaryLoop>& loops)
{
    double area = 0.0;
    for (const BoundaryLoop& loop : loops)
        area += RemeshLoopArea2(axis, verts, std::span<const BoundaryEdge>(edges.begin(), edges.end()), loop);
    const double orientation = area < 0.0 ? -1.0 : 1.0;
    while (PairPassesAtSharedVertex(axis, orientation, verts, edges, loops)) {
    }
}

// The edge of loop k ending at a after which the bridge towards b leaves
// into the loop's inside. A loop that passes a more than once (a vertex of
// an earlier bridge) has one corner there per pass, and only one of them
// faces b; splicing at another would make the outline cross itself.
int32_t BridgeCorner(int32_t axis, std::span<const EdVertex> verts, std::span<const BoundaryEdge> edges,
                     BoundaryLoop k, int32_t a, int32_t b)
{
    const double orientation = RemeshLoopArea2(axis, verts, edges, k) < 0.0 ? -1.0 : 1.0;
    const Geom::Vec2 at = ProjectDroppingAxis(axis, verts[size_t(a)].pos);
    const Geom::Vec2 to = ProjectDroppingAxis(axis, verts[size_t(b)].pos);
    auto cross = [&](const Geom::Vec2& u, const Geom::Vec2& w) {
        return orientation * (double(u.x) * double(w.y) - double(u.y) * double(w.x));
    };
    int32_t first = -1;
    for (int32_t e = k.first; e < k.end; ++e) {
        if (edges[size_t(e)].to != a)
            continue;
        if (first < 0)
            first = e;
        const int32_t next = e + 1 < k.end ? e + 1 : k.first;
        const Geom::Vec2 back = ProjectDroppingAxis(axis, verts[size_t(edges[size_t(e)].from)].pos) - at;
        const Geom::Vec2 out = ProjectDroppingAxis(axis, verts[size_t(edges[size_t(next)].to)].pos) - at;
        const Geom::Vec2 d = to - at;
        // Inside runs counter-clockwise (for a counter-clockwise loop) from out to back.
        const bool convex = cross(out, back) > 0.0;
        const bool inside = convex ? cross(out, d) > 0.0 && cross(d, back) > 0.0
                                   : !(cross(back, d) >= 0.0 && cross(d, out) >= 0.0);
        if (inside)
            return e;
    }
    return first;
}

// Step 8: passes over the loop pairs until one merges nothing.
void BridgeHoles(const Geom::Vec3& normal, std::span<const EdVertex> verts, Array<BoundaryEdge>& edges,
                 Array<BoundaryLoop>& loops)
{
    const int32_t axis = RemeshDroppedAxis(normal);
    bool merged = true;
    while (merged && loops.count > 1) {
        merged = false;
        for (int32_t k = 0; k < loops.count; ++k)
            for (int32_t l = k + 1; l < loops.count; ++l) {
                int32_t a = -1, b = -1;
                const std::span<const BoundaryEdge> list(edges.begin(), edges.end());
                if (!FindLoopBridge(normal, verts, list, loops[k], loops[l], a, b))
                    continue;
                // Loops still touching at a vertex lie side by side: joining
                // them would make the triangulation cut across the gap.
                if (a == b)
                    continue;
                const int32_t corner = BridgeCorner(axis, verts, list, loops[k], a, b);
                // A loop whose edges do not chain may offer a bridge end that
                // no edge of it reaches; the splice then leaves both loops,
                // and counting that as a merge would never end.
                const int32_t before = loops.count;
                SpliceLoop(a, b, edges, loops, k, l, corner);
                merged = merged || loops.count < before;
            }
    }
}

// A loop joined to a hole passes its bridge ends twice.
bool LoopIsBridged(const Array<BoundaryEdge>& edges, BoundaryLoop loop)
{
    Array<int32_t> starts;
    starts.Reserve(loop.end - loop.first);
    for (int32_t e = loop.first; e < loop.end; ++e)
        starts.Add(edges[e].from);
    std::sort(starts.begin(), starts.end());
    return std::adjacent_find(starts.begin(), starts.end()) != starts.end();
}

// Step 9: one loop cut into triangles carrying the reference's attributes.
// The boundary is already free of collinear vertices but for the loops'
// first vertices; a bridged loop keeps them all, since dropping a bridge end
// that lines up with a neighbour (or a zero-length bridge between two copies
// of one point) leaves the other pass of that vertex on an edge, and the ear
// clipper then gives up on most of the outline.
void TriangulateLoop(const EdPoly& reference, std::span<const EdVertex> verts, const Array<BoundaryEdge>& edges,
                     BoundaryLoop loop, Array<EdPoly>& output)
{
    EdPoly outline(reference);
    outline.verts.Clear();
    // Triangles are plain polygons, whatever the reference was.
    outline.patchWidth = 0;
    outline.tessWidth = 0;
    outline.patchVerts.Clear();
    for (int32_t e = loop.first; e < loop.end; ++e)
        outline.verts.Add(verts[size_t(edges[e].from)]);
    EdPoly cleaned;
    if (LoopIsBridged(edges, loop) || outline.RemoveCollinearVertices(cleaned, kRemeshTolerance) == 0)
        cleaned.Assign(outline);
    Geom::Polygon3 flat;
    cleaned.GetBspInput(flat);
    Array<Geom::PolygonPiece> triangles;
    flat.Triangulate(triangles);
    for (const Geom::PolygonPiece& triangle : triangles) {
        outline.verts.Clear();
        for (int32_t index : triangle)
            outline.verts.Add(cleaned.verts[index]);
        outline.UpdateBounds();
        output.Add(outline);
    }
}

}  // namespace

int32_t RemeshDroppedAxis(const Geom::Vec3& n)
{
    const float x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
    if (x >= y && x >= z)
        return 0;
    if (y >= x && y >= z)
        return 1;
    return 2;
}

Geom::Vec2 ProjectDroppingAxis(int32_t axis, const Geom::Vec3& p)
{
    if (axis == 0)
        return Geom::Vec2(p.y, p.z);
    if (axis == 1)
        return Geom::Vec2(p.x, p.z);
    return Geom::Vec2(p.x, p.y);
}

void RemoveCollinearBoundaryVertices(std::span<const EdVertex> verts, Array<BoundaryEdge>& edges, float tolerance)
{
    int32_t j = 0;
    while (edges.count >= 2 && j < edges.count) {
        const int32_t prev = (j - 1 + edges.count) % edges.count;
        if (edges[j].from == edges[prev].to) {
            const Geom::Vec3& c = verts[size_t(edges[prev].from)].pos;
            const Geom::Vec3& q = verts[size_t(edges[j].from)].pos;
            const Geom::Vec3& h = verts[size_t(edges[j].to)].pos;
            const Geom::Vec3 d = h - q;
            const Geom::Vec3 qc = q - c;
            const float t = Dot(qc, d) / Dot(d, d);
            const Geom::Vec3 r = qc - d * t;
            if (!(Dot(r, r) > tolerance)) {      // a NaN (zero-length edge) counts as straight
                edges[prev].to = edges[j].to;
                edges.RemoveAt(j);
                continue;
            }
        }
        ++j;
    }
}

bool LoopsOverlap(int32_t axis, std::span<const EdVertex> verts, std::span<const BoundaryEdge> edges,
                  BoundaryLoop k, BoundaryLoop l)
{
    const Array<Geom::Vec2> outerK = RemeshOutline(axis, verts, edges, k);
    const Array<Geom::Vec2> outerL = RemeshOutline(axis, verts, edges, l);
    return RemeshAnyPointInside(outerL, outerK) || RemeshAnyPointInside(outerK, outerL);
}

bool FindLoopBridge(const Geom::Vec3& normal, std::span<const EdVertex> verts, std::span<const BoundaryEdge> edges,
                    BoundaryLoop k, BoundaryLoop l, int32_t& a, int32_t& b)
{
    const int32_t axis = RemeshDroppedAxis(normal);
    if (!LoopsOverlap(axis, verts, edges, k, l))
        return false;
    bool found = false;
    float best = 0.0f;
    for (int32_t i = k.first; i < k.end; ++i) {
        const int32_t from = edges[size_t(i)].from;
        for (int32_t j = l.first; j < l.end; ++j) {
            const int32_t to = edges[size_t(j)].from;
            if (BridgeCrossesEdges(axis, from, to, verts, edges))
                continue;
            const Geom::Vec3 d = verts[size_t(to)].pos - verts[size_t(from)].pos;
            const float length = std::sqrt(Dot(d, d));
            if (!found || length < best) {
                found = true;
                best = length;
                a = from;
                b = to;
            }
        }
    }
    return found;
}

bool BridgeCrossesEdges(int32_t axis, int32_t a, int32_t b, std::span<const EdVertex> verts,
                        std::span<const BoundaryEdge> edges)
{
    const Geom::Vec2 pa = ProjectDroppingAxis(axis, verts[size_t(a)].pos);
    const Geom::Vec2 pb = ProjectDroppingAxis(axis, verts[size_t(b)].pos);
    for (const BoundaryEdge& e : edges) {
        if (e.from == a || e.from == b || e.to == a || e.to == b)
            continue;
        if (SegmentsCross2D(pa, pb, ProjectDroppingAxis(axis, verts[size_t(e.from)].pos),
                            ProjectDroppingAxis(axis, verts[size_t(e.to)].pos)))
            return true;
    }
    return false;
}

bool SegmentsCross2D(const Geom::Vec2& A, const Geom::Vec2& B, const Geom::Vec2& C, const Geom::Vec2& D)
{
    const Geom::Vec2 n = RemeshSegmentNormal(C, D);
    const float sA = RemeshSign(Dot(n, A) - Dot(n, C));
    const float sB = RemeshSign(Dot(n, B) - Dot(n, C));
    if (sA * sB >= 0.0f)
        return false;
    const Geom::Vec2 m = RemeshSegmentNormal(A, B);
    const float sC = RemeshSign(Dot(m, C) - Dot(m, A));
    const float sD = RemeshSign(Dot(m, D) - Dot(m, A));
    return sC * sD < 0.0f;
}

void SpliceLoop(int32_t a, int32_t b, Array<BoundaryEdge>& edges, Array<BoundaryLoop>& loops, int32_t k, int32_t l,
                int32_t corner)
{
    const BoundaryLoop outer = loops[k];
    const BoundaryLoop inner = loops[l];
    int32_t atA = -1, fromB = -1;
    if (corner >= outer.first && corner < outer.end && edges[corner].to == a)
        atA = corner;
    for (int32_t e = outer.first; e < outer.end && atA < 0; ++e)
        if (edges[e].to == a)
            atA = e;
    for (int32_t e = inner.first; e < inner.end && fromB < 0; ++e)
        if (edges[e].from == b)
            fromB = e;
    if (atA < 0 || fromB < 0)
        return;                                  // no such bridge: both loops stay as they are
    const int32_t first = edges.count;
    edges.Reserve(edges.count + (outer.end - outer.first) + (inner.end - inner.first) + 2);
    for (int32_t e = outer.first; e < outer.end; ++e) {
        edges.Add(edges[e]);
        if (e != atA)
            continue;
        // Loops touching at a vertex join there: a bridge of no length would
        // only leave edges of no length for the triangulation to trip on.
        if (a != b)
            edges.Add(BoundaryEdge{a, b});
        for (int32_t i = fromB; i < inner.end; ++i)
            edges.Add(edges[i]);
        for (int32_t i = inner.first; i < fromB; ++i)
            edges.Add(edges[i]);
        if (a != b)
            edges.Add(BoundaryEdge{b, a});
    }
    loops[k] = BoundaryLoop{first, edges.count};
    loops.RemoveAt(l);
}

void RemeshPlanarPolys(const Array<EdPoly>& input, Array<EdPoly>& output)
{
    const Array<EdPoly> polys(input);             // output may be the input itself
    output.Clear();
    if (polys.IsEmpty())
        return;
    Array<EdVertex> verts;
    Array<BoundaryEdge> edges;
    CollectBoundary(polys, verts, edges);
    const std::span<const EdVertex> unique(verts.begin(), verts.end());
    RemoveCollinearBoundaryVertices(unique, edges, kRemeshTolerance);
    Array<BoundaryLoop> loops = FindBoundaryLoops(edges);
    const EdPoly& reference = polys[0];
    PairPassesAtSharedVertices(RemeshDroppedAxis(reference.plane.n), unique, edges, loops);
    BridgeHoles(reference.plane.n, unique, edges, loops);
    for (const BoundaryLoop& loop : loops)
        TriangulateLoop(reference, unique, edges, loop, output);
}
