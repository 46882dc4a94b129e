#pragma once
// DPlane3: the double-precision twin of Plane3. The signed distance of a point
// p is n·p + d; positive means in front; n need not be unit length. The same
// operations (geom/PlaneOps.h).
#include <cstdint>

#include "geom/DVec3.h"
#include "geom/PlaneOps.h"

namespace Geom {

struct DVec4;
struct DMat3;
struct DMat4;

struct DPlane3 : Plane3Ops<DPlane3, double, DVec3, DVec4, DMat3, DMat4> {
    DVec3 n;
    double d;

    DPlane3() = default;  // members left unset
    constexpr DPlane3(const DVec3& n_, double d_) : n(n_), d(d_) {}
};
static_assert(sizeof(DPlane3) == 32 && alignof(DPlane3) == 8);

}  // namespace Geom
