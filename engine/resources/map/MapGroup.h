#pragma once
// MapGroup: one brush group of the compiled map (group 0 is the world): its
// run of polys, bounds and origin, and two kd-trees over its triangles
// (element id = triangle index). Stored in this order: first poly, poly
// count, a spare word, bounds, origin, u32 n and n point pairs, then the
// render tree and the collision tree in the kd-tree form (KdTreeSection.h).
//
// In memory it also holds what MapFile::BuildGroupRanges derives on every
// load, and a reference its users may hold for it.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/Object.h"
#include "core/object/RefCounted.h"
#include "engine/spatial/KdTree3.h"
#include "geom/Box3.h"
#include "geom/Plane.h"
#include "geom/Vec3.h"

class Stream;

// {first, count}: starts empty and grows to include each index it is given.
struct MapIndexRange {
    int32_t first = 0;
    int32_t count = 0;

    bool IsEmpty() const { return count == 0; }
    void Reset() { first = count = 0; }
    void Extend(int32_t index);                  // negative indices are ignored
};

// The packed vertices of a group that lie in one vertex buffer.
struct MapBufferRange {
    int32_t vertexBuffer;
    int32_t firstVertex;                         // into packedVertices
    int32_t count;
};

struct MapPointPair {
    Geom::Vec3 a;
    Geom::Vec3 b;
};

struct MapGroup {
    // Bytes of the smallest stored group: its words, bounds, origin, an empty
    // pair list and two empty trees.
    static constexpr int64_t kMinStoredBytes = 3 * 4 + 24 + 12 + 4 + 2 * (5 * 4 + 24);

    int32_t firstPoly = 0;                       // into polys
    int32_t polyCount = 0;
    uint32_t spare = 0;                          // carried (the export writes 0)
    Geom::Box3 bounds;
    Geom::Vec3 origin{0.0f, 0.0f, 0.0f};         // the brush's location; positions are relative to it
    Array<MapPointPair> pointPairs;              // carried (the export writes none)
    KdTree3<int32_t> renderTree{kKdTreeMargin};
    KdTree3<int32_t> collisionTree{kKdTreeMargin};

    // Derived by MapFile::BuildGroupRanges.
    MapIndexRange positionRange;
    MapIndexRange normalRange;
    MapIndexRange tangentRange;
    MapIndexRange packedRange;                   // packed vertices of the group's triangles
    MapIndexRange planeRange;
    Array<Geom::Plane3> planes;                  // planes[planeRange], groups above 0 only
    Array<MapBufferRange> bufferRanges;          // groups above 0 only

    Ref<Core::Object> owner;                     // held by the group's users; the map file never sets it
    // Set when the brush that owns the group moves; the renderer rewrites
    // the group's geometry before it next draws it and clears the byte.
    uint8_t dirty = 0;

    bool Write(Stream& stream) const;
    bool Read(Stream& stream);
    void ResetDerived();                         // empty ranges, planes and buffer ranges
};
