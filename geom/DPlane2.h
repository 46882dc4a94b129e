#pragma once
// DPlane2: the double-precision twin of Plane2, a line in 2D with signed
// distance n·p + d and the same operations (geom/PlaneOps.h).
#include <cstdint>

#include "geom/DVec2.h"
#include "geom/PlaneOps.h"

namespace Geom {

struct DVec3;
struct DMat2;
struct DMat3;

struct DPlane2 : Plane2Ops<DPlane2, double, DVec2, DVec3, DMat2, DMat3> {
    DVec2 n;
    double d;

    DPlane2() = default;  // members left unset
    constexpr DPlane2(const DVec2& n_, double d_) : n(n_), d(d_) {}
};
static_assert(sizeof(DPlane2) == 24 && alignof(DPlane2) == 8);

}  // namespace Geom
