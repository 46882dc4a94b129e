#pragma once
// Plane2: a line in 2D. The signed distance of a point p is n·p + d; positive
// means in front. n need not be unit length. Operations: geom/PlaneOps.h.
#include <cstdint>

#include "geom/PlaneOps.h"
#include "geom/Vec2.h"

namespace Geom {

struct Vec3;
struct Mat2;
struct Mat3;

struct Plane2 : Plane2Ops<Plane2, float, Vec2, Vec3, Mat2, Mat3> {
    Vec2 n;
    float d;

    Plane2() = default;  // members left unset
    constexpr Plane2(const Vec2& n_, float d_) : n(n_), d(d_) {}
};
static_assert(sizeof(Plane2) == 12 && alignof(Plane2) == 4);

}  // namespace Geom
