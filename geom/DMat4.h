#pragma once
// DMat4: the double-precision twin of Mat4. Four DVec4 rows; points are rows
// with w = 1, v' = v × M; row 3 holds the translation; projections look along
// +z and map depth to [-1, 1]. The same operations (geom/Mat4Ops.h).
#include <cstdint>

#include "geom/DMat3.h"
#include "geom/DQuat.h"
#include "geom/Mat4Ops.h"

namespace Geom {

struct DPlane3;

struct DMat4 : Mat4Ops<DMat4, double, DVec4, DVec3, DMat3, DQuat, DPlane3> {
    DVec4 rows[4];

    static const DMat4 Identity;

    DMat4() = default;  // elements left unset
    constexpr DMat4(const DVec4& r0, const DVec4& r1, const DVec4& r2, const DVec4& r3) : rows{r0, r1, r2, r3} {}
};
static_assert(sizeof(DMat4) == 128 && alignof(DMat4) == 8);

inline constexpr DMat4 DMat4::Identity{{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0},
                                       {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}};

// Field of view in degrees of a 4:3 frame: 2·atan(3a / 4b) and 2·atan(3 / 4b) (a unused).
double DFovFromRatio(double a, double b);
double DFovFromScale(double a, double b);

}  // namespace Geom
