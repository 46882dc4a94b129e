#pragma once
// DPlane3: the double-precision twin of Plane3. The signed distance of a point
// p is n·p + d; positive means in front; n need not be unit length.
#include <cstdint>

#include "geom/DVec3.h"

class Stream;

namespace Geom {

struct DMat3;
struct DMat4;

struct DPlane3 {
    DVec3 n;
    double d;

    DPlane3() = default;  // members left unset
    constexpr DPlane3(const DVec3& n_, double d_) : n(n_), d(d_) {}

    double Distance(const DVec3& p) const { return Dot(n, p) + d; }

    // Least-squares plane (unit normal) of count points; false, unchanged, for fewer than 3.
    bool FitPoints(const DVec3* points, int32_t count);
    void Transform(const DMat4& m);              // normal and nearest point carried as row vectors
    DPlane3 Transformed(const DMat4& m) const;
    DPlane3 TransformedTranspose(const DMat4& m) const;  // the same with column products M·v
    DPlane3 MulMat3(const DMat3& m) const;       // n × M, d kept
    DPlane3 Rotated(const DMat3& m) const;       // M·n, d kept
    DPlane3 AddNormalized(const DPlane3& p) const;  // sum divided by the summed normal's length (unless 0)

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // n then d, 32 bytes
    bool Write(Stream& stream) const;

    bool operator==(const DPlane3& p) const { return n == p.n && d == p.d; }
    bool operator!=(const DPlane3& p) const { return !(*this == p); }
};
static_assert(sizeof(DPlane3) == 32 && alignof(DPlane3) == 8);

}  // namespace Geom
