// Engine::Light and Engine::Backdrop: construction and reflected properties.
#include "engine/objects/Light.h"

#include "engine/objects/Registration.h"

namespace Engine {

// The icon's Name is looked up per light: a Name kept across lights would
// outlive the name table when Core is stopped and started again.
Light::Light() { editor.icon = Name("Light"); }

Light::~Light() = default;

void Light::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Light>(doRegister, "Engine::Light", Actor::StaticClass(), 1, &RegisterProperties);
}

// The light passed in serves as a sample: its address goes with the address of each member, which
// together give the member's place within a light.
void Light::RegisterProperties(ClassDesc* classDesc, const Light& l)
{
    // Names are paired with enumerators, not with bare numbers, so renumbering LightType keeps
    // them matched. A new light type needs its own pair here.
    RegisterEnum<LightType>(classDesc, {{"LT_DIRECTIONAL", LT_DIRECTIONAL}, {"LT_POINT", LT_POINT},
                                        {"LT_SPOT", LT_SPOT}, {"LT_AMBIENT", LT_AMBIENT}});
    // The quoted names are separate from the C++ members: renaming a member leaves the reflected
    // name as it was unless the string changes too. mapLight alone passes 0 where the others pass
    // 1.
    classDesc->AddProperty(&l, &l.mapLight, "mapLight", 0, nullptr)
        .AddProperty(&l, &l.lightDirection, "lightDirection", 1, nullptr)
        .AddProperty(&l, &l.lightColor, "lightColor", 1, nullptr)
        .AddProperty(&l, &l.lightType, "lightType", 1, nullptr)
        .AddProperty(&l, &l.lightIntensity, "lightIntensity", 1, nullptr)
        .AddProperty(&l, &l.spotInnerAngle, "spotInnerAngle", 1, "spotlight inner angle")
        .AddProperty(&l, &l.spotOuterAngle, "spotOuterAngle", 1, "spotlight outer angle")
        .AddProperty(&l, &l.spotOffset, "spotOffset", 1, "spotlight up offset")
        .AddProperty(&l, &l.lightRadius, "lightRadius", 1, "light radius (0=infinite)")
        .AddProperty(&l, &l.linearFalloff, "linearFalloff", 1, nullptr)
        .AddProperty(&l, &l.bakedDynamic, "bakedDynamic", 1,
                     "baked into lightmap, but allowing dynamic intensity changes at runtime")
        .AddProperty(&l, &l.bakedDynamicIndirect, "bakedDynamicIndirect", 1,
                     "for bakedDynamic only:\nwhether or not to bake indirect lighting into static lightmaps")
        .AddProperty(&l, &l.dynamicIntensity, "dynamicIntensity", 1, nullptr);
}

// Looked up per object for the same reason as the light's icon; a static Name would outlive the
// name table.
Backdrop::Backdrop() { editor.icon = Name("Backdrop"); }

void Backdrop::RegisterClass(bool doRegister)
{
    // Null stands where Light passes RegisterProperties, as Backdrop declares no data of its own
    // per object. A field added to it would need such a function to be reflected.
    RegisterEngineClass<Backdrop>(doRegister, "Engine::Backdrop", Actor::StaticClass(), 1, nullptr);
}

}  // namespace Engine
