// What an actor sees and what the player points at: the sight cone as a
// frustum over the actor tree with a ray to each candidate, and the pick ray
// along the viewer's forward direction.
#include <algorithm>
#include <cmath>

#include "core/containers/StackArray.h"
#include "core/system/Profiler.h"
#include "engine/editor/PolyFlags.h"
#include "engine/objects/Actor.h"
#include "engine/runtime/Trace.h"
#include "geom/Mat3.h"
#include "geom/Mat4.h"

namespace {

// A script may set any field of view: at 180 degrees or more, or at 0 or
// below, the projection degenerates and nothing would ever be seen.
inline constexpr float kMinSightFov = 0.01f;
inline constexpr float kMaxSightFov = 179.9f;
inline constexpr float kSightNear = 0.1f;
inline constexpr uint32_t kSightRayFlags = 0x1f;
inline constexpr uint32_t kPickRayFlags = 0xf;        // the world, brushes, capsules and category bit 0x2
inline constexpr int32_t kSightCandidates = 1024;

// The engine's view axes: the view looks along its x, with z up.
inline constexpr Geom::Mat4 kViewAxes{{0.0f, 0.0f, 1.0f, 0.0f},
                                      {-1.0f, 0.0f, 0.0f, 0.0f},
                                      {0.0f, 1.0f, 0.0f, 0.0f},
                                      {0.0f, 0.0f, 0.0f, 1.0f}};

// The unit axis after the one of dir's largest component, as an up hint
// that is never parallel to dir.
Geom::Vec3 UpHint(const Geom::Vec3& dir)
{
    const Geom::Vec3 a = Abs(dir);
    const int32_t largest = a.x >= a.y && a.x >= a.z ? 0 : (a.y >= a.z ? 1 : 2);
    Geom::Vec3 up(0.0f, 0.0f, 0.0f);
    up[(largest + 2) % 3] = 1.0f;
    return up;
}

Geom::Frustum SightFrustum(const Geom::Vec3& eye, const Geom::Vec3& dir, float range, float fov)
{
    Geom::Mat4 projection;
    projection.SetPerspective(std::clamp(fov, kMinSightFov, kMaxSightFov), 1.0f, kSightNear, range);
    const Geom::Mat4 view =
        Geom::Mat4::FromMat3Translation(Geom::Mat3::FromAxesXZ(dir, UpHint(dir)), eye).InvertedAffine();
    Geom::Frustum frustum;
    Geom::Frustum::FromViewProjection(frustum, view.Mul(kViewAxes).Mul(projection));
    return frustum;
}

}  // namespace

Engine::Actor* Trace::CanSee(Name className, const Geom::Vec3& eye, const Geom::Vec3& view, float fov,
                             const Engine::Actor* viewer)
{
    ProfileScope profile("Trace::CanSee");
    const float range = view.Length();
    const Geom::Vec3 dir = view / (range + (range == 0.0f ? 1.0f : 0.0f));
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f)
        return nullptr;
    StackArray<Engine::PhysActor*, kSightCandidates> candidates;
    GetActorsInFrustum(SightFrustum(eye, dir, range, fov), candidates, viewer);

    Engine::Actor* nearest = nullptr;
    float nearestDistance = 0.0f;
    for (Engine::PhysActor* candidate : candidates) {
        if (!candidate->IsAName(className))
            continue;
        const Geom::Vec3 toCandidate = candidate->origin - eye;
        TraceHit hit;
        Raycast(hit, Geom::Ray3(eye, toCandidate), 1.0f, kSightRayFlags, viewer);
        const float distance = toCandidate.Length();
        if (hit.actor.Get() == candidate && (!nearest || distance < nearestDistance)) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}

Ref<Engine::Actor> Trace::PickActor(Engine::Actor* viewer, float range, const Geom::Vec3* start)
{
    if (!viewer)
        return nullptr;
    const Geom::Vec3& angles = viewer->angles;
    const Geom::Vec3 forward = Geom::Mat3::FromAngles(angles.x, angles.y, angles.z).rows[0];
    TraceHit hit;
    Raycast(hit, Geom::Ray3(start ? *start : viewer->origin, forward), range, kPickRayFlags, viewer);
    if (!hit.hit || (hit.flags & PF_USABLE) == 0 || !hit.actor)
        return nullptr;
    return Ref<Engine::Actor>(hit.actor.Get());
}
