#pragma once
// Must equal: the exact test of every vertex against every edge; held equal by EdTVertexSearchTest.
// Boxes that let the T-junction repair (EdPoly::InsertTVertices) skip
// vertices and whole neighbours its exact test would reject, without
// changing what it inserts or in which order.
//
// A vertex that the exact test accepts for edge a -> b lies within the
// tolerance of the computed point a + e t, 0 < t < 1, and rounding keeps that
// point within a few units in the last place of the edge's box (2^-22 of the
// polygon's largest coordinate at most). The search margin, twice the
// tolerance plus 2^-16 of the largest coordinate plus a floor for squared
// distances that underflow, exceeds both by far. A NaN coordinate makes the
// margin NaN, and NaN compares false: nothing is skipped then.
#include <cstdint>

#include "core/containers/StackArray.h"
#include "engine/editor/EdPoly.h"
#include "geom/Vec3.h"

struct EdTVertexBox {
    Geom::Vec3 lo;
    Geom::Vec3 hi;
};

// One edge a -> b of the searching polygon, with what the exact test needs of
// it alone: e = b - a, Dot(e, e), and its box grown by the margin.
struct EdTVertexEdge {
    Geom::Vec3 a;
    Geom::Vec3 b;
    Geom::Vec3 e;
    float lengthSq;
    EdTVertexBox reach;
};

inline constexpr int32_t kTVertexSearchInlineEdges = 16;

// Where a polygon looks for T-vertices: its loop's box grown by the margin,
// and its edges in loop order.
struct EdTVertexSearch {
    EdTVertexBox reach;
    float margin;
    StackArray<EdTVertexEdge, kTVertexSearchInlineEdges> edges;
};

EdTVertexSearch TVertexSearchOf(const EdPoly& poly, float tolerance);
// The exact box of the vertices poly offers to its neighbours (a patch's
// tessellated grid, a plain polygon's loop); infinite when one is NaN, empty
// (never overlapping) without vertices.
EdTVertexBox TVertexCandidateBox(const EdPoly& poly);
// True only when no point can lie in both boxes.
bool AreTVertexBoxesApart(const EdTVertexBox& a, const EdTVertexBox& b);
// EdPoly::InsertTVertices with poly's search given (TVertexSearchOf poly).
int32_t InsertTVerticesWithin(const EdPoly& poly, const EdTVertexSearch& search, EdPoly& out, const EdPoly& other,
                              float tolerance);
