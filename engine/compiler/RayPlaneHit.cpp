/*
 * Solves n·(c + t·d) + plane.d = 0 for t, rejecting a zero divisor first.
 */
#include "engine/compiler/RayPlaneHit.h"

float RayPlaneHit(const Geom::Ray3& ray, const Geom::Plane3& plane)
{
    const float along = Geom::Dot(plane.n, ray.d);
    if (along == 0.0f)
        return Geom::NoHit;
    const float atOrigin = Geom::Dot(plane.n, ray.c);
    // With atOrigin 2, plane.d -8 and along 2, t is 3.
    return float((-double(atOrigin) - double(plane.d)) / double(along));
}
