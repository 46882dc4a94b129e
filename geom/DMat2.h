#pragma once
// DMat2: the double-precision twin of Mat2, two DVec2 rows applied to row
// vectors as v × M, with the same operations (geom/Mat2Ops.h).
#include <cstdint>

#include "geom/DVec2.h"
#include "geom/Mat2Ops.h"

namespace Geom {

struct DMat2 : Mat2Ops<DMat2, double, DVec2> {
    DVec2 rows[2];

    static const DMat2 Identity;

    DMat2() = default;  // elements left unset
    constexpr DMat2(const DVec2& r0, const DVec2& r1) : rows{r0, r1} {}
};
static_assert(sizeof(DMat2) == 32 && alignof(DMat2) == 8);

inline constexpr DMat2 DMat2::Identity{{1.0, 0.0}, {0.0, 1.0}};

}  // namespace Geom
