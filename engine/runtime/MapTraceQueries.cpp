// The map trace's three queries, each world first, then the static models,
// then the actors, and the end check of a sweep.
#include <algorithm>
#include <cmath>

#include "engine/resources/map/MapFile.h"
#include "engine/runtime/MapTrace.h"
#include "engine/runtime/MapTraceInternal.h"

namespace {

// A hit pulls the stop back by this fraction of the direction's length, so
// that the shape does not rest on the surface.
constexpr float kHitPullBack = 0.025f;
// FindFreeFraction tries this small step back before it bisects the whole path: a blocked stop at
// 0.5 is tested again at 0.4921875.
constexpr float kEndRetry = 63.0f / 64.0f;
// Each halving keeps half of the open interval, so the steps narrow it to 1/64 of its first width.
constexpr int32_t kRefineSteps = 6;

void ResetHit(TraceHit& hit)
{
    hit = TraceHit();
}

}  // namespace

// The stages share one hit: the fraction of a world hit becomes the limit of the static models, so
// a model replaces it only when strictly nearer. Without a map the return comes before maxFraction
// is stored, so out then holds a default TraceHit.
TraceHit& MapTrace::TraceBox(TraceHit& out, const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction,
                             uint32_t flags, const Engine::Actor* ignore)
{
    ResetHit(out);
    if (!map || map->groups.IsEmpty())
        return out;
    out.fraction = maxFraction;
    if (flags & kTraceWorld) {
        const int32_t* element = nullptr;
        Geom::Vec3 contact(0.0f, 0.0f, 0.0f);
        const float t = map->groups[0].collisionTree.Sweep(TraceQueryContext(), flags, box, ray, maxFraction,
                                                           &element, &contact);
        if (t != kTraceNoHit && element) {
            out.hit = true;
            out.fraction = t;
            out.triangle = *element;
            out.normal = contact;
        }
        if (!staticModels.IsEmpty())
            SweepStaticModels(out, box, ray, flags);
    }
    SweepActors(out, box, ray, flags, ignore);
    // With a unit direction, as SlideMove passes, a hit at 10 becomes a stop at 9.975.
    if (out.hit)
        // Never behind the start, however long the direction.
        out.fraction = std::max(0.0f, out.fraction - ray.d.Length() * kHitPullBack);
    // The end check also runs when nothing was hit, because the box may still overlap something at
    // maxFraction. A hit already at 0 leaves no room to move back.
    if (!(flags & kTraceRawFraction) && !(out.hit && out.fraction == 0.0f))
        FindFreeFraction(box, ray, out, flags, ignore);
    return out;
}

// Goes from the cheapest answer to the dearest: one overlap test if the stop is free, two if the
// small step back frees it, otherwise a bisection of the path, eight tests at most.
void MapTrace::FindFreeFraction(const Geom::Box3& box, const Geom::Ray3& ray, TraceHit& hit, uint32_t flags,
                                const Engine::Actor* ignore)
{
    if (!TestBox(box, ray.At(hit.fraction), flags, ignore))
        return;
    const float retry = hit.fraction * kEndRetry;
    if (!TestBox(box, ray.At(retry), flags, ignore)) {
        hit.fraction = retry;
        return;
    }
    // The start counts as free without being tested here, so found records whether a middle really
    // was. From a stop at 0.64 the middles run 0.32, 0.16 and on down to 0.01 while all are
    // blocked.
    float freeSide = 0.0f;
    float blockedSide = hit.fraction;
    bool found = false;
    for (int32_t step = 0; step < kRefineSteps; ++step) {
        const float middle = (freeSide + blockedSide) * 0.5f;
        if (TestBox(box, ray.At(middle), flags, ignore)) {
            blockedSide = middle;
        } else {
            freeSide = middle;
            found = true;
        }
    }
    hit.fraction = found ? freeSide : 0.0f;
    // With no free middle the box stays at the start, and a sweep that met nothing is turned into
    // a hit at 0.
    hit.hit |= !found;
}

// Returns at the first stage that overlaps. Without a map it answers false, so callers take any
// place as free.
bool MapTrace::TestBox(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags,
                       const Engine::Actor* ignore)
{
    if (!map || map->groups.IsEmpty())
        return false;
    if (flags & kTraceWorld) {
        if (map->groups[0].collisionTree.TestOverlap(TraceQueryContext(), flags, box, position))
            return true;
        if (!staticModels.IsEmpty() && TestStaticModels(box, position, flags))
            return true;
    }
    return TestActors(box, position, flags, ignore);
}

TraceHit& MapTrace::Raycast(TraceHit& out, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                            const Engine::Actor* ignore)
{
    ResetHit(out);
    if (!map || map->groups.IsEmpty())
        return out;
    out.fraction = maxFraction;
    // Written as a negation so that a NaN limit is turned away together with a negative one.
    if (!(maxFraction >= 0.0f))
        return out;
    const int32_t context = TraceQueryContext();
    float maximum = maxFraction;
    if (flags & kTraceWorld) {
        const int32_t* element = nullptr;
        const float t = map->groups[0].renderTree.RaycastWith(context, flags, ray, &element, maximum,
                                                              TraceRayTriangleTest(rayTriangles.items, flags));
        if (t < maximum && element) {
            const MapTriangle& triangle = map->triangles[*element];
            out.hit = true;
            // The lowered maximum is the limit handed to the models and then to the actors, which
            // keeps farther model hits from replacing this one.
            out.fraction = maximum = t;
            out.triangle = *element;
            GetTriangleFlags(*element, out.flags, out.flags2);
            out.normal = triangle.normal >= 0 ? map->normals[triangle.normal] : Geom::Vec3(0.0f, 0.0f, 0.0f);
        }
        if (!staticModels.IsEmpty())
            RaycastStaticModels(context, out, ray, maximum, flags);
    }
    RaycastActors(out, ray, maximum, flags, ignore);
    return out;
}

// Finds the contact with overlap tests alone: it walks in steps of half the smallest box side
// until a placement is blocked, then bisects the last step. A smallest side of 32 and a direction
// of length 64 give steps of 0.25, which is 16 units.
float MapTrace::StepToContact(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                              const Engine::Actor* ignore)
{
    const float length = ray.d.Length();
    if (length == 0.0f)
        return TestBox(box, ray.c, flags, ignore) ? 0.0f : maxFraction;
    const Geom::Vec3 size = box.Size();
    const float step = std::min(size.x, std::min(size.y, size.z)) / (2.0f * length);
    // A flat box gives a step of 0, with which a free start would keep the walk below from ever
    // advancing.
    if (!(step > 0.0f))
        return TestBox(box, ray.c, flags, ignore) ? 0.0f : maxFraction;
    float freeSide = -1.0f;
    float blockedSide = -1.0f;
    for (int32_t k = 0;; ++k) {
        // The cap puts the last placement exactly at maxFraction, so the end itself is tested.
        const float at = std::min(step * float(k), maxFraction);
        if (TestBox(box, ray.At(at), flags, ignore)) {
            blockedSide = at;
            break;
        }
        freeSide = at;
        if (at >= maxFraction)
            return maxFraction;
    }
    // Still negative here means that the first placement was already blocked.
    if (freeSide < 0.0f)
        return 0.0f;
    // Keeps freeSide on a placement that tested free; a step of 0.25 is narrowed to about 0.004.
    for (int32_t refine = 0; refine < kRefineSteps; ++refine) {
        const float middle = (freeSide + blockedSide) * 0.5f;
        if (TestBox(box, ray.At(middle), flags, ignore))
            blockedSide = middle;
        else
            freeSide = middle;
    }
    return freeSide;
}
