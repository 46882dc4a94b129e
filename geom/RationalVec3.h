#pragma once
// Exact vectors and planes over Rational, for predicates that must not round:
// the convex hull decides orientation and ordering with them.
//
// A plane's exact signed distance of a point P is n·P + d. FromPoints gives
// every plane one canonical form: the normal is scaled so that its component
// of largest magnitude is ±1. Collinear points give NaN throughout.
#include <cstdint>

#include "geom/Rational.h"
#include "geom/Vec3.h"

namespace Geom {

struct RationalVec3 {
    Rational x, y, z;

    static RationalVec3 FromVec3(const Vec3& v);   // each coordinate quantised to millionths
    static RationalVec3 FromVec2AndZ(float x, float y, const Rational& z);
    static RationalVec3 FromXY(const Rational& x, const Rational& y);  // z = 0

    RationalVec3 operator-(const RationalVec3& v) const;
    RationalVec3 Cross(const RationalVec3& v) const;
    Rational Dot(const RationalVec3& v) const;
    RationalVec3 Negated() const;
    // Divides by the magnitude of the largest component (x, then y, then z on
    // ties) and returns that magnitude; a zero vector becomes three NaN.
    Rational NormalizeMaxComponent();
    uint32_t Hash() const;
    bool operator==(const RationalVec3& v) const { return x == v.x && y == v.y && z == v.z; }
};

struct RationalPlane {
    RationalVec3 n;
    Rational d;

    // n = (c - a) × (b - a) scaled to a largest component of ±1, d = -(n·a).
    static RationalPlane FromPoints(const RationalVec3& a, const RationalVec3& b, const RationalVec3& c);
    Rational Distance(const RationalVec3& p) const;  // n·p + d
    bool IsDegenerate() const { return d.IsNaN(); }
    RationalPlane Negated() const;
    bool operator==(const RationalPlane& p) const { return n == p.n && d == p.d; }
};

}  // namespace Geom
