#pragma once
// Plane3Ops and Plane2Ops: the operations of Plane3 and DPlane3, Plane2 and
// DPlane2, written once. P derives from them and holds n (the vector) and d
// (the scalar S); the signed distance of a point p is n·p + d, positive in
// front, and n need not be unit length. The float and double types follow
// the same rules.
#include <cstdint>

class Stream;

namespace Geom {

template <typename P, typename S, typename V3, typename V4, typename M3, typename M4>
struct Plane3Ops {
    static P FromPointNormal(const V3& point, const V3& normal);  // d = −(n·point)
    // Normal (c − a) × (b − a), made unit unless zero, through a.
    static P FromPoints(const V3& a, const V3& b, const V3& c);

    S Distance(const V3& p) const { return Dot(Self().n, p) + Self().d; }  // signed, scaled by |n|
    V4 ToVec4() const { return V4(Self().n.x, Self().n.y, Self().n.z, Self().d); }

    // Least-squares plane (unit normal) of count points; false, unchanged, for fewer than 3.
    bool FitPoints(const V3* points, int32_t count);
    void Transform(const M4& m);                 // normal and nearest point carried as row vectors
    P Transformed(const M4& m) const;
    P TransformedTranspose(const M4& m) const;   // the same with column products M·v
    P MulMat3(const M3& m) const;                // n × M, d kept
    P Rotated(const M3& m) const;                // M·n, d kept
    P AddNormalized(const P& p) const;           // sum divided by the summed normal's length (unless 0)
    S Normalize();                               // unit n (d scaled along); returns the old length, 0 leaves it

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // n then d, one raw transfer each
    bool Write(Stream& stream) const;

    P operator-() const { return P(-Self().n, -Self().d); }  // the same plane facing the other way
    friend bool operator==(const P& a, const P& b) { return a.n == b.n && a.d == b.d; }

private:
    P& Self() { return static_cast<P&>(*this); }
    const P& Self() const { return static_cast<const P&>(*this); }
};

template <typename P, typename S, typename V2, typename V3, typename M2, typename M3>
struct Plane2Ops {
    S Distance(const V2& p) const { return Dot(Self().n, p) + Self().d; }

    // By a 3x3 matrix used as a 2D affine map: rows 0 and 1 linear, row 2 the translation.
    void Transform(const M3& m);
    P Transformed(const M3& m) const;
    P TransformedTranspose(const M3& m) const;   // the same with column products M·v
    P MulMat2(const M2& m) const;                // n × M, d kept
    P Rotated(const M2& m) const;                // M·n, d kept

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // n then d, one raw transfer each
    bool Write(Stream& stream) const;

    friend bool operator==(const P& a, const P& b) { return a.n == b.n && a.d == b.d; }

private:
    P& Self() { return static_cast<P&>(*this); }
    const P& Self() const { return static_cast<const P&>(*this); }
};

}  // namespace Geom
