// The quaternion operations of Quat and DQuat (geom/QuatOps.h).
#include "geom/QuatOps.h"

#include <cmath>

#include "geom/Components.h"
#include "geom/DQuat.h"
#include "geom/Quat.h"
#include "geom/ScalarRules.h"

namespace Geom {

namespace {

// Takes a pointer to the first component, so x, y, z and w must lie next to each other in that
// order.
template <typename S>
S QuatDot(const S* a, const S* b)
{
    return ((a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]) + a[3] * b[3];
}

// Each component divided by the length, unless that is 0.
template <typename V3>
V3 UnitUnlessZero(const V3& v)
{
    const auto length = std::sqrt(v.LengthSq());
    // The identity rotation has a zero vector part, which comes back unchanged instead of as NaN.
    return length != 0 ? V3(v.x / length, v.y / length, v.z / length) : v;
}

// Rounds half away from zero and clamps to [0, maxValue] before converting,
// so NaN and out-of-range values give 0 or maxValue.
template <typename S>
uint32_t QuantizeQuatField(S v, uint32_t maxValue)
{
    const S r = v >= S(0) ? std::trunc(v + S(0.5)) : std::trunc(v - S(0.5));
    // NaN fails the comparison and so returns 0 here, before the cast that would be undefined for
    // it.
    if (!(r > S(0)))
        return 0;
    if (r >= S(maxValue))
        return maxValue;
    return uint32_t(r);
}

// The quaternion divided by its component of largest magnitude (ties go to
// the first), made positive; returns that component's index.
template <typename S>
int32_t DivideByLargest(const S* c, S* scaled)
{
    int32_t largest = 0;
    for (int32_t i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[largest]))
            largest = i;
    const S divisor = c[largest];
    // Flipping all signs keeps the rotation, so no sign bit for the dropped component is needed.
    // An all-zero input gives 0 / 0 = NaN in each slot, which QuantizeQuatField stores as 0.
    for (int32_t i = 0; i < 4; ++i)
        scaled[i] = (divisor < S(0) ? -c[i] : c[i]) / (divisor < S(0) ? -divisor : divisor);
    return largest;
}

// Needs a nonzero length, which UnpackQuat ensures by setting one component to 1.
template <typename Q, typename S>
Q DividedByLength(const S* c)
{
    const S length = std::sqrt(QuatDot(c, c));
    return Q(c[0] / length, c[1] / length, c[2] / length, c[3] / length);
}

// The packed layouts: the dropped component's index in the top two bits,
// three fields of the given width from firstShift up.
template <typename Packed>
struct QuatPacking {
    int32_t fieldBits;
    int32_t firstShift;
    uint32_t Max() const { return (1u << fieldBits) - 1; }
    // The code that stands for zero, and also the scale: 512 for 10-bit fields, 32768 for 16-bit
    // ones.
    uint32_t Half() const { return 1u << (fieldBits - 1); }
    int32_t IndexShift() const { return int32_t(sizeof(Packed) * 8) - 2; }
};
// 3 * 10 field bits and 2 index bits fill the 32 exactly.
constexpr QuatPacking<uint32_t> kPacked32{10, 0};
// The fields take bits 14 to 61 and the index bits 62 and 63, so the low 14 bits stay zero.
constexpr QuatPacking<uint64_t> kPacked64{16, 14};

// The three kept components go in ascending index order, lowest bits first. UnpackQuat must walk
// them in the same order, skipping the same index, or the fields land in the wrong components.
template <typename S, typename Packed>
Packed PackQuat(const S* c, QuatPacking<Packed> layout)
{
    S scaled[4];
    const int32_t largest = DivideByLargest(c, scaled);
    Packed packed = Packed(largest) << layout.IndexShift();
    int32_t shift = layout.firstShift;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        // With 10 bits, -1 gives 0, 0.5 gives 768 and 1 gives 1024, which is clamped to 1023 so
        // that it cannot carry into the field above.
        packed |= Packed(QuantizeQuatField((scaled[i] + S(1)) * S(layout.Half()), layout.Max())) << shift;
        shift += layout.fieldBits;
    }
    return packed;
}

template <typename Q, typename S, typename Packed>
Q UnpackQuat(Packed packed, QuatPacking<Packed> layout)
{
    const int32_t largest = int32_t(packed >> layout.IndexShift());
    S c[4];
    int32_t shift = layout.firstShift;
    for (int32_t i = 0; i < 4; ++i) {
        if (i == largest) {
            c[i] = S(1);
            continue;
        }
        const int32_t q = int32_t((packed >> shift) & layout.Max());
        // Inverse of the mapping in PackQuat: with 10 bits, 768 gives 256 / 512 = 0.5. The top
        // code 1023 gives 511 / 512, so a stored 1 comes back slightly smaller.
        c[i] = S(q - int32_t(layout.Half())) * (S(1) / S(layout.Half()));
        shift += layout.fieldBits;
    }
    return DividedByLength<Q>(c);
}

}  // namespace

template <typename Q, typename S, typename V3, typename M3>
void QuatOps<Q, S, V3, M3>::ToAxisAngle(S& degrees, V3& axis) const
{
    const Q& q = Self();
    // Acos is defined on [-1, 1], and rounding can carry w of a unit quaternion just past it. The
    // resulting angle lies between 0 and 360 degrees.
    const S cw = q.w < S(-1) ? S(-1) : q.w > S(1) ? S(1) : q.w;
    degrees = Acos(cw) * ScalarRules<S>::kRadToDeg * S(2);
    axis = UnitUnlessZero(V3(q.x, q.y, q.z));
}

// Expects a pure rotation in the row-vector layout that ToMat3 writes; scale or shear would break
// the identities used below.
template <typename Q, typename S, typename V3, typename M3>
Q QuatOps<Q, S, V3, M3>::FromMat3(const M3& m)
{
    const S m00 = m.rows[0].x, m01 = m.rows[0].y, m02 = m.rows[0].z;
    const S m10 = m.rows[1].x, m11 = m.rows[1].y, m12 = m.rows[1].z;
    const S m20 = m.rows[2].x, m21 = m.rows[2].y, m22 = m.rows[2].z;
    const S one = 1, two = 2, half = S(0.5);
    Q q;
    const S trace = m00 + m11 + m22;
    // In a rotation matrix trace + 1 is 4w², so s starts as 2w and then becomes 1 / (4w). As m12 -
    // m21 is 4xw, the product is x. The other branches do the same with the component of the
    // largest diagonal entry, where w may be zero and could not be divided by.
    if (trace > S(0)) {
        S s = std::sqrt(trace + one);
        q.w = s / two;
        s = half / s;
        q.x = (m12 - m21) * s;
        q.y = (m20 - m02) * s;
        q.z = (m01 - m10) * s;
    } else if (m00 > m11 && m00 > m22) {
        S s = std::sqrt(m00 - m11 - m22 + one);
        q.x = s / two;
        s = half / s;
        q.y = (m10 + m01) * s;
        q.z = (m20 + m02) * s;
        q.w = (m12 - m21) * s;
    } else if (m11 > m22) {
        S s = std::sqrt(m11 - m00 - m22 + one);
        q.y = s / two;
        s = half / s;
        q.x = (m01 + m10) * s;
        q.z = (m21 + m12) * s;
        q.w = (m20 - m02) * s;
    } else {
        S s = std::sqrt(m22 - m00 - m11 + one);
        q.z = s / two;
        s = half / s;
        q.x = (m20 + m02) * s;
        q.y = (m21 + m12) * s;
        q.w = (m01 - m10) * s;
    }
    return q;
}

template <typename Q, typename S, typename V3, typename M3>
S QuatOps<Q, S, V3, M3>::Length() const
{
    return std::sqrt(LengthSq());
}

template <typename Q, typename S, typename V3, typename M3>
S QuatOps<Q, S, V3, M3>::LengthSq() const
{
    return QuatDot(&Self().x, &Self().x);
}

template <typename Q, typename S, typename V3, typename M3>
void QuatOps<Q, S, V3, M3>::Normalize()
{
    const S length = Length();
    // Leaves a zero or nearly zero quaternion as it is, since its inverse length would overflow or
    // be infinite.
    if (std::fabs(length) <= ScalarRules<S>::kTinyLength)
        return;
    const S inverse = S(1) / length;
    Q& q = Self();
    q.x *= inverse;
    q.y *= inverse;
    q.z *= inverse;
    q.w *= inverse;
}

template <typename Q, typename S, typename V3, typename M3>
void QuatOps<Q, S, V3, M3>::Nlerp(const Q& to, S t)
{
    Q& q = Self();
    // A negative dot product means the two lie in opposite halves, where a straight blend would
    // take the longer way and could pass near zero.
    if (QuatDot(&q.x, &to.x) < S(0))
        q = -q;
    q.x = (to.x - q.x) * t + q.x;
    q.y = (to.y - q.y) * t + q.y;
    q.z = (to.z - q.z) * t + q.z;
    q.w = (to.w - q.w) * t + q.w;
    // The straight blend cuts inside the unit sphere, so the length has to be restored. The path
    // is the right arc, but its speed is not constant in t.
    Normalize();
}

template <typename Q, typename S, typename V3, typename M3>
uint32_t QuatOps<Q, S, V3, M3>::Pack32() const
{
    return PackQuat(&Self().x, kPacked32);
}

template <typename Q, typename S, typename V3, typename M3>
Q QuatOps<Q, S, V3, M3>::Unpack32(uint32_t packed)
{
    return UnpackQuat<Q, S>(packed, kPacked32);
}

template <typename Q, typename S, typename V3, typename M3>
uint64_t QuatOps<Q, S, V3, M3>::Pack64() const
{
    return PackQuat(&Self().x, kPacked64);
}

template <typename Q, typename S, typename V3, typename M3>
Q QuatOps<Q, S, V3, M3>::Unpack64(uint64_t packed)
{
    return UnpackQuat<Q, S>(packed, kPacked64);
}

template <typename Q, typename S, typename V3, typename M3>
void QuatOps<Q, S, V3, M3>::Pack48(uint16_t out[3]) const
{
    const Q& q = Self();
    const S sign = q.w < S(0) ? S(-1) : S(1);
    const S c[3] = {q.x * sign, q.y * sign, q.z * sign};
    // A component of 1 scales to 65536 and is clamped to 65535, the largest value that fits the
    // 16-bit slot.
    for (int32_t i = 0; i < 3; ++i)
        out[i] = uint16_t(QuantizeQuatField((c[i] + S(1)) * S(32768), 65535));
}

template <typename Q, typename S, typename V3, typename M3>
Q QuatOps<Q, S, V3, M3>::Unpack48(const uint16_t in[3])
{
    const S unit = S(1) / S(32768);
    const S x = S(int32_t(in[0]) - 32768) * unit;
    const S y = S(int32_t(in[1]) - 32768) * unit;
    const S z = S(int32_t(in[2]) - 32768) * unit;
    // Holds w² for a unit quaternion. Quantised x, y and z can overshoot slightly, and the square
    // root of a negative value would be NaN, so w becomes 0 then.
    const S radicand = S(1) - x * x - y * y - z * z;
    return Q(x, y, z, radicand >= S(0) ? std::sqrt(radicand) : S(0));
}

template <typename Q, typename S, typename V3, typename M3>
bool QuatOps<Q, S, V3, M3>::Read(Stream& stream)
{
    return ReadComponents(stream, &Self().x, 4);
}

template <typename Q, typename S, typename V3, typename M3>
bool QuatOps<Q, S, V3, M3>::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().x, 4);
}

// The member templates defined in this .cpp exist for other files only through these
// instantiations, so a further quaternion type needs its own line here.
template struct QuatOps<Quat, float, Vec3, Mat3>;
template struct QuatOps<DQuat, double, DVec3, DMat3>;

}  // namespace Geom
