// Engine::Brush: construction, the CSG colours and reflected properties.
#include "engine/objects/Brush.h"

#include <iterator>

#include "engine/objects/Registration.h"

namespace Engine {

namespace {

// Indexed directly by the CsgType value, so the rows must stay in enum order: CSG_SUBTRACT is 5
// and reads the sixth row, {1, 89, 226, 255}.
constexpr Image::Color kCsgTypeColors[] = {
    {255, 64, 255, 255},   // CSG_NONE
    {255, 0, 255, 255},    // CSG_ACTIVE
    {205, 46, 46, 255},    // CSG_ADD
    {206, 147, 71, 255},   // CSG_ADD_SEMISOLID
    {0, 160, 0, 255},      // CSG_ADD_NONSOLID
    {1, 89, 226, 255},     // CSG_SUBTRACT
};
// Catches a missing or extra row, but not two rows in the wrong order.
static_assert(std::size(kCsgTypeColors) == Brush::CSG_SUBTRACT + 1);

constexpr uint16_t kBrushCollisionCategory = 4;

}  // namespace

Brush::Brush()
{
    // GetSweptBounds uses the brush record only for CS_BRUSH, so a brush left at CS_NONE gets the
    // physics actor's bounds.
    collision.shape = CS_NONE;
    movement.type = MT_NONE;
    collision.collisionCategory = kBrushCollisionCategory;
}

Brush::~Brush() = default;

Image::Color Brush::CsgTypeColor(CsgType type)
{
    // A value outside the enum, such as -1 or 6, takes the colour of CSG_NONE instead of reading
    // beyond the table.
    return type >= CSG_NONE && type <= CSG_SUBTRACT ? kCsgTypeColors[type] : kCsgTypeColors[CSG_NONE];
}

void Brush::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Brush>(doRegister, "Engine::Brush", PhysActor::StaticClass(), 0, &RegisterProperties);
}

void Brush::RegisterProperties(ClassDesc* classDesc, const Brush& b)
{
    RegisterEnum<CsgType>(classDesc, {{"CSG_NONE", CSG_NONE}, {"CSG_ACTIVE", CSG_ACTIVE}, {"CSG_ADD", CSG_ADD},
                                      {"CSG_ADD_SEMISOLID", CSG_ADD_SEMISOLID}, {"CSG_ADD_NONSOLID", CSG_ADD_NONSOLID},
                                      {"CSG_SUBTRACT", CSG_SUBTRACT}});
    // Each entry pairs the sample's address with that of one of its members. portalsBlocked is not
    // listed: it is run-time state that starts false and changes through BlockPortalVisibility.
    classDesc->AddProperty(&b, &b.mapBrush, "mapBrush", 0, nullptr)
        .AddProperty(&b, &b.csgType, "csgType", 1, nullptr)
        .AddProperty(&b, &b.exportPivot, "exportPivot", 1, "bounding-box relative pivot for export")
        .AddProperty(&b, &b.initialZonePortals, "initialZonePortals", 0, nullptr)
        .AddProperty(&b, &b.shaderParam, "shaderParam", 1, nullptr)
        .AddProperty(&b, &b.navMeshArea, "navMeshArea", 0, nullptr)
        .AddProperty(&b, &b.splitNavMesh, "splitNavMesh", 1, nullptr)
        .AddProperty(&b, &b.navAreaBlocked, "navAreaBlocked", 1, nullptr)
        .AddProperty(&b, &b.brushHidden, "brushHidden", 0, nullptr);
}

}  // namespace Engine
