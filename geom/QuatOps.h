#pragma once
// QuatOps: the operations of Quat and DQuat, written once. Q derives from
// QuatOps<Q, S, V3, M3> and holds x, y, z, w of the scalar S; V3 and M3 are
// its vector and 3x3 matrix. The two types differ only in the constants of
// ScalarRules<S> (degree factors, the length below which Normalize leaves a
// quaternion alone); the packed forms have the same bit layouts.
#include <cstdint>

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

}  // namespace Geom
