#pragma once
// MapTrace: the collision and visibility questions of the running game, asked
// of three kinds of geometry at once: the compiled map's static world (group
// 0), the static models placed in it, and the physics actors of the actor
// tree (capsules as capsules, brush actors through their own group's trees
// in their pose).
//
// Every moving shape is an upright capsule read from a box centred on the
// query position: radius r = (maxv.x - minv.x) / 2, half height
// h = (maxv.z - minv.z) / 2 - r; the box's own offset is not used.
//
// Threads: after Setup the queries run on the main thread and on job workers
// at once. Each keeps its state in its worker's kd-tree query context
// (JobSystem::GetCurrentWorkerIndex) and in its ThreadLocalBlock: the static
// model being queried, and the actor tree its sweeps and overlap tests read
// (SetThreadTree; ray casts always read the shared actorTree).
//
// Failure: the queries never fail; without a map, or with a map without
// groups, TraceBox and Raycast report fraction 0 and no hit and TestBox false.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/editor/BoxTree.h"
#include "engine/runtime/LightmapSample.h"
#include "engine/runtime/StaticModelInstance.h"
#include "engine/runtime/TraceHit.h"
#include "engine/runtime/TraceRayTriangle.h"
#include "engine/spatial/KdTree3.h"
#include "engine/spatial/ModelCollisionTriangle.h"
#include "geom/Box3.h"
#include "geom/OrientedBox.h"
#include "geom/Ray.h"

class MapFile;
class ModelDefs;

namespace Engine {
class Actor;
}

// One per map triangle, the record the map's collision callbacks read: the
// polygon's flag words (flags in the low word, the second word in the high),
// the ownership bits of Geom::TriangleFeature (corners 1, 2, 4 and edges 8,
// 16, 32 for the first triangle to use them), the three position indices and
// the plane. A triangle that does not collide has indices -1, a zero plane
// and no ownership. The model files' collision triangles are the same record.
using TraceTriangle = ModelCollisionTriangle;

class MapTrace {
public:
    using ActorTree = BoxTree<Engine::PhysActor*>;
    using TouchList = Array<Ref<Engine::PhysActor>>;

    // Set-up (MapTraceSetup.cpp, MapTraceStaticModels.cpp).
    void SetMap(MapFile* map_) { map = map_; }
    void SetModelDefs(ModelDefs* defs) { modelDefs = defs; }   // where SetupStaticModels finds the models
    // After a map load: the box trees and static models cleared, every
    // group's callbacks bound and contexts sized, the static models placed,
    // then the triangle records built.
    void Setup();
    // The actor tree and the static models emptied: what the trace took from
    // the map's objects, which go with their object heap (the models with
    // the model definitions' unload).
    void ClearObjects();
    // Every group's and every static model file's callbacks bound again and
    // query contexts sized to the job system's thread count (after it changed).
    void RegisterModelCallbacks();
    void SetupStaticModels();
    // The calling thread's sweeps and overlap tests read tree (null: the
    // shared actorTree) until it is set again.
    static void SetThreadTree(ActorTree* tree);
    // The two flag words of a triangle record; (0, 0) for a negative index.
    void GetTriangleFlags(int32_t triangle, uint32_t& flags, uint32_t& flags2) const;

    // Queries (MapTraceQueries.cpp). out is reset first and returned.
    // The capsule of box swept from ray.c along ray.d up to maxFraction.
    TraceHit& TraceBox(TraceHit& out, const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                       const Engine::Actor* ignore);
    // Whether the capsule of box at position overlaps anything (triggers never).
    bool TestBox(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags, const Engine::Actor* ignore);
    TraceHit& Raycast(TraceHit& out, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                      const Engine::Actor* ignore);
    // TraceBox's end check: when the capsule overlaps at the hit's fraction,
    // 63/64 of it, else the last free of 6 bisections towards 0; none free
    // makes it a hit at 0.
    void FindFreeFraction(const Geom::Box3& box, const Geom::Ray3& ray, TraceHit& hit, uint32_t flags,
                          const Engine::Actor* ignore);
    // The capsule stepped along the ray by min(box size) / (2 |d|) until it
    // overlaps, then refined by 6 halvings: the last free fraction, or
    // maxFraction when nothing is met.
    float StepToContact(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                        const Engine::Actor* ignore);

    // Lighting at ray hits (MapTraceLightmap.cpp); both only read and run on
    // any thread. The lighting at the first map triangle the ray meets within
    // maxFraction, in the static world and, with kTraceBrushes, in brush
    // actors; all zero without a hit. Invisible and no-raycast polygons let
    // the ray pass.
    LightmapSample& RaycastLightmap(LightmapSample& out, const Geom::Ray3& ray, float maxFraction, uint32_t flags);
    // The lighting where ray meets the map triangle, from its page's two
    // lightmap layers; noDirectional folds it all into the ambient colour.
    // A triangle without a page is lit by a plain grey ambient.
    LightmapSample& SampleLightmapAtHit(LightmapSample& out, const Geom::Ray3& ray, int32_t triangle,
                                        bool noDirectional) const;

    // Slide move (MapTraceSlideMove.cpp): the capsule moved by ray.d x
    // timeScale, sliding along what it meets with velocity clipped to match;
    // touched receives each actor met once, with a reference; groundNormal
    // (optional) the plane normal of a PF_LADDER triangle hit. The end point,
    // also written to end.
    Geom::Vec3 SlideMove(Geom::Vec3& end, TouchList& touched, const Geom::Box3& box, const Geom::Ray3& ray,
                         Geom::Vec3& velocity, float timeScale, uint32_t flags, const Engine::Actor* actor,
                         Geom::Vec3* groundNormal);
    // v clipped against the plane normal n, over-clipped by 0.001: only its z
    // on a floor (|n.z| > floorLimit), never longer than before.
    static Geom::Vec3 ClipVelocity(const Geom::Vec3& v, const Geom::Vec3& n, float floorLimit);
    // The same in place, then an upward z damped by its change; the new z.
    static float ClipVelocityDamped(Geom::Vec3& v, const Geom::Vec3& n, float floorLimit);

    // Static model sub-queries (MapTraceStaticModels.cpp).
    void RaycastStaticModels(int32_t context, TraceHit& hit, const Geom::Ray3& ray, float& maxFraction,
                             uint32_t flags);
    void SweepStaticModels(TraceHit& hit, const Geom::Box3& box, const Geom::Ray3& ray, uint32_t flags);
    bool TestStaticModels(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags);

    Array<TraceTriangle> triangles;              // one per map triangle, built by Setup
    Array<TraceRayTriangle> rayTriangles;        // the same, as the ray tests read them
    MapFile* map = nullptr;
    ActorTree actorTree;                         // payload: the actor (weak)
    BoxTree<int32_t> staticRayTree;              // payload: index into staticModels
    BoxTree<int32_t> staticCollisionTree;
    Array<StaticModelInstance> staticModels;
    ModelDefs* modelDefs = nullptr;

protected:
    // The actor tree of the calling thread's sweeps and overlap tests: its
    // override (SetThreadTree) when set, else actorTree.
    ActorTree& ThreadActorTree();

private:
    // Set-up (MapTraceSetup.cpp).
    void BindGroupCallbacks();
    void BuildTriangles();
    void BuildRayTriangles();

    // The group trees' element tests (MapTraceGroupCallbacks.cpp); ids are
    // map triangles, positions those of the group's frame.
    float GroupRayTest(uint32_t flags, uint32_t, const int32_t* id, KdTreeRayQuery* query, float best);
    float GroupSweep(uint32_t, uint32_t, const int32_t* id, const Geom::Box3& box, const Geom::Ray3& path,
                     float best, Geom::Vec3* contact);
    float GroupSweepOriented(uint32_t, uint32_t, const int32_t* id, const Geom::OrientedBox3& box,
                             const Geom::Ray3& path, float best, Geom::Vec3* contact);
    bool GroupOverlap(uint32_t, uint32_t, const int32_t* id, const Geom::Box3& box, const Geom::Vec3& position);
    bool GroupOverlapOriented(uint32_t, uint32_t, const int32_t* id, const Geom::OrientedBox3& box,
                              const Geom::Vec3& position);

    // The model trees' element tests (MapTraceStaticModels.cpp), for the
    // thread's current static model; sweeps and overlaps work in world space.
    float ModelRayTest(uint32_t flags, uint32_t, const int32_t* id, KdTreeRayQuery* query, float best);
    float ModelSweep(uint32_t, uint32_t, const int32_t* id, const Geom::OrientedBox3& box, const Geom::Ray3& path,
                     float best, Geom::Vec3* contact);
    bool ModelOverlap(uint32_t, uint32_t, const int32_t* id, const Geom::OrientedBox3& box,
                      const Geom::Vec3& position);
    void BindModelCallbacks(ModelFile& model);
    bool PlaceStaticModel(Engine::Actor& actor);

    // The actor parts of the queries (MapTraceActors.cpp).
    void SweepActors(TraceHit& hit, const Geom::Box3& box, const Geom::Ray3& ray, uint32_t flags,
                     const Engine::Actor* ignore);
    bool TestActors(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags, const Engine::Actor* ignore);
    void RaycastActors(TraceHit& hit, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                       const Engine::Actor* ignore);
    // The brush actor's group, or null when it has none in the map.
    KdTree3<int32_t>* BrushTree(const Engine::PhysActor& actor, bool collision) const;
};
