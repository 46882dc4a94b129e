#pragma once
// Renderer: the scene renderer of the game runtime, embedded in the
// Runtime. It owns what outlives a map (the model and particle definition
// registries, the debug-line program, the frame statistics) and the
// per-map MapRenderer; the host's device and command buffer are handed in
// by Init and not owned.
//
// Per frame the runtime calls Tick, SetView (optional), RenderScene (once
// or more), CollectFrameStats and EndFrame; its background job calls
// TickDecals. A map load calls ClearMap, SetupMap, PostSetupMap and the
// precache operations. All on the main thread except TickDecals.
//
// The drawing itself comes with the renderer's passes: until then the
// operations draw and load nothing, note their calls in the StandInJournal
// and the precache query answers that nothing was loaded.
#include <cstdint>

#include "engine/model/ModelDefs.h"
#include "engine/render/MapRenderer.h"
#include "engine/runtime/ParticleDefs.h"
#include "geom/Mat4.h"
#include "geom/Vec3.h"
#include "image/Rect.h"

class CommandBufferBase;
class MapFile;
class RenderDevice;
class RenderFrameBuffer;
class RenderProgram;
class RenderTexture;
class String;

// The host's camera: what the view and scene entries are given.
struct RenderCamera {
    Geom::Vec3 eye{0.0f, 0.0f, 0.0f};
    Geom::Mat4 viewMatrix;
    Geom::Mat4 projection;
    Geom::Mat4 cameraExtra;                          // a second projection, passed through
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
};

// The frame's counters: 24 unsigned words that the passes add to and the
// host reads; zero at construction and after Renderer::ResetFrameStats.
struct RenderFrameStats {
    uint32_t words[24] = {};
};
static_assert(sizeof(RenderFrameStats) == 96);

class Renderer {
public:
    void Init(RenderDevice* device, CommandBufferBase* commandBuffer, MapFile* map);

    // The host's targets; only the host assigns them, and the renderer
    // neither takes references on them nor releases them.
    void SetCopyTexture(RenderTexture* texture) { copyTexture = texture; }
    void SetDepthTexture(RenderTexture* texture) { depthTexture = texture; }
    void SetTargetTexture(int32_t index, RenderTexture* texture) { sceneTargetTextures[index] = texture; }   // 0 to 3
    void SetMainFrameBuffer(RenderFrameBuffer* frameBuffer) { mainFrameBuffer = frameBuffer; }

    // Map set-up.
    void ClearMap(bool keepResources);
    void SetupMap(bool skipJobWait, bool sameMap);
    void PostSetupMap(bool skipJobWait, bool sameMap);
    void PrecacheMaterial(const String& name);
    bool PrecacheModel(const String& name);          // true when the model was loaded
    void PrecacheParticleEffect(const String& name);

    // The frame.
    void Tick(float seconds);
    void TickDecals(float seconds);                  // the runtime's background job
    void SetView(const RenderCamera& camera, const Rect& viewport);
    void RenderScene(const RenderCamera& camera, const Rect& viewport, int32_t flags);
    void CollectFrameStats();
    const RenderFrameStats& GetFrameStats() const { return frameStats; }
    void ResetFrameStats();
    void EndFrame();

    RenderDevice* device = nullptr;                  // not owned
    CommandBufferBase* commandBuffer = nullptr;      // not owned
    RenderProgram* debugLineProgram = nullptr;       // draws the debug primitives; null before the device draws
    MapFile* mapFile = nullptr;                      // the runtime's; not owned
    RenderFrameBuffer* mainFrameBuffer = nullptr;    // the host's, as the four setters above
    RenderTexture* sceneTargetTextures[4] = {};
    RenderTexture* depthTexture = nullptr;
    RenderTexture* copyTexture = nullptr;
    ModelDefs modelDefs;
    ParticleDefs particleDefs;
    MapRenderer mapRenderer;
    RenderFrameStats frameStats;
};
