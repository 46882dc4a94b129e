#pragma once
// Mat4Ops: the operations of Mat4 and DMat4, written once. M derives from
// Mat4Ops<M, S, V4, V3, M3, Q, P3> and holds rows[4] of the vector V4 over the
// scalar S; V3, M3, Q and P3 are its vector, 3x3 matrix, quaternion and plane.
// Points are rows with w = 1, directions w = 0; v' = v × M; row 3 holds the
// translation and column 3 of an affine matrix is (0, 0, 0, 1); A × B applies
// A first. Projections look along +z and map depth to [-1, 1] (near to -1).
// The two types differ only in ScalarRules<S> (the degree factor).
#include <cstdint>

class Stream;

namespace Geom {

template <typename M, typename S, typename V4, typename V3, typename M3, typename Q, typename P3>
struct Mat4Ops {
    static M FromMat3(const M3& m);              // row 3 (0, 0, 0, 1)
    static M FromMat3Translation(const M3& m, const V3& t);
    static M FromAngles(S a, S b, S c);          // as the 3x3 FromAngles, multiplied as 4x4
    static M Compose(const Q& rotation, const V3& translation, const V3& scale);
    void Decompose(Q& rotation, V3& translation, V3& scale) const;  // undoes Compose for positive scales
    void SetTranslation(const V3& t);            // row 3 = (t, 1)
    V3 GetTranslation() const { return Self().rows[3].Xyz(); }
    M3 ToMat3() const;                           // upper-left 3x3

    // this × b, each row through V4::MulMat4; inline so that transform loops
    // keep the matrix in registers.
    M Mul(const M& b) const
    {
        const V4* r = Self().rows;
        return M(r[0].MulMat4(b), r[1].MulMat4(b), r[2].MulMat4(b), r[3].MulMat4(b));
    }
    M& MulAssign(const M& b) { return Self() = Mul(b); }
    V4 MulColumn(const V4& v) const;             // M·v: component i is row i · v
    V3 TransformPoint(const V3& p) const { return Transform(p, S(1)); }      // x, y, z of (p, 1) × M
    V3 TransformDirection(const V3& v) const { return Transform(v, S(0)); }  // x, y, z of (v, 0) × M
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

    S Determinant() const;                       // expanded over 2x2 minors
    S Trace() const;
    M Adjugate() const;
    M Inverted() const;                          // general; no test for a zero determinant
    M& Invert();
    M InvertedAffine() const;                    // column 3 = (0, 0, 0, 1), translation in row 3
    M& InvertAffine();
    M InvertedAffineColumn() const;              // translation in column 3, row 3 = (0, 0, 0, 1)
    M& InvertAffineColumn();

    // Projections (the matrix is reset to the identity first, and stays so for degenerate bounds).
    void SetOrtho(S left, S top, S right, S bottom, S zNear, S zFar);
    void SetFrustum(S left, S top, S right, S bottom, S zNear, S zFar);
    void SetPerspective(S fovX, S aspect, S zNear, S zFar);          // horizontal field of view
    void SetPerspectiveVertical(S fovY, S aspect, S zNear, S zFar);  // vertical field of view
    M ObliqueNearPlane(const V4& clip) const;    // this projection with its near plane replaced
    M ObliqueNearPlaneFromPlane(const P3& clip) const;

    bool Read(Stream& stream);                   // four rows, one raw transfer per element
    bool Write(Stream& stream) const;

    V4& operator[](int32_t i) { return Self().rows[i]; }
    const V4& operator[](int32_t i) const { return Self().rows[i]; }
    M operator*(const M& b) const { return Mul(b); }
    M& operator*=(const M& b) { return MulAssign(b); }
    friend bool operator==(const M& a, const M& b)
    {
        return a.rows[0] == b.rows[0] && a.rows[1] == b.rows[1] && a.rows[2] == b.rows[2] && a.rows[3] == b.rows[3];
    }

private:
    M& Self() { return static_cast<M&>(*this); }
    const M& Self() const { return static_cast<const M&>(*this); }

    // The same sums in the same order as V4::MulMat4, for w = 1 or 0.
    V3 Transform(const V3& p, S w) const
    {
        const V4 *r = Self().rows;
        return V3(((r[1].x * p.y + r[0].x * p.x) + r[2].x * p.z) + r[3].x * w,
                  ((r[1].y * p.y + r[0].y * p.x) + r[2].y * p.z) + r[3].y * w,
                  ((r[1].z * p.y + r[0].z * p.x) + r[2].z * p.z) + r[3].z * w);
    }
};

// Inline: placements build and invert their matrices every update.
template <typename M, typename S, typename V4, typename V3, typename M3, typename Q, typename P3>
inline M Mat4Ops<M, S, V4, V3, M3, Q, P3>::FromMat3(const M3& m)
{
    const V3* r = m.rows;
    return M(V4(r[0].x, r[0].y, r[0].z, S(0)), V4(r[1].x, r[1].y, r[1].z, S(0)), V4(r[2].x, r[2].y, r[2].z, S(0)),
             V4(S(0), S(0), S(0), S(1)));
}

template <typename M, typename S, typename V4, typename V3, typename M3, typename Q, typename P3>
inline void Mat4Ops<M, S, V4, V3, M3, Q, P3>::SetTranslation(const V3& t)
{
    Self().rows[3] = V4(t.x, t.y, t.z, S(1));
}

template <typename M, typename S, typename V4, typename V3, typename M3, typename Q, typename P3>
inline M3 Mat4Ops<M, S, V4, V3, M3, Q, P3>::ToMat3() const
{
    const V4* r = Self().rows;
    return M3(r[0].Xyz(), r[1].Xyz(), r[2].Xyz());
}

template <typename M, typename S, typename V4, typename V3, typename M3, typename Q, typename P3>
inline M Mat4Ops<M, S, V4, V3, M3, Q, P3>::Scaled(S s) const
{
    const V4* r = Self().rows;
    return M(r[0] * s, r[1] * s, r[2] * s, r[3] * s);
}

}  // namespace Geom
