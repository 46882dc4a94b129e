/*
 * Finds an already added plane that nearly coincides with a given one. Add puts each plane in an
 * exact table and in a bucket chosen by its scaled distance; Find tries the exact table first,
 * then three adjacent buckets, and adds nothing itself.
 */
#include "engine/editor/PlaneWelder.h"

#include <cmath>

PlaneWelder::PlaneWelder(float distanceTolerance, float normalCosine, float distanceScale)
    : distanceTolerance_(distanceTolerance), normalCosine_(normalCosine), distanceScale_(distanceScale)
{
    buckets_.Resize(kBucketCount);
}

int32_t PlaneWelder::BucketKey(float d) const
{
    // Out-of-range and NaN distances share the end buckets instead of
    // overflowing the conversion; they only ever meet each other there.
    const float scaled = std::trunc(distanceScale_ * d + 0.5f);
    // The negated test also holds for NaN, which lands here.
    if (!(scaled > -2147483520.0f))
        return INT32_MIN;
    if (!(scaled < 2147483520.0f))
        return INT32_MAX;
    // Truncation is toward zero, so key 0 covers scaled distances between -1.5 and 0.5.
    return int32_t(scaled);
}

bool PlaneWelder::Matches(const Geom::Plane3& stored, const Geom::Plane3& plane) const
{
    if (Geom::Dot(stored.n, plane.n) < normalCosine_)
        return false;
    // Dividing by n·n allows non-unit normals: n = (0, 0, 2), d = -8 gives (0, 0, 4).
    const Geom::Vec3 nearestToOrigin = plane.n * (-plane.d / Geom::Dot(plane.n, plane.n));
    return std::fabs(Geom::Dot(stored.n, nearestToOrigin) + stored.d) <= distanceTolerance_;
}

bool PlaneWelder::Find(const Geom::Plane3& plane, Geom::Plane3& stored) const
{
    const int32_t same = exact_.FindIndex(plane);
    if (same >= 0) {
        stored = exact_.KeyAt(same);
        return true;
    }
    const int32_t k = BucketKey(plane.d);
    // Wrapping arithmetic: the neighbours of the end buckets are masked like any other.
    for (const uint32_t offset : {uint32_t(-1), 0u, 1u}) {
        const Array<Geom::Plane3>& bucket = buckets_[int32_t((uint32_t(k) + offset) & uint32_t(bucketMask_))];
        for (const Geom::Plane3& candidate : bucket) {
            // The first match wins, lower bucket first, even if a later candidate is closer.
            if (Matches(candidate, plane)) {
                stored = candidate;
                return true;
            }
        }
    }
    return false;
}

void PlaneWelder::Add(const Geom::Plane3& plane)
{
    buckets_[int32_t(uint32_t(BucketKey(plane.d)) & uint32_t(bucketMask_))].Add(plane);
    exact_.Add(plane);
}
