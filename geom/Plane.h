#pragma once
// Plane3: the plane of every polygon, BSP node, brush face and frustum side.
// The signed distance of a point p is n·p + d; positive means in front.
// n need not be unit length: each operation (geom/PlaneOps.h) says when it
// assumes or makes one.
#include <cstdint>

#include "geom/PlaneOps.h"
#include "geom/Vec4.h"

namespace Geom {

struct Mat3;
struct Mat4;

struct Plane3 : Plane3Ops<Plane3, float, Vec3, Vec4, Mat3, Mat4> {
    Vec3 n;
    float d;

    Plane3() = default;  // members left unset
    constexpr Plane3(const Vec3& n_, float d_) : n(n_), d(d_) {}
};
static_assert(sizeof(Plane3) == 16 && alignof(Plane3) == 4);

}  // namespace Geom
