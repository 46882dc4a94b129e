#pragma once
// DVec4: the double-precision twin of Vec4 (homogeneous points, spheres, raw
// plane records), with the same operations (geom/VecOps.h); MulMat4 needs
// geom/DMat4.h.
#include <cstdint>

#include "geom/DVec3.h"

namespace Geom {

struct Vec4;
struct DMat4;

// 8-byte aligned: the i386 ABI would give doubles in records only 4.
struct alignas(8) DVec4 : Vec4Ops<DVec4, double, DVec3, DMat4> {
    double x, y, z, w;

    DVec4() = default;  // components left unset
    constexpr DVec4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

    static DVec4 FromDVec2(const DVec2& v, double z, double w) { return {v.x, v.y, z, w}; }
    static DVec4 FromDVec3(const DVec3& v, double w) { return {v.x, v.y, v.z, w}; }
    static DVec4 FromVec4(const Vec4& v);        // exact widening
};
static_assert(sizeof(DVec4) == 32 && alignof(DVec4) == 8);

inline double Dot(const DVec4& a, const DVec4& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

}  // namespace Geom
