// The vector operations of Vec2, Vec3, Vec4 and their double twins
// (geom/VecOps.h) that are not inline.
#include "geom/VecOps.h"

#include <cmath>

#include "geom/Components.h"
#include "geom/DMat2.h"
#include "geom/DMat3.h"
#include "geom/DMat4.h"
#include "geom/Mat2.h"
#include "geom/Mat4.h"
#include "geom/ScalarRules.h"

namespace Geom {

template <typename V, typename S, typename V3, typename M2>
V& Vec2Ops<V, S, V3, M2>::MulMat2(const M2& m)
{
    V& v = Self();
    // v is the object itself, not a copy, so both sums must be complete before either component is
    // stored. With rows (0, 1) and (-1, 0), the vector (1, 2) becomes (-2, 1).
    const S nx = v.x * m.rows[0].x + v.y * m.rows[1].x;
    const S ny = v.x * m.rows[0].y + v.y * m.rows[1].y;
    v.x = nx;
    v.y = ny;
    return v;
}

// Undoes DropAxis for the same axis: (1, 3) with value 2 at axis 1 gives (1, 2, 3). An axis other
// than 0 or 1 is treated as 2.
template <typename V, typename S, typename V3, typename M2>
V3 Vec2Ops<V, S, V3, M2>::InsertAxis(int32_t axis, S value) const
{
    const V& v = Self();
    switch (axis) {
    case 0: return V3(value, v.x, v.y);
    case 1: return V3(v.x, value, v.y);
    default: return V3(v.x, v.y, value);
    }
}

template <typename V, typename S, typename V3, typename M2>
uint32_t Vec2Ops<V, S, V3, M2>::Hash() const
{
    // The components are read as an array starting at x, so the derived type must declare them
    // consecutively, in order and all of type S.
    return HashComponents(&Self().x, 2);
}

template <typename V, typename S, typename V3, typename M2>
bool Vec2Ops<V, S, V3, M2>::Read(Stream& stream)
{
    return ReadComponents(stream, &Self().x, 2);
}

template <typename V, typename S, typename V3, typename M2>
bool Vec2Ops<V, S, V3, M2>::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().x, 2);
}

template <typename V, typename S, typename V3, typename M2>
S Vec2Ops<V, S, V3, M2>::Length() const
{
    return std::sqrt(LengthSq());
}

template <typename V, typename S, typename V3, typename M2>
S Vec2Ops<V, S, V3, M2>::Normalize()
{
    const S length = Length();
    // The exact test against 0 only prevents the division by zero; a very short vector is still
    // scaled. A NaN length also passes the test and spreads to both components.
    if (length != S(0))
        *this /= length;
    return length;
}

template <typename V, typename S, typename V3, typename M2>
V Vec2Ops<V, S, V3, M2>::Normalized() const
{
    V v = Self();
    v.Normalize();
    return v;
}

// The kept components stay in x, y, z order. For axis 1 that is (x, z) rather than the cyclic (z,
// x), so a turn that is counter-clockwise about +y appears clockwise in the result.
template <typename V, typename S, typename V2, typename M3>
V2 Vec3Ops<V, S, V2, M3>::DropAxis(int32_t axis) const
{
    const V& v = Self();
    switch (axis) {
    case 0: return V2(v.y, v.z);
    case 1: return V2(v.x, v.z);
    default: return V2(v.x, v.y);
    }
}

// Yaw from atan2(y, x); pitch 90 - acos(z / length), z clamped to [-1, 1]
// (z itself when the length is 0).
template <typename V, typename S, typename V2, typename M3>
V2 Vec3Ops<V, S, V2, M3>::ToAngles() const
{
    const V& v = Self();
    // The yaw depends on x and y alone: (1, 1, z) gives 45 degrees whatever z is.
    const S yaw = Atan2(v.y, v.x) * ScalarRules<S>::kRadToDeg;
    const S length = Length();
    S up = length != S(0) ? v.z / length : v.z;
    // A rounded quotient may land just beyond 1 or -1, outside the domain of the arc cosine. A NaN
    // fails both comparisons and passes through unclamped.
    up = up < S(-1) ? S(-1) : up > S(1) ? S(1) : up;
    // For (3, 0, 4) the length is 5 and up is 0.8; the arc cosine is about 36.87 degrees, so the
    // pitch is about 53.13.
    const S pitch = S(90) - Acos(up) * ScalarRules<S>::kRadToDeg;
    return V2(yaw, pitch);
}

template <typename V, typename S, typename V2, typename M3>
uint32_t Vec3Ops<V, S, V2, M3>::Hash() const
{
    return HashComponents(&Self().x, 3);
}

template <typename V, typename S, typename V2, typename M3>
bool Vec3Ops<V, S, V2, M3>::Read(Stream& stream)
{
    return ReadComponents(stream, &Self().x, 3);
}

template <typename V, typename S, typename V2, typename M3>
bool Vec3Ops<V, S, V2, M3>::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().x, 3);
}

template <typename V, typename S, typename V2, typename M3>
S Vec3Ops<V, S, V2, M3>::Length() const
{
    return std::sqrt(LengthSq());
}

template <typename V, typename S, typename V2, typename M3>
S Vec3Ops<V, S, V2, M3>::Normalize()
{
    // The squares inside Length can leave the range of float long before the components do. Around
    // 1e-30 they can underflow to 0 and the vector stays unscaled; around 1e20 they can overflow
    // to infinity and the division then yields zeros.
    const S length = Length();
    if (length != S(0))
        *this /= length;
    return length;
}

template <typename V, typename S, typename V2, typename M3>
V Vec3Ops<V, S, V2, M3>::Normalized() const
{
    V v = Self();
    v.Normalize();
    return v;
}

template <typename V, typename S, typename V3, typename M4>
S Vec4Ops<V, S, V3, M4>::NormalizeXyz()
{
    // The components are divided one by one because the /= of Vec4Ops would scale w as well.
    V& v = Self();
    const S length = Xyz().Length();
    if (length != S(0)) {
        v.x /= length;
        v.y /= length;
        v.z /= length;
    }
    return length;
}

template <typename V, typename S, typename V3, typename M4>
V Vec4Ops<V, S, V3, M4>::NormalizedXyz() const
{
    const V& v = Self();
    // Not const, since a zero length is replaced by 1 below; unlike NormalizeXyz, this method does
    // not report the length.
    S length = Xyz().Length();
    if (length == S(0))
        length = S(1);
    return V(v.x / length, v.y / length, v.z / length, v.w);
}

template <typename V, typename S, typename V3, typename M4>
uint32_t Vec4Ops<V, S, V3, M4>::Hash() const
{
    return HashComponents(&Self().x, 4);
}

template <typename V, typename S, typename V3, typename M4>
bool Vec4Ops<V, S, V3, M4>::Read(Stream& stream)
{
    return ReadComponents(stream, &Self().x, 4);
}

template <typename V, typename S, typename V3, typename M4>
bool Vec4Ops<V, S, V3, M4>::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().x, 4);
}

// All four components count here, w included; the length of the x, y, z part alone comes from
// Xyz().Length().
template <typename V, typename S, typename V3, typename M4>
S Vec4Ops<V, S, V3, M4>::Length() const
{
    return std::sqrt(LengthSq());
}

// The member bodies above are visible only in this source file, so other files link against the
// instantiations listed here. A new combination of vector, scalar and matrix types needs its own
// line, with the complete types included above.
template struct Vec2Ops<Vec2, float, Vec3, Mat2>;
template struct Vec2Ops<DVec2, double, DVec3, DMat2>;
template struct Vec3Ops<Vec3, float, Vec2, Mat3>;
template struct Vec3Ops<DVec3, double, DVec2, DMat3>;
template struct Vec4Ops<Vec4, float, Vec3, Mat4>;
template struct Vec4Ops<DVec4, double, DVec3, DMat4>;

// Conversions between the precisions: widening is exact, narrowing rounds
// each component to the nearest float.
Vec2 Vec2::FromDVec2(const DVec2& v) { return {float(v.x), float(v.y)}; }
Vec3 Vec3::FromDVec3(const DVec3& v) { return {float(v.x), float(v.y), float(v.z)}; }
Vec4 Vec4::FromDVec4(const DVec4& v) { return {float(v.x), float(v.y), float(v.z), float(v.w)}; }
DVec2 DVec2::FromVec2(const Vec2& v) { return {double(v.x), double(v.y)}; }
DVec3 DVec3::FromVec3(const Vec3& v) { return {double(v.x), double(v.y), double(v.z)}; }
DVec4 DVec4::FromVec4(const Vec4& v) { return {double(v.x), double(v.y), double(v.z), double(v.w)}; }

// w is dropped without dividing by it, so a homogeneous point must already have w = 1 to keep its
// position.
Vec3 Vec3::FromVec4(const Vec4& v) { return {v.x, v.y, v.z}; }

}  // namespace Geom
