#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Model.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/runtime/ParticleDefs.h"

namespace Engine {

void Actor::UpdateModel()
{
    const Model* model = renderInfo.model.Get();
    if (model != nullptr && model->modelName == renderInfo.modelName &&
        model->modelMaterialOverride == renderInfo.modelMaterialOverride)
        return;
    CreateModel();
}

// The model loads its resource by name once it has none; a new object has none.
void Actor::CreateModel()
{
    if (package == nullptr)
        return;
    auto* model = static_cast<Model*>(package->CreateObject(Model::StaticClass()->className, false));
    if (model == nullptr)
        return;
    // The model replaced has no one left to place or delete it, and would
    // stay in the level, drawn where it was last put.
    if (Model* previous = renderInfo.model.Get())
        previous->Delete();
    renderInfo.model = model;
    model->modelName = renderInfo.modelName;
    model->modelMaterialOverride = renderInfo.modelMaterialOverride;
}

void Actor::UpdateParticleEffect()
{
    ParticleEffect* current = renderInfo.particleEffect.Get();
    if (current != nullptr && current->particleEffectName == renderInfo.particleEffectName)
        return;
    if (current != nullptr && renderInfo.particleEffectName.IsEmpty()) {
        current->autoDelete = true;
        renderInfo.particleEffect = Ref<ParticleEffect>();
        return;
    }
    ActorWorld* world = ActorWorld::Current();
    const Ref<ParticleEffectDef> definition =
        world ? world->FindParticleDef(renderInfo.particleEffectName) : Ref<ParticleEffectDef>();
    if (!definition || package == nullptr)
        return;
    auto* effect =
        static_cast<ParticleEffect*>(package->CreateObject(ParticleEffect::StaticClass()->className, false));
    if (effect == nullptr)
        return;
    // The effect replaced fades out as one whose name was cleared does,
    // rather than emitting for ever where it was left.
    if (current != nullptr)
        current->autoDelete = true;
    renderInfo.particleEffect = effect;
    effect->particleEffectName = renderInfo.particleEffectName;
    effect->simulateAlways = definition->simulate;
    effect->angles = angles;
    effect->origin = origin;
    effect->emitters.Resize(definition->emitters.count);
}

}  // namespace Engine
