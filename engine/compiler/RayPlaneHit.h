#pragma once
// The parameter at which a ray meets a plane, as the BSP's portal and leaf
// code uses it.
#include "geom/Plane.h"
#include "geom/Ray.h"

// t with ray.c + t·ray.d on the plane (any sign), or Geom::NoHit when n·d is
// exactly 0 (also for a ray lying in the plane). The dot products are single
// precision; the subtraction and the division run in double and are rounded
// to float once.
float RayPlaneHit(const Geom::Ray3& ray, const Geom::Plane3& plane);
