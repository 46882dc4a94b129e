#pragma once
// The unit plane normal of a scene triangle, shared by the triangles and the
// patch cells: one float cross product for every ordinary triangle, double
// where that product leaves the float range (a real triangle far smaller or
// larger than the scene's usual scale).
#include <bit>
#include <cstdint>
#include <xmmintrin.h>

#include "geom/Vec3.h"

// By the exponent bits: the same answer as std::isfinite without float
// compares, which an emulated x87/SSE unit makes slow.
inline bool IsFiniteLightmapFloat(float f) { return (std::bit_cast<uint32_t>(f) & 0x7f800000u) != 0x7f800000u; }

inline bool IsFiniteLightmapPoint(const Geom::Vec3& p)
{
    return IsFiniteLightmapFloat(p.x) && IsFiniteLightmapFloat(p.y) && IsFiniteLightmapFloat(p.z);
}

// The plane normal of corners whose float cross product left the float range;
// false for a non-finite corner or edges collinear to within a sine of 2^-18.
bool LightmapPlaneNormalInDouble(const Geom::Vec3* corners, Geom::Vec3& normal);

// The unit plane normal of the three corners; false when they span no plane
// or a corner is not finite. A squared length with a normal float exponent is
// the float path of every ordinary triangle (a non-finite corner makes it
// infinite or NaN); one that overflowed or underflowed is redone in double.
inline bool LightmapPlaneNormal(const Geom::Vec3* corners, Geom::Vec3& normal)
{
    normal = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    const float lengthSq = normal.LengthSq();
    const uint32_t exponent = std::bit_cast<uint32_t>(lengthSq) & 0x7f800000u;
    if (exponent == 0 || exponent == 0x7f800000u)
        return LightmapPlaneNormalInDouble(corners, normal);
    // The instruction itself: a positive finite square has no errno case to
    // test for.
    normal /= _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(lengthSq)));
    return true;
}
