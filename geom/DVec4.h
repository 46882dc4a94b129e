#pragma once
// DVec4: the double-precision twin of Vec4 (homogeneous points, spheres, raw
// plane records).
#include <cstdint>

#include "geom/DVec3.h"

class Stream;

namespace Geom {

struct Vec4;
struct DMat4;

// 8-byte aligned: the i386 ABI would give doubles in records only 4.
struct alignas(8) DVec4 {
    double x, y, z, w;

    DVec4() = default;  // components left unset
    constexpr DVec4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

    static DVec4 FromDVec2(const DVec2& v, double z, double w);
    static DVec4 FromDVec3(const DVec3& v, double w);
    static DVec4 FromVec4(const Vec4& v);        // exact widening

    // v × M summed as ((row1·y + row0·x) + row2·z) + row3·w, like the float twin.
    DVec4 MulMat4(const DMat4& m) const;
    double NormalizeXyz();                       // x, y, z made unit; returns the old length (0: unchanged)
    DVec4 NormalizedXyz() const;                 // copy with unit x, y, z (divided by 1 when the length is 0)

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // 8 raw bytes per component; stops at the first failure
    bool Write(Stream& stream) const;

    DVec3 Xyz() const { return {x, y, z}; }

    double& operator[](int32_t i) { return (&x)[i]; }
    double operator[](int32_t i) const { return (&x)[i]; }

    DVec4 operator-() const { return {-x, -y, -z, -w}; }
    DVec4 operator+(const DVec4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    DVec4 operator-(const DVec4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    DVec4 operator*(double s) const { return {x * s, y * s, z * s, w * s}; }
    DVec4 operator/(double s) const { return {x / s, y / s, z / s, w / s}; }

    bool operator==(const DVec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const DVec4& v) const { return !(*this == v); }
};
static_assert(sizeof(DVec4) == 32 && alignof(DVec4) == 8);

inline double Dot(const DVec4& a, const DVec4& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

}  // namespace Geom
