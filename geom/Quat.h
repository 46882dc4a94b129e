#pragma once
// Quat: rotation quaternion, w last. A turn by angle a about the unit axis u is
// (u·sin(a/2), cos(a/2)); q and -q are the same rotation. Its operations are
// those of every quaternion (geom/QuatOps.h): axis-angle and matrix
// conversions, length, Normalize and Nlerp, the packed forms and the stream form.
#include <cstdint>

#include "geom/Mat3.h"
#include "geom/QuatOps.h"

namespace Geom {

struct Quat : QuatOps<Quat, float, Vec3, Mat3> {
    float x, y, z, w;

    static const Quat Identity;

    Quat() = default;  // components left unset
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};
static_assert(sizeof(Quat) == 16 && alignof(Quat) == 4);

inline constexpr Quat Quat::Identity{0.0f, 0.0f, 0.0f, 1.0f};

inline float Dot(const Quat& a, const Quat& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

}  // namespace Geom
