#pragma once
// TraceHit: the answer of the map trace's sweeps and ray casts, and the
// query flag word they take. Times and fractions are in units of the query's
// direction vector; kTraceNoHit (1e37) stands for no hit wherever a time is
// computed.
#include <cstdint>

#include "core/object/RefCounted.h"
#include "engine/objects/PhysActor.h"
#include "geom/Ray.h"
#include "geom/Vec3.h"

inline constexpr float kTraceNoHit = Geom::NoHit;

// The query flags. The same word is ANDed with each actor's collision mask
// (collisionCategory in the low half, collisionMask in the high half), so
// the bits without a meaning of their own here still select actors.
enum TraceFlag : uint32_t {
    kTraceWorld = 0x1,                           // the static world (group 0) and the static models
    kTraceBrushes = 0x4,                         // brush actors through their group's trees
    kTraceCapsules = 0x8,                        // capsule actors, and in sweeps capsule triggers
    kTraceSkipNoVisRaycast = 0x10,               // ray casts skip polygons with PF_NO_VIS_RAYCAST
    kTraceNoTouch = 0x20,                        // a sweep that touches posts no touch calls
    kTraceStopAtWall = 0x20000000,               // the slide move stops at its start on a wall or crease
    kTraceRawFraction = 0x40000000,              // TraceBox keeps the raw stop fraction (no end check)
};

struct TraceHit {
    float fraction = 0.0f;                       // where the shape stops; the maximum when nothing was hit
    int32_t triangle = -1;                       // map triangle hit, -1 for actors without triangles and models
    uint32_t flags = 0;                          // polygon (or model material) flags of the surface hit
    uint32_t flags2 = 0;                         // the second flag word
    Geom::Vec3 normal{0.0f, 0.0f, 0.0f};         // world space
    Geom::Vec3 point{0.0f, 0.0f, 0.0f};          // set by hits on static models only
    Ref<Engine::PhysActor> actor;                // brush or capsule actor hit
    Ref<Engine::PhysActor> trigger;              // last capsule trigger the sweep passed through
    bool hit = false;
};
