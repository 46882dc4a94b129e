#pragma once
// Engine::Model: the actor that shows a model resource in the world, blends
// its skeletal animations with fading weights and lets scripts override
// single bones. Actors that carry a model name get a companion Model in
// their package, held by their render information.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/StackArray.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "engine/objects/Actor.h"
#include "geom/Box3.h"
#include "geom/Mat4.h"

class ModelFile;

namespace Engine {

class Model : public Actor {
public:
    struct AnimBlendInfo {
        Name animName;
        float animWeight = 1.0f;                      // current blend weight
        float targetWeight = 1.0f;
        float targetFadeSpeed = 8.0f;                 // per second
        float localAnimAlpha = -1.0f;                 // own clock in seconds; < 0 follows animAlpha
    };

    // A plain record: new array elements are all zero.
    struct BoneTransformInfo {
        Geom::Mat4 mat;                               // the override in the bone's local frame
        int32_t bone;                                 // index in the model's skeleton
    };

    static constexpr int32_t kLightSampleValues = 9;  // a direction, then six lighting values

    Model();
    ~Model() override;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const Model& sample);

    // What the model definition and the current pose give: the definition's
    // "vertical_offset" (0 until definitions are loaded) and the pose's
    // bounds (empty until poses are computed).
    float GetVerticalOffset() const { return 0.0f; }
    Geom::Box3 GetAnimatedBounds() const { return Geom::Box3(); }
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    String actualModelName;                           // the model name loaded
    String modelName;                                 // the model definition to show
    String modelMaterialOverride;
    Ref<ModelFile> model;                             // null until the definition and file load
    float probeHeight = 0.0f;                         // the lighting probe starts this far below the origin
    uint32_t modelRenderFlags = 0;
    float boxTop = 0.0f;                              // the render box reaches at least this high
    float boxBottom = 0.0f;                           // ... and this deep
    StackArray<AnimBlendInfo, 2> blendInfo;           // one entry per animation tweened to
    float animSpeed = 1.0f;
    float targetAnimSpeed = 1.0f;
    float targetAnimFadeSpeed = 4.0f;                 // per second
    float animAlpha = 0.0f;                           // the shared animation clock, seconds
    StackArray<BoneTransformInfo, 8> boneTransforms;  // bone overrides set by scripts
    Array<int32_t> dynamicLightmapCells;              // dynamic lightmap cells touching the model
    float lightSample[kLightSampleValues] = {};       // the smoothed lighting sample
};

inline const char* ReflectedTypeName(const Model*) { return "Engine::Model"; }
inline const char* ReflectedTypeName(const Model::AnimBlendInfo*) { return "Engine::Model::AnimBlendInfo"; }
inline const char* ReflectedTypeName(const Model::BoneTransformInfo*) { return "Engine::Model::BoneTransformInfo"; }

}  // namespace Engine
