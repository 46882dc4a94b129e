#pragma once
// DMat3: the double-precision twin of Mat3, three DVec3 rows; vectors are rows
// (v × M) and A × B applies A first. The same operations (geom/Mat3Ops.h).
#include <cstdint>

#include "geom/DVec4.h"
#include "geom/Mat3Ops.h"

namespace Geom {

struct DQuat;

struct DMat3 : Mat3Ops<DMat3, double, DVec3, DVec4, DQuat> {
    DVec3 rows[3];

    static const DMat3 Identity;

    DMat3() = default;  // elements left unset
    constexpr DMat3(const DVec3& r0, const DVec3& r1, const DVec3& r2) : rows{r0, r1, r2} {}
};
static_assert(sizeof(DMat3) == 72 && alignof(DMat3) == 8);

inline constexpr DMat3 DMat3::Identity{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

}  // namespace Geom
