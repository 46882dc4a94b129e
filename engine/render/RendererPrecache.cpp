// Loading resources ahead of their first draw. A name that finds no
// material, model or effect does nothing.
#include "core/text/HashedName.h"
#include "engine/render/Renderer.h"

// Models and effects both end up here, one call per material name they hold; without a device the
// lookup still runs but nothing is loaded.
void Renderer::PrecacheMaterial(const String& name)
{
    Material* material = materialCache.FindMaterial(name);
    if (material && device)
        materialCache.LoadMaterial(*device, *material, false);
}

void Renderer::PrecacheModel(const String& name)
{
    // Loading comes before the lookup because the material names are read from the loaded model; a
    // definition whose model is null ends the call.
    modelDefs.LoadModel(HashedName(name.CStr(), name.Length()), false);
    const ModelDef* definition = modelDefs.Find(HashedName(name.CStr(), name.Length()));
    if (!definition || !definition->model)
        return;
    for (const ModelMaterial& material : definition->model->materials)
        PrecacheMaterial(material.name);
}

void Renderer::PrecacheParticleEffect(const String& name)
{
    // The Ref keeps the definition alive while its emitters are walked.
    Ref<ParticleEffectDef> definition = particleDefs.Find(HashedName(name.CStr(), name.Length()));
    if (!definition)
        return;
    for (const ParticleEmitterDef& emitter : definition->emitters)
        PrecacheMaterial(emitter.material);
}
