#pragma once
// Vec4: four floats. Besides homogeneous points (w = 1) and directions (w = 0)
// it carries spheres (x, y, z the centre, w the radius) and raw plane records.
#include <cstdint>

#include "geom/Vec3.h"

class Stream;

namespace Geom {

struct Mat4;
struct DVec4;

struct Vec4 {
    float x, y, z, w;

    Vec4() = default;  // components left unset
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static Vec4 FromVec2(const Vec2& v, float z, float w);
    static Vec4 FromVec3(const Vec3& v, float w);
    static Vec4 FromDVec4(const DVec4& v);       // each component narrowed to the nearest float

    // v × M = x·row0 + y·row1 + z·row2 + w·row3, four-wide, every product and
    // sum rounded to float, summed as ((row1·y + row0·x) + row2·z) + row3·w.
    // Defined inline in geom/Mat4.h.
    inline Vec4 MulMat4(const Mat4& m) const;
    float NormalizeXyz();                        // x, y, z made unit; returns the old length (0: unchanged)
    Vec4 NormalizedXyz() const;                  // copy with unit x, y, z (divided by 1 when the length is 0)

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // 4 raw bytes per component; stops at the first failure
    bool Write(Stream& stream) const;

    Vec3 Xyz() const { return {x, y, z}; }
    float LengthSq() const { return ((x * x + y * y) + z * z) + w * w; }
    float Length() const;

    float& operator[](int32_t i) { return (&x)[i]; }
    float operator[](int32_t i) const { return (&x)[i]; }

    Vec4 operator-() const { return {-x, -y, -z, -w}; }
    Vec4 operator+(const Vec4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    Vec4 operator-(const Vec4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    Vec4 operator*(const Vec4& v) const { return {x * v.x, y * v.y, z * v.z, w * v.w}; }  // component-wise
    Vec4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    Vec4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    Vec4& operator+=(const Vec4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    Vec4& operator-=(const Vec4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    Vec4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Vec4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }

    // Float comparison: -0 equals +0 and a NaN component is never equal.
    bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vec4& v) const { return !(*this == v); }
};
static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 4);

inline Vec4 operator*(float s, const Vec4& v) { return v * s; }
inline float Dot(const Vec4& a, const Vec4& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

}  // namespace Geom
