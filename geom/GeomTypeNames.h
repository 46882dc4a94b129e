/*
 * Maps each geometry type to its registered name through overloads on a pointer type. The pointer
 * only selects the overload and is not read, so callers can pass a typed null, as Row in
 * GeomTypes.cpp does. The same string names both the StructDesc and its TypeDesc there, so editing
 * one here renames the type in the registry. The overloads must stay in namespace Geom for the
 * argument-dependent look-up to find them.
 */
#pragma once
// The reflected names of the registered geometry types ("Geom::Vec3" and the
// rest): core/reflect/TypeName.h finds them by argument-dependent look-up, so engine
// classes can hold geometry values as reflected properties.
#include "geom/Angle.h"
#include "geom/Box2.h"
#include "geom/Box3.h"
#include "geom/DMat2.h"
#include "geom/DMat4.h"
#include "geom/DPlane2.h"
#include "geom/DPlane3.h"
#include "geom/Mat2.h"
#include "geom/Mat4.h"
#include "geom/Plane2.h"
#include "geom/Ray.h"

namespace Geom {

// A class derived from one of these types also matches its overload by pointer conversion, and
// reports the base's name unless it has an overload of its own.
inline const char* ReflectedTypeName(const Angle*) { return "Geom::Angle"; }
inline const char* ReflectedTypeName(const Vec2*) { return "Geom::Vec2"; }
inline const char* ReflectedTypeName(const Vec3*) { return "Geom::Vec3"; }
inline const char* ReflectedTypeName(const Vec4*) { return "Geom::Vec4"; }
inline const char* ReflectedTypeName(const Box2*) { return "Geom::Box2"; }
inline const char* ReflectedTypeName(const Box3*) { return "Geom::Box3"; }
// Quat registers the same x, y, z, w properties as Vec4, so the name is what tells the two apart.
inline const char* ReflectedTypeName(const Quat*) { return "Geom::Quat"; }
inline const char* ReflectedTypeName(const Mat2*) { return "Geom::Mat2"; }
inline const char* ReflectedTypeName(const Mat3*) { return "Geom::Mat3"; }
inline const char* ReflectedTypeName(const Mat4*) { return "Geom::Mat4"; }
inline const char* ReflectedTypeName(const Plane2*) { return "Geom::Plane2"; }
inline const char* ReflectedTypeName(const Plane3*) { return "Geom::Plane3"; }
inline const char* ReflectedTypeName(const Ray2*) { return "Geom::Ray2"; }
inline const char* ReflectedTypeName(const Ray3*) { return "Geom::Ray3"; }
inline const char* ReflectedTypeName(const DVec2*) { return "Geom::DVec2"; }
inline const char* ReflectedTypeName(const DVec3*) { return "Geom::DVec3"; }
inline const char* ReflectedTypeName(const DVec4*) { return "Geom::DVec4"; }
inline const char* ReflectedTypeName(const DQuat*) { return "Geom::DQuat"; }
inline const char* ReflectedTypeName(const DMat2*) { return "Geom::DMat2"; }
inline const char* ReflectedTypeName(const DMat3*) { return "Geom::DMat3"; }
inline const char* ReflectedTypeName(const DMat4*) { return "Geom::DMat4"; }
inline const char* ReflectedTypeName(const DPlane2*) { return "Geom::DPlane2"; }
inline const char* ReflectedTypeName(const DPlane3*) { return "Geom::DPlane3"; }

}  // namespace Geom
