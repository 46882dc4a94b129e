// The slide move: an upright capsule moved through the map in at most four
// sweeps, its remaining move and its velocity clipped against each surface
// met, so that it slides along walls, floors and the creases between two
// walls instead of stopping. At most four distinct planes are remembered per
// move; a crease follows the line where two of them meet.
#include <algorithm>
#include <cmath>

#include "engine/runtime/MapTrace.h"
#include "engine/runtime/MapTraceInternal.h"

namespace {

constexpr int32_t kMaxPasses = 4;
constexpr int32_t kMaxPlanes = 4;
constexpr float kFloorLimit = 0.708f;            // |n.z| above it: a floor, below: a wall
constexpr float kOverClip = 1.001f;              // clips push a little off the plane
constexpr float kVerticalDamping = 0.2f;         // per unit of change of an upward velocity
constexpr float kSamePlane = 0.99f;              // normals this close are one plane
constexpr float kBlocking = 0.05f;               // a plane blocks a direction up to this dot
constexpr float kOpposing = -0.0001f;            // two planes form a crease below this dot
constexpr float kLeastRemaining = 0.001f;

void AddTouched(MapTrace::TouchList& touched, const Ref<Engine::PhysActor>& actor)
{
    if (actor)
        touched.AddUnique(actor);
}

// The first blocking plane paired with the first later blocking plane that
// opposes it: dir and velocity follow their crease line. False when no two
// planes form one.
bool FollowCrease(const Geom::Vec3* planes, int32_t planeCount, Geom::Vec3& dir, Geom::Vec3& velocity)
{
    int32_t first = 0;
    while (first < planeCount && Dot(planes[first], dir) > kBlocking)
        ++first;
    for (int32_t other = first + 1; other < planeCount; ++other) {
        if (Dot(planes[other], dir) > kBlocking || !(Dot(planes[other], planes[first]) < kOpposing))
            continue;
        Geom::Vec3 line = Cross(planes[first], planes[other]);
        const float length = line.Length();
        if (length != 0.0f)
            line = line / length;
        dir = line * Dot(dir, line);
        velocity = line * Dot(velocity, line);
        return true;
    }
    return false;
}

}  // namespace

Geom::Vec3 MapTrace::ClipVelocity(const Geom::Vec3& v, const Geom::Vec3& n, float floorLimit)
{
    const float k = Dot(v, n) * kOverClip;
    Geom::Vec3 clipped = v;
    if (std::fabs(n.z) > floorLimit)
        clipped.z -= k / n.z;
    else
        clipped = v - n * k;
    const float before = v.Length();
    const float after = clipped.Length();
    if (after > before)
        clipped = clipped * (before / after);
    return clipped;
}

float MapTrace::ClipVelocityDamped(Geom::Vec3& v, const Geom::Vec3& n, float floorLimit)
{
    const float oldZ = v.z;
    v = ClipVelocity(v, n, floorLimit);
    if (v.z >= 0.0f)
        v.z *= 1.0f - std::clamp(std::fabs(v.z - oldZ) * kVerticalDamping, 0.0f, 1.0f);
    return v.z;
}

Geom::Vec3 MapTrace::SlideMove(Geom::Vec3& end, TouchList& touched, const Geom::Box3& box, const Geom::Ray3& ray,
                               Geom::Vec3& velocity, float timeScale, uint32_t flags, const Engine::Actor* actor,
                               Geom::Vec3* groundNormal)
{
    touched.Clear();
    if (groundNormal)
        *groundNormal = Geom::Vec3(0.0f, 0.0f, 0.0f);
    end = ray.c;
    const float length = ray.d.Length();
    if (length == 0.0f)
        return end;
    Geom::Vec3 dir = ray.d / length;
    Geom::Vec3 initialDir = dir;
    float remaining = length * timeScale;
    Geom::Vec3 planes[kMaxPlanes];
    int32_t planeCount = 0;
    bool stopPending = false;
    Geom::Vec3 position = ray.c;
    for (int32_t pass = 0; pass < kMaxPasses; ++pass) {
        TraceHit hit;
        TraceBox(hit, box, Geom::Ray3(position, dir), remaining, flags, actor);
        AddTouched(touched, hit.trigger);
        if (hit.hit)
            AddTouched(touched, hit.actor);
        if (hit.hit && groundNormal && hit.triangle >= 0 && hit.triangle < triangles.count &&
            (triangles[hit.triangle].flags & PF_LADDER))
            *groundNormal = triangles[hit.triangle].plane.n;
        const Geom::Vec3 n = hit.normal;
        if (hit.hit && n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
            dir.x = dir.y = 0.0f;
            continue;
        }
        if (hit.hit && (flags & kTraceStopAtWall) && std::fabs(n.z) < kFloorLimit)
            return end;
        if (!hit.hit && !stopPending) {
            position = position + dir * hit.fraction;
            break;
        }
        const float advance = stopPending ? 0.0f : hit.fraction;
        stopPending = false;
        position = position + dir * advance;
        remaining -= advance;
        if (remaining <= 0.0f || !hit.hit)
            break;

        bool newPlane = planeCount < kMaxPlanes;
        for (int32_t i = 0; i < planeCount && newPlane; ++i)
            newPlane = Dot(planes[i], n) < kSamePlane;
        if (newPlane)
            planes[planeCount++] = n;

        dir = ClipVelocity(dir, n, kFloorLimit);
        ClipVelocityDamped(velocity, n, kFloorLimit);

        if (newPlane && Dot(initialDir, n) < 0.0f) {
            initialDir = ClipVelocity(initialDir, n, kFloorLimit);
            if (Dot(initialDir, dir) < 0.0f) {
                stopPending = true;
                continue;
            }
        }
        if (planeCount >= 2 && FollowCrease(planes, planeCount, dir, velocity) && (flags & kTraceStopAtWall))
            return end;

        const float dirLength = dir.Length();
        if (dirLength != 0.0f)
            dir = dir / dirLength;
        remaining *= std::min(1.0f, dirLength);
        if (remaining <= kLeastRemaining)
            break;
    }
    end = position;
    return end;
}
