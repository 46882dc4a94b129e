// Plücker lines and the line-through-triangle test.
#include <cmath>

#include "geom/Intersect.h"

namespace Geom {

namespace {

bool LexicographicallyLess(const Vec3& a, const Vec3& b)
{
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

}  // namespace

PluckerLine PluckerLine::FromPoints(const Vec3& a, const Vec3& b)
{
    Vec3 direction = b - a;
    const Vec3& about = LexicographicallyLess(b, a) ? b : a;
    return {direction, Cross(direction, about)};
}

PluckerLine PluckerLine::FromRay(const Ray3& ray) { return {ray.d, Cross(ray.d, ray.c)}; }

float PluckerLine::Side(const PluckerLine& k) const { return Dot(direction, k.moment) + Dot(k.direction, moment); }

bool PluckerLine::CrossesTriangle(const PluckerLine& ab, const PluckerLine& bc, const PluckerLine& ca) const
{
    float s0 = Side(ab);
    float s1 = Side(bc);
    float s2 = Side(ca);
    // The sign bit decides, so +0 goes with the positive sides and -0 with the negative.
    bool negative = std::signbit(s0);
    if (std::signbit(s1) != negative || std::signbit(s2) != negative)
        return false;
    return !(s0 == 0.0f && s1 == 0.0f && s2 == 0.0f);
}

}  // namespace Geom
