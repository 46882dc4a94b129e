// The models of a view. Opaque models are sorted by their instance hash, so
// that models which can share one instanced draw lie side by side, and are
// drawn static ones first, the ground shadows between them and the rest;
// translucent models are sorted far to near.
#include <cstring>

#include "app/render/CommandBufferBase.h"
#include "core/containers/Sort.h"
#include "core/system/Profiler.h"
#include "engine/model/ModelDrawParams.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Model.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"

namespace {

// Turns the visible actors of a view into two keyed model lists and draws them. SortModels has to
// run first, as it fills modelList and translucentModels and drops actors without a model file,
// which the later code dereferences unchecked. RenderModels then reduces modelList to the entries
// of its pass and walks it once. Unskinned models gather in a ModelBatch, while skinned ones are
// drawn singly with their pose. Both routes write the same ModelDrawParams, so the batch is
// flushed before anything else uses it.
constexpr uint32_t kModelTranslucent = 1;            // modelRenderFlags bit 0: drawn with the translucent list
constexpr uint32_t kModelFileTranslucent = 2;        // the model file's flag bit 1

// Non-negative floats order as their bit patterns read as unsigned integers.
uint32_t ModelFloatBits(float value)
{
    uint32_t bits;
    // Copying the bytes avoids reading a float through an integer pointer, which is undefined
    // behaviour. 1.0 gives 0x3F800000 and 2.0 gives 0x40000000, so the order holds.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The squared length orders like the distance itself and is never negative, as ModelFloatBits
// needs.
uint32_t DistanceKey(const Engine::Model& model, const Geom::Vec3& eye)
{
    return ModelFloatBits((model.origin - eye).LengthSq());
}

bool ExcludesTranslucentModels(const RenderView& view)
{
    return (view.flags & (RenderViewFlags::kShadowView | RenderViewFlags::kOpaqueWorldOnly)) != 0;
}

bool CastsGroundShadow(const Engine::Model& model)
{
    // An equal pair means no ground shadow.
    return model.model->groundShadow[0] != model.model->groundShadow[1];
}

bool IsSkinnedModel(const Engine::Model& model)
{
    return model.model->bones.count != 0;
}

// Fills one instance slot; the caller keeps slot below kModelDrawMaxInstances. Skinned models use
// slot 0, which a waiting batch also occupies.
void SetModelInstance(ModelDrawParams& params, int32_t slot, const Engine::Model& model)
{
    params.world[slot] = model.localToWorld;
    ModelLightData& light = params.lights[slot];
    const float* sample = model.lightSample;
    light.direction = Geom::Vec3(sample[0], sample[1], sample[2]);
    light.color = Geom::Vec3(sample[3], sample[4], sample[5]);
    light.ambient = Geom::Vec3(sample[6], sample[7], sample[8]);
    params.lightmapOffsets[slot] = model.renderInfo.lightmapOffset;
}

const Array<ModelMaterial>* ModelOverrideList(const Engine::Model& model)
{
    return model.overrideMaterials.IsEmpty() ? nullptr : &model.overrideMaterials;
}

// Static models that agree in these share one instanced draw per submesh.
class ModelBatch {
public:
    ModelBatch(CommandBufferBase& commandBuffer, ModelDrawParams& params, const ModelViewData (&views)[2])
        : commandBuffer_(commandBuffer), params_(params), views_(views)
    {
    }

    // Compares the fields themselves, so models that merely collide in their hash are not merged.
    // The count_ test comes first because first_ is null before the first Add and stale after a
    // Draw.
    bool Accepts(const Engine::Model& model) const
    {
        return count_ > 0 && model.model.Get() == first_->model.Get() &&
               model.renderInfo.lightmapIndex == first_->renderInfo.lightmapIndex &&
               model.modelRenderFlags == first_->modelRenderFlags &&
               model.modelMaterialOverride == first_->modelMaterialOverride;
    }
    void Add(const Engine::Model& model)
    {
        if (!Accepts(model)) {
            Draw();
            first_ = &model;
        }
        SetModelInstance(params_, count_++, model);
        // Drawing as soon as the slots are full keeps count_ a valid slot index for the next Add.
        if (count_ >= kModelDrawMaxInstances)
            Draw();
    }
    void Draw()
    {
        if (count_ == 0)
            return;
        // The first model speaks for the whole batch; Accepts has made sure that the flags and
        // lightmap index agree.
        params_.view = &views_[first_->modelRenderFlags & 1];
        params_.materials = ModelOverrideList(*first_);
        params_.lightmapArgument = first_->renderInfo.lightmapIndex;
        const ModelFile& file = *first_->model;
        for (int32_t s = 0; s < file.submeshes.count; ++s)
            file.DrawSubmeshInstanced(count_, s, commandBuffer_, params_);
        count_ = 0;
    }

private:
    CommandBufferBase& commandBuffer_;
    ModelDrawParams& params_;
    const ModelViewData (&views_)[2];
    // Points at the caller's model rather than a copy, so that model must stay alive until the
    // batch is drawn.
    const Engine::Model* first_ = nullptr;
    int32_t count_ = 0;
};

}  // namespace

void MapRenderer::SortModelEntries(ModelEntry* entries, int32_t count)
{
    QuickSort(entries, 0, count - 1, [](const ModelEntry& a, const ModelEntry& b) { return a.key < b.key; });
}

void MapRenderer::SortModels(const RenderView& view)
{
    // A view that excludes translucent models leaves translucentModels untouched, so the list
    // sorted for an earlier view survives. modelList is rebuilt for every view.
    const bool rebuildTranslucent = !ExcludesTranslucentModels(view);
    modelList.Clear();
    if (rebuildTranslucent)
        translucentModels.Clear();
    ClassDesc* modelClass = Engine::Model::StaticClass();
    for (const VisibleActor& entry : visibleActors) {
        if (!modelClass || !entry.actor->IsA(modelClass))
            continue;
        auto* model = static_cast<Engine::Model*>(entry.actor);
        if (!model->model)
            continue;
        const bool translucent = (model->modelRenderFlags & kModelTranslucent) != 0 ||
                                 (model->model->header.flags & kModelFileTranslucent) != 0;
        if (!translucent)
            modelList.Add(ModelEntry{model, model->GetInstanceHash()});
        else if (rebuildTranslucent)
            translucentModels.Add(ModelEntry{model, ~DistanceKey(*model, view.eye)});
    }
    ProfileScope scope("sort models");
    SortModelEntries(modelList.items, modelList.count);
    if (rebuildTranslucent)
        SortModelEntries(translucentModels.items, translucentModels.count);
}

// The ground-shadow casters and the order of the opaque walk: static
// models first, so that the shadows land on them and not on the others.
void MapRenderer::RenderModels(const RenderView& view, int32_t mode)
{
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (!commandBuffer || !renderer)
        return;
    ProfileScope scope("MapRenderer::RenderModels");
    const bool translucent = (mode & ModelPassFlags::kTranslucent) != 0;
    const bool depthOnly = (mode & ModelPassFlags::kDepthOnly) != 0;
    const bool excludesTranslucent = ExcludesTranslucentModels(view);
    groundShadowCasters.Clear();
    if (translucent) {
        // This overwrites the opaque entries, so opaque passes over the same SortModels result
        // must come before the translucent one.
        modelList = translucentModels;
    } else {
        if (!depthOnly) {
            for (const ModelEntry& entry : modelList) {
                const Engine::Model& model = *entry.model;
                if (CastsGroundShadow(model) && !(excludesTranslucent && (model.modelRenderFlags & kModelTranslucent)))
                    groundShadowCasters.Add(ModelEntry{entry.model, DistanceKey(model, view.eye)});
            }
            ProfileScope sortScope("sort models [ground shadow]");
            SortModelEntries(groundShadowCasters.items, groundShadowCasters.count);
            // The casters are sorted near to far, so the cut keeps the nearest ones.
            if (groundShadowCasters.count > kMaxGroundShadows)
                groundShadowCasters.SetCount(kMaxGroundShadows);
        }
        RenderGroundShadowModels(groundShadowCasters.items, groundShadowCasters.count);
        // Compacts in place: kept never runs ahead of the entry being read, so no unread entry is
        // overwritten.
        int32_t kept = 0;
        for (const ModelEntry& entry : modelList) {
            const Engine::Model& model = *entry.model;
            if (model.model->IsStatic() || !(excludesTranslucent && (model.modelRenderFlags & kModelTranslucent)))
                modelList[kept++] = entry;
        }
        modelList.SetCount(kept);
        // The sort has to be stable to preserve the hash order within the static and the other
        // models; otherwise models that can share a draw would be scattered and batches would
        // break up.
        StableSort(modelList.items, modelList.count, [](const ModelEntry& a, const ModelEntry& b) {
            return a.model->model->IsStatic() && !b.model->model->IsStatic();
        });
    }

    // Both entries share the camera matrix and differ in projection; bit 0 of modelRenderFlags
    // picks between them.
    ModelViewData views[2];
    views[0].camera = view.viewMatrix;
    views[0].proj = view.viewProjection;
    views[1].camera = view.viewMatrix;
    views[1].proj = view.viewAxes * view.cameraExtra;
    ModelDrawParams params;
    params.cameraPosition = view.eye;
    params.pass = (mode & ModelPassFlags::kOverDepth) ? 2 : 0;
    params.shadowFlag = depthOnly ? 1 : 0;
    ModelBatch batch(*commandBuffer, params, views);
    bool staticModelsDone = false;
    for (const ModelEntry& entry : modelList) {
        const Engine::Model& model = *entry.model;
        const ModelFile& file = *model.model;
        if (!staticModelsDone && !file.IsStatic()) {
            staticModelsDone = true;
            // Static models still waiting in the batch must be drawn before the shadows that fall
            // on them.
            batch.Draw();
            if (!translucent)
                RenderGroundShadowsDeferred(groundShadowCasters.items, groundShadowCasters.count, view,
                                            view.viewMatrix, view.projection, view.viewport);
        }
        if (!IsSkinnedModel(model)) {
            batch.Add(model);
            continue;
        }
        // Flush first, since the lines below overwrite slot 0 and the shared parameters.
        batch.Draw();
        params.view = &views[model.modelRenderFlags & 1];
        SetModelInstance(params, 0, model);
        params.pose = &model.pose;
        params.materials = ModelOverrideList(model);
        params.lightmapArgument = model.renderInfo.lightmapIndex;
        for (int32_t s = 0; s < file.submeshes.count; ++s)
            file.DrawSubmesh(s, *commandBuffer, params);
        // The batch draws with the same params, so the pose must not linger into the next
        // instanced draw.
        params.pose = nullptr;
    }
    // The last batch has no following model to flush it.
    batch.Draw();
    renderer->frameStats.Add(RenderFrameStats::kModelsDrawn, uint32_t(modelList.count));
}
