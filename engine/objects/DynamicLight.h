#pragma once
// Engine::DynamicLight: a point or spot light that the renderer draws as a
// deferred light: radius, cone, colour, an optional life with a fade-out,
// shadows and a projected material. The cone cosines are -1 (a point light)
// until the light's tick computes them for a cone under 180 degrees.
#include <cstdint>

#include "core/text/String.h"
#include "engine/objects/Actor.h"
#include "geom/Frustum.h"
#include "geom/Mat4.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

namespace Engine {

class DynamicLight : public Actor {
public:
    DynamicLight();
    ~DynamicLight() override;

    // Counts the life down (fading below fadeOutThreshold, deleting itself
    // at 0) and brings the cone cosines up to date.
    void Tick(float seconds) override;
    // The render box becomes the cube of half size radius; the projected
    // material is precached.
    void Loaded() override;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const DynamicLight& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    float radius = 0.0f;                              // reach; the half size of the render box
    float innerRadius = 0.0f;
    float innerConeAngle = 180.0f;                    // degrees
    float outerConeAngle = 180.0f;                    // >= 180: a point light
    Geom::Vec3 coneDirection{0.0f, 0.0f, 0.0f};
    Geom::Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float lifeTime = 0.0f;                            // seconds left; 0 endless
    float fadeOutThreshold = 0.25f;                   // life below which the colour fades
    Geom::Vec4 preFadeColor{0.0f, 0.0f, 0.0f, 0.0f};  // taken when the life starts counting
    bool fadingOut = false;
    bool castShadows = false;
    float cosInnerCone = -1.0f;
    float cosOuterCone = -1.0f;
    Geom::Frustum frustum;                            // the renderer's; six planes
    Geom::Mat4 shadowProjection = Geom::Mat4::Identity;   // the renderer's, for the frame: Pl
    Geom::Mat4 shadowView = Geom::Mat4::Identity;         // Vl
    Geom::Mat4 spotlightMatrix = Geom::Mat4::Identity;    // view space to shadow-map coordinates
    String projectedMaterialName;
    int32_t renderIndex = -1;                         // the renderer's
};

inline const char* ReflectedTypeName(const DynamicLight*) { return "Engine::DynamicLight"; }

}  // namespace Engine
