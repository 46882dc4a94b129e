#pragma once
// DVec2: the double-precision twin of Vec2 for work that needs the range and
// precision of doubles, with the same operations (geom/VecOps.h) computed in
// doubles with no narrowing in between.
#include <cstdint>

#include "geom/VecOps.h"

namespace Geom {

struct Vec2;
struct DVec3;
struct DMat2;

// 8-byte aligned: the i386 ABI would give doubles in records only 4.
struct alignas(8) DVec2 : Vec2Ops<DVec2, double, DVec3, DMat2> {
    double x, y;

    DVec2() = default;  // components left unset
    constexpr DVec2(double x_, double y_) : x(x_), y(y_) {}

    static DVec2 FromVec2(const Vec2& v);        // exact widening
};
static_assert(sizeof(DVec2) == 16 && alignof(DVec2) == 8);

inline double Dot(const DVec2& a, const DVec2& b) { return a.x * b.x + a.y * b.y; }

}  // namespace Geom
