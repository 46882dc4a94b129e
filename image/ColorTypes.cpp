// Registration of the colour value types with the reflection registry, so
// reflected engine properties and scripts can hold colours. Each becomes a
// StructDesc in the root scope wrapped in a kind-15 TypeDesc.
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/StructDesc.h"
#include "core/reflect/TypeDesc.h"
#include "image/Color.h"
#include "image/Image.h"

namespace Image {

namespace {

StructDesc& ColorChannelProperties(StructDesc& s)
{
    Color c;
    return s.AddProperty(&c, &c.r, "r", 0, nullptr)
        .AddProperty(&c, &c.g, "g", 0, nullptr)
        .AddProperty(&c, &c.b, "b", 0, nullptr)
        .AddProperty(&c, &c.a, "a", 0, nullptr);
}

StructDesc& PackedColorProperties(StructDesc& s)
{
    PackedColor c;
    return s.AddProperty(&c, &c.packed, "packed", 0, nullptr);
}

struct ColorTypeRow {
    const char* name;
    uint32_t flags;
    StructDesc& (*properties)(StructDesc&);
};

// Both are 4 bytes at alignment 4 as reflected types; only Color is flat.
constexpr int32_t kColorTypeSize = 4;
constexpr int32_t kColorTypeAlignment = 4;

const ColorTypeRow kColorTypes[] = {
    {ReflectedTypeName(static_cast<const Color*>(nullptr)), TypeFlags::kFlat, &ColorChannelProperties},
    {ReflectedTypeName(static_cast<const PackedColor*>(nullptr)), 0, &PackedColorProperties},
};

}  // namespace

void RegisterColorTypes()
{
    StructDesc* root = ClassRegistry::Get()->GetRootScope();
    for (const ColorTypeRow& row : kColorTypes) {
        StructDesc* scope = new StructDesc(row.name, "", kColorTypeSize, kColorTypeAlignment, root);
        row.properties(*scope);
        root->AddType(TypeDesc::FromStruct(scope, Name(row.name), TypeKind::kStruct, row.flags));
    }
}

void UnregisterColorTypes() {}

}  // namespace Image
