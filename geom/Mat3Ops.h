#pragma once
// Mat3Ops: the operations of Mat3 and DMat3, written once. M derives from
// Mat3Ops<M, S, V3, V4, Q> and holds rows[3] of the vector V3 over the scalar
// S; V4 carries weighted points and Q is the quaternion that builds rotations.
// The two differ only in ScalarRules<S>: the degree factor, the off-diagonal
// mass below which the eigenvalues are read off the diagonal, and the 2π/3 of
// the third eigenvalue (the float's own single-precision value in Mat3, full
// double precision in DMat3).
#include <cstdint>

class Stream;

namespace Geom {

template <typename M, typename S, typename V3, typename V4, typename Q>
struct Mat3Ops {
    // Turn by a about z, then by -b about the turned y axis, then by c about the resulting x axis (degrees).
    static M FromAngles(S a, S b, S c);
    static M FromAxesXZ(const V3& xDir, const V3& zHint);  // orthonormal frame; row 1 = row 2 × row 0
    static M FromScale(const V3& s);

    M Mul(const M& b) const;                     // this × b
    M& MulAssign(const M& b);
    V3 MulColumn(const V3& v) const;             // M·v: component i is row i · v
    M Add(const M& b) const;
    M& AddAssign(const M& b);
    M Sub(const M& b) const;
    M& SubAssign(const M& b);
    M& Scale(S s);
    M Scaled(S s) const;
    M& Divide(S s);                              // a divisor of 0 leaves the matrix unchanged
    M Divided(S s) const;                        // no test for 0
    M& Transpose();
    M Transposed() const;

    S Determinant() const;
    S Trace() const;
    M Adjugate() const;                          // transposed cofactors
    M Inverted() const;                          // adjugate / determinant; singular input gives inf or NaN
    M& Invert();

    static M Covariance(const V3* points, int32_t count);        // sample covariance; count >= 2
    static M WeightedCovariance(const V4* points, int32_t count); // w is the weight
    V3 SymmetricEigenvalues() const;             // closed form, largest first; symmetric input
    int32_t SymmetricEigenvectors(const V3& values, V3* vectors) const;  // unit (or zero) vectors; returns 3

    bool Read(Stream& stream);                   // three rows, one raw transfer per element
    bool Write(Stream& stream) const;

    V3& operator[](int32_t i) { return Self().rows[i]; }
    const V3& operator[](int32_t i) const { return Self().rows[i]; }
    M operator*(const M& b) const { return Mul(b); }
    M& operator*=(const M& b) { return MulAssign(b); }
    friend bool operator==(const M& a, const M& b)
    {
        return a.rows[0] == b.rows[0] && a.rows[1] == b.rows[1] && a.rows[2] == b.rows[2];
    }

private:
    M& Self() { return static_cast<M&>(*this); }
    const M& Self() const { return static_cast<const M&>(*this); }
};

// Inline: placements compose and scale rotations every update.
template <typename M, typename S, typename V3, typename V4, typename Q>
inline M Mat3Ops<M, S, V3, V4, Q>::FromAngles(S a, S b, S c)
{
    M m = Q::FromAxisAngle(a, V3(S(0), S(0), S(1))).ToMat3();
    if (b != S(0))
        m = m.Mul(Q::FromAxisAngle(-b, m.rows[1]).ToMat3());
    if (c != S(0))
        m = m.Mul(Q::FromAxisAngle(c, m.rows[0]).ToMat3());
    return m;
}

template <typename M, typename S, typename V3, typename V4, typename Q>
inline M Mat3Ops<M, S, V3, V4, Q>::Mul(const M& b) const
{
    const V3* r = Self().rows;
    return M(V3(r[0]).MulMat3(b), V3(r[1]).MulMat3(b), V3(r[2]).MulMat3(b));
}

template <typename M, typename S, typename V3, typename V4, typename Q>
inline M Mat3Ops<M, S, V3, V4, Q>::Scaled(S s) const
{
    const V3* r = Self().rows;
    return M(r[0] * s, r[1] * s, r[2] * s);
}

}  // namespace Geom
