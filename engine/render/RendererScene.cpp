// One scene of the frame, and the frame's statistics and end.
#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "core/system/Profiler.h"
#include "core/system/Stopwatch.h"
#include "core/text/HashedName.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr HashedName kRcpResolution("rcp_resolution");

float Reciprocal(int32_t extent)
{
    return extent > 0 ? 1.0f / float(extent) : 0.0f;
}

// The device's basis turns engine axes into its view axes.
const Geom::Mat4* BasisOf(RenderDevice* device)
{
    return device ? &device->GetBasisMatrix() : nullptr;
}

}  // namespace

// viewAxes and cameraExtra are not part of what the visibility job reads.
void Renderer::SetView(const RenderCamera& camera, const Rect& viewport)
{
    mapRenderer.SetView(MakeRenderView(camera, BasisOf(device), viewport, 0));
}

// Re-entered by the map renderer for the backdrop view and the shadow views.
void Renderer::RenderScene(const RenderCamera& camera, const Rect& viewport, int32_t flags)
{
    ProfileScope scope("Renderer::RenderScene");
    PreciseStopwatch stopwatch;
    stopwatch.Start();

    const int32_t rcpIndex = materialCache.FindVariable(kRcpResolution);
    const Geom::Vec4 savedRcp = rcpIndex >= 0 ? materialCache.VariableValue(rcpIndex) : Geom::Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    materialCache.SetVariable(kRcpResolution, Reciprocal(viewport.w), Reciprocal(viewport.h), 0.0f, 0.0f);

    Array<DebugPrimitive> savedPrims;
    Array<DebugPrimitive> savedPrims2D;
    Array<Geom::Vec3> savedVertices;
    {
        MutexLock lock(debugLock);
        savedPrims = debugPrims;
        savedPrims2D = debugPrims2D;
        savedVertices = debugVertices;
    }
    if (frameStats.words[RenderFrameStats::kScenes] == 0)
        RenderNavMeshOverlay(camera.eye);
    frameStats.Add(RenderFrameStats::kScenes, 1);

    const RenderView view = MakeRenderView(camera, BasisOf(device), viewport, flags);
    // The host owns the colour buffer: only depth and stencil are cleared.
    if (commandBuffer) {
        commandBuffer->SetDepthRange(0.0f, 1.0f);
        commandBuffer->SetBlendMode(Render::kBlendOff);
        commandBuffer->SetDepthFunc(1);
        commandBuffer->SetDepthTest(true);
        commandBuffer->SetDepthWrite(true);
        commandBuffer->SetCullMode(Render::kCullFront);
        commandBuffer->SetViewport(viewport);
        commandBuffer->Clear(Render::kClearDepth | Render::kClearStencil);
    }
    mapRenderer.RenderMap(view);
    if ((flags & RenderViewFlags::kShadowView) == 0)
        RenderDebugOverlay(view.viewProjection, viewport);

    // What the passes added during this scene is dropped; what game code
    // added before it stays for the frame's next scene.
    {
        MutexLock lock(debugLock);
        debugPrims = std::move(savedPrims);
        debugPrims2D = std::move(savedPrims2D);
        debugVertices = std::move(savedVertices);
    }
    materialCache.SetVariable(kRcpResolution, savedRcp.x, savedRcp.y, savedRcp.z, savedRcp.w);
    frameStats.Add64(RenderFrameStats::kSceneTimeUs, stopwatch.Stop());
}

void Renderer::CollectFrameStats()
{
    CollectDeviceStats();
    mapRenderer.LatchFrameStamp();
}

void Renderer::CollectDeviceStats()
{
    if (device) {
        RenderStats stats;
        device->GetStats(stats);
        device->ResetStats();
        frameStats.Add(RenderFrameStats::kDeviceStat0, uint32_t(stats.drawCalls));
        frameStats.Add(RenderFrameStats::kDeviceStat1, uint32_t(stats.triangles));
        frameStats.Add64(RenderFrameStats::kDeviceStat64, stats.bytesUploaded);
    }
    if (mapFile)
        frameStats.Set(RenderFrameStats::kDrawListsPerMaterial,
                       uint32_t((mapFile->lightmapPages.count + 1) * mapFile->vertexBufferSizes.count));
}

void Renderer::ResetFrameStats()
{
    for (int32_t word = 0; word < RenderFrameStats::kWordCount; ++word)
        frameStats.Set(RenderFrameStats::Word(word), 0);
}

void Renderer::EndFrame()
{
    mapRenderer.EndFrame();
    ClearDebugLists();
}

void Renderer::ClearDebugLists()
{
    MutexLock lock(debugLock);
    ClearDebugListsUnlocked();
}

void Renderer::ClearDebugListsUnlocked()
{
    debugPrims.Clear();
    debugPrims2D.Clear();
    debugVertices.Clear();
}
