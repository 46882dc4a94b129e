/*
 * Computes vectors and planes whose components are Rational, so that after input nothing rounds.
 * Floats enter through FromDouble, which quantises them; differences, cross and dot products are
 * then exact fractions. A plane is built from those operations and scaled by its largest normal
 * component, so its distances are exact too.
 */
#include "geom/RationalVec3.h"

#include "core/containers/Hash.h"

namespace Geom {

RationalVec3 RationalVec3::FromVec3(const Vec3& v)
{
    return {Rational::FromDouble(v.x), Rational::FromDouble(v.y), Rational::FromDouble(v.z)};
}

RationalVec3 RationalVec3::FromVec2AndZ(float x, float y, const Rational& z)
{
    // The two floats are quantised, but z is stored as given and keeps its full fraction.
    return {Rational::FromDouble(x), Rational::FromDouble(y), z};
}

RationalVec3 RationalVec3::FromXY(const Rational& x, const Rational& y) { return {x, y, Rational()}; }

RationalVec3 RationalVec3::operator-(const RationalVec3& v) const
{
    return {Rational::Subtract(x, v.x), Rational::Subtract(y, v.y), Rational::Subtract(z, v.z)};
}

RationalVec3 RationalVec3::Cross(const RationalVec3& v) const
{
    return {Rational::Subtract(Rational::Multiply(y, v.z), Rational::Multiply(z, v.y)),
            Rational::Subtract(Rational::Multiply(z, v.x), Rational::Multiply(x, v.z)),
            Rational::Subtract(Rational::Multiply(x, v.y), Rational::Multiply(y, v.x))};
}

Rational RationalVec3::Dot(const RationalVec3& v) const
{
    Rational sum = Rational::Multiply(x, v.x);
    sum.AddAssign(Rational::Multiply(y, v.y));
    sum.AddAssign(Rational::Multiply(z, v.z));
    return sum;
}

RationalVec3 RationalVec3::Negated() const { return {x.Negated(), y.Negated(), z.Negated()}; }

Rational RationalVec3::NormalizeMaxComponent()
{
    Rational ax = x.Abs();
    Rational ay = y.Abs();
    Rational az = z.Abs();
    // The divisor is a copy, so dividing x first does not change what y and z are divided by.
    // Signs survive because it is a magnitude: (2, -4, 1) has m = 4 and becomes (1/2, -1, 1/4).
    Rational m;
    if (ax.Compare(ay) >= 0 && ax.Compare(az) >= 0)
        m = ax;
    else if (ay.Compare(ax) >= 0 && ay.Compare(az) >= 0)
        m = ay;
    else
        m = az;
    x.DivAssign(m);
    y.DivAssign(m);
    z.DivAssign(m);
    return m;
}

uint32_t RationalVec3::Hash() const { return HashCombine3(x.Hash(), y.Hash(), z.Hash()); }

RationalPlane RationalPlane::FromPoints(const RationalVec3& a, const RationalVec3& b, const RationalVec3& c)
{
    RationalPlane plane;
    // This order gives the opposite of (b - a) × (c - a): for a = (0,0,0), b = (1,0,0), c =
    // (0,1,0) the normal is (0,0,-1).
    plane.n = (c - a).Cross(b - a);
    // Must come before d is computed, so that n and d share one scale.
    plane.n.NormalizeMaxComponent();
    plane.d = plane.n.Dot(a).Negated();
    return plane;
}

Rational RationalPlane::Distance(const RationalVec3& p) const { return Rational::Add(n.Dot(p), d); }

RationalPlane RationalPlane::Negated() const { return {n.Negated(), d.Negated()}; }

}  // namespace Geom
