#pragma once
// DVec3: the double-precision twin of Vec3. Dot products are
// (x-term + y-term) + z-term, as for the float vector.
#include <cstdint>

#include "geom/DVec2.h"

class Stream;

namespace Geom {

struct Vec3;
struct DMat3;

// 8-byte aligned: the i386 ABI would give doubles in records only 4.
struct alignas(8) DVec3 {
    double x, y, z;

    DVec3() = default;  // components left unset
    constexpr DVec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    DVec3& Assign(const DVec3& v);
    static DVec3 FromDVec2(const DVec2& v, double z);
    static DVec3 FromVec3(const Vec3& v);        // exact widening

    DVec3& MulMat3(const DMat3& m);              // v = v × M in place
    DVec3& operator*=(const DMat3& m);           // same as MulMat3
    DVec2 DropAxis(int32_t axis) const;          // the two other components, in order
    DVec2 ToAngles() const;                      // (yaw from +x toward +y, pitch above the xy plane), degrees

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // 8 raw bytes per component; stops at the first failure
    bool Write(Stream& stream) const;

    double LengthSq() const { return (x * x + y * y) + z * z; }
    double Length() const;

    double& operator[](int32_t i) { return (&x)[i]; }
    double operator[](int32_t i) const { return (&x)[i]; }

    DVec3 operator-() const { return {-x, -y, -z}; }
    DVec3 operator+(const DVec3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    DVec3 operator-(const DVec3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    DVec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    DVec3 operator/(double s) const { return {x / s, y / s, z / s}; }
    DVec3& operator+=(const DVec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    DVec3& operator-=(const DVec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }

    bool operator==(const DVec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const DVec3& v) const { return !(*this == v); }
};
static_assert(sizeof(DVec3) == 24 && alignof(DVec3) == 8);

inline double Dot(const DVec3& a, const DVec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline DVec3 Cross(const DVec3& a, const DVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace Geom
