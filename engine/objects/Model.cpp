// Engine::Model: construction and reflected properties.
#include "engine/objects/Model.h"

#include "engine/model/ModelFile.h"
#include "engine/objects/Registration.h"

namespace Engine {

namespace {

// Only localAnimAlpha passes 0 here; the name, weights and fade speed pass 1.
void AddAnimBlendInfoProperties(StructDesc& s, const Model::AnimBlendInfo& b)
{
    s.AddProperty(&b, &b.animName, "animName", 1, nullptr)
        .AddProperty(&b, &b.animWeight, "animWeight", 1, nullptr)
        .AddProperty(&b, &b.targetWeight, "targetWeight", 1, nullptr)
        .AddProperty(&b, &b.targetFadeSpeed, "targetFadeSpeed", 1, nullptr)
        .AddProperty(&b, &b.localAnimAlpha, "localAnimAlpha", 0, nullptr);
}

void AddBoneTransformInfoProperties(StructDesc& s, const Model::BoneTransformInfo& b)
{
    s.AddProperty(&b, &b.mat, "mat", 1, nullptr).AddProperty(&b, &b.bone, "bone", 1, nullptr);
}

}  // namespace

Model::Model() = default;

// The header only declares ModelFile, so the destructor is defined here, where ModelFile.h is
// included and the Ref member can release a complete type.
Model::~Model() = default;

void Model::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Model>(doRegister, "Engine::Model", Actor::StaticClass(), 0, &RegisterProperties);
}

// The model reference, probe height, box limits, override materials, light sample and pose are not
// registered, so reflection does not carry them.
void Model::RegisterProperties(ClassDesc* classDesc, const Model& m)
{
    // Both structs come before blendInfo and boneTransforms, the properties that hold arrays of
    // them.
    RegisterNestedStruct<AnimBlendInfo>(classDesc, &AddAnimBlendInfoProperties);
    RegisterNestedStruct<BoneTransformInfo>(classDesc, &AddBoneTransformInfoProperties);
    // actualModelName passes 0 and modelName 1: the first records what was loaded, the second what
    // to show.
    classDesc->AddProperty(&m, &m.actualModelName, "actualModelName", 0, nullptr)
        .AddProperty(&m, &m.modelName, "modelName", 1, nullptr)
        .AddProperty(&m, &m.modelMaterialOverride, "modelMaterialOverride", 1, nullptr)
        .AddProperty(&m, &m.modelRenderFlags, "modelRenderFlags", 1, nullptr)
        .AddProperty(&m, &m.blendInfo, "blendInfo", 1, nullptr)
        .AddProperty(&m, &m.animSpeed, "animSpeed", 0, nullptr)
        .AddProperty(&m, &m.targetAnimSpeed, "targetAnimSpeed", 0, nullptr)
        .AddProperty(&m, &m.targetAnimFadeSpeed, "targetAnimFadeSpeed", 0, nullptr)
        .AddProperty(&m, &m.animAlpha, "animAlpha", 1, nullptr)
        .AddProperty(&m, &m.boneTransforms, "boneTransforms", 1, nullptr)
        .AddProperty(&m, &m.dynamicLightmapCells, "dynamicLightmapCells", 0, nullptr);
}

}  // namespace Engine
