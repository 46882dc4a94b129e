// Engine::Model's frame: loading the named model, setting static models up
// once, the lighting probe, and the place of the render bounds.
#include <algorithm>

#include "core/text/HashedName.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Model.h"

namespace Engine {

namespace {

float ClampUnit(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

}  // namespace

// First of the frame's three steps: it settles which model is in use and schedules TickAsync,
// which works out the box, and PostTickAsync then passes the result to the render transform.
// Loaded runs the same three in this order.
void Model::Tick(float seconds)
{
    Actor::Tick(seconds);
    if (modelName.IsEmpty())
        return;
    // Dropping the old model is what makes the load below run. A load that fails leaves model
    // null, so it is tried again on the next Tick.
    if (!(modelName == actualModelName)) {
        actualModelName = modelName;
        model.Reset();
        overrideMaterials.Free();
    }
    if (!model)
        LoadModel();
    if (!model)
        return;
    // Without bones the box depends only on the file header, so it can be set before the async
    // step. A boned model takes its box from the pose, which TickAsync reads after Skin.
    if (model->bones.count == 0) {
        renderInfo.localBox = ApplyBoxRule(model->header.bounds);
        UpdateRenderTransform();
    }
    ScheduleAsyncTick();
    if (model->IsStatic())
        SetUpStaticModel();
}

void Model::LoadModel()
{
    ActorWorld* world = ActorWorld::Current();
    ModelDefs* defs = world ? world->GetModelDefs() : nullptr;
    if (!defs)
        return;
    HashedName key(modelName.CStr(), modelName.Length());
    defs->LoadModel(key, false);
    // Success is judged by looking the definition up afterwards; returning here leaves model null,
    // which Tick takes as not loaded.
    const ModelDef* def = defs->Find(key);
    if (!def || !def->model)
        return;
    // The definition's ground-shadow pair is the height range the render box must reach.
    probeHeight = def->verticalOffset;
    boxTop = def->groundShadow.x;
    boxBottom = def->groundShadow.y;
    model = def->model;
    RenderDevice* device = world->GetRenderDevice();
    MaterialCache* cache = world->GetMaterialCache();
    if (!device || !cache)
        return;
    model->CreateRenderData(*device, *cache, modelMaterialOverride);
    // The definition holds the same model object, so the override's materials go into this actor's
    // own list.
    if (!modelMaterialOverride.IsEmpty())
        model->ResolveMaterials(*device, modelMaterialOverride, overrideMaterials);
}

void Model::SetUpStaticModel()
{
    // The hash and the registration box are reset before UpdateRenderTransform, so that call works
    // from the cleared values.
    flags |= kFlagAnimatedBounds | kFlagNoLongerTicked;
    transformHash = 0;
    renderInfo.registrationBox = Geom::Box3();
    UpdateRenderTransform();
    UpdateDynamicLightmapCells();
}

void Model::TickAsync(float seconds)
{
    Actor::TickAsync(seconds);
    animSpeed += FadeStep(targetAnimFadeSpeed, seconds) * (targetAnimSpeed - animSpeed);
    if (!model)
        return;
    if (!model->IsStatic())
        ProbeLighting(seconds);
    if (model->bones.count != 0) {
        Skin(seconds);
        renderInfo.localBox = ApplyBoxRule(pose.bounds);
    } else {
        renderInfo.localBox = ApplyBoxRule(model->header.bounds);
    }
}

// The first sample (nothing lit yet) is taken whole; later ones ease in.
void Model::ProbeLighting(float seconds)
{
    ActorWorld* world = ActorWorld::Current();
    if (!world)
        return;
    // The ray points straight down and starts probeHeight below the origin: with the origin at z
    // 100 and a probeHeight of 8 it starts at z 92.
    const Geom::Ray3 ray(origin - Geom::Vec3(0.0f, 0.0f, probeHeight), Geom::Vec3(0.0f, 0.0f, -1.0f));
    float sample[kLightSampleValues];
    world->RaycastLightmap(sample, ray, kProbeLength, kProbeTraceFlags);
    // The first three values are a direction, renormalised below, so only the values after them
    // tell whether anything has been lit.
    const bool firstSample = std::all_of(lightSample + 3, lightSample + kLightSampleValues,
                                         [](float value) { return value == 0.0f; });
    if (firstSample)
        std::copy(sample, sample + kLightSampleValues, lightSample);
    // The clamp keeps a long frame from overshooting the sample. With zero seconds the step is 0
    // and the stored light stays as it is.
    const float a = ClampUnit(kProbeSmoothing * seconds);
    for (int32_t i = 0; i < kLightSampleValues; ++i)
        lightSample[i] += (sample[i] - lightSample[i]) * a;
    // Blending two directions shortens them, so the length is restored to 1: (0, 3, 4) has length
    // 5 and becomes (0, 0.6, 0.8). A zero direction is divided by 1 and stays zero.
    const float length = Geom::Vec3(lightSample[0], lightSample[1], lightSample[2]).Length();
    const float divisor = length == 0.0f ? 1.0f : length;
    for (int32_t i = 0; i < 3; ++i)
        lightSample[i] /= divisor;
}

void Model::PostTickAsync(float seconds)
{
    UpdateRenderTransform();
}

// Brought complete at once, and free to be scheduled again in its first
// frame.
void Model::Loaded()
{
    Actor::Loaded();
    // Zero seconds runs each step without advancing time, yet still loads the model and takes a
    // first light sample.
    Tick(0.0f);
    TickAsync(0.0f);
    PostTickAsync(0.0f);
    flags &= ~kFlagAsyncTickScheduled;
}

}  // namespace Engine
