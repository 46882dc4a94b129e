#pragma once
// DQuat: the double-precision twin of Quat, w last. The packed forms have the
// bit layouts of the float ones.
#include <cstdint>

#include "geom/DMat3.h"

class Stream;

namespace Geom {

struct alignas(8) DQuat {
    double x, y, z, w;

    DQuat() = default;  // components left unset
    constexpr DQuat(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}

    static DQuat FromAxisAngle(double degrees, const DVec3& axis);  // the axis is normalised unless zero
    void ToAxisAngle(double& degrees, DVec3& axis) const;
    DMat3 ToMat3() const;                        // rotation for row vectors
    static DQuat FromMat3(const DMat3& m);

    double Length() const;
    double LengthSq() const;
    void Normalize();                            // unchanged when the length is at most 1e-307
    void Nlerp(const DQuat& to, double t);       // along the shorter arc, then normalised

    // Packed forms; all quantise with rounding half away from zero.
    uint32_t Pack32() const;                     // largest component's index + three 10-bit fields
    static DQuat Unpack32(uint32_t packed);
    uint64_t Pack64() const;                     // largest component's index + three 16-bit fields
    static DQuat Unpack64(uint64_t packed);
    void Pack48(uint16_t out[3]) const;          // x, y, z with w made non-negative
    static DQuat Unpack48(const uint16_t in[3]);

    bool Read(Stream& stream);                   // x, y, z, w: 32 bytes
    bool Write(Stream& stream) const;

    double& operator[](int32_t i) { return (&x)[i]; }
    double operator[](int32_t i) const { return (&x)[i]; }
    DQuat operator-() const { return {-x, -y, -z, -w}; }
    bool operator==(const DQuat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const DQuat& q) const { return !(*this == q); }
};
static_assert(sizeof(DQuat) == 32 && alignof(DQuat) == 8);

inline double Dot(const DQuat& a, const DQuat& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

}  // namespace Geom
