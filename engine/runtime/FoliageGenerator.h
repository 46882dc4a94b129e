#pragma once
// FoliageGenerator: where plants stand on a triangle. A precomputed point
// pattern ("Foliage/samples.bin") in the unit square is repeated as square
// tiles over the xy plane, the tile size chosen so that the pattern's point
// spacing becomes the spacing a material asks for. The tiles sit on a fixed
// grid, so neighbouring triangles continue one pattern without seams and a
// triangle always gets the same points.
//
// The map renderer loads it once, then only reads it: Query may run on any
// job worker.
#include <atomic>
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/editor/BoxTree.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

class Stream;

class FoliageGenerator {
public:
    float spacing = 0.0f;                        // the pattern's point spacing in tile units
    Array<Geom::Vec2> samples;                   // tile-local points
    BoxTree<int32_t> sampleTree;                 // a point box per sample, payload its index

    // A triangle whose bounding rectangle spans more tiles than this is
    // refused: a huge triangle or a tiny spacing would walk tiles for ever.
    static constexpr int64_t kMaxTilesPerTriangle = 65536;

    // Loads "Foliage/samples.bin" and builds the tree; false (logged) when
    // the file is missing, short or implausible. Without samples every query
    // finds nothing.
    bool InitPrecomputed();

    // The file layout: float32 spacing, u32 count, count x (x, y) float32,
    // little-endian. Load fails on a short read, a spacing that is not finite
    // and above zero, or a count the stream cannot hold; it leaves the tree
    // alone.
    bool LoadSamples(Stream& stream);
    bool SaveSamples(Stream& stream) const;

    // Clears out, then appends the world (x, y) of every tiled sample inside
    // the triangle's xy projection, for point spacing distance. A point on an
    // edge may fall either way.
    void Query(const Geom::Vec3& p1, const Geom::Vec3& p2, const Geom::Vec3& p3, Array<Geom::Vec2>& out,
               float distance) const;

    // The tree over the loaded samples, one point box per sample in order.
    void BuildSampleTree();

private:
    mutable std::atomic<bool> tileLimitLogged{false};
};
