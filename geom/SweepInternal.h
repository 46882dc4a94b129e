#pragma once
// What the sphere and the capsule sweeps (Sweep.cpp, SweepCapsule.cpp) share.
#include "geom/Intersect.h"

namespace Geom {

// Whether a contact time counts: within [0, maxT]; a NaN time never does.
inline bool SweepTimeInRange(float t, float maxT) { return t >= 0.0f && t <= maxT; }

inline bool LineCrossesTriangle(const Ray3& line, const Vec3& a, const Vec3& b, const Vec3& c)
{
    return PluckerLine::FromRay(line).CrossesTriangle(PluckerLine::FromPoints(a, b), PluckerLine::FromPoints(b, c),
                                                      PluckerLine::FromPoints(c, a));
}

}  // namespace Geom
