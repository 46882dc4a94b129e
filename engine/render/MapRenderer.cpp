// The map renderer's life outside a map: construction, the one-time device
// set-up, the renderer's own programs and their reload, and the tick.
#include "engine/render/MapRenderer.h"

#include <span>

#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "core/system/CVarTable.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/render/Renderer.h"
#include "engine/resources/MaterialCache.h"
#include "image/bitmap/Bitmap.h"

namespace {

struct SamplerUnit {
    HashedName name;
    int32_t unit;
};

const SamplerUnit kTextureOnly[] = {{"tex", 0}};
const SamplerUnit kGroundShadowSamplers[] = {{"tex", 0}, {"tex3", 1}, {"tex5", 2}};

// A program of LoadShaders: its files and the texture unit of each sampler.
struct ShaderProgramSpec {
    Ref<RenderProgram> MapRenderer::*program;
    const char* vertexPath;
    const char* fragmentPath;
    std::span<const SamplerUnit> samplers;
};

const ShaderProgramSpec kShaderPrograms[] = {
    {&MapRenderer::fogProgram, "Shaders/Postprocess/Fog.vert", "Shaders/Postprocess/Fog.frag", kTextureOnly},
    {&MapRenderer::groundShadowBlurH, "Shaders/GroundShadow/ground_shadow_blur.vert",
     "Shaders/GroundShadow/ground_shadow_blur_h.frag", kTextureOnly},
    {&MapRenderer::groundShadowBlurV, "Shaders/GroundShadow/ground_shadow_blur.vert",
     "Shaders/GroundShadow/ground_shadow_blur_v.frag", kTextureOnly},
    {&MapRenderer::groundShadowProgram, "Shaders/GroundShadow/ground_shadow.vert",
     "Shaders/GroundShadow/ground_shadow.frag", kGroundShadowSamplers},
};

}  // namespace

MapRenderer::MapRenderer() : dynamicLightMaterialName("dynamic_light")
{
    cullView.frustum.Init();
    pendingView.frustum.Init();
    cullFrustum.Init();
}

// No job may still run on this renderer once it is gone.
MapRenderer::~MapRenderer()
{
    WaitForJobs();
    ReleaseZoneActors();
}

void MapRenderer::Init(RenderDevice* newDevice, MaterialCache* newMaterials, MapFile* map, Renderer* owner)
{
    foliage.InitPrecomputed();
    device = newDevice;
    materials = newMaterials;
    mapFile = map;
    renderer = owner;
    CreateLightVolume();
    LoadShaders();
    CreateGroundShadowTarget();
}

// Two "r8" textures; the first is the target's colour attachment.
void MapRenderer::CreateGroundShadowTarget()
{
    if (!device)
        return;
    for (Ref<RenderTexture>& texture : groundShadowTextures)
        texture = CreateTargetTexture(kGroundShadowSize, Render::kFormatR8, true);
    groundShadowTarget = CreateRenderTarget(Render::kAttachColor0, groundShadowTextures[0].Get(),
                                            "couldn't create ground shadow render target");
}

// Bound on unit 0 while its options are set; storage without pixels.
Ref<RenderTexture> MapRenderer::CreateTargetTexture(int32_t size, int32_t format, bool linear)
{
    Ref<RenderTexture> texture(device->CreateTexture(Render::kTexture2D, size, size, format));
    if (!texture)
        return texture;
    device->BindTexture(Render::kTexture2D, 0, texture.Get());
    device->SetTextureFilter(linear, linear ? 1 : 0);
    device->SetTextureWrap(true, true);
    device->SetTextureData(0, Bitmap(), Render::kFace2D);
    return texture;
}

// A frame buffer with texture attached; the frame buffer bound before is
// bound again and unit 0 left empty. The failure is logged, the frame
// buffer kept.
Ref<RenderFrameBuffer> MapRenderer::CreateRenderTarget(int32_t attachment, RenderTexture* texture,
                                                       const char* failure)
{
    RenderFrameBuffer* bound = device->GetFrameBuffer();
    Ref<RenderFrameBuffer> target(device->CreateFrameBuffer());
    const bool complete = target && texture && device->BindFrameBuffer(target.Get()) &&
                          device->AttachTexture(attachment, texture, 0, Render::kFace2D) &&
                          device->CheckFrameBufferStatus();
    if (!complete)
        LogLine::Printf("%s", failure);
    device->BindFrameBuffer(bound);
    device->UnbindTexture(0);
    return target;
}

// A program the device cannot create gets no source and no samplers; one
// whose files do not build is dropped (its pass then skips), as an unlinked
// program cannot be made current.
void MapRenderer::LoadShaders()
{
    if (!device)
        return;
    for (const ShaderProgramSpec& spec : kShaderPrograms) {
        Ref<RenderProgram>& program = this->*spec.program;
        program = Ref<RenderProgram>(device->CreateProgram());
        if (!program)
            continue;
        if (!program->LoadFromFiles(*device, String(spec.vertexPath), String(spec.fragmentPath))) {
            program = Ref<RenderProgram>();
            continue;
        }
        device->SetProgram(program.Get());
        for (const SamplerUnit& sampler : spec.samplers)
            device->SetUniformInt(program->GetUniformLocation(sampler.name), sampler.unit);
    }
    device->SetProgram(nullptr);
}

bool MapRenderer::IsShaderReloadPending() const
{
    return CVars::r_reload_shaders.value != 0;
}

// Typing "r_reload_shaders 1" reloads every shader once.
void MapRenderer::CheckShaderReload()
{
    if (!IsShaderReloadPending())
        return;
    CVars::r_reload_shaders.value = 0;
    CVars::r_reload_shaders.onChange.Invoke();
    if (!device)
        return;
    materials->RecompilePrograms(*device, false);
    LoadShaders();
}

CommandBufferBase* MapRenderer::GetCommandBuffer() const
{
    return renderer ? renderer->commandBuffer : nullptr;
}

void MapRenderer::ReleaseZoneActors()
{
    for (Engine::ZoneInfo* zone : zoneActors)
        if (zone)
            zone->Release();
    zoneActors.Clear();
}

void MapRenderer::Tick(float seconds)
{
    ProfileScope scope("MapRenderer::Tick");
    foliageTriCache.Merge(foliageStaging);
    foliageTriCache.Tick(seconds);
}
