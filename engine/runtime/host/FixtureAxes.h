#pragma once
// Axis-indexed access to vectors for the fixture builder's boxes and walls:
// axis 0 x, 1 y, 2 z; a wall of normal axis a has u axis (a + 1) mod 3 and
// v axis (a + 2) mod 3.
#include <cstdint>

#include "geom/Vec3.h"

namespace FixtureAxes {

inline float& Axis(Geom::Vec3& v, int32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

inline float Axis(const Geom::Vec3& v, int32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

inline Geom::Vec3 UnitAxis(int32_t axis, float sign)
{
    Geom::Vec3 v(0.0f, 0.0f, 0.0f);
    Axis(v, axis) = sign;
    return v;
}

// The point of a wall: axis coordinate at, then its u and v coordinates.
inline Geom::Vec3 WallPoint(int32_t axis, float at, float u, float v)
{
    Geom::Vec3 p(0.0f, 0.0f, 0.0f);
    Axis(p, axis) = at;
    Axis(p, (axis + 1) % 3) = u;
    Axis(p, (axis + 2) % 3) = v;
    return p;
}

}  // namespace FixtureAxes
