#pragma once
// MapGroupBuild: EdMap::BuildMapGroup's work on one polygon group, stage by
// stage. The compiled map receives one group record (pivot, bounds, the
// group's compiled polygons and two kd-trees over their triangles) and the
// polygons' triangles over deduplicated vertex data; the editor map's
// exportMap receives, per exported polygon index, its compiled polygon.
//
//   record         the pivot: the group actor's position, else the group's
//                  origin; an Engine::Brush whose exportPivot is not the
//                  centre places it at that fraction of its polygons' bounds.
//                  Positions, bounds and planes are stored relative to it.
//   order          MapGroupOrder: sorted by draw state, runs walked along
//                  shared edges into clusters
//   render groups  consecutive polygons of one cluster without
//                  PF_RENDER_GROUP, at most 16 triangles together, share a
//                  new id; a polygon's id is otherwise (brushGroup, its sign)
//   compile        each polygon: plane, material string, vertex range,
//                  triangles (fans over the pieces its outline falls into at
//                  collinear corners, or the patch grid), then merged into the
//                  last compiled polygon when they share the id and all draw
//                  state, else appended
//   cache          each compiled polygon's triangles reordered for the vertex
//                  cache
//   trees          the render tree (no PF_INVISIBLE) and the collision tree
//                  (no PF_NO_COLLIDE), triangles split at the split planes
//
// Groups 1 (the CSG world) and 2 (reserved) and CSG brush groups export no
// polygon: the world reaches the compiled map through group 0. Their record
// has its pivot and bounds and empty trees.
//
// A polygon whose material string or vertex range cannot be had, or whose
// triangles pass a compiled polygon's 16-bit count, is logged and skipped;
// degenerate fan triangles are skipped and counted.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "engine/editor/EdBrush.h"
#include "engine/editor/export/MapGroupTreeBuild.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Box3.h"
#include "geom/Polygon3.h"
#include "geom/Vec3.h"

class EdMap;

// A triangle's three packed vertices, in corner order.
struct MapTriangleCorners {
    int32_t vertices[3];
};

// The values a corner's packed vertex is made of, as the compiled map's
// inserts receive them. Corners of neighbouring polygons usually repeat them.
struct MapCornerValues {
    Geom::Vec3 position;                         // relative to the pivot
    Geom::Vec3 normal;
    Geom::Vec4 tangent;
    Geom::Vec2 uv;
    Geom::Vec2 lightmapUv;
    uint32_t colour;
};
static_assert(sizeof(MapCornerValues) == 15 * 4, "compared as bytes: no padding");

// A corner's values, their packed vertex, and its index in the vertex buffer
// it was added to (buffer -1: an empty slot).
struct MapPackedCorner {
    MapCornerValues values;
    MapPackedVertex packed;
    int32_t index;
    int32_t buffer = -1;
};

// The render group a polygon belongs to: merges happen only between
// polygons of one id whose high word is 0 or more.
struct MapRenderGroupId {
    int32_t low = -1;
    int32_t high = -1;

    friend bool operator==(const MapRenderGroupId&, const MapRenderGroupId&) = default;
};

class MapGroupBuild {
public:
    static constexpr int32_t kRenderGroupTriangles = 16;  // most triangles of a formed render group
    static constexpr int32_t kMaxPolyTriangles = 0xFFFF;  // a compiled polygon's 16-bit count
    static constexpr int32_t kRenderLeafElements = MapGroupTreeBuild::kRenderLeafElements;
    static constexpr int32_t kCollisionLeafElements = MapGroupTreeBuild::kCollisionLeafElements;

    MapGroupBuild(EdMap& edMap, MapFile& map, int32_t index, const EdBrush& group);

    void Run();                                  // every stage, in order
    int32_t MergeCount() const { return merges_; }
    MapGroup& Record() { return map_.groups[record_]; }

private:
    // Stages (MapGroupBuild.cpp).
    void StartRecord();
    Geom::Vec3 FindPivot(const Geom::Box3& polyBounds) const;
    bool ExportsPolys() const;
    void AssignRenderGroups();
    void CompilePolys();
    void CompilePoly(int32_t poly);
    void AppendOrMerge(int32_t poly, MapPoly& compiled, MapRenderGroupId id);
    MapRenderGroupId IdOf(int32_t poly) const;
    static bool TakesPart(const EdPoly& poly);   // at least 3 vertices, no PF_HINT

    // Triangles (MapPolyTriangles.cpp), appended for the compiled polygon
    // numbered compiledIndex; each returns how many it appended.
    int32_t AddPatchTriangles(const EdPoly& poly, int32_t compiledIndex);
    int32_t AddFanTriangles(const EdPoly& poly, int32_t compiledIndex);
    // Corners are indices into vertices; cornerPacked_ caches their packed
    // vertices, so the packed vertices are added in corner order.
    void AddTriangle(const EdVertex* vertices, const int32_t corners[3], int32_t compiledIndex, int32_t normal);
    int32_t AddPackedCorner(const EdVertex& vertex);
    MapPackedVertex PackVertex(const MapCornerValues& values);

    // Vertex cache and trees (MapGroupTrees.cpp).
    // Each compiled polygon reorders only its own triangles: the polygons
    // are shared out to the job system's workers, each with its own scratch.
    struct CacheScratch {
        Array<uint32_t> indices;
        HashMap<MapTriangleCorners, int32_t, BytewiseHasher<MapTriangleCorners>> normals;
    };
    void OptimizeVertexCache();
    void OptimizePolyTriangles(MapPoly& poly, CacheScratch& scratch);
    void BuildTrees();                           // MapGroupTreeBuild on this group

    EdMap& edMap_;
    MapFile& map_;
    const int32_t index_;
    const EdBrush& group_;
    int32_t record_ = -1;                        // into map_.groups
    Geom::Vec3 pivot_{0.0f, 0.0f, 0.0f};
    Array<int32_t> order_;                       // polygon indices in export order
    Array<int32_t> clusters_;                    // per position
    Array<MapRenderGroupId> formedIds_;          // per polygon: the id of a formed render group, or none
    MapRenderGroupId lastAppendedId_;
    int32_t renderGroupCount_ = 0;
    int32_t merges_ = 0;
    Array<int32_t> cornerPacked_;                // per vertex of the polygon being compiled, -1 before use
    Geom::Polygon3 outline_;
    Array<Geom::PolygonPiece> pieces_;
    // Recently packed corners, one per slot by a hash of their values: the
    // polygons come in clusters of neighbours, which repeat their corners
    // soon. Equal bytes are equal values, so the inserts would answer as they
    // did; values with a NaN, which never matches, are not kept.
    static constexpr int32_t kPackedCornerSlots = 1024;
    Array<MapPackedCorner> packedCorners_;
    Array<CacheScratch> cacheScratch_;           // per job worker
};
