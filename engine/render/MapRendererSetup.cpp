// Setting a freshly loaded map up for drawing: jobs, shadow targets, draw
// buckets, the materials of the map and its models, the geometry buffers and
// the leaf and zone tables; then, after the loader's jobs are done, the
// lightmaps, a precache draw per material and the foliage polys' marking.
#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "core/containers/HashSet.h"
#include "core/object/Package.h"
#include "core/system/CVarTable.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/Actor.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr int32_t kShadowMapBytes = MapRenderer::kShadowMapSize * MapRenderer::kShadowMapSize * 2;
constexpr float kFoliageBoundsGrowth = 1.0f;

}  // namespace

void MapRenderer::SetupMap(bool, bool sameMap)
{
    ProfileScope scope("MapRenderer::SetupMap");
    WaitForJobs();                               // the jobs replaced below may still be queued
    SetupFoliage();
    particleJob = Job::AllocateHeld();
    decalJob = Job::AllocateHeld();
    visibilityJob = Job::AllocateHeld();
    CreateShadowTargets();
    cellsToRebuild.Clear();
    backdropActor = nullptr;
    ResizeDecalRing();
    ResetMaterialBuckets();
    polyStamps.Clear();
    polyStamps.Resize(mapFile ? mapFile->polys.count : 0);
    frameStamp = 0;
    LoadMapMaterials();
    LoadActorMaterials();
    // With the same map the device buffers and lightmaps of the last load stay.
    if (!sameMap) {
        ReleaseMapResources();
        SetupMapVertexBuffers();
    }
    ResetLeafAndZoneTables();
}

// Shadow targets survive map changes: only missing ones are made.
void MapRenderer::CreateShadowTargets()
{
    if (!device)
        return;
    for (ShadowTarget& target : shadowTargets) {
        if (target.frameBuffer)
            continue;
        target.texture = CreateTargetTexture(kShadowMapSize, Render::kFormatDepth16, false);
        if (target.texture) {
            target.texture->SetName(String("shadowmap"));
            target.texture->SetMemorySize(kShadowMapBytes);
        }
        target.frameBuffer = CreateRenderTarget(Render::kAttachDepth, target.texture.Get(),
                                                "couldn't create shadowmap render target");
    }
}

// The ring takes r_maxdecals slots; the first slots keep their decals and
// added ones start empty.
void MapRenderer::ResizeDecalRing()
{
    if (!mapFile || !mapFile->mapInfo)
        return;
    const int32_t size = CVars::r_maxdecals.value > 0 ? CVars::r_maxdecals.value : 0;
    mapFile->mapInfo->decals.Resize(size);
}

// One bucket per material name, each with one draw list per lightmap page
// (and "none") and map vertex buffer.
void MapRenderer::ResetMaterialBuckets()
{
    materialBuckets.Clear();
    const int32_t materialCount = mapFile ? mapFile->strings.count : 0;
    const int32_t listCount =
        mapFile ? (mapFile->lightmapPages.count + 1) * mapFile->vertexBufferSizes.count : 0;
    materialBuckets.Resize(materialCount);
    for (int32_t j = 0; j < materialCount; ++j) {
        materialBuckets[j].materialIndex = j;
        materialBuckets[j].drawLists.Resize(listCount);
    }
    savedMaterialBuckets = materialBuckets;
    shadowSavedBuckets = materialBuckets;
}

bool MapRenderer::LoadMaterialNamed(const String& name)
{
    Material* material = materials->FindMaterial(name);
    if (!material) {
        LogLine::Printf("material not found: `%s'", name.CStr());
        return false;
    }
    if (!device || !materials->LoadMaterial(*device, *material, false)) {
        LogLine::Printf("failed to load material `%s'", name.CStr());
        return false;
    }
    return true;
}

void MapRenderer::LoadMapMaterials()
{
    if (!mapFile)
        return;
    for (const String& name : mapFile->strings)
        if (!name.IsEmpty())
            LoadMaterialNamed(name);
}

// Each model is loaded once per set-up, however many actors show it.
void MapRenderer::LoadActorMaterials()
{
    if (!mapFile || !mapFile->mapHeap)
        return;
    ModelDefs& modelDefs = renderer->modelDefs;
    HashSet<String> seenModels;
    for (Core::Object* object : mapFile->mapHeap->children) {
        if (!object || !object->IsA(Engine::Actor::StaticClass()))
            continue;
        const Engine::Actor::RenderInfo& info = static_cast<Engine::Actor*>(object)->renderInfo;
        if (!info.modelMaterialOverride.IsEmpty())
            LoadMaterialNamed(info.modelMaterialOverride);
        const String& modelName = info.modelName;
        if (modelName.IsEmpty() || seenModels.Contains(modelName))
            continue;
        seenModels.Add(modelName);
        modelDefs.LoadModel(HashedName(modelName.CStr(), modelName.Length()), false);
        const ModelDef* definition = modelDefs.Find(HashedName(modelName.CStr(), modelName.Length()));
        if (!definition || !definition->model)
            continue;
        for (const ModelMaterial& material : definition->model->materials)
            if (!material.name.IsEmpty())
                LoadMaterialNamed(material.name);
    }
}

void MapRenderer::ReleaseMapResources()
{
    lightmapTextures.Clear();
    mapBuffers.Clear();
    polyFirstIndex.Clear();
}

// The tables are sized to the map under a reference on its actor heap, so
// no actor leaves while they are filed.
void MapRenderer::ResetLeafAndZoneTables()
{
    leafActors.Clear();
    ReleaseZoneActors();
    if (!mapFile)
        return;
    Ref<Core::Package> heap = mapFile->mapHeap;
    leafActors.Resize(mapFile->leafs.count);
    zoneActors.Resize(mapFile->zones.count);
    AttachActors(false);
}

void MapRenderer::PostSetupMap(bool skipJobWait, bool sameMap)
{
    ProfileScope scope("MapRenderer::PostSetupMap");
    if (!skipJobWait) {
        ProfileScope wait("wait for jobs");
        JobSystem::Global()->WaitForAll();
        RunDeferredCalls.Invoke();
        RunDeferredCalls.Invoke();
    }
    if (!sameMap)
        SetupMapLightmaps();
    ProfileScope precache("MapRenderer::SetupMap [precache]");
    if (!mapBuffers.IsEmpty())
        PrecacheMaterials();
    // Every load reads the polys from the file again, the same map too, so
    // the marking is made after each one.
    MarkFoliagePolys();
}

// One triangle per found material makes the device compile its programs and
// take its textures before the first frame: the command buffer is replayed
// here, not inside that frame.
void MapRenderer::PrecacheMaterials()
{
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (!commandBuffer || !mapFile)
        return;
    RenderVertexBuffer* vertexBuffer = mapBuffers[0].vertexBuffer.Get();
    commandBuffer->SetViewport(Rect{0, 0, 1, 1});
    commandBuffer->Clear(Render::kClearColor | Render::kClearDepth | Render::kClearStencil);
    commandBuffer->SetDepthTest(false);
    commandBuffer->BindRingIndexBuffer();
    for (const String& name : mapFile->strings) {
        Material* material = materials->FindMaterial(name);
        if (!material)
            continue;
        material->Bind(*commandBuffer, MaterialPass::kBase, nullptr);
        if (!vertexBuffer)
            continue;                                // a map without device geometry draws nothing
        commandBuffer->SetVertexBuffer(vertexBuffer);
        if (uint16_t* indices = commandBuffer->ReserveIndices(Render::kTriangles, 3)) {
            indices[0] = 0;
            indices[1] = 1;
            indices[2] = 2;
        }
    }
    commandBuffer->SetDepthTest(true);
    commandBuffer->BindDynamicVertexBuffer();
    commandBuffer->BindDynamicIndexBuffer();
    // Not keeping state: the actors' ticks before the first frame create
    // their models' buffers on the device directly, and a kept cache would
    // skip binds the device no longer holds.
    commandBuffer->Flush(false);
    if (device)
        device->Flush(true);
}

// Foliage polys are drawn from both sides and their plants reach past the
// poly: no plane culling, and bounds grown on every side.
void MapRenderer::MarkFoliagePolys()
{
    if (!mapFile)
        return;
    for (MapPoly& poly : mapFile->polys) {
        if (poly.bounds.IsEmpty() || !FoliageMaterialOf(poly))
            continue;
        poly.flags |= uint32_t(PF_NO_PLANE);
        poly.bounds.Inflate(kFoliageBoundsGrowth);
    }
}
