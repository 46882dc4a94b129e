#pragma once
// MapNavMesh: the navigation mesh of one agent hull in the compiled map.
//
// Stored, in order: agent radius, agent height, grid bounds (Box3, in cell
// units), tile size (cells), then four lists (u32 count and records):
// vertices (Vec3), triangles (32 bytes), regions (16 bytes) and triangle runs
// (16 bytes), and eight reserved u32 written 0; a non-zero one fails the read.
//
// Read derives the rest: a box tree over the triangles (each box grown by
// 0.05), and per triangle its centroid, the distances to its neighbours'
// centroids (1e37 across an edge without one), the neighbours and the flags.
// The route search of the game runtime looks routes up in routeCache without
// a lock and adds new ones to writeCache under writeCacheLock; once per frame
// the runtime merges the write cache in.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/threads/Mutex.h"
#include "engine/editor/BoxTree.h"
#include "geom/Box3.h"
#include "geom/Vec3.h"

class Stream;

struct MapNavTriangle {
    int32_t vertices[3];                         // into the mesh's vertices
    int32_t neighbours[3];                       // triangle across edge k (vertex k to k + 1), -1 none
    int32_t flags;                               // carried (the export writes 0)
    int32_t region;                              // into the mesh's regions, -1 none

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapNavTriangle) == 32);

struct MapNavRegion {
    int32_t areaId;                              // -1 none
    int32_t values[3];                           // carried from the editor map's region

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapNavRegion) == 16);

// The export makes one run per maximal stretch of consecutive triangles whose
// regions share an area id >= 0.
struct MapNavTriangleRun {
    int32_t firstTriangle;
    int32_t triangleCount;
    float weight;                                // carried (the export writes 1.0)
    int32_t reserved;                            // 0

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapNavTriangleRun) == 16);

struct MapNavTriangleInfo {
    Geom::Vec3 centroid;
    float neighbourDistances[3];                 // between the centroids; kNoNeighbourDistance without a neighbour
    int32_t neighbours[3];
    int32_t flags;
};

class MapNavMesh {
public:
    static constexpr int32_t kReservedWords = 8;
    static constexpr int32_t kMaxRouteCacheEntries = 0x20000;
    static constexpr float kTriangleBoxMargin = 0.05f;
    static constexpr float kNoNeighbourDistance = 1e37f;
    // Bytes of the smallest stored mesh: its fields, four empty lists and the reserved words.
    static constexpr int64_t kMinStoredBytes = 4 + 4 + 24 + 4 + 4 * 4 + kReservedWords * 4;

    bool Write(Stream& stream) const;
    // False on a short read, a non-zero reserved word, or an index out of
    // range (triangle vertices, neighbours and regions, runs).
    bool Read(Stream& stream);
    // The write cache's routes into the route cache (a key in both takes the
    // write cache's value), the write cache emptied, and the route cache
    // emptied once it holds more than kMaxRouteCacheEntries. Storage is kept.
    // No route search may run meanwhile.
    void MergeWriteCache();

    float agentRadius = 0.0f;
    float agentHeight = 0.0f;
    Geom::Box3 gridBounds;
    int32_t tileSize = 0;
    Array<Geom::Vec3> vertices;
    Array<MapNavTriangle> triangles;
    Array<MapNavRegion> regions;
    Array<MapNavTriangleRun> runs;

    BoxTree<int32_t> triangleTree;               // payload: triangle index
    Array<MapNavTriangleInfo> triangleInfo;
    HashMap<uint64_t, uint64_t> routeCache;      // key and value are the runtime's; the value's low word is used
    HashMap<uint64_t, uint64_t> writeCache;
    SpinLock writeCacheLock;

private:
    bool IndicesInRange() const;
    bool BuildTriangleTree();
    bool BuildTriangleInfo();
};
