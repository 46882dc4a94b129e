// Registration of the geometry value types with the reflection registry.
//
// Each type becomes a StructDesc in the root scope plus a kind-15 TypeDesc, so
// engine classes, scripts and object packages can name properties of these
// types. Rows are in dependency order: a struct-typed property can only be
// added once its type is registered (the vectors before the boxes, matrices,
// planes and rays; the double vectors before the double matrices and planes).
// The fixed-array types of the matrix rows ("Geom::Vec3[3]" and the rest) are
// made on first use in the scope of the matrix that holds them.
#include <type_traits>

#include "core/reflect/ClassRegistry.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "geom/Geom.h"
#include "geom/GeomTypeNames.h"
#include "geom/TreeItem.h"

namespace Geom {

// The value types are plain records (their operations come from empty
// bases): members at the offsets registered below, copied as bytes.
template <typename... T>
constexpr bool kPlainRecords = (... && (std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>));
static_assert(kPlainRecords<Vec2, Vec3, Vec4, Quat, Mat2, Mat3, Mat4, Plane2, Plane3>);
static_assert(kPlainRecords<DVec2, DVec3, DVec4, DQuat, DMat2, DMat3, DMat4, DPlane2, DPlane3>);

namespace {

// Registers or removes the TreeItem class; always called through here.
void (*g_classRegistrar)(bool) = &TreeItem::RegisterClass;

StructDesc& AngleProperties(StructDesc& s)
{
    Angle a{};
    return s.AddProperty(&a, &a.angle, "angle", 0, nullptr);
}

template <typename V>
StructDesc& XyProperties(StructDesc& s)
{
    V v{};
    return s.AddProperty(&v, &v.x, "x", 0, nullptr).AddProperty(&v, &v.y, "y", 0, nullptr);
}

template <typename V>
StructDesc& XyzProperties(StructDesc& s)
{
    V v{};
    return XyProperties<V>(s).AddProperty(&v, &v.z, "z", 0, nullptr);
}

template <typename V>
StructDesc& XyzwProperties(StructDesc& s)
{
    V v{};
    return XyzProperties<V>(s).AddProperty(&v, &v.w, "w", 0, nullptr);
}

template <typename B>
StructDesc& BoxProperties(StructDesc& s)
{
    B b{};
    return s.AddProperty(&b, &b.minv, "minv", 0, nullptr).AddProperty(&b, &b.maxv, "maxv", 0, nullptr);
}

template <typename M>
StructDesc& RowsProperties(StructDesc& s)
{
    M m{};
    return s.AddProperty(&m, &m.rows, "rows", 0, nullptr);
}

template <typename P>
StructDesc& PlaneProperties(StructDesc& s)
{
    P p{};
    return s.AddProperty(&p, &p.n, "n", 0, nullptr).AddProperty(&p, &p.d, "d", 0, nullptr);
}

template <typename R>
StructDesc& RayProperties(StructDesc& s)
{
    R r{};
    return s.AddProperty(&r, &r.c, "c", 0, nullptr).AddProperty(&r, &r.d, "d", 0, nullptr);
}

struct TypeRow {
    const char* name;
    int32_t size;
    int32_t alignment;
    uint32_t flags;
    StructDesc& (*properties)(StructDesc&);
};

template <typename T>
constexpr TypeRow Row(StructDesc& (*properties)(StructDesc&), uint32_t flags = TypeFlags::kFlat)
{
    return {ReflectedTypeName(static_cast<const T*>(nullptr)), int32_t(sizeof(T)), int32_t(alignof(T)), flags,
            properties};
}

// The rays are not flat: their records carry member names in packages.
const TypeRow kTypes[] = {
    Row<Angle>(&AngleProperties),
    Row<Vec2>(&XyProperties<Vec2>),
    Row<Vec3>(&XyzProperties<Vec3>),
    Row<Vec4>(&XyzwProperties<Vec4>),
    Row<Box2>(&BoxProperties<Box2>),
    Row<Box3>(&BoxProperties<Box3>),
    Row<Quat>(&XyzwProperties<Quat>),
    Row<Mat2>(&RowsProperties<Mat2>),
    Row<Mat3>(&RowsProperties<Mat3>),
    Row<Mat4>(&RowsProperties<Mat4>),
    Row<Plane2>(&PlaneProperties<Plane2>),
    Row<Plane3>(&PlaneProperties<Plane3>),
    Row<Ray2>(&RayProperties<Ray2>, 0),
    Row<Ray3>(&RayProperties<Ray3>, 0),
    Row<DVec2>(&XyProperties<DVec2>),
    Row<DVec3>(&XyzProperties<DVec3>),
    Row<DVec4>(&XyzwProperties<DVec4>),
    Row<DQuat>(&XyzwProperties<DQuat>),
    Row<DMat2>(&RowsProperties<DMat2>),
    Row<DMat3>(&RowsProperties<DMat3>),
    Row<DMat4>(&RowsProperties<DMat4>),
    Row<DPlane2>(&PlaneProperties<DPlane2>),
    Row<DPlane3>(&PlaneProperties<DPlane3>),
};
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == 23);

}  // namespace

void RegisterGeomTypes()
{
    StructDesc* root = ClassRegistry::Get()->GetRootScope();
    for (const TypeRow& row : kTypes) {
        StructDesc* scope = new StructDesc(row.name, "", row.size, row.alignment, root);
        row.properties(*scope);
        root->AddType(TypeDesc::FromStruct(scope, Name(row.name), TypeKind::kStruct, row.flags));
    }
    g_classRegistrar(true);
}

void UnregisterGeomTypes() { g_classRegistrar(false); }

}  // namespace Geom
