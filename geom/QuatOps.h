#pragma once
// QuatOps: the operations of Quat and DQuat, written once. Q derives from
// QuatOps<Q, S, V3, M3> and holds x, y, z, w of the scalar S; V3 and M3 are
// its vector and 3x3 matrix. The two types differ only in the constants of
// ScalarRules<S> (degree factors, the length below which Normalize leaves a
// quaternion alone); the packed forms have the same bit layouts.
#include <cmath>
#include <cstdint>

#include "geom/ScalarRules.h"

class Stream;

namespace Geom {

template <typename Q, typename S, typename V3, typename M3>
struct QuatOps {
    static Q FromAxisAngle(S degrees, const V3& axis);  // the axis is normalised unless zero
    void ToAxisAngle(S& degrees, V3& axis) const;
    M3 ToMat3() const;                           // rotation for row vectors
    static Q FromMat3(const M3& m);

    S Length() const;
    S LengthSq() const;
    void Normalize();                            // unchanged when the length is at most ScalarRules<S>::kTinyLength
    void Nlerp(const Q& to, S t);                // along the shorter arc, then normalised

    // Packed forms; all quantise with rounding half away from zero.
    uint32_t Pack32() const;                     // largest component's index + three 10-bit fields
    static Q Unpack32(uint32_t packed);
    uint64_t Pack64() const;                     // largest component's index + three 16-bit fields
    static Q Unpack64(uint64_t packed);
    uint64_t Pack() const { return Pack64(); }   // the model files' form
    static Q Unpack(uint64_t packed) { return Unpack64(packed); }
    void Pack48(uint16_t out[3]) const;          // x, y, z with w made non-negative
    static Q Unpack48(const uint16_t in[3]);

    bool Read(Stream& stream);                   // x, y, z, w, one raw transfer each
    bool Write(Stream& stream) const;

    S& operator[](int32_t i) { return (&Self().x)[i]; }
    S operator[](int32_t i) const { return (&Self().x)[i]; }
    Q operator-() const { return Q(-Self().x, -Self().y, -Self().z, -Self().w); }
    friend bool operator==(const Q& a, const Q& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

private:
    Q& Self() { return static_cast<Q&>(*this); }
    const Q& Self() const { return static_cast<const Q&>(*this); }
};

// Inline: placements build their rotations from angles every update.
template <typename Q, typename S, typename V3, typename M3>
inline Q QuatOps<Q, S, V3, M3>::FromAxisAngle(S degrees, const V3& axis)
{
    const auto length = std::sqrt(axis.LengthSq());
    const V3 u = length != 0 ? V3(axis.x / length, axis.y / length, axis.z / length) : axis;
    const S half = degrees * S(0.5) * ScalarRules<S>::kDegToRad;
    const S s = Sin(half);
    return Q(u.x * s, u.y * s, u.z * s, Cos(half));
}

template <typename Q, typename S, typename V3, typename M3>
inline M3 QuatOps<Q, S, V3, M3>::ToMat3() const
{
    const S x = Self().x, y = Self().y, z = Self().z, w = Self().w;
    const S one = 1, two = 2;
    return M3(V3(one - two * (y * y + z * z), two * (x * y + z * w), two * (x * z - y * w)),
              V3(two * (x * y - z * w), one - two * (x * x + z * z), two * (y * z + x * w)),
              V3(two * (x * z + y * w), two * (y * z - x * w), one - two * (x * x + y * y)));
}

}  // namespace Geom
