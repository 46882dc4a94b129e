#pragma once
// Engine::Model: the actor that shows a model resource in the world, blends
// its skeletal animations with fading weights and lets scripts override
// single bones. Actors that carry a model name get a companion Model in
// their package, held by their render information.
//
// Its frame: Tick (main thread) loads the model named by modelName through
// the world's model definitions (retried every Tick while missing) and sets
// static models up once; TickAsync (a job worker) eases the speed, probes
// the lighting under non-static models and skins the blended pose;
// PostTickAsync places the render bounds. A static model is then no longer
// ticked, and its world bounds come from ComputeWorldBounds.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/StackArray.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "engine/model/ModelRecords.h"
#include "engine/model/SkeletonTransform.h"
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

    static constexpr int32_t kLightSampleValues = ActorWorld::kLightmapSampleValues;
    // The lighting probe's ray: straight down, this long, with these trace flags.
    static constexpr float kProbeLength = 4096.0f;
    static constexpr uint32_t kProbeTraceFlags = 7;
    static constexpr float kProbeSmoothing = 8.0f;    // per second
    static constexpr float kMinBlendWeight = 0.0001f; // weights up to this count as 0
    static constexpr float kWorldBoundsMargin = 0.05f;

    Model();
    ~Model() override;

    void Tick(float seconds) override;
    void TickAsync(float seconds) override;
    void PostTickAsync(float seconds) override;
    void Loaded() override;

    // Animation. TweenTo fades every other entry out and this one in at
    // fadeSpeed per second; a one-shot animation always starts again at 0,
    // others follow the shared clock (restart false) or their own from 0
    // (restart true). Entries are never removed.
    void TweenTo(Name anim, float fadeSpeed, bool restart);
    void SetAnimSpeed(float speed, float fadeSpeed);
    // The clock of the first entry of anim in seconds (not divided by the
    // animation's length); -1 when there is none or it is fading out.
    float GetAnimPosNormalized(Name anim) const;

    // Bones. A bone the model lacks: index -1, the actor's placement as its
    // matrix, and no override stored.
    int32_t FindBoneIndex(Name bone) const;
    Geom::Mat4 GetBoneMatWorldspace(Name bone) const;
    Geom::Vec3 GetBonePosWorldspace(Name bone) const;
    Geom::Vec3 GetBoneDirWorldspace(Name bone) const;    // unit length, or zero
    // transform is in the model's space; it is stored in the bone's frame,
    // replacing the bone's earlier override.
    void AddBoneLocalTransform(Name bone, const Geom::Mat4& transform);

    // What the renderer batches and bounds instances by.
    uint32_t GetInstanceHash() const;
    Geom::Box3 ComputeWorldBounds() const;       // empty without a model
    // Indices into the world's dynamic lightmap cells whose 8 x 8 texel
    // square touches this model's lightmap rectangle.
    void UpdateDynamicLightmapCells();

    // The model definition's "vertical_offset", which is also how far below
    // the origin the lighting probe starts.
    float GetVerticalOffset() const { return probeHeight; }

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const Model& sample);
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
    Array<ModelMaterial> overrideMaterials;           // per submesh, with modelMaterialOverride
    StackArray<AnimBlendInfo, 2> blendInfo;           // one entry per animation tweened to
    float animSpeed = 1.0f;
    float targetAnimSpeed = 1.0f;
    float targetAnimFadeSpeed = 4.0f;                 // per second
    float animAlpha = 0.0f;                           // the shared animation clock, seconds
    StackArray<BoneTransformInfo, 8> boneTransforms;  // bone overrides set by scripts
    Array<int32_t> dynamicLightmapCells;              // dynamic lightmap cells touching the model
    float lightSample[kLightSampleValues] = {};       // the smoothed lighting sample
    SkeletonTransform pose;                           // the blended pose, as skinning transforms

private:
    void LoadModel();                                 // from the world's definitions; model stays null on failure
    void SetUpStaticModel();
    // box, with minv.z lowered to boxBottom and maxv.z raised to boxTop
    // when the box is not empty and either is set.
    Geom::Box3 ApplyBoxRule(const Geom::Box3& box) const;
    void ProbeLighting(float seconds);
    void Skin(float seconds);
    // How far a fading value moves toward its target: rate x seconds within
    // 0 to 1, and 0 when that is no number (an endless rate over no time).
    static float FadeStep(float rate, float seconds);
};

inline const char* ReflectedTypeName(const Model*) { return "Engine::Model"; }
inline const char* ReflectedTypeName(const Model::AnimBlendInfo*) { return "Engine::Model::AnimBlendInfo"; }
inline const char* ReflectedTypeName(const Model::BoneTransformInfo*) { return "Engine::Model::BoneTransformInfo"; }

}  // namespace Engine
