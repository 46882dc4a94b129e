/*
 * Clips a triangle by the axis-aligned plane at value and bounds the two pieces: out[0] the low
 * side, out[1] the high side. Each corner goes to its side, each crossed edge adds its crossing
 * point to both.
 */
#include "geom/Polygon3.h"

namespace Geom {

void SplitTriangleBounds(const Vec3* a, const Vec3* b, const Vec3* c, float value, int32_t axis,
                         const Box3& clamp, Box3* out)
{
    const Vec3* corners[3] = {a, b, c};
    out[0].Clear();
    out[1].Clear();
    for (int32_t i = 0; i < 3; ++i) {
        const Vec3& from = *corners[i];
        const Vec3& to = *corners[i < 2 ? i + 1 : 0];
        const float start = from[axis];
        const float end = to[axis];
        // Both tests hold for a corner exactly on the plane, so it counts for both boxes.
        if (value >= start)
            out[0].AddPoint(from);
        if (value <= start)
            out[1].AddPoint(from);
        // Strict comparisons skip edges that only touch the plane and guarantee end - start is not
        // zero below.
        if ((start < value && value < end) || (end < value && value < start)) {
            Vec3 crossing;
            for (int32_t k = 0; k < 3; ++k)
                crossing[k] = from[k] + (to[k] - from[k]) * (value - start) / (end - start);
            crossing[axis] = value;  // exactly on the plane, whatever the rounding
            out[0].AddPoint(crossing);
            out[1].AddPoint(crossing);
        }
    }
    out[0].Intersect(clamp);
    out[1].Intersect(clamp);
}

}  // namespace Geom
