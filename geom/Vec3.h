#pragma once
// Vec3: the 3D float vector of the whole engine (points, directions, colours).
// Row vector: transformed as v' = v × M (see Vec2.h for the shared conventions).
// Dot products are (x-term + y-term) + z-term in single precision.
#include <cstdint>

#include "geom/Vec2.h"

class Stream;

namespace Geom {

struct Vec4;
struct Mat3;
struct DVec3;

struct Vec3 {
    float x, y, z;

    Vec3() = default;  // components left unset
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vec3& Assign(const Vec3& v);
    static Vec3 FromVec2(const Vec2& v, float z);
    static Vec3 FromVec4(const Vec4& v);         // w dropped
    static Vec3 FromDVec3(const DVec3& v);       // each component narrowed to the nearest float

    Vec3& MulMat3(const Mat3& m);                // v = v × M in place
    Vec3& operator*=(const Mat3& m);             // same as MulMat3
    Vec2 DropAxis(int32_t axis) const;           // the two other components, in order
    Vec2 ToAngles() const;                       // (yaw from +x toward +y, pitch above the xy plane), degrees

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // 4 raw bytes per component; stops at the first failure
    bool Write(Stream& stream) const;

    float LengthSq() const { return (x * x + y * y) + z * z; }
    float Length() const;
    float Normalize();                           // returns the old length; a zero vector stays as is
    Vec3 Normalized() const;                     // a zero vector comes back unchanged
    Vec2 Xy() const { return {x, y}; }

    float& operator[](int32_t i) { return (&x)[i]; }
    float operator[](int32_t i) const { return (&x)[i]; }

    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator+(const Vec3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    Vec3 operator-(const Vec3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    Vec3 operator*(const Vec3& v) const { return {x * v.x, y * v.y, z * v.z}; }  // component-wise
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(const Vec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    Vec3& operator-=(const Vec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

    // Float comparison: -0 equals +0 and a NaN component is never equal.
    bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vec3& v) const { return !(*this == v); }
};
static_assert(sizeof(Vec3) == 12 && alignof(Vec3) == 4);

inline Vec3 operator*(float s, const Vec3& v) { return v * s; }
inline float Dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 Min(const Vec3& a, const Vec3& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
inline Vec3 Max(const Vec3& a, const Vec3& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}
Vec3 Abs(const Vec3& v);

}  // namespace Geom
