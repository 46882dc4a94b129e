#pragma once
// Renderer: the scene renderer of the game runtime, embedded in the
// Runtime. It owns what outlives a map (the material cache, the model and
// particle definition registries, the debug primitives with their program,
// the frame statistics) and the per-map MapRenderer. The host's device and
// command buffer are handed in by Init and not owned; every draw is
// recorded into that one command buffer, which the host replays.
//
// Per frame the runtime calls Tick, SetView (optional: starts visibility
// early), RenderScene (once or more; re-entered for the backdrop and shadow
// views), CollectFrameStats and EndFrame; its background job calls
// TickDecals. A map load calls ClearMap, SetupMap, PostSetupMap and the
// precache operations. All on the main thread except TickDecals and the
// particle warm-up job; frameStats takes adds from the render jobs too.
//
// The host's textures and frame buffer (the four setters) are only held:
// the renderer neither takes references on them nor releases them, and an
// empty slot leaves its texture unit unbound.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/threads/Mutex.h"
#include "engine/model/ModelDefs.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/RenderFrameStats.h"
#include "engine/render/RenderView.h"
#include "engine/resources/MaterialCache.h"
#include "engine/runtime/ParticleDefs.h"
#include "geom/Box3.h"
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
namespace Engine {
class ParticleEffect;
class PhysActor;
}
namespace Geom {
struct OrientedBox3;
}

// One debug primitive: vertexCount vertices of debugVertices from firstVertex.
struct DebugPrimitive {
    int32_t kind = 0;                                // primitive type: 1 line list, 2 line strip, 5 triangle fan
    int32_t firstVertex = 0;
    uint32_t colour = 0;                             // bytes r, g, b, a in memory order
    int32_t vertexCount = 0;
};

class Renderer {
public:
    static constexpr int32_t kWarmupFrames = 2;      // SetupMap's count; the warm-up runs when it reaches 0
    static constexpr float kWarmupStep = 1.0f / 60.0f;

    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void Init(RenderDevice* device, CommandBufferBase* commandBuffer, MapFile* map);

    // The host's targets.
    void SetCopyTexture(RenderTexture* texture) { copyTexture = texture; }
    void SetDepthTexture(RenderTexture* texture) { depthTexture = texture; }
    int32_t SetTargetTexture(int32_t index, RenderTexture* texture);   // 0 to 3; the index
    void SetMainFrameBuffer(RenderFrameBuffer* frameBuffer) { mainFrameBuffer = frameBuffer; }

    // Map set-up.
    // Nothing of the map is left to draw: its backdrop actor, visibility and
    // foliage are dropped (the models and materials' device data too unless
    // keepResources).
    void ClearMap(bool keepResources);
    void SetupMap(bool skipJobWait, bool sameMap);
    void PostSetupMap(bool skipJobWait, bool sameMap);
    void PrecacheMaterial(const String& name);
    void PrecacheModel(const String& name);
    void PrecacheParticleEffect(const String& name);

    // The frame.
    void Tick(float seconds);
    void TickDecals(float seconds);                  // the runtime's background job
    void SetView(const RenderCamera& camera, const Rect& viewport);
    void RenderScene(const RenderCamera& camera, const Rect& viewport, int32_t flags);   // RenderViewFlags
    void CollectFrameStats();
    void CollectDeviceStats();                       // CollectFrameStats without the frame-stamp latch
    const RenderFrameStats& GetFrameStats() const { return frameStats; }
    void ResetFrameStats();
    void EndFrame();
    void ClearDebugLists();                          // EndFrame's emptying, without the map renderer
    void ClearDebugListsUnlocked();                  // the same for a caller that holds debugLock
    void PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction, float size,
                    float angle, float lifetime, float fadeTime);

    // Debug primitives: world space, and screen space in viewport pixels
    // (z 0). A colour is the word whose lowest byte is r and highest a. Any
    // thread may add; the shapes add one primitive per strip or list.
    void AddDebugPrimitive(int32_t kind, const Geom::Vec3* vertices, int32_t count, uint32_t colour);
    void AddDebugPrimitive2D(int32_t kind, const Geom::Vec3* vertices, int32_t count, uint32_t colour);
    void DebugLine(const Geom::Vec3& from, const Geom::Vec3& to, uint32_t colour);
    void DebugBox(const Geom::Box3& box, uint32_t colour);                  // nothing for an empty box
    void DebugOrientedBox(const Geom::OrientedBox3& box, uint32_t colour);  // nothing for zero extents
    void DebugRect2D(const Rect& rect, uint32_t colour);                    // screen list; nothing below 1 x 1
    // Rings at centre +- (halfHeight - radius, at least 0) capped by half circles.
    void DebugCapsule(const Geom::Vec3& centre, float radius, float halfHeight, uint32_t colour);
    void DebugCylinder(const Geom::Vec3& centre, float radius, float halfHeight, uint32_t colour);
    void DebugCollisionShape(Engine::PhysActor* actor, uint32_t colour);   // the actor's capsule
    void RenderDebugOverlay(const Geom::Mat4& viewProjection, const Rect& viewport);   // draws and empties both

    // Textures for the host, made on the device.
    RenderTexture* CreateBlackCubeTexture(int32_t width, int32_t height);   // null on failure
    // "rgba16f" with both flags, "rgba" with alpha alone, "rgb" without alpha; null on failure.
    RenderTexture* CreateRenderTexture(int32_t width, int32_t height, bool withAlpha, bool halfFloat);

    // Members, in this order (destroyed in reverse).
    RenderDevice* device = nullptr;                  // not owned
    CommandBufferBase* commandBuffer = nullptr;      // not owned; null: no debug overlay
    Ref<RenderProgram> debugLineProgram;             // draws the debug primitives
    RenderTexture* copyTexture = nullptr;            // the host's; the frame is copied here for "*copy" units
    RenderTexture* depthTexture = nullptr;           // the host's; bound to "*depth" units
    RenderTexture* sceneTargetTextures[4] = {};      // the host's; slot 0 bound by no pass, 1-3 the deferred targets
    RenderFrameBuffer* mainFrameBuffer = nullptr;    // the host's scene frame buffer
    MapFile* mapFile = nullptr;                      // the runtime's; not owned
    MaterialCache materialCache;
    ModelDefs modelDefs;
    ParticleDefs particleDefs;
    MapRenderer mapRenderer;
    RenderFrameStats frameStats;
    Mutex debugLock;                                 // guards the three debug lists
    Array<DebugPrimitive> debugPrims;                // world space
    Array<DebugPrimitive> debugPrims2D;              // screen space
    Array<Geom::Vec3> debugVertices;                 // the vertices of both lists
    int32_t particleWarmupFrames = 0;                // armed by SetupMap

private:
    void WarmupParticles();
    void WarmupParticleJob(Engine::ParticleEffect& effect);
    void RenderNavMeshOverlay(const Geom::Vec3& eye);   // the first scene of a frame only
};
