#pragma once
// Plane2: a line in 2D. The signed distance of a point p is n·p + d; positive
// means in front. n need not be unit length.
#include <cstdint>

#include "geom/Vec2.h"

class Stream;

namespace Geom {

struct Mat2;
struct Mat3;

struct Plane2 {
    Vec2 n;
    float d;

    Plane2() = default;  // members left unset
    constexpr Plane2(const Vec2& n_, float d_) : n(n_), d(d_) {}

    float Distance(const Vec2& p) const { return Dot(n, p) + d; }

    // By a Mat3 used as a 2D affine map: rows 0 and 1 linear, row 2 the translation.
    void Transform(const Mat3& m);
    Plane2 Transformed(const Mat3& m) const;
    Plane2 TransformedTranspose(const Mat3& m) const;  // the same with column products M·v
    Plane2 MulMat2(const Mat2& m) const;         // n × M, d kept
    Plane2 Rotated(const Mat2& m) const;         // M·n, d kept

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // n then d, 12 bytes
    bool Write(Stream& stream) const;

    bool operator==(const Plane2& p) const { return n == p.n && d == p.d; }
    bool operator!=(const Plane2& p) const { return !(*this == p); }
};
static_assert(sizeof(Plane2) == 12 && alignof(Plane2) == 4);

}  // namespace Geom
