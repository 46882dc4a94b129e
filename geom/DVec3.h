#pragma once
// DVec3: the double-precision twin of Vec3. Dot products are
// (x-term + y-term) + z-term, as for the float vector; the same operations
// (geom/VecOps.h).
#include <cstdint>

#include "geom/DVec2.h"

namespace Geom {

struct Vec3;
struct DMat3;

// 8-byte aligned: the i386 ABI would give doubles in records only 4.
struct alignas(8) DVec3 : Vec3Ops<DVec3, double, DVec2, DMat3> {
    double x, y, z;

    DVec3() = default;  // components left unset
    constexpr DVec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    static DVec3 FromDVec2(const DVec2& v, double z) { return {v.x, v.y, z}; }
    static DVec3 FromVec3(const Vec3& v);        // exact widening
};
static_assert(sizeof(DVec3) == 24 && alignof(DVec3) == 8);

inline double Dot(const DVec3& a, const DVec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline DVec3 Cross(const DVec3& a, const DVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace Geom
