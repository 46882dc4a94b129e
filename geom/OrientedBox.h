#pragma once
// OrientedBox3: a box with its own axes (model files store one per bone).
//
// center, then size (the half extents along the three axes), then axes (row i
// is the direction of axis i: normally unit and orthogonal, not enforced).
// The box is empty when size·size is exactly 0. Corner k (0 to 7) is
// center + sx·axis0 + sy·axis1 + sz·axis2 with sx = -size.x when bit 0 of k is
// set and +size.x otherwise (bit 1 for y, bit 2 for z), so with identity axes
// the corners come in Box3's order: corner 0 is center + size.
// Not registered with reflection.
#include <cstdint>

#include "geom/Box3.h"
#include "geom/Mat3.h"

class Stream;

namespace Geom {

struct Mat4;

struct OrientedBox3 {
    Vec3 center;
    Vec3 size;
    Mat3 axes;

    OrientedBox3() = default;  // members left unset: model files fill them

    bool IsEmpty() const { return size.LengthSq() == 0.0f; }
    Vec3 Corner(int32_t k) const;
    int32_t GetCorners(Vec3* corners) const;     // 8 in corner order, or 0 for an empty box
    // The first corner with the smallest (largest) dot product with dir; the
    // centre when no corner qualifies. No emptiness test.
    Vec3 SupportMin(const Vec3& dir) const;
    Vec3 SupportMax(const Vec3& dir) const;
    void GetExtremeCorners(const Vec3& dir, Vec3& minCorner, Vec3& maxCorner) const;
    PlaneSide ClassifyPlane(const Plane3& plane, float epsilon) const;  // front, back, or on (touching or across)
    Box3 GetBox3() const;                        // the enclosing axis-aligned box; a point box when empty
    float Volume() const;                        // 0 for an empty box

    // Each returns false and changes nothing for an empty box.
    bool Translate(const Vec3& offset);          // moves the centre
    bool TranslateUniform(float offset);         // offset added to each component of the centre
    bool Inflate(float r);                       // r added to each half extent
    bool InflateVec3(const Vec3& r);
    // Centre as a point, axes as directions (not renormalised); size kept. No emptiness test.
    void Transform(const Mat4& m);

    bool Read(Stream& stream);                   // center, size, axes: 60 bytes
    bool Write(Stream& stream) const;
};
static_assert(sizeof(OrientedBox3) == 60 && alignof(OrientedBox3) == 4);

}  // namespace Geom
