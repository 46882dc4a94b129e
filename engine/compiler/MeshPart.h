#pragma once
// MeshPart: one drawable piece of a map's static geometry, at most 65,536
// vertices so that 16-bit indices reach them all, with the draw calls that
// cut its triangle list by material and lightmap page.
//
// Stored form (little-endian), MeshPart::Write:
//   int32 n; n positions (3 floats); n texture coordinates (2 floats);
//   n lightmap coordinates (2 floats); int32 index count rounded up to even;
//   the uint16 indices, and one uint16 0 after an odd count; int32 draw call
//   count; the draw calls, 16 bytes each.
#include <cstdint>

#include "core/containers/Array.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

class Stream;

// A mesh vertex as the draw code sees it, and the key that tells vertices
// apart: its seven floats compared by value (-0 equals +0, a NaN matches
// nothing); the hash folds the sign of zero to agree.
struct MeshVertex {
    Geom::Vec3 position;
    Geom::Vec2 texCoord;
    Geom::Vec2 lightmapCoord;

    bool operator==(const MeshVertex& o) const;
    uint32_t Hash() const;
};

struct MeshDrawCall {
    int32_t material;                            // number among the materials the map uses
    int32_t lightmapPage;
    int32_t firstIndex;
    int32_t indexCount;
};
static_assert(sizeof(MeshDrawCall) == 16, "a draw call is stored as 16 bytes");

class MeshPart {
public:
    Array<Geom::Vec3> positions;
    Array<Geom::Vec2> texCoords;                 // one per position
    Array<Geom::Vec2> lightmapCoords;            // one per position
    Array<uint16_t> indices;                     // three per triangle
    Array<MeshDrawCall> drawCalls;

    // Misses of a 32-deep cache of vertex keys (position, texture and
    // lightmap coordinates, compared by value), least recently used out, per
    // triangle; 0 without triangles. An index without a vertex misses.
    double CacheMissesPerTriangle() const;
    void LogCacheMisses() const;                 // "average cache misses per triangle: %0.4lf"
    // Logs the cache misses, then writes the stored form; false at the first
    // short write, and, writing nothing, for a part whose arrays disagree (an
    // index or draw call past the lists, coordinates not one per position).
    bool Write(Stream& stream) const;
    bool HoldsTogether() const;
};
