#pragma once
// Rational: an exact fraction of two BigInts with explicit infinities and
// NaN, the number type of the convex hull's predicates.
//
// Normal form, kept by every operation that makes a value:
//   finite, non-zero   numerator carries the sign, coprime with the denominator > 0
//   zero               0/1
//   +infinity, -inf    1/0, -1/0
//   NaN                0/0
// Nothing fails: invalid arithmetic gives NaN, division of a non-zero value
// by zero an infinity, and a parse that finds no number 0/1.
#include <cstdint>

#include "core/text/String.h"
#include "geom/BigInt.h"

namespace Geom {

class Rational {
public:
    uint32_t hash = 0;                                // cached Hash; 0 = not computed
    BigInt numerator;
    BigInt denominator = BigInt::FromInt(1);

    Rational() = default;                             // 0/1
    static Rational FromInt(int64_t value);
    static Rational FromDouble(double x);             // quantised: x * 1000000 rounded half up, / 1000000
    void Set(const BigInt& numer, const BigInt& denom);
    void SetInfinity();
    void SetNegInfinity();
    void SetNaN();

    bool IsNaN() const { return numerator.IsZero() && denominator.IsZero(); }
    bool IsInfinite() const { return !numerator.IsZero() && denominator.IsZero(); }
    bool IsZero() const { return numerator.IsZero() && !denominator.IsZero(); }
    bool IsNegative() const { return numerator.IsNegative(); }

    static Rational Add(const Rational& a, const Rational& b);
    static Rational Subtract(const Rational& a, const Rational& b);
    static Rational Multiply(const Rational& a, const Rational& b);
    static Rational Divide(const Rational& a, const Rational& b);
    void AddAssign(const Rational& b) { *this = Add(*this, b); }
    void SubAssign(const Rational& b) { *this = Subtract(*this, b); }
    void MulAssign(const Rational& b) { *this = Multiply(*this, b); }
    void DivAssign(const Rational& b) { *this = Divide(*this, b); }

    Rational Trunc() const;                           // integer part toward zero; specials unchanged
    Rational Frac() const;                            // this - Trunc; 0 for specials
    Rational Reciprocal() const;
    Rational Negated() const;
    Rational Abs() const;
    // Sign of this - other: 0 for a zero difference, -1 for a negative one,
    // else 1 (so every comparison with a NaN difference gives 1).
    int32_t Compare(const Rational& other) const;
    int32_t Sign() const;                             // Compare with 0, without building the difference
    double ToDouble() const;
    uint32_t Hash();                                  // cached HashCombine of both parts' hashes
    uint32_t Hash() const;
    String ToString(int32_t base) const;              // base 1: hexadecimal parts; "NaN", "inf", "-inf"
    String ToMixedString(int32_t base) const;         // -7/2 as "-3 1/2"
    // Decimal "n", "n/d", "n.ddd" or "n,ddd"; *position gets where the scan
    // stopped. Always true.
    bool Parse(const char* text, const char* end, const char** position);

    bool operator==(const Rational& other) const;     // same normal form

private:
    void Normalize();
};

}  // namespace Geom
