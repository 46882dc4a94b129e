#pragma once
// Plane3: the plane of every polygon, BSP node, brush face and frustum side.
// The signed distance of a point p is n·p + d; positive means in front.
// n need not be unit length: each operation says when it assumes or makes one.
#include <cstdint>

#include "geom/Vec4.h"

class Stream;

namespace Geom {

struct Mat3;
struct Mat4;

struct Plane3 {
    Vec3 n;
    float d;

    Plane3() = default;  // members left unset
    constexpr Plane3(const Vec3& n_, float d_) : n(n_), d(d_) {}
    static Plane3 FromPointNormal(const Vec3& point, const Vec3& normal);  // d = −(n·point)
    // Normal (c − a) × (b − a), made unit unless zero, through a.
    static Plane3 FromPoints(const Vec3& a, const Vec3& b, const Vec3& c);

    float Distance(const Vec3& p) const { return Dot(n, p) + d; }  // signed, scaled by |n|
    Vec4 ToVec4() const { return {n.x, n.y, n.z, d}; }

    // Least-squares plane (unit normal) of count points; false, unchanged, for fewer than 3.
    bool FitPoints(const Vec3* points, int32_t count);
    void Transform(const Mat4& m);               // normal and nearest point carried as row vectors
    Plane3 Transformed(const Mat4& m) const;
    Plane3 TransformedTranspose(const Mat4& m) const;  // the same with column products M·v
    Plane3 MulMat3(const Mat3& m) const;         // n × M, d kept
    Plane3 Rotated(const Mat3& m) const;         // M·n, d kept
    Plane3 AddNormalized(const Plane3& p) const; // sum divided by the summed normal's length (unless 0)
    float Normalize();                           // unit n (d scaled along); returns the old length, 0 leaves it

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // n then d, 16 bytes
    bool Write(Stream& stream) const;

    Plane3 operator-() const { return {-n, -d}; }  // the same plane facing the other way
    bool operator==(const Plane3& p) const { return n == p.n && d == p.d; }
    bool operator!=(const Plane3& p) const { return !(*this == p); }
};
static_assert(sizeof(Plane3) == 16 && alignof(Plane3) == 4);

}  // namespace Geom
