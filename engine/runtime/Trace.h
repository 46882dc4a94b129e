#pragma once
// Trace: the runtime's trace world, the one MapTrace object through which
// actors, the physics step, decals, coronas, particles and the console ask
// collision and visibility questions of the loaded map. MapTrace's own
// SetMap, SetModelDefs, Setup, RegisterModelCallbacks, TraceBox, TestBox and
// Raycast serve unchanged; this adds the actor tree's upkeep, the collection
// queries, the slide move with its touch calls, sight and picking.
//
// The actor tree is rebuilt in bulk by UpdateTree at the end of every frame
// (Morton order, bottom-up); in between, moves only grow boxes up the parent
// chain and removals only clear payloads. UpdateActorBounds and RemoveActor
// act on the calling thread's override tree when set (a physics island's),
// so island jobs never write the shared tree; the collection queries always
// read the shared one. UpdateTree must not run while queries do.
//
// Touch calls are never made on the querying thread: they are posted through
// PostDeferredCall and run on the main thread when deferred calls are drained.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "engine/runtime/MapTrace.h"
#include "geom/Box3.h"
#include "geom/Frustum.h"
#include "geom/Ray.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

class Trace : public MapTrace {
public:
    using ActorList = Array<Engine::PhysActor*>;

    // The actor tree (TraceActorTree.cpp).
    // Rebuilt from the map's "*map" heap: every physics actor's two tree slots
    // reset to -1, those with a shape other than CS_NONE added under their
    // swept bounds, and treeSlot set to the node holding each after the build.
    void UpdateTree();
    // The node and its ancestors grown to hold box, up to the first that
    // already does. A negative node does nothing.
    void UpdateActorBounds(int32_t node, const Geom::Box3& box);
    // The node's actor no longer reported; its box still counts for the
    // ancestors. A negative node does nothing.
    void RemoveActor(int32_t node);

    // Collection queries on the shared tree (TraceActorTree.cpp). out is
    // emptied first; every occurrence of excluded is then removed by moving
    // the last element into its place, so the order is not kept.
    void GetActorsInBox(const Geom::Box3& box, ActorList& out, const Engine::Actor* excluded) const;
    // sphere: centre x, y, z and radius w; boxes within the radius of the
    // centre (radius 0: boxes holding it).
    void GetActorsInRadius(const Geom::Vec4& sphere, ActorList& out, const Engine::Actor* excluded) const;
    void GetActorsInFrustum(const Geom::Frustum& frustum, ActorList& out, const Engine::Actor* excluded) const;

    // The slide move (TraceTouch.cpp), then unless kTraceNoTouch a touch call
    // posted for each physics actor met, which wakes it at once: on the main
    // thread it gets Bump from the toucher (self when a physics actor, else
    // null) and the toucher BumpInto, unless either is being deleted by then.
    // The end point, also written to end.
    Geom::Vec3 SweepAndTouch(Geom::Vec3& end, const Geom::Box3& box, const Geom::Ray3& ray, Geom::Vec3& velocity,
                             float timeScale, uint32_t flags, Engine::Actor* self, Geom::Vec3* groundNormal);

    // Sight and picking (TraceSight.cpp).
    // The nearest actor of the class inside the view cone of fov degrees
    // (clamped to 0.01..179.9) reaching |view| from the eye that a ray from
    // the eye hits first; null for a zero view, without any query. No
    // reference is added.
    Engine::Actor* CanSee(Name className, const Geom::Vec3& eye, const Geom::Vec3& view, float fov,
                          const Engine::Actor* viewer);
    // The actor whose usable surface (PF_USABLE) the viewer looks at within
    // range, from start (null: the viewer's origin); null when none.
    Ref<Engine::Actor> PickActor(Engine::Actor* viewer, float range, const Geom::Vec3* start);
};
