#pragma once
// Planar remeshing: a set of polygons lying in one plane replaced by a fresh
// triangulation of their common outline. Edges that two polygons share
// cancel, the remaining boundary is chained into closed loops, vertices on a
// straight run of a loop are dropped, holes are joined to the loop around
// them by a bridge, and each loop is cut into triangles that carry the
// attributes of the first input polygon (PlanarRemesh.cpp).
//
// Two vertices are the same outline vertex when position, uv and the
// alpha-and-flags word are equal: copies at one place with different uv or
// selection both stay on the outline.
//
// The supporting operations are pure functions, declared here so that the
// remesher's steps can be checked on their own.
#include <cstdint>
#include <span>

#include "core/containers/Array.h"
#include "engine/editor/EdPoly.h"
#include "engine/editor/EdVertex.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

// The editor's geometry tolerance, also the collinearity tolerance here.
inline constexpr float kRemeshTolerance = 1.0f / 1152.0f;

struct BoundaryEdge {
    int32_t from;                       // unique-vertex indices
    int32_t to;
};

// A half-open range [first, end) of the boundary edge list: one closed outline.
struct BoundaryLoop {
    int32_t first;
    int32_t end;
};

// Empties output (its polygons destroyed) and fills it with the triangles of
// the input's outline. An empty input leaves it empty.
void RemeshPlanarPolys(const Array<EdPoly>& input, Array<EdPoly>& output);

// The axis a plane of normal n is projected along: x when |n.x| is the
// largest (ties to the earlier axis), else y, else z.
int32_t RemeshDroppedAxis(const Geom::Vec3& n);
// The two coordinates other than axis, in axis order.
Geom::Vec2 ProjectDroppingAxis(int32_t axis, const Geom::Vec3& p);

// Drops the vertex shared by two consecutive edges when it lies within
// tolerance (squared offset from the line through its neighbours) of a
// straight run; the earlier edge then reaches on. Single precision; a
// degenerate run (a zero-length edge) counts as straight.
void RemoveCollinearBoundaryVertices(std::span<const EdVertex> verts, Array<BoundaryEdge>& edges, float tolerance);

// True when some outline point of l lies inside loop k, or of k inside l
// (even-odd rule in the projection along axis).
bool LoopsOverlap(int32_t axis, std::span<const EdVertex> verts, std::span<const BoundaryEdge> edges,
                  BoundaryLoop k, BoundaryLoop l);
// The shortest bridge (3D length) from a start vertex of loop k to one of
// loop l that crosses no edge; the first of equally short ones. False when
// the loops do not overlap or every bridge crosses.
bool FindLoopBridge(const Geom::Vec3& normal, std::span<const EdVertex> verts, std::span<const BoundaryEdge> edges,
                    BoundaryLoop k, BoundaryLoop l, int32_t& a, int32_t& b);
// True when the segment a-b crosses some edge of the list whose ends are
// both other than a and b.
bool BridgeCrossesEdges(int32_t axis, int32_t a, int32_t b, std::span<const EdVertex> verts,
                        std::span<const BoundaryEdge> edges);
// True when the open segments AB and CD cross; touching or collinear
// segments do not.
bool SegmentsCross2D(const Geom::Vec2& A, const Geom::Vec2& B, const Geom::Vec2& C, const Geom::Vec2& D);
// Appends loop k with loop l spliced in through the bridge a-b (after the
// edge of k at corner when it ends at a, else after k's first edge that ends
// at a: a->b, l round from b, b->a); loop k becomes the appended run and loop
// l leaves the loop list. The older edges stay. Loops that touch at a (a
// equal to b) join there without bridge edges.
void SpliceLoop(int32_t a, int32_t b, Array<BoundaryEdge>& edges, Array<BoundaryLoop>& loops, int32_t k, int32_t l,
                int32_t corner = -1);
