// The map trace's set-up after a map load: the groups' tree callbacks, the
// static models and the triangle records the collision callbacks read.
#include "core/containers/HashSet.h"
#include "core/threads/ThreadLocalBlock.h"
#include "engine/model/ModelFile.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/MapTrace.h"
#include "engine/runtime/MapTraceInternal.h"
#include "geom/Sweep.h"

// Rebuilds everything the trace derives from the current map, so that queries work on flat arrays
// and bound trees. The old objects go first, because placing static models appends to the same
// arrays and trees. The group trees get their callbacks next, then the models are placed, and last
// the map's triangles are copied into one record array for collision and one for rays, both
// indexed like the map's own. The two triangle builders use the map without checking it, so the
// check is made here; with no map the arrays stay empty.
void MapTrace::Setup()
{
    ClearObjects();
    triangles.Clear();
    rayTriangles.Clear();
    BindGroupCallbacks();
    SetupStaticModels();
    if (map && !map->groups.IsEmpty()) {
        BuildTriangles();
        BuildRayTriangles();
    }
}

// The static trees store indices into staticModels, so they must be emptied together with it; an
// index left behind would point at a wrong or absent instance.
void MapTrace::ClearObjects()
{
    actorTree.Clear();
    staticRayTree.Clear();
    staticCollisionTree.Clear();
    staticModels.Clear();
}

// Renews the bindings without placing the models again. A model with several instances is visited
// once for each, which only repeats the same binding.
void MapTrace::RegisterModelCallbacks()
{
    BindGroupCallbacks();
    for (const StaticModelInstance& instance : staticModels) {
        BindModelCallbacks(*instance.model);
        instance.model->UpdateQueryContexts();
    }
}

void MapTrace::BindGroupCallbacks()
{
    if (!map)
        return;
    // Queries pass the trees a context number from TraceQueryContext, so the trees of each group
    // get as many contexts as there are trace threads.
    const int32_t threads = TraceThreadCount();
    for (MapGroup& group : map->groups) {
        group.renderTree.rayTest.BindMethod(this, &MapTrace::GroupRayTest);
        group.collisionTree.sweepTest.BindMethod(this, &MapTrace::GroupSweep);
        group.collisionTree.orientedSweepTest.BindMethod(this, &MapTrace::GroupSweepOriented);
        group.collisionTree.overlapTest.BindMethod(this, &MapTrace::GroupOverlap);
        group.collisionTree.orientedOverlapTest.BindMethod(this, &MapTrace::GroupOverlapOriented);
        group.renderTree.SetQueryContextCount(threads);
        group.collisionTree.SetQueryContextCount(threads);
    }
}

// Corner and edge ownership: the first triangle to use a position, or an
// edge (its two position indices, smaller first), tests it for all.
void MapTrace::BuildTriangles()
{
    if (!triangles.SetCount(map->triangles.count))
        return;
    HashSet<int32_t> seenPositions;
    HashSet<uint64_t> seenEdges;
    for (int32_t t = 0; t < map->triangles.count; ++t) {
        const MapTriangle& source = map->triangles[t];
        const MapPoly& poly = map->polys[source.poly];
        TraceTriangle& record = triangles[t];
        // GetTriangleFlags splits this again: flags 1 and flags2 2 are stored as 0x200000001.
        record.flags = uint64_t(poly.flags) | uint64_t(poly.flags2) << 32;
        record.ownership = 0;
        record.corners[0] = record.corners[1] = record.corners[2] = -1;
        record.plane = Geom::Plane3(Geom::Vec3(0.0f, 0.0f, 0.0f), 0.0f);
        // Skipped before it can claim a corner or an edge; otherwise a feature shared with a
        // collidable triangle could belong to one that is never tested.
        if (record.flags & kTraceNotCollidable)
            continue;
        for (int32_t k = 0; k < 3; ++k) {
            // The position index is used, not the vertex index, so that different vertices at one
            // position count as the same corner.
            record.corners[k] = map->packedVertices[source.vertices[k]].position;
            if (!seenPositions.Contains(record.corners[k])) {
                seenPositions.Add(record.corners[k]);
                record.ownership |= Geom::kFeatureCornerA << k;
            }
        }
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t a = uint32_t(record.corners[k]);
            const uint32_t b = uint32_t(record.corners[(k + 1) % 3]);
            // Smaller index first gives both neighbours the same key: an edge run as 7 to 3 in one
            // triangle and as 3 to 7 in the next is 3 in the high half and 7 in the low half for
            // both.
            const uint64_t edge = a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a;
            if (!seenEdges.Contains(edge)) {
                seenEdges.Add(edge);
                record.ownership |= Geom::kFeatureEdgeAB << k;
            }
        }
        record.plane = CollisionTrianglePlane(map->positions[record.corners[0]], map->positions[record.corners[1]],
                                              map->positions[record.corners[2]]);
    }
}

// Fills a record for each map triangle, the not collidable ones included, because a ray has its
// own pass bits to decide by.
void MapTrace::BuildRayTriangles()
{
    if (!rayTriangles.SetCount(map->triangles.count))
        return;
    for (int32_t t = 0; t < map->triangles.count; ++t) {
        const MapTriangle& source = map->triangles[t];
        const MapPoly& poly = map->polys[source.poly];
        Geom::Vec3 corners[3];
        for (int32_t k = 0; k < 3; ++k)
            corners[k] = map->positions[map->packedVertices[source.vertices[k]].position];
        // Stores one corner and the two edges leaving it: corners (1,0,0), (4,0,0) and (1,2,0)
        // become (1,0,0), (3,0,0) and (0,2,0).
        rayTriangles[t] = {corners[0], corners[1] - corners[0], corners[2] - corners[0],
                           RayTrianglePassBits(uint64_t(poly.flags) | uint64_t(poly.flags2) << 32)};
    }
}

// Affects the calling thread alone and stays in force until that thread sets another value. Only
// the pointer is kept, so the tree must outlive its use.
void MapTrace::SetThreadTree(ActorTree* tree)
{
    ThreadLocalBlock::Current().overrideActorTree = tree;
}

// An index outside the records gives zero for both words; that covers the -1 that a hit on a
// static model carries.
void MapTrace::GetTriangleFlags(int32_t triangle, uint32_t& flags, uint32_t& flags2) const
{
    flags = flags2 = 0;
    if (triangle < 0 || triangle >= triangles.count)
        return;
    flags = uint32_t(triangles[triangle].flags);
    flags2 = uint32_t(triangles[triangle].flags >> 32);
}
