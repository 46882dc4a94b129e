#pragma once
// Shared by the exact-arithmetic tests: rationals from small integers, and
// their text for readable failures.
#include <cstdint>
#include <string>

#include "geom/Rational.h"

inline Geom::Rational Q(int64_t numerator, int64_t denominator)
{
    Geom::Rational r;
    r.Set(Geom::BigInt::FromInt(numerator), Geom::BigInt::FromInt(denominator));
    return r;
}

inline std::string Text(const Geom::Rational& r) { return r.ToString(10).CStr(); }
