// The double-precision vectors: conversions, products with matrices, axis
// helpers, angles, hashing and the stream form.
#include <cmath>

#include "geom/Angle.h"
#include "geom/DComponents.h"
#include "geom/DMat2.h"
#include "geom/DMat3.h"
#include "geom/DMat4.h"
#include "geom/DVec4.h"
#include "geom/Vec4.h"

namespace Geom {

DVec2& DVec2::Assign(const DVec2& v)
{
    x = v.x;
    y = v.y;
    return *this;
}

DVec2 DVec2::FromVec2(const Vec2& v) { return {double(v.x), double(v.y)}; }

// Row vector times matrix, in place. Both results are computed before either is stored, since ny
// still needs the old x.
DVec2& DVec2::MulMat2(const DMat2& m)
{
    double nx = x * m.rows[0].x + y * m.rows[1].x;
    double ny = x * m.rows[0].y + y * m.rows[1].y;
    x = nx;
    y = ny;
    return *this;
}

DVec2& DVec2::operator*=(const DMat2& m) { return MulMat2(m); }

// Puts value at position axis and shifts the rest up: (1, 2) with axis 1 and value 9 becomes (1,
// 9, 2). An axis other than 0 or 1 appends it as z. DropAxis with the same axis undoes this.
DVec3 DVec2::InsertAxis(int32_t axis, double value) const
{
    if (axis == 0)
        return {value, x, y};
    if (axis == 1)
        return {x, value, y};
    return {x, y, value};
}

// The components are passed as an array starting at x, so their declaration order matters to the
// hash and to the stream form.
uint32_t DVec2::Hash() const { return HashDoubles(&x, 2); }
bool DVec2::Read(Stream& stream) { return ReadDoubles(stream, &x, 2); }
bool DVec2::Write(Stream& stream) const { return WriteDoubles(stream, &x, 2); }
double DVec2::Length() const { return std::sqrt(LengthSq()); }

DVec3& DVec3::Assign(const DVec3& v)
{
    x = v.x;
    y = v.y;
    z = v.z;
    return *this;
}

DVec3 DVec3::FromDVec2(const DVec2& v, double z) { return {v.x, v.y, z}; }
DVec3 DVec3::FromVec3(const Vec3& v) { return {double(v.x), double(v.y), double(v.z)}; }

// Changes this vector, unlike DVec4::MulMat4, which returns a new one.
DVec3& DVec3::MulMat3(const DMat3& m)
{
    double nx = (x * m.rows[0].x + y * m.rows[1].x) + z * m.rows[2].x;
    double ny = (x * m.rows[0].y + y * m.rows[1].y) + z * m.rows[2].y;
    double nz = (x * m.rows[0].z + y * m.rows[1].z) + z * m.rows[2].z;
    x = nx;
    y = ny;
    z = nz;
    return *this;
}

DVec3& DVec3::operator*=(const DMat3& m) { return MulMat3(m); }

DVec2 DVec3::DropAxis(int32_t axis) const
{
    if (axis == 0)
        return {y, z};
    if (axis == 1)
        return {x, z};
    return {x, y};
}

// Yaw is measured from +x towards +y and pitch is the elevation from the xy plane, both in
// degrees: (0, 1, 0) gives (90, 0) and (0, 0, 1) has pitch 90. A zero vector has pitch 0.
DVec2 DVec3::ToAngles() const
{
    double yaw = std::atan2(y, x) * DRadToDeg;
    double length = Length();
    double up = length != 0.0 ? z / length : z;
    // Keeps a rounded quotient within the domain of acos.
    up = up < -1.0 ? -1.0 : (up > 1.0 ? 1.0 : up);
    double pitch = 90.0 - std::acos(up) * DRadToDeg;
    return {yaw, pitch};
}

uint32_t DVec3::Hash() const { return HashDoubles(&x, 3); }
bool DVec3::Read(Stream& stream) { return ReadDoubles(stream, &x, 3); }
bool DVec3::Write(Stream& stream) const { return WriteDoubles(stream, &x, 3); }
double DVec3::Length() const { return std::sqrt(LengthSq()); }

DVec4 DVec4::FromDVec2(const DVec2& v, double z, double w) { return {v.x, v.y, z, w}; }
DVec4 DVec4::FromDVec3(const DVec3& v, double w) { return {v.x, v.y, v.z, w}; }
DVec4 DVec4::FromVec4(const Vec4& v) { return {double(v.x), double(v.y), double(v.z), double(v.w)}; }

DVec4 DVec4::MulMat4(const DMat4& m) const
{
    // Floating-point sums depend on their grouping, so reordering these terms can change the last
    // bits of the result.
    return ((m.rows[1] * y + m.rows[0] * x) + m.rows[2] * z) + m.rows[3] * w;
}

// Returns the length before scaling and leaves w as it was: (3, 0, 4, 7) becomes (0.6, 0, 0.8, 7)
// and the answer is 5. A zero xyz part stays unchanged and answers 0.
double DVec4::NormalizeXyz()
{
    double length = Xyz().Length();
    if (length == 0.0)
        return 0.0;
    x /= length;
    y /= length;
    z /= length;
    return length;
}

DVec4 DVec4::NormalizedXyz() const
{
    double length = Xyz().Length();
    // Dividing by 1 returns a zero xyz part unchanged.
    double divisor = length != 0.0 ? length : 1.0;
    return {x / divisor, y / divisor, z / divisor, w};
}

uint32_t DVec4::Hash() const { return HashDoubles(&x, 4); }
bool DVec4::Read(Stream& stream) { return ReadDoubles(stream, &x, 4); }
bool DVec4::Write(Stream& stream) const { return WriteDoubles(stream, &x, 4); }

}  // namespace Geom
