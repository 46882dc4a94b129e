#pragma once
// Mat2Ops: the operations of Mat2 and DMat2, written once. M derives from
// Mat2Ops<M, S, V2> and holds rows[2] of the vector V2 over the scalar S;
// the two differ only in ScalarRules<S> (the degree factor of FromAngle).
#include <cstdint>

class Stream;

namespace Geom {

template <typename M, typename S, typename V2>
struct Mat2Ops {
    static M FromAngle(S degrees);               // counter-clockwise for v × M; exactly 0 gives the identity
    static M FromDirection(const V2& dir);       // row 0 the unit direction, row 1 it turned by 90 degrees
    static M FromScale(const V2& s);

    M Mul(const M& b) const;                     // this × b
    M& MulAssign(const M& b);
    V2 MulColumn(const V2& v) const;             // M·v
    M Add(const M& b) const;
    M& AddAssign(const M& b);
    M Sub(const M& b) const;
    M& SubAssign(const M& b);
    M& Scale(S s);
    M Scaled(S s) const;
    M& Divide(S s);                              // a divisor of 0 leaves the matrix unchanged
    M Divided(S s) const;                        // no test for 0
    S Determinant() const;
    S Trace() const;
    M& Transpose();
    M Transposed() const;
    M& Adjugate();
    M Adjugated() const;
    M& Invert();                                 // no test for a zero determinant
    M Inverted() const;
    static M Covariance(const V2* points, int32_t count);  // sample covariance; count >= 2

    bool Read(Stream& stream);                   // two rows, one raw transfer per element
    bool Write(Stream& stream) const;

    V2& operator[](int32_t i) { return Self().rows[i]; }
    const V2& operator[](int32_t i) const { return Self().rows[i]; }
    M operator*(const M& b) const { return Mul(b); }
    friend bool operator==(const M& a, const M& b) { return a.rows[0] == b.rows[0] && a.rows[1] == b.rows[1]; }

private:
    M& Self() { return static_cast<M&>(*this); }
    const M& Self() const { return static_cast<const M&>(*this); }
};

}  // namespace Geom
