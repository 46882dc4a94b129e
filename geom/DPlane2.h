#pragma once
// DPlane2: the double-precision twin of Plane2, a line in 2D with signed
// distance n·p + d.
#include <cstdint>

#include "geom/DVec2.h"

class Stream;

namespace Geom {

struct DMat2;
struct DMat3;

struct DPlane2 {
    DVec2 n;
    double d;

    DPlane2() = default;  // members left unset
    constexpr DPlane2(const DVec2& n_, double d_) : n(n_), d(d_) {}

    double Distance(const DVec2& p) const { return Dot(n, p) + d; }

    // By a DMat3 used as a 2D affine map: rows 0 and 1 linear, row 2 the translation.
    void Transform(const DMat3& m);
    DPlane2 Transformed(const DMat3& m) const;
    DPlane2 TransformedTranspose(const DMat3& m) const;  // the same with column products M·v
    DPlane2 MulMat2(const DMat2& m) const;       // n × M, d kept
    DPlane2 Rotated(const DMat2& m) const;       // M·n, d kept

    uint32_t Hash() const;                       // -0 hashes as +0
    bool Read(Stream& stream);                   // n then d, 24 bytes
    bool Write(Stream& stream) const;

    bool operator==(const DPlane2& p) const { return n == p.n && d == p.d; }
    bool operator!=(const DPlane2& p) const { return !(*this == p); }
};
static_assert(sizeof(DPlane2) == 24 && alignof(DPlane2) == 8);

}  // namespace Geom
