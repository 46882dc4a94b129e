// Engine::DynamicLight: construction and reflected properties.
#include "engine/objects/DynamicLight.h"

#include "engine/objects/Registration.h"

namespace Engine {

// The other fields take their starting values in the class: both cone angles at 180 degrees and
// lifeTime 0 make a new light an endless point light.
DynamicLight::DynamicLight() { frustum.Init(); }

DynamicLight::~DynamicLight() = default;

void DynamicLight::RegisterClass(bool doRegister)
{
    RegisterEngineClass<DynamicLight>(doRegister, "Engine::DynamicLight", Actor::StaticClass(), 0,
                                      &RegisterProperties);
}

void DynamicLight::RegisterProperties(ClassDesc* classDesc, const DynamicLight& d)
{
    // The fade state, preFadeColor and fadingOut, is registered beside the light's settings. The
    // cone cosines, frustum, matrices and renderIndex are not, so they hold their initial values
    // until the tick or the renderer sets them.
    classDesc->AddProperty(&d, &d.radius, "radius", 1, nullptr)
        .AddProperty(&d, &d.innerRadius, "innerRadius", 1, nullptr)
        .AddProperty(&d, &d.innerConeAngle, "innerConeAngle", 1, nullptr)
        .AddProperty(&d, &d.outerConeAngle, "outerConeAngle", 1, nullptr)
        .AddProperty(&d, &d.coneDirection, "coneDirection", 1, nullptr)
        .AddProperty(&d, &d.color, "color", 1, nullptr)
        .AddProperty(&d, &d.lifeTime, "lifeTime", 1, nullptr)
        .AddProperty(&d, &d.fadeOutThreshold, "fadeOutThreshold", 1, nullptr)
        .AddProperty(&d, &d.preFadeColor, "preFadeColor", 0, nullptr)
        .AddProperty(&d, &d.fadingOut, "fadingOut", 0, nullptr)
        .AddProperty(&d, &d.castShadows, "castShadows", 1, nullptr)
        .AddProperty(&d, &d.projectedMaterialName, "projectedMaterialName", 1, nullptr);
}

}  // namespace Engine
