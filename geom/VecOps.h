#pragma once
// Vec2Ops, Vec3Ops and Vec4Ops: the operations of the float vectors (Vec2,
// Vec3, Vec4) and of their double twins (DVec2, DVec3, DVec4), written once.
// V derives from them and holds x, y (, z, w) of the scalar S; the matrices
// M2, M3, M4 transform it as a row vector, v' = v × M. Dot products and
// lengths sum (x-term + y-term) + z-term ... in that order in the scalar's
// precision; angles are in degrees with the factors of ScalarRules<S>.
//
// Conversions between the precisions, which the two types name differently
// (Vec3::FromDVec3, DVec3::FromVec3, ...), are the types' own.
#include <cstdint>

class Stream;

namespace Geom {

template <typename V, typename S, typename V3, typename M2>
struct Vec2Ops {
    V& Assign(const V& v) { return Self() = v; }
    V& MulMat2(const M2& m);                     // v = v × M in place
    V& operator*=(const M2& m) { return MulMat2(m); }
    V3 InsertAxis(int32_t axis, S value) const;  // value at axis 0, 1 or 2, x and y around it

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // one raw transfer per component; stops at the first failure
    bool Write(Stream& stream) const;

    S LengthSq() const { return Self().x * Self().x + Self().y * Self().y; }
    S Length() const;
    S Normalize();                               // returns the old length; a zero vector stays as is
    V Normalized() const;

    S& operator[](int32_t i) { return (&Self().x)[i]; }
    S operator[](int32_t i) const { return (&Self().x)[i]; }

    V operator-() const { return V(-Self().x, -Self().y); }
    V operator+(const V& v) const { return V(Self().x + v.x, Self().y + v.y); }
    V operator-(const V& v) const { return V(Self().x - v.x, Self().y - v.y); }
    V operator*(const V& v) const { return V(Self().x * v.x, Self().y * v.y); }  // component-wise
    V operator*(S s) const { return V(Self().x * s, Self().y * s); }
    V operator/(S s) const { return V(Self().x / s, Self().y / s); }
    V& operator+=(const V& v) { return Self() = *this + v; }
    V& operator-=(const V& v) { return Self() = *this - v; }
    V& operator*=(S s) { return Self() = *this * s; }
    V& operator/=(S s) { return Self() = *this / s; }

    // Comparison of values: -0 equals +0 and a NaN component is never equal.
    // A friend of both operands, so C++20's reversed candidates are the same
    // function (!= is derived from it).
    friend bool operator==(const V& a, const V& b) { return a.x == b.x && a.y == b.y; }

private:
    V& Self() { return static_cast<V&>(*this); }
    const V& Self() const { return static_cast<const V&>(*this); }
};

template <typename V, typename S, typename V2, typename M3>
struct Vec3Ops {
    V& Assign(const V& v) { return Self() = v; }
    V& MulMat3(const M3& m);                     // v = v × M in place
    V& operator*=(const M3& m) { return MulMat3(m); }
    V2 DropAxis(int32_t axis) const;             // the two other components, in order
    V2 ToAngles() const;                         // (yaw from +x toward +y, pitch above the xy plane), degrees
    V2 Xy() const { return V2(Self().x, Self().y); }

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // one raw transfer per component; stops at the first failure
    bool Write(Stream& stream) const;

    S LengthSq() const { return (Self().x * Self().x + Self().y * Self().y) + Self().z * Self().z; }
    S Length() const;
    S Normalize();                               // returns the old length; a zero vector stays as is
    V Normalized() const;                        // a zero vector comes back unchanged

    S& operator[](int32_t i) { return (&Self().x)[i]; }
    S operator[](int32_t i) const { return (&Self().x)[i]; }

    V operator-() const { return V(-Self().x, -Self().y, -Self().z); }
    V operator+(const V& v) const { return V(Self().x + v.x, Self().y + v.y, Self().z + v.z); }
    V operator-(const V& v) const { return V(Self().x - v.x, Self().y - v.y, Self().z - v.z); }
    V operator*(const V& v) const { return V(Self().x * v.x, Self().y * v.y, Self().z * v.z); }  // component-wise
    V operator*(S s) const { return V(Self().x * s, Self().y * s, Self().z * s); }
    V operator/(S s) const { return V(Self().x / s, Self().y / s, Self().z / s); }
    V& operator+=(const V& v) { return Self() = *this + v; }
    V& operator-=(const V& v) { return Self() = *this - v; }
    V& operator*=(S s) { return Self() = *this * s; }
    V& operator/=(S s) { return Self() = *this / s; }

    // Comparison of values: -0 equals +0 and a NaN component is never equal.
    friend bool operator==(const V& a, const V& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

private:
    V& Self() { return static_cast<V&>(*this); }
    const V& Self() const { return static_cast<const V&>(*this); }
};

template <typename V, typename S, typename V3, typename M4>
struct Vec4Ops {
    // v × M = x·row0 + y·row1 + z·row2 + w·row3, each product and sum rounded
    // to the scalar, summed as ((row1·y + row0·x) + row2·z) + row3·w; inline
    // so that transform loops keep the matrix in registers.
    V MulMat4(const M4& m) const
    {
        const V& v = Self();
        return ((m.rows[1] * v.y + m.rows[0] * v.x) + m.rows[2] * v.z) + m.rows[3] * v.w;
    }
    S NormalizeXyz();                            // x, y, z made unit; returns the old length (0: unchanged)
    V NormalizedXyz() const;                     // copy with unit x, y, z (divided by 1 when the length is 0)
    V3 Xyz() const { return V3(Self().x, Self().y, Self().z); }

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // one raw transfer per component; stops at the first failure
    bool Write(Stream& stream) const;

    S LengthSq() const
    {
        const V& v = Self();
        return ((v.x * v.x + v.y * v.y) + v.z * v.z) + v.w * v.w;
    }
    S Length() const;

    S& operator[](int32_t i) { return (&Self().x)[i]; }
    S operator[](int32_t i) const { return (&Self().x)[i]; }

    V operator-() const { return V(-Self().x, -Self().y, -Self().z, -Self().w); }
    V operator+(const V& v) const { return V(Self().x + v.x, Self().y + v.y, Self().z + v.z, Self().w + v.w); }
    V operator-(const V& v) const { return V(Self().x - v.x, Self().y - v.y, Self().z - v.z, Self().w - v.w); }
    V operator*(const V& v) const { return V(Self().x * v.x, Self().y * v.y, Self().z * v.z, Self().w * v.w); }
    V operator*(S s) const { return V(Self().x * s, Self().y * s, Self().z * s, Self().w * s); }
    V operator/(S s) const { return V(Self().x / s, Self().y / s, Self().z / s, Self().w / s); }
    V& operator+=(const V& v) { return Self() = *this + v; }
    V& operator-=(const V& v) { return Self() = *this - v; }
    V& operator*=(S s) { return Self() = *this * s; }
    V& operator/=(S s) { return Self() = *this / s; }

    // Comparison of values: -0 equals +0 and a NaN component is never equal.
    friend bool operator==(const V& a, const V& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

private:
    V& Self() { return static_cast<V&>(*this); }
    const V& Self() const { return static_cast<const V&>(*this); }
};

// Inline: every transform of a point by a rotation goes through it.
template <typename V, typename S, typename V2, typename M3>
inline V& Vec3Ops<V, S, V2, M3>::MulMat3(const M3& m)
{
    V& v = Self();
    const auto* r = m.rows;
    const S nx = (v.x * r[0].x + v.y * r[1].x) + v.z * r[2].x;
    const S ny = (v.x * r[0].y + v.y * r[1].y) + v.z * r[2].y;
    const S nz = (v.x * r[0].z + v.y * r[1].z) + v.z * r[2].z;
    v.x = nx;
    v.y = ny;
    v.z = nz;
    return v;
}

}  // namespace Geom
