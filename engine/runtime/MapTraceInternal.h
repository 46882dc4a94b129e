#pragma once
// What the map trace's files share: the capsule read from a query box, the
// calling thread's query context and the margins of candidate bounds.
#include <cstdint>

#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "geom/Box3.h"
#include "engine/runtime/TraceHit.h"
#include "engine/runtime/TraceRayTriangle.h"
#include "geom/Mat3.h"
#include "geom/OrientedBox.h"
#include "geom/Plane.h"
#include "geom/Ray.h"

// Candidate bounds are grown by this, so a shape touching a box counts.
inline constexpr float kTraceBoundsMargin = 1.0f / 288.0f;

// Candidate lists of this many entries need no heap.
inline constexpr int32_t kTraceInlineCandidates = 64;

// Polygons that are no collision surface, and those rays pass through.
inline constexpr uint64_t kTraceNotCollidable = PF_NO_COLLIDE | PF_PORTAL | PF_HINT;
inline constexpr uint64_t kTraceNotRaycast = PF_NO_RAYCAST | PF_INVISIBLE;

struct TraceCapsule {
    float radius;
    float halfHeight;                            // of the axis segment
};

inline TraceCapsule CapsuleOfBox(const Geom::Box3& box)
{
    const float radius = (box.maxv.x - box.minv.x) * 0.5f;
    return {radius, (box.maxv.z - box.minv.z) * 0.5f - radius};
}

// An oriented query box's half extents are (r, r, r + h).
inline TraceCapsule CapsuleOfOrientedBox(const Geom::OrientedBox3& box)
{
    return {box.size.x, box.size.z - box.size.x};
}

// The bounds that gather a sweep's candidates: the box at the start and at
// the stop, grown by the margin; and those of an overlap test.
inline Geom::Box3 SweptCandidateBounds(const Geom::Box3& box, const Geom::Ray3& ray, float fraction)
{
    Geom::Box3 swept(box.minv + ray.c, box.maxv + ray.c);
    swept.AddBox(Geom::Box3(box.minv + ray.At(fraction), box.maxv + ray.At(fraction)));
    swept.Inflate(kTraceBoundsMargin);
    return swept;
}

inline Geom::Box3 PlacedCandidateBounds(const Geom::Box3& box, const Geom::Vec3& position)
{
    Geom::Box3 placed(box.minv + position, box.maxv + position);
    placed.Inflate(kTraceBoundsMargin);
    return placed;
}

// A brush actor whose angles are all zero stands in its group's frame as is.
inline bool IsTurned(const Geom::Vec3& angles)
{
    return angles.x != 0.0f || angles.y != 0.0f || angles.z != 0.0f;
}

// World to a turned brush's frame: rotation.MulColumn; back: MulMat3.
inline Geom::Mat3 BrushRotation(const Geom::Vec3& angles)
{
    return Geom::Mat3::FromAngles(angles.x, angles.y, angles.z);
}

inline int32_t TraceQueryContext()
{
    const JobSystem* jobs = JobSystem::Global();
    return jobs ? jobs->GetCurrentWorkerIndex() : 0;
}

inline int32_t TraceThreadCount()
{
    const JobSystem* jobs = JobSystem::Global();
    return jobs ? jobs->GetThreadCount() : 1;
}

// Whether a ray query passes through a surface of these polygon flags.
inline bool TraceRaySkips(uint64_t polygonFlags, uint32_t queryFlags)
{
    return (polygonFlags & kTraceNotRaycast) != 0 ||
           ((queryFlags & kTraceSkipNoVisRaycast) != 0 && (polygonFlags & PF_NO_VIS_RAYCAST) != 0);
}

// The capsule centred at centre against one triangle (MapTraceGroupCallbacks.cpp):
// the corners and the plane are taken relative to the centre, and only the
// corners and edges that ownership names are tested beside the face. The
// sweep moves along dir and answers the time of first contact below best, or
// kTraceNoHit.
float SweepCapsuleTriangle(const Geom::Vec3* corners, const Geom::Plane3& plane, const Geom::Vec3& centre,
                           const Geom::Vec3& dir, TraceCapsule capsule, float best, uint32_t ownership,
                           Geom::Vec3* contact);
bool CapsuleTouchesTriangle(const Geom::Vec3* corners, const Geom::Plane3& plane, const Geom::Vec3& centre,
                            TraceCapsule capsule, uint32_t ownership);
