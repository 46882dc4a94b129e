#pragma once
// DVec2: the double-precision twin of Vec2 for work that needs the range and
// precision of doubles. Same conventions (row vectors, v × M); every operation
// computes in doubles with no narrowing in between.
#include <cstdint>

class Stream;

namespace Geom {

struct Vec2;
struct DVec3;
struct DMat2;

// 8-byte aligned: the i386 ABI would give doubles in records only 4.
struct alignas(8) DVec2 {
    double x, y;

    DVec2() = default;  // components left unset
    constexpr DVec2(double x_, double y_) : x(x_), y(y_) {}

    DVec2& Assign(const DVec2& v);
    static DVec2 FromVec2(const Vec2& v);        // exact widening

    DVec2& MulMat2(const DMat2& m);              // v = v × M in place
    DVec2& operator*=(const DMat2& m);           // same as MulMat2
    DVec3 InsertAxis(int32_t axis, double value) const;  // value at axis 0, 1 or 2, x and y around it

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // 8 raw bytes per component; stops at the first failure
    bool Write(Stream& stream) const;

    double LengthSq() const { return x * x + y * y; }
    double Length() const;

    double& operator[](int32_t i) { return (&x)[i]; }
    double operator[](int32_t i) const { return (&x)[i]; }

    DVec2 operator-() const { return {-x, -y}; }
    DVec2 operator+(const DVec2& v) const { return {x + v.x, y + v.y}; }
    DVec2 operator-(const DVec2& v) const { return {x - v.x, y - v.y}; }
    DVec2 operator*(double s) const { return {x * s, y * s}; }
    DVec2 operator/(double s) const { return {x / s, y / s}; }
    DVec2& operator+=(const DVec2& v) { x += v.x; y += v.y; return *this; }
    DVec2& operator-=(const DVec2& v) { x -= v.x; y -= v.y; return *this; }

    bool operator==(const DVec2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const DVec2& v) const { return !(*this == v); }
};
static_assert(sizeof(DVec2) == 16 && alignof(DVec2) == 8);

inline double Dot(const DVec2& a, const DVec2& b) { return a.x * b.x + a.y * b.y; }

}  // namespace Geom
