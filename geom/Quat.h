#pragma once
// Quat: rotation quaternion, w last. A turn by angle a about the unit axis u is
// (u·sin(a/2), cos(a/2)); q and -q are the same rotation.
#include <cstdint>

#include "geom/Mat3.h"

class Stream;

namespace Geom {

struct Quat {
    float x, y, z, w;

    static const Quat Identity;

    Quat() = default;  // components left unset
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static Quat FromAxisAngle(float degrees, const Vec3& axis);  // the axis is normalised unless zero
    void ToAxisAngle(float& degrees, Vec3& axis) const;
    Mat3 ToMat3() const;                         // rotation for row vectors
    static Quat FromMat3(const Mat3& m);

    float Length() const;
    float LengthSq() const;
    void Normalize();                            // unchanged when the length is at most 1e-37
    void Nlerp(const Quat& to, float t);         // along the shorter arc, then normalised

    // Packed forms; all quantise with rounding half away from zero.
    uint32_t Pack32() const;                     // largest component's index + three 10-bit fields
    static Quat Unpack32(uint32_t packed);
    uint64_t Pack64() const;                     // largest component's index + three 16-bit fields
    static Quat Unpack64(uint64_t packed);
    uint64_t Pack() const { return Pack64(); }   // the model files' form
    static Quat Unpack(uint64_t packed) { return Unpack64(packed); }
    void Pack48(uint16_t out[3]) const;          // x, y, z with w made non-negative
    static Quat Unpack48(const uint16_t in[3]);

    bool Read(Stream& stream);                   // x, y, z, w: 16 bytes
    bool Write(Stream& stream) const;

    Quat operator-() const { return {-x, -y, -z, -w}; }
    bool operator==(const Quat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quat& q) const { return !(*this == q); }
};
static_assert(sizeof(Quat) == 16 && alignof(Quat) == 4);

inline constexpr Quat Quat::Identity{0.0f, 0.0f, 0.0f, 1.0f};

inline float Dot(const Quat& a, const Quat& b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

}  // namespace Geom
