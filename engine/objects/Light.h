#pragma once
// Engine::Light: a light source of a map, read and numbered by the editor's
// lightmap scene; the game lets scripts change the intensity of lights baked
// into the lightmaps. Engine::Backdrop: an actor that only marks itself for
// the editor. Both show in the editor by their icons.
#include <cstdint>

#include "engine/objects/Actor.h"
#include "geom/Vec3.h"
#include "image/Color.h"

namespace Engine {

class Light : public Actor {
public:
    enum LightType : int32_t { LT_DIRECTIONAL = 0, LT_POINT = 1, LT_SPOT = 2, LT_AMBIENT = 3 };

    Light();
    ~Light() override;

    // A baked light's runtime factor: the map's record takes it and each of
    // the light's lightmap cells is queued for re-lighting. Nothing for a
    // light that is not baked or for the current value.
    void SetDynamicIntensity(float intensity);
    void Trigger(Actor* instigator) override;         // switches between 0 and 1
    void Loaded() override;                           // the saved factor shown again

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const Light& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    int32_t mapLight = -1;                            // index among the baked lights; -1 not baked
    Geom::Vec3 lightDirection{0.0f, 0.0f, -1.0f};
    Image::Color lightColor{255, 255, 255, 255};
    LightType lightType = LT_POINT;
    float lightIntensity = 2.0f;
    float spotInnerAngle = 45.0f;                     // degrees
    float spotOuterAngle = 60.0f;
    float spotOffset = 0.0f;
    float lightRadius = 0.0f;                         // 0: infinite
    bool linearFalloff = false;
    bool bakedDynamic = false;
    bool bakedDynamicIndirect = false;
    float dynamicIntensity = 1.0f;                    // the runtime factor of a baked dynamic light
};

class Backdrop : public Actor {
public:
    Backdrop();

    static void RegisterClass(bool doRegister);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;
};

inline const char* ReflectedTypeName(const Light*) { return "Engine::Light"; }
inline const char* ReflectedTypeName(const Light::LightType*) { return "Engine::Light::LightType"; }
inline const char* ReflectedTypeName(const Backdrop*) { return "Engine::Backdrop"; }

}  // namespace Engine
