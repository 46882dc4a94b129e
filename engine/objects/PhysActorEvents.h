#pragma once
// The deferred physics events: what the movement step and the base links
// hand to the main thread. The step runs on job workers, so nothing a
// script sees (Landed, Bump, BumpInto, Bounce, ToggleWater and the
// movement-type changes the water events make) may run inside it: each
// event is posted through PostDeferredCall and runs when the main thread
// drains its calls.
//
// Each event holds strong references to the actors it names from posting
// until it has run (a script handler never meets a torn-down actor), and
// each kind is its own closure type, so its holders come from its own
// "LambdaWrapper" pools, sized for it.
#include "core/object/RefCounted.h"
#include "engine/objects/PhysActor.h"
#include "geom/Vec3.h"

namespace Engine {

// The script's Landed (no engine operation) with the step's starting velocity and fall distance.
struct LandedEvent {
    Ref<PhysActor> actor;
    Ref<PhysActor> ground;                            // null unless the ground is a physics actor
    Geom::Vec3 velocity;
    float distance;
    void operator()();
};

// ToggleWater(true), then swimming.
struct EnterWaterEvent {
    Ref<PhysActor> actor;
    void operator()();
};

// As EnterWaterEvent, then awake (a bouncing actor may have fallen asleep meanwhile).
struct EnterWaterWakeEvent {
    Ref<PhysActor> actor;
    void operator()();
};

// ToggleWater(false), then walking.
struct LeaveWaterEvent {
    Ref<PhysActor> actor;
    void operator()();
};

struct BounceEvent {
    Ref<PhysActor> actor;
    Geom::Vec3 normal;
    void operator()();
};

// touched.Bump(actor), then actor.BumpInto(touched); nothing when either awaits deletion.
// A null actor (a mover that is no physics actor) only bumps the touched one.
struct TouchEvent {
    Ref<PhysActor> actor;                        // the toucher, or null
    Ref<PhysActor> touched;
    void operator()();
};

// base.Bump(actor), then actor.BumpInto(base).
struct BaseChangedEvent {
    Ref<PhysActor> actor;
    Ref<PhysActor> base;
    void operator()();
};

// Hands the event to PostDeferredCall (unbound: dropped with its references).
template <typename Event>
void PostPhysicsEvent(Event&& event);

}  // namespace Engine
