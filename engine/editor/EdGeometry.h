#pragma once
// Tolerances and small routines shared by the editor's polygon operations.
// All of them work in single precision with the constants below as floats:
// the converter's output is the result of this arithmetic, so the formulas
// (including the order of every sum) are part of the contract.
#include <cstdint>

#include "geom/Box3.h"
#include "geom/Vec3.h"

// A point lies on a plane when |n·p + d| <= PLANE_EPSILON (also the
// planarity, clipping, merging and collinearity tolerance).
inline constexpr float PLANE_EPSILON = 1.0f / 1152.0f;
// Two vertices closer than this are one (welding, T-junctions, insertion).
inline constexpr float VERTEX_EPSILON = 1.0f / 2304.0f;
// PLANE_EPSILON squared, as the merge's collinearity test compares it.
inline constexpr float POINT_NEAR_LINE_DIST_SQ = 7.5352045e-7f;

// Axis 0 (x), 1 (y) or 2 (z) of the largest component; x wins ties with y
// and z, y wins ties with z.
int32_t DominantAxis(const Geom::Vec3& v);

// a lies within PLANE_EPSILON of the infinite line through b and p.
bool PointNearLine(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& p);
// The squared distance of a from the infinite line through b and c (NaN when
// b and c coincide, so every comparison with it fails).
float LineDistanceSq(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c);

// p[i] and p[j] exchange their offsets from the centre c.
Geom::Vec3 SwapAxisAbout(const Geom::Vec3& p, int32_t i, int32_t j, const Geom::Vec3& c);
Geom::Vec3 SwapComponents(const Geom::Vec3& v, int32_t i, int32_t j);

// Per axis, a point keeps its offset from the box minimum scaled by the size
// ratio; a gradient is scaled by the inverse ratio. Equal sizes scale nothing;
// a zero divisor makes the scaled term 0.
Geom::Vec3 BoxRemapPoint(const Geom::Vec3& p, const Geom::Box3& from, const Geom::Box3& to);
Geom::Vec3 BoxRemapVector(const Geom::Vec3& v, const Geom::Box3& from, const Geom::Box3& to);
