#pragma once
// DQuat: the double-precision twin of Quat, w last, with the same operations
// (geom/QuatOps.h); Normalize leaves lengths up to 1e-307 alone.
#include <cstdint>

#include "geom/DMat3.h"
#include "geom/QuatOps.h"

namespace Geom {

struct alignas(8) DQuat : QuatOps<DQuat, double, DVec3, DMat3> {
    double x, y, z, w;

    static const DQuat Identity;

    DQuat() = default;  // components left unset
    constexpr DQuat(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
};
static_assert(sizeof(DQuat) == 32 && alignof(DQuat) == 8);

inline constexpr DQuat DQuat::Identity{0.0, 0.0, 0.0, 1.0};

inline double Dot(const DQuat& a, const DQuat& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

}  // namespace Geom
