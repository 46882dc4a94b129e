// Roots of a moving point against a sphere or a circle.
#include <cmath>

#include "geom/Intersect.h"

namespace Geom {

namespace {

// The roots of e·t² + b·t + c = 0 written as the engine's callers expect:
// f = 2e, q = b² − 4ec, the roots (−b − √q)/f and (√q − b)/f.
void QuadraticRoots(float e, float b, float c, float& first, float& second)
{
    float f = 2.0f * e;
    first = NoHit;
    second = NoHit;
    if (f == 0.0f)
        return;
    float q = b * b - c * 4.0f * e;
    if (q < 0.0f)
        return;
    float root = std::sqrt(q);
    float low = (-b - root) / f;
    float high = (root - b) / f;
    first = low < high ? low : high;
    second = low < high ? high : low;
}

}  // namespace

void RaySphereRoots(const Vec3& start, const Vec3& dir, float radius, float& first, float& second)
{
    QuadraticRoots(Dot(dir, dir), 2.0f * Dot(start, dir), Dot(start, start) - radius * radius, first, second);
}

float RaySphereFirstRoot(const Vec3& start, const Vec3& dir, float radius)
{
    float first, second;
    RaySphereRoots(start, dir, radius, first, second);
    return first;
}

void RayCircleRoots(const Vec2& start, const Vec2& dir, float radius, float& first, float& second)
{
    QuadraticRoots(Dot(dir, dir), 2.0f * Dot(start, dir), Dot(start, start) - radius * radius, first, second);
}

float RayCircleFirstRoot(const Vec2& start, const Vec2& dir, float radius)
{
    float first, second;
    RayCircleRoots(start, dir, radius, first, second);
    return first;
}

}  // namespace Geom
