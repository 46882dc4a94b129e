// DQuat's packed forms: the bit layouts of Quat's, with double arithmetic.
//
// Pack32 and Pack64 drop the component of largest magnitude (its index is
// stored instead) after scaling it to 1, so the three stored ones lie in
// [-1, 1]; unpacking rebuilds it as 1 and normalises. Pack48 makes w
// non-negative and rebuilds it from the unit length.
#include <cmath>

#include "geom/DQuat.h"

namespace Geom {

namespace {

// Half away from zero; the float twin chooses by the sign bit, with the same results.
int64_t RoundHalfAway(double v) { return int64_t(v < 0.0 ? v - 0.5 : v + 0.5); }

int64_t Quantise(double v, double scale, int64_t maxField)
{
    int64_t q = RoundHalfAway((v + 1.0) * scale);
    return q < 0 ? 0 : (q > maxField ? maxField : q);
}

// Index of the component of largest magnitude, ties to the first.
int32_t LargestComponent(const DQuat& q)
{
    int32_t largest = 0;
    for (int32_t i = 1; i < 4; ++i)
        if (std::fabs(q[i]) > std::fabs(q[largest]))
            largest = i;
    return largest;
}

// The quaternion divided by its largest component, which becomes 1.
DQuat ScaledToLargest(const DQuat& q, int32_t largest)
{
    DQuat s = q[largest] < 0.0 ? -q : q;
    double divisor = s[largest];
    return {s.x / divisor, s.y / divisor, s.z / divisor, s.w / divisor};
}

DQuat DividedByLength(const DQuat& q)
{
    double length = q.Length();
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

constexpr double kScale10 = 512.0;
constexpr double kUnscale10 = 1.0 / 512.0;
constexpr double kScale16 = 32768.0;
constexpr double kUnscale16 = 1.0 / 32768.0;

}  // namespace

uint32_t DQuat::Pack32() const
{
    int32_t largest = LargestComponent(*this);
    DQuat s = ScaledToLargest(*this, largest);
    uint32_t packed = uint32_t(largest) << 30;
    int32_t shift = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        packed |= uint32_t(Quantise(s[i], kScale10, 1023)) << shift;
        shift += 10;
    }
    return packed;
}

DQuat DQuat::Unpack32(uint32_t packed)
{
    int32_t largest = int32_t(packed >> 30);
    DQuat q;
    int32_t shift = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest) {
            q[i] = 1.0;
            continue;
        }
        q[i] = (double((packed >> shift) & 0x3FF) - 512.0) * kUnscale10;
        shift += 10;
    }
    return DividedByLength(q);
}

uint64_t DQuat::Pack64() const
{
    int32_t largest = LargestComponent(*this);
    DQuat s = ScaledToLargest(*this, largest);
    uint64_t packed = uint64_t(largest) << 62;
    int32_t shift = 14;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        packed |= uint64_t(Quantise(s[i], kScale16, 65535)) << shift;
        shift += 16;
    }
    return packed;
}

DQuat DQuat::Unpack64(uint64_t packed)
{
    int32_t largest = int32_t(packed >> 62);
    DQuat q;
    int32_t shift = 14;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest) {
            q[i] = 1.0;
            continue;
        }
        q[i] = (double((packed >> shift) & 0xFFFF) - 32768.0) * kUnscale16;
        shift += 16;
    }
    return DividedByLength(q);
}

void DQuat::Pack48(uint16_t out[3]) const
{
    double sign = w < 0.0 ? -1.0 : 1.0;
    out[0] = uint16_t(Quantise(x * sign, kScale16, 65535));
    out[1] = uint16_t(Quantise(y * sign, kScale16, 65535));
    out[2] = uint16_t(Quantise(z * sign, kScale16, 65535));
}

DQuat DQuat::Unpack48(const uint16_t in[3])
{
    double x = (double(in[0]) - 32768.0) * kUnscale16;
    double y = (double(in[1]) - 32768.0) * kUnscale16;
    double z = (double(in[2]) - 32768.0) * kUnscale16;
    double radicand = 1.0 - x * x - y * y - z * z;
    return {x, y, z, radicand >= 0.0 ? std::sqrt(radicand) : 0.0};
}

}  // namespace Geom
