#pragma once
// Plane quadrics: the squared distance to a plane as a 4 x 4 matrix, so that
// the error of a point against several planes is one evaluation of their sum.
#include "geom/Mat4.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

// p pᵀ for the plane p = (a, b, c, d), row by row.
Geom::Mat4 PlaneQuadric(const Geom::Vec4& plane);
// vᵀ Q v for v = (x, y, z, 1), read from the upper triangle of Q only.
float EvaluateQuadric(const Geom::Mat4& quadric, const Geom::Vec3& point);
