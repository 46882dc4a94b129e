#pragma once
// PlaneWelder: snaps nearly equal planes onto one stored plane, so that faces
// built one by one from a shared solid end up with bit-identical planes and
// merge.
//
// A plane (n, d) matches a stored plane q when n(q)·n reaches the normal
// cosine threshold and the point of the plane nearest the origin,
// x0 = -d·n/|n|², lies within the distance tolerance of q. Stored planes sit
// in buckets by k = trunc(distanceScale·d + 0.5) (masked to the bucket
// count); a look-up tries an exact match first, then buckets k - 1, k, k + 1
// in that order, each in storing order, and the first match wins.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashSet.h"
#include "geom/Plane.h"

class PlaneWelder {
public:
    static constexpr int32_t kBucketCount = 4096;

    PlaneWelder(float distanceTolerance, float normalCosine, float distanceScale);

    bool Find(const Geom::Plane3& plane, Geom::Plane3& stored) const;  // stored receives the match
    void Add(const Geom::Plane3& plane);

private:
    int32_t BucketKey(float d) const;               // k before masking
    bool Matches(const Geom::Plane3& stored, const Geom::Plane3& plane) const;

    float distanceTolerance_;
    float normalCosine_;
    float distanceScale_;
    HashSet<Geom::Plane3> exact_;
    Array<Array<Geom::Plane3>> buckets_;
    int32_t bucketMask_ = kBucketCount - 1;
};
