// Engine::DynamicLight at run time: its life with the fade-out, its cone and
// its render box.
#include <algorithm>
#include <cmath>

#include "engine/objects/DynamicLight.h"
#include "geom/Angle.h"

namespace Engine {

namespace {

constexpr float kPointLightConeDegrees = 180.0f;  // an outer cone this wide or wider lights all around

// Cosine in double precision of an angle converted to radians in single.
float LightConeCosine(float degrees)
{
    return float(std::cos(double(degrees * Geom::DegToRad)));
}

// The share of the colour left with lifeTime seconds to live. A threshold of
// 0 or less has no fade (a plain division would give NaN or a negative
// colour): full colour while alive, black at the end.
float LightFadeFactor(float lifeTime, float fadeOutThreshold)
{
    if (fadeOutThreshold <= 0.0f)
        return lifeTime > 0.0f ? 1.0f : 0.0f;
    return std::min(1.0f, lifeTime / fadeOutThreshold);
}

}  // namespace

void DynamicLight::Tick(float seconds)
{
    Actor::Tick(seconds);
    if (lifeTime > 0.0f) {
        if (!fadingOut) {
            fadingOut = true;
            preFadeColor = color;
        }
        lifeTime = std::max(lifeTime - seconds, 0.0f);
        color = preFadeColor * LightFadeFactor(lifeTime, fadeOutThreshold);
        if (lifeTime == 0.0f)
            Delete();
    }
    if (outerConeAngle < kPointLightConeDegrees) {
        cosInnerCone = LightConeCosine(innerConeAngle);
        cosOuterCone = LightConeCosine(outerConeAngle);
    } else {
        cosInnerCone = -1.0f;
        cosOuterCone = -1.0f;
    }
}

void DynamicLight::Loaded()
{
    Actor::Loaded();
    renderInfo.localBox = Geom::Box3(Geom::Vec3(-radius, -radius, -radius), Geom::Vec3(radius, radius, radius));
    UpdateRenderTransform();
    if (!projectedMaterialName.IsEmpty())
        if (ActorWorld* world = ActorWorld::Current())
            world->PrecacheMaterial(projectedMaterialName);
}

}  // namespace Engine
