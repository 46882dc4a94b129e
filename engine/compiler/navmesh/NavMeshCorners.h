#pragma once
// Corner q of a span's cell (bit 0: high x, bit 1: high y) as the columns
// around it show it, one look for both things an outline point needs:
//   height    the mean, in double, of the span's top and the surfaces of the
//             three columns around the corner, added in the order of the
//             3 x 3 walk (rows outer): an edge neighbour thus feeds both
//             corners of its edge, a diagonal one its own corner;
//   junction  more than two distinct region ids among the span's own, the
//             surfaces of those three columns (-1 for a column without one)
//             and -1 for every column of the 3 x 3 beyond the grid.
// NavMeshBuilder::CornerHeights and IsCornerJunction are its two halves.
#include <cstdint>

#include "engine/editor/NavMeshBuilder.h"

struct NavCornerView {
    float height;
    bool junction;
};

NavCornerView NavViewCorner(const NavMeshBuilder& b, const NavSpan& span, int32_t corner);
