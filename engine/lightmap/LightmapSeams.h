#pragma once
// Seam stitching records: where a smooth surface is cut into two charts, the
// cut's edges, points sampled along both sides of each edge, and the page
// texels under those points that the stitching may change.
//
// Texel coordinates on a page put texel x's centre at x (the lightmap
// coordinate u is x / W + 0.5 / W on a page W texels wide), so a bilinear
// sample at (x, y) reads the texels (trunc x .. trunc x + 1, trunc y ..
// trunc y + 1): the point's footprint.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Hash.h"
#include "core/containers/HashSet.h"
#include "geom/Vec2.h"
#include "image/bitmap/Bitmap.h"

// An edge shared by triangles of two charts, found once from either side:
// the key is the two position indexes and the two triangles, A < B; each
// triangle's edge k joins its corners k and (k + 1) mod 3.
struct LightmapSeamEdge {
    int32_t lowPosition;
    int32_t highPosition;
    int32_t triangleA;
    int32_t triangleB;
    int32_t edgeA;
    int32_t edgeB;

    uint32_t Hash() const { return HashCombine4(uint32_t(lowPosition), uint32_t(highPosition), uint32_t(triangleA),
                                                uint32_t(triangleB)); }
    bool operator==(const LightmapSeamEdge& other) const
    {
        return lowPosition == other.lowPosition && highPosition == other.highPosition &&
               triangleA == other.triangleA && triangleB == other.triangleB;
    }
};

// One place of a seam as seen on both sides, in texel coordinates of each
// side's page.
struct LightmapStitchPoint {
    int32_t pageA;
    int32_t pageB;
    Geom::Vec2 a;
    Geom::Vec2 b;
};

struct LightmapTexelKey {
    int32_t page;
    int32_t x;
    int32_t y;
};
static_assert(sizeof(LightmapTexelKey) == 12, "hashed as bytes: no padding");

// A page texel under some stitching point, with the points (indexes, in
// point order, each once) whose footprint on this texel's page covers it.
struct LightmapStitchTexel {
    LightmapTexelKey key;
    Array<int32_t> points;
};

// What the optimisation of every basis shares: the points, the texels, and
// the pages of each basis as they were before it (the values it stays near).
struct LightmapSeams {
    Array<LightmapStitchPoint> points;
    HashSet<LightmapTexelKey, BytewiseHasher<LightmapTexelKey>> texelIndex;  // entry i: texels[i]
    Array<LightmapStitchTexel> texels;
    Array<Bitmap> references[3];
};

using LightmapSeamEdgeSet = HashSet<LightmapSeamEdge>;
