#pragma once
// The rules in which the float and double geometry types differ. The
// operations themselves are one template over the scalar (QuatOps, Mat2Ops,
// ...); these are its per-type constants.
//
// Elementary functions (sin, cos, acos, atan2) are evaluated in double and
// narrowed to the scalar, which is exact for double and is the rule of the
// float types. Square roots use the scalar's own.
#include <cmath>

#include "geom/Angle.h"

namespace Geom {

template <typename S>
struct ScalarRules;

template <>
struct ScalarRules<float> {
    static constexpr float kDegToRad = DegToRad;
    static constexpr float kRadToDeg = RadToDeg;
    // A quaternion or sum of squares at most this long is left as it is.
    static constexpr float kTinyLength = 9.99999991e-38f;
};

template <>
struct ScalarRules<double> {
    static constexpr double kDegToRad = 0.017453292519943295;
    static constexpr double kRadToDeg = 57.29577951308232;
    static constexpr double kTinyLength = 1e-307;
};

template <typename S>
S Sin(S radians) { return S(std::sin(double(radians))); }
template <typename S>
S Cos(S radians) { return S(std::cos(double(radians))); }
template <typename S>
S Tan(S radians) { return S(std::tan(double(radians))); }
template <typename S>
S Acos(S value) { return S(std::acos(double(value))); }
template <typename S>
S Atan2(S y, S x) { return S(std::atan2(double(y), double(x))); }

}  // namespace Geom
