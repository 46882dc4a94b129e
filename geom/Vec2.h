#pragma once
// Vec2: the 2D float vector (texture coordinates, chart positions, 2D points).
//
// Conventions shared by every geometry type: points and directions are row
// vectors and are transformed as v' = v × M; a matrix is stored as its rows.
// Angles are in degrees unless a routine says otherwise. The operations are
// those of every 2D vector (geom/VecOps.h).
#include <cstdint>

#include "geom/VecOps.h"

namespace Geom {

struct Vec3;
struct Mat2;
struct DVec2;

struct Vec2 : Vec2Ops<Vec2, float, Vec3, Mat2> {
    float x, y;

    Vec2() = default;  // components left unset
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    static Vec2 FromDVec2(const DVec2& v);       // each component narrowed to the nearest float
};
static_assert(sizeof(Vec2) == 8 && alignof(Vec2) == 4);

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }
inline float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
inline float Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }  // z of the 3D cross product
inline Vec2 Min(const Vec2& a, const Vec2& b) { return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y}; }
inline Vec2 Max(const Vec2& a, const Vec2& b) { return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y}; }

}  // namespace Geom
