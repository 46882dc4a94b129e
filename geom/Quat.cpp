/*
 * Converts rotations between quaternion, axis-angle and matrix, blends them, and packs them into
 * 32, 64 or 48 bits. The 32- and 64-bit forms divide by the largest component and drop it;
 * unpacking puts 1 in its place and divides by the length. The 48-bit form drops w and rebuilds it
 * from unit length, so it needs a unit quaternion as input.
 */
#include "geom/Quat.h"

#include <cmath>

#include "geom/Angle.h"
#include "geom/FloatRecord.h"

namespace Geom {

namespace {

constexpr float kTinyQuatLength = 1e-37f;

// Rounds half away from zero and clamps to [0, maxValue]; NaN gives 0.
uint32_t Quantize(float v, uint32_t maxValue)
{
    const float r = v >= 0.0f ? std::trunc(v + 0.5f) : std::trunc(v - 0.5f);
    // Written as a negation so that NaN, which fails the comparison, also lands here. Both clamps
    // precede the cast because converting an out-of-range float to an integer is undefined.
    if (!(r > 0.0f))
        return 0;
    if (r >= static_cast<float>(maxValue))
        return maxValue;
    return static_cast<uint32_t>(r);
}

// Index of the component of largest magnitude; ties go to the first.
int32_t LargestComponent(const float* c)
{
    int32_t largest = 0;
    for (int32_t i = 1; i < 4; ++i) {
        if (std::fabs(c[i]) > std::fabs(c[largest]))
            largest = i;
    }
    return largest;
}

// The packed forms store the three smaller components of q divided by the
// largest one (made positive), each in [-1, 1].
int32_t DivideByLargest(const Quat& q, float* scaled)
{
    const float c[4] = {q.x, q.y, q.z, q.w};
    const int32_t largest = LargestComponent(c);
    const float divisor = c[largest];
    // Negating all four components keeps the rotation, and the largest slot becomes 1: (0, 0.6, 0,
    // -0.8) gives y = -0.75 and w = 1.
    for (int32_t i = 0; i < 4; ++i)
        scaled[i] = (divisor < 0.0f ? -c[i] : c[i]) / (divisor < 0.0f ? -divisor : divisor);
    return largest;
}

// The unpackers set one component to 1, so the length is at least 1 and needs no zero test.
Quat DividedByLength(const float* c)
{
    const Quat q(c[0], c[1], c[2], c[3]);
    const float length = q.Length();
    return {c[0] / length, c[1] / length, c[2] / length, c[3] / length};
}

}  // namespace

Quat Quat::FromAxisAngle(float degrees, const Vec3& axis)
{
    const Vec3 u = axis.Normalized();
    const float half = degrees * 0.5f * DegToRad;
    const float s = static_cast<float>(std::sin(static_cast<double>(half)));
    const float c = static_cast<float>(std::cos(static_cast<double>(half)));
    return {u.x * s, u.y * s, u.z * s, c};
}

void Quat::ToAxisAngle(float& degrees, Vec3& axis) const
{
    // Rounding can leave w just outside [-1, 1], where acos would return NaN.
    float cw = w;
    if (cw < -1.0f)
        cw = -1.0f;
    else if (cw > 1.0f)
        cw = 1.0f;
    degrees = static_cast<float>(std::acos(static_cast<double>(cw))) * RadToDeg * 2.0f;
    axis = Vec3(x, y, z).Normalized();
}

// Expects unit length. The rows are the images of the axes: 90 degrees about z has z = w = 0.7071,
// so the first row is (0, 1, 0) and x turns to y.
Mat3 Quat::ToMat3() const
{
    return {{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)},
            {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)},
            {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)}};
}

// Solves for one component by square root and divides by it for the rest. The trace, or else the
// largest diagonal entry, selects a component that is not near zero. A half turn about x has the
// diagonal (1, -1, -1), so s = sqrt(4) = 2 and x = 1.
Quat Quat::FromMat3(const Mat3& m)
{
    const float m00 = m.rows[0].x, m01 = m.rows[0].y, m02 = m.rows[0].z;
    const float m10 = m.rows[1].x, m11 = m.rows[1].y, m12 = m.rows[1].z;
    const float m20 = m.rows[2].x, m21 = m.rows[2].y, m22 = m.rows[2].z;
    Quat q;
    const float trace = m00 + m11 + m22;
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        q.w = s / 2.0f;
        s = 0.5f / s;
        q.x = (m12 - m21) * s;
        q.y = (m20 - m02) * s;
        q.z = (m01 - m10) * s;
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(m00 - m11 - m22 + 1.0f);
        q.x = s / 2.0f;
        s = 0.5f / s;
        q.y = (m10 + m01) * s;
        q.z = (m20 + m02) * s;
        q.w = (m12 - m21) * s;
    } else if (m11 > m22) {
        float s = std::sqrt(m11 - m00 - m22 + 1.0f);
        q.y = s / 2.0f;
        s = 0.5f / s;
        q.x = (m01 + m10) * s;
        q.z = (m21 + m12) * s;
        q.w = (m20 - m02) * s;
    } else {
        float s = std::sqrt(m22 - m00 - m11 + 1.0f);
        q.z = s / 2.0f;
        s = 0.5f / s;
        q.x = (m20 + m02) * s;
        q.y = (m21 + m12) * s;
        q.w = (m01 - m10) * s;
    }
    return q;
}

float Quat::Length() const
{
    return std::sqrt(LengthSq());
}

float Quat::LengthSq() const
{
    return Dot(*this, *this);
}

void Quat::Normalize()
{
    const float length = Length();
    if (std::fabs(length) <= kTinyQuatLength)
        return;
    const float inv = 1.0f / length;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

void Quat::Nlerp(const Quat& to, float t)
{
    // q and -q are the same rotation, so flipping the start when the dot product is negative
    // blends along the shorter arc.
    if (Dot(*this, to) < 0.0f)
        *this = -*this;
    x = (to.x - x) * t + x;
    y = (to.y - y) * t + y;
    z = (to.z - z) * t + z;
    w = (to.w - w) * t + w;
    Normalize();
}

uint32_t Quat::Pack32() const
{
    float scaled[4];
    const int32_t largest = DivideByLargest(*this, scaled);
    uint32_t packed = static_cast<uint32_t>(largest) << 30;
    int32_t shift = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        // Maps [-1, 1] to 0..1024 with 0 at 512; the clamp to 1023 keeps a value of 1 from
        // spilling into the next field.
        packed |= Quantize((scaled[i] + 1.0f) * 512.0f, 1023) << shift;
        shift += 10;
    }
    return packed;
}

Quat Quat::Unpack32(uint32_t packed)
{
    const int32_t largest = static_cast<int32_t>(packed >> 30);
    float c[4];
    int32_t shift = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest) {
            c[i] = 1.0f;
            continue;
        }
        const int32_t q = static_cast<int32_t>((packed >> shift) & 0x3FF);
        // The factor is 1/512, so 512 gives 0, 0 gives -1 and 1023 gives about 0.998.
        c[i] = static_cast<float>(q - 512) * 0.001953125f;
        shift += 10;
    }
    return DividedByLength(c);
}

uint64_t Quat::Pack64() const
{
    float scaled[4];
    const int32_t largest = DivideByLargest(*this, scaled);
    uint64_t packed = static_cast<uint64_t>(largest) << 62;
    // Three 16-bit fields from bit 14 end at bit 61, just below the index; the low 14 bits stay
    // zero.
    int32_t shift = 14;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        packed |= static_cast<uint64_t>(Quantize((scaled[i] + 1.0f) * 32768.0f, 65535)) << shift;
        shift += 16;
    }
    return packed;
}

Quat Quat::Unpack64(uint64_t packed)
{
    const int32_t largest = static_cast<int32_t>(packed >> 62);
    float c[4];
    int32_t shift = 14;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest) {
            c[i] = 1.0f;
            continue;
        }
        const int32_t q = static_cast<int32_t>((packed >> shift) & 0xFFFF);
        c[i] = static_cast<float>(q - 32768) * (1.0f / 32768.0f);
        shift += 16;
    }
    return DividedByLength(c);
}

void Quat::Pack48(uint16_t out[3]) const
{
    // Making w non-negative keeps the rotation and lets Unpack48 take the positive root without a
    // stored sign.
    const float sign = w < 0.0f ? -1.0f : 1.0f;
    const float c[3] = {x * sign, y * sign, z * sign};
    for (int32_t i = 0; i < 3; ++i)
        out[i] = static_cast<uint16_t>(Quantize((c[i] + 1.0f) * 32768.0f, 65535));
}

Quat Quat::Unpack48(const uint16_t in[3])
{
    Quat q;
    q.x = static_cast<float>(static_cast<int32_t>(in[0]) - 32768) * (1.0f / 32768.0f);
    q.y = static_cast<float>(static_cast<int32_t>(in[1]) - 32768) * (1.0f / 32768.0f);
    q.z = static_cast<float>(static_cast<int32_t>(in[2]) - 32768) * (1.0f / 32768.0f);
    const float radicand = 1.0f - q.x * q.x - q.y * q.y - q.z * q.z;
    // Rounding in the three fields can push their squares past 1 in sum, so a negative radicand
    // counts as w = 0.
    q.w = radicand >= 0.0f ? std::sqrt(radicand) : 0.0f;
    return q;
}

bool Quat::Read(Stream& stream)
{
    return ReadFloats(stream, &x, 4);
}

bool Quat::Write(Stream& stream) const
{
    return WriteFloats(stream, &x, 4);
}

}  // namespace Geom
