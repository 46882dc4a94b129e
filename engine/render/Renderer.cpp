// The renderer's start-up, its tick with the particle warm-up, and the map
// load steps it runs around the map renderer's.
#include "engine/render/Renderer.h"

#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "core/object/Package.h"
#include "core/system/CVarTable.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/resources/map/MapFile.h"

namespace {

// The debug primitives' program: row-vector matrices are uploaded
// untransposed, so GLSL sees the transpose and proj * v is the product.
const char kDebugLineVertexText[] =
    "#version 140\n"
    "in vec3 pos;\n"
    "in vec4 color;\n"
    "uniform mat4 proj;\n"
    "out vec4 colOut;\n"
    "void main() { colOut = color; gl_Position = proj * vec4(pos, 1.0); }\n";
const char kDebugLineFragmentText[] =
    "#version 140\n"
    "#ifdef GL_ES\n"
    "precision lowp float;\n"
    "#endif\n"
    "in vec4 colOut;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = colOut; }\n";

constexpr float kWarmupStepSubtracted = 0.016666668f;

// The material defines that leave out the deferred buffers the host lacks.
String GlobalDefinesFromSettings()
{
    String defines;
    if (CVars::r_no_spec_buffer.value != 0)
        defines = String("NO_SPEC_BUFFER");
    if (CVars::r_no_norm_buffer.value != 0) {
        if (!defines.IsEmpty())
            defines += ",";
        defines += "NO_NORM_BUFFER";
    }
    return defines;
}

}  // namespace

void Renderer::Init(RenderDevice* newDevice, CommandBufferBase* newCommandBuffer, MapFile* map)
{
    ProfileScope scope("Renderer::Init");
    device = newDevice;
    commandBuffer = newCommandBuffer;
    mapFile = map;
    if (commandBuffer)
        commandBuffer->SetDevice(device, false);
    if (device) {
        debugLineProgram = Ref<RenderProgram>(device->CreateProgram());
        if (debugLineProgram &&
            !debugLineProgram->CompileAndLink(*device, kDebugLineVertexText, kDebugLineFragmentText))
            debugLineProgram = Ref<RenderProgram>();
    }
    modelDefs.SetLightmapCallback(ModelLightmapCallback::FromMethod(&mapRenderer, &MapRenderer::BindLightmaps));
    mapRenderer.Init(device, &materialCache, mapFile, this);
    LogLine::Printf("Parsing materials...");
    if (CVars::r_no_spec_buffer.value != 0 || CVars::r_no_norm_buffer.value != 0)
        materialCache.SetGlobalDefines(GlobalDefinesFromSettings());
    if (!materialCache.LoadFile(String("Materials/default.mat")))
        LogLine::Printf("Failed to parse default.mat");
}

// The materials' programs and textures go first, in the order the cache
// releases them for a new map: its own destruction drops the shader cache
// while materials still hold their programs, which leaves the context with an
// error.
Renderer::~Renderer()
{
    materialCache.ReleaseDeviceResources();
}

int32_t Renderer::SetTargetTexture(int32_t index, RenderTexture* texture)
{
    if (index >= 0 && index < 4)
        sceneTargetTextures[index] = texture;
    return index;
}

// The warm-up runs on the second Tick after SetupMap.
void Renderer::Tick(float seconds)
{
    materialCache.Tick(seconds);
    if (particleWarmupFrames > 0) {
        --particleWarmupFrames;
        if (particleWarmupFrames == 0 && mapFile)
            WarmupParticles();
    }
    mapRenderer.CheckShaderReload();
}

// The map's effects start as if they had run for their definitions' warm-up
// time; each job simulates one effect.
void Renderer::WarmupParticles()
{
    Ref<Core::Package> heap = mapFile->mapHeap;
    if (!heap)
        return;
    ProfileScope scope("Warmup particles");
    Array<Engine::ParticleEffect*> effects;
    for (Core::Object* object : heap->children)
        if (object && object->IsA(Engine::ParticleEffect::StaticClass()))
            effects.Add(static_cast<Engine::ParticleEffect*>(object));
    for (Engine::ParticleEffect* effect : effects) {
        effect->Tick(0.0f);
        effect->UpdateRenderTransform();
    }
    JobSystem::IndexBody body;
    body.BindLambda([this, &effects](int32_t index, int32_t) { WarmupParticleJob(*effects[index]); });
    JobSystem::ParallelFor(body, effects.count, 1);
    for (Engine::ParticleEffect* effect : effects)
        effect->UpdateRenderTransform();
}

void Renderer::WarmupParticleJob(Engine::ParticleEffect& effect)
{
    const String& name = effect.particleEffectName;
    Ref<ParticleEffectDef> definition = particleDefs.Find(HashedName(name.CStr(), name.Length()));
    if (!definition)
        return;
    for (float remaining = definition->warmupTime; remaining > 0.0f;) {
        effect.Tick(kWarmupStep);
        effect.Simulate();
        // A time that one step no longer lowers (an infinite one, or one
        // beyond the float's sixtieths) would never run out: it ends there.
        const float left = remaining - kWarmupStepSubtracted;
        if (left == remaining)
            break;
        remaining = left;
    }
}

void Renderer::TickDecals(float seconds)
{
    if (mapFile && mapFile->mapInfo) {
        ProfileScope scope("Tick decals");
        for (Engine::MapInfo::Decal& decal : mapFile->mapInfo->decals)
            decal.Tick(seconds);
    }
    mapRenderer.Tick(seconds);
}

// keepResources: the same map loads again and keeps its device resources.
void Renderer::ClearMap(bool keepResources)
{
    if (!keepResources && mapFile) {
        for (MapLightmapPage& page : mapFile->lightmapPages)
            page.region.ClearAndRelease();
        mapFile->lightmapPages.Clear();
        modelDefs.UnloadModels();
        materialCache.ReleaseDeviceResources();
    }
    mapRenderer.ReleaseZoneActors();
    mapRenderer.backdropActor = nullptr;         // it lived in the map's object heap
    mapRenderer.ResetVisibility();
    mapRenderer.ClearFoliage();
}

void Renderer::SetupMap(bool skipJobWait, bool sameMap)
{
    for (const char* name : {"dynamic_light", "dynamic_light_instanced"}) {
        Material* material = materialCache.FindMaterial(String(name));
        if (material && device)
            materialCache.LoadMaterial(*device, *material, false);
    }
    mapRenderer.SetupMap(skipJobWait, sameMap);
    particleWarmupFrames = kWarmupFrames;
}

void Renderer::PostSetupMap(bool skipJobWait, bool sameMap)
{
    mapRenderer.PostSetupMap(skipJobWait, sameMap);
}

void Renderer::PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction, float size,
                          float angle, float lifetime, float fadeTime)
{
    mapRenderer.PlaceDecal(material, position, direction, size, angle, lifetime, fadeTime);
}
