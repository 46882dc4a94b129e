#pragma once
// Vec2: the 2D float vector (texture coordinates, chart positions, 2D points).
//
// Conventions shared by every geometry type: points and directions are row
// vectors and are transformed as v' = v × M; a matrix is stored as its rows.
// Angles are in degrees unless a routine says otherwise.
#include <cstdint>

class Stream;

namespace Geom {

struct Vec3;
struct Mat2;
struct DVec2;

struct Vec2 {
    float x, y;

    Vec2() = default;  // components left unset
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    Vec2& Assign(const Vec2& v);
    static Vec2 FromDVec2(const DVec2& v);       // each component narrowed to the nearest float

    Vec2& MulMat2(const Mat2& m);                // v = v × M in place
    Vec2& operator*=(const Mat2& m);             // same as MulMat2
    Vec3 InsertAxis(int32_t axis, float value) const;  // value at axis 0, 1 or 2, x and y around it

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // 4 raw bytes per component; stops at the first failure
    bool Write(Stream& stream) const;

    float LengthSq() const { return x * x + y * y; }
    float Length() const;
    float Normalize();                           // returns the old length; a zero vector stays as is
    Vec2 Normalized() const;

    float& operator[](int32_t i) { return (&x)[i]; }
    float operator[](int32_t i) const { return (&x)[i]; }

    Vec2 operator-() const { return {-x, -y}; }
    Vec2 operator+(const Vec2& v) const { return {x + v.x, y + v.y}; }
    Vec2 operator-(const Vec2& v) const { return {x - v.x, y - v.y}; }
    Vec2 operator*(const Vec2& v) const { return {x * v.x, y * v.y}; }  // component-wise
    Vec2 operator*(float s) const { return {x * s, y * s}; }
    Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2& operator+=(const Vec2& v) { x += v.x; y += v.y; return *this; }
    Vec2& operator-=(const Vec2& v) { x -= v.x; y -= v.y; return *this; }
    Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
    Vec2& operator/=(float s) { x /= s; y /= s; return *this; }

    // Float comparison: -0 equals +0 and a NaN component is never equal.
    bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vec2& v) const { return x != v.x || y != v.y; }
};
static_assert(sizeof(Vec2) == 8 && alignof(Vec2) == 4);

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }
inline float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
inline float Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }  // z of the 3D cross product
inline Vec2 Min(const Vec2& a, const Vec2& b) { return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y}; }
inline Vec2 Max(const Vec2& a, const Vec2& b) { return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y}; }

}  // namespace Geom
