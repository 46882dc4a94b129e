// The last build stage: region outlines to welded vertices and triangles
// sorted by area id, with their neighbours across each edge.
#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/editor/NavMeshBuilder.h"
#include "geom/Polygon3.h"

namespace {

// An edge by its two vertex indices, smaller first; hashed as its eight bytes.
struct NavEdgeKey {
    int32_t low, high;
};

struct NavEdgeTriangles {
    int32_t first = -1;
    int32_t second = -1;
};

using NavEdgeMap = HashMap<NavEdgeKey, NavEdgeTriangles, BytewiseHasher<NavEdgeKey>>;

NavEdgeKey NavTriangleEdge(const NavTriangle& t, int32_t k)
{
    const int32_t corners[3] = {t.vert0, t.vert1, t.vert2};
    const int32_t a = corners[k], b = corners[(k + 1) % 3];
    return a < b ? NavEdgeKey{a, b} : NavEdgeKey{b, a};
}

int32_t* NavTriangleNeighbour(NavTriangle& t, int32_t k)
{
    return k == 0 ? &t.adj0 : k == 1 ? &t.adj1 : &t.adj2;
}

// The output vertex of p: an equal position seen before, else a new vertex.
// -1 when the heap fails.
int32_t NavWeldVertex(Array<Geom::Vec3>& vertices, NavVertexWeldMap& weld, const Geom::Vec3& p)
{
    const int32_t before = weld.Count();
    const NavVertexWeldMap::Iterator entry = weld.FindOrAdd(p);
    if (!entry || weld.Count() == before)
        return entry ? entry.Value() : -1;
    const int32_t index = vertices.Add(p);
    if (index < 0) {
        weld.RemoveAt(entry.Index());
        return -1;
    }
    entry.Value() = index;
    return index;
}

// Step 5: each edge's first two triangles in list order; false when a third
// one turned up.
bool NavCollectEdges(const Array<NavTriangle>& triangles, NavEdgeMap& edges)
{
    bool result = true;
    for (int32_t j = 0; j < triangles.count; ++j) {
        for (int32_t k = 0; k < 3; ++k) {
            const NavEdgeMap::Iterator entry = edges.FindOrAdd(NavTriangleEdge(triangles[j], k));
            if (!entry)
                continue;  // out of memory: the edge finds no neighbour
            NavEdgeTriangles& owners = entry.Value();
            if (owners.first < 0) {
                owners.first = j;
            } else if (owners.second < 0) {
                owners.second = j;
            } else {
                LogLine::Print("error: bad navmesh triangle edge found! => shared by more than two triangles");
                result = false;
            }
        }
    }
    return result;
}

// Step 6: across each edge, the other of its two triangles; a third keeps -1.
void NavLinkNeighbours(Array<NavTriangle>& triangles, NavEdgeMap& edges)
{
    for (int32_t j = 0; j < triangles.count; ++j) {
        for (int32_t k = 0; k < 3; ++k) {
            const NavEdgeTriangles* owners = edges.FindValue(NavTriangleEdge(triangles[j], k));
            if (owners == nullptr)
                continue;
            if (owners->first == j)
                *NavTriangleNeighbour(triangles[j], k) = owners->second;
            else if (owners->second == j)
                *NavTriangleNeighbour(triangles[j], k) = owners->first;
        }
    }
}

}  // namespace

bool NavMeshBuilder::Tessellate()
{
    progress.Invoke(0.0f, 95.0f, String("tesselating"));
    // Both lists start empty: triangles kept from an earlier build or a Read
    // would index vertices and regions rebuilt since.
    vertices.Clear();
    triangles.Clear();
    {
        NavVertexWeldMap weld;
        for (int32_t i = 0; i < regions.count; ++i)
            TessellateRegion(regions[i], i, weld);
    }
    SortTrianglesByArea();

    NavEdgeMap edges;
    const bool result = NavCollectEdges(triangles, edges);
    NavLinkNeighbours(triangles, edges);
    LogLine::Printf("%d final navmesh tris found, %d verts", triangles.count, vertices.count);
    return result;
}

void NavMeshBuilder::TessellateRegion(const NavRegion& region, int32_t regionIndex, NavVertexWeldMap& weld)
{
    if (region.outline.IsEmpty())
        return;
    Geom::Polygon3 polygon;
    polygon.points.Reserve(region.outline.count);
    for (const NavOutlinePoint& p : region.outline)
        polygon.points.Add(p.position);
    Array<Geom::PolygonPiece> pieces;
    polygon.Triangulate(pieces);

    for (const Geom::PolygonPiece& piece : pieces) {
        if (piece.count != 3)
            continue;
        int32_t corners[3];
        bool welded = true;
        for (int32_t k = 0; k < 3 && welded; ++k) {
            corners[k] = NavWeldVertex(vertices, weld, polygon.points[piece[k]]);
            welded = corners[k] >= 0;
        }
        if (!welded || triangles.Add(NavTriangle{corners[0], corners[1], corners[2], -1, -1, -1, 0, regionIndex}) < 0) {
            LogLine::Printf("navmesh tessellation of region %d: out of memory", regionIndex);
            return;
        }
    }
}

void NavMeshBuilder::SortTrianglesByArea()
{
    const Array<NavRegion>& areas = regions;
    const auto areaOf = [&areas](const NavTriangle& t) {
        return t.region >= 0 && t.region < areas.count ? areas[t.region].area : -1;
    };
    StableSort(triangles.items, triangles.count,
               [&areaOf](const NavTriangle& a, const NavTriangle& b) { return areaOf(a) < areaOf(b); });
}
