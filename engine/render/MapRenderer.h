#pragma once
// MapRenderer: the per-map half of the renderer. One lives inside the
// Renderer for its whole life and is filled again for every map: the map's
// device buffers and lightmaps, its materials' draw buckets, the actors in
// its leaves and zones, the visibility state and the passes' scratch.
//
// Life: constructed with the Renderer; Init once (programs, the light volume,
// the ground-shadow target); per map Renderer::ClearMap, SetupMap,
// PostSetupMap, then frames. Shadow targets, the ground-shadow target, the
// programs and the light volume live until destruction; buffers, lightmaps,
// buckets, stamps and the leaf and zone tables are per map, and a reload of
// the same map keeps its buffers and lightmaps. Destruction releases the
// members in reverse order.
//
// Set-up runs on the main thread while no render job runs. Resource failures
// are logged and set-up goes on.
//
// Leaves and zones (MapRendererActors.cpp): every map leaf lists the actors
// whose registration box touches it (the actors file and unfile themselves
// as they move, through the runtime's Engine::ActorWorld), and every zone
// has the Engine::ZoneInfo actor that describes it. The tables are sized
// by the map set-up; they have no lock, so actors do not move while
// visibility reads them and two actors never change one leaf list at once.
//
// Geometry buffers (MapRendererGeometry.cpp): one vertex and one index
// buffer per map vertex buffer; the buffers from the one after the world's
// last poly on hold the movable groups and are dynamic. A map that breaks
// what the buffers need (at most 65536 vertices per buffer, the polys of a
// buffer consecutive, every triangle inside its poly's buffer) gets records
// without buffers and draws nothing.
//
// The frame (MapRendererFrame.cpp; the backdrop view in
// MapRendererBackdrop.cpp, the world polys in MapRendererWorldPass.cpp):
// RenderMap waits for visibility, drops actors under 1/150 of the screen,
// draws the backdrop scene inside the sky's screen rectangle, files the
// movable brushes, sorts actors (farthest first) and draw lists (ascending,
// so neighbouring polys merge into one index range), then draws the depth
// prepass, the opaque world, the models and effect passes, the blended
// world, particles and coronas. Each draw list is one multi-draw; a
// material binds once per bucket and a lightmap page once per change. The
// passes between the world passes live in files of their own.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/BitSet.h"
#include "core/containers/HashSet.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "core/threads/Job.h"
#include "core/threads/Mutex.h"
#include "engine/editor/BoxTree.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/render/FoliageTriCache.h"
#include "engine/render/MapGeometry.h"
#include "engine/render/MapRendererRecords.h"
#include "engine/render/RenderView.h"
#include "engine/runtime/FoliageGenerator.h"
#include "geom/Box3.h"
#include "geom/Frustum.h"
#include "geom/Mat4.h"
#include "geom/Plane.h"
#include "geom/Polygon3.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"
#include "image/Rect.h"

class CommandBufferBase;
class MapFile;
class MapTrace;
class MaterialCache;
class RenderDevice;
class Renderer;
struct MapPoly;
struct PosColorUvVertex;
struct Material;
struct ParticleQuadAxes;

namespace Engine {
class Actor;
class Backdrop;
class DynamicLight;
class ZoneInfo;
}  // namespace Engine

// What a call of MapRenderer::RenderModels draws.
namespace ModelPassFlags {
constexpr int32_t kDepthOnly = 1;                    // depth only (the prepass, shadow views)
constexpr int32_t kOverDepth = 2;                    // material pass 2: the prepass already drew the depth
constexpr int32_t kTranslucent = 4;                  // the translucent models
}  // namespace ModelPassFlags

class MapRenderer {
public:
    static constexpr int32_t kShadowTargetCount = 8;
    static constexpr int32_t kShadowMapSize = 512;
    static constexpr int32_t kGroundShadowSize = 512;
    static constexpr int32_t kTileCount = 64;        // 8 x 8 screen tiles of the dynamic visibility
    static constexpr int64_t kDynamicSerialWork = 512;   // the default of dynamicSerialWork
    static constexpr int32_t kLightVolumeVertexCount = 26;
    static constexpr int32_t kLightVolumeIndexCount = 144;
    static constexpr float kMaxSpotConeAngle = 89.0f;   // wider cones are clamped for their matrices

    MapRenderer();
    ~MapRenderer();
    MapRenderer(const MapRenderer&) = delete;
    MapRenderer& operator=(const MapRenderer&) = delete;

    // Device set-up and the renderer's own programs.
    void Init(RenderDevice* device, MaterialCache* materials, MapFile* map, Renderer* renderer);
    void LoadShaders();                              // new program objects each time
    void CheckShaderReload();                        // every Renderer::Tick: reload when r_reload_shaders asks
    bool IsShaderReloadPending() const;
    CommandBufferBase* GetCommandBuffer() const;

    // Map set-up (skipJobWait is passed through for symmetry with the runtime).
    void SetupMap(bool skipJobWait, bool sameMap);
    void PostSetupMap(bool skipJobWait, bool sameMap);
    void ReleaseZoneActors();                        // every zone reference dropped, the table emptied
    void Tick(float seconds);                        // the foliage caches (the runtime's background job)
    void EndFrame() {}

    // Geometry buffers.
    void SetupMapVertexBuffers();                    // mapBuffers and polyFirstIndex for mapFile
    void BuildMapVertex(int32_t packedVertex, MapVertex& out) const;
    void FlushMapIndexBuffer(Array<uint16_t>& indices, int32_t vertexBuffer);   // creates and fills; empties indices
    // Moves a movable group (above 0) by transform (row vectors): its
    // planes, its vertices on the device (directly, not through the
    // command buffer) and its polys' bounds.
    void UpdateRegionGeometry(const Geom::Mat4& transform, int32_t region);

    // Leaves and zones.
    void AddActorToLeaf(Engine::Actor* actor, int32_t leaf);      // the caller adds an actor once per leaf
    bool RemoveActorFromLeaf(Engine::Actor* actor, int32_t leaf);   // false: no such leaf or not in it
    // The leaves the box touches, front side first, each once; none without a tree.
    void CollectLeavesInBox(const Geom::Box3& box, Array<int32_t>& leaves) const;
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point) const;   // null: no zone, or none has an actor
    // Makes the zone actor the actor of the zone holding its origin (the
    // last one assigned wins); false when no zone holds it.
    bool AssignZone(Engine::ZoneInfo* zone);
    // After the map's actors were loaded: zone table and zone portals reset,
    // every actor's Loaded hook, the backdrop found and, unless restoring a
    // saved game, the actors' attach links resolved.
    void AttachActors(bool fromSaveGame);

    // The frame (MapRendererFrame.cpp): visibility, actor culling, the
    // backdrop view, the depth prepass and the two world passes with the
    // later passes between them, in a fixed order.
    void RenderMap(const RenderView& view);
    // Whether an actor's box covers less than 1/150 of the screen through
    // projection alone (eye to box centre as the depth, at least 1).
    static bool IsContributionCulled(const Geom::Vec3& eye, const Geom::Box3& box, const Geom::Mat4& projection);
    // The screen rectangle around the visible sky polys inside the frustum,
    // clamped to the viewport; {0, 0, 0, 0} when none shows; the viewport
    // without a map.
    void ComputeBackdropScissor(Rect& out, const Geom::Frustum& frustum, const Rect& viewport,
                                const Geom::Mat4& viewProjection);
    // The screen rectangle around the box's faces inside the frustum, within
    // the viewport; the viewport when the point is in the box. False when
    // nothing of the box shows.
    bool ComputeBoxScissor(const Geom::Vec3& point, const Geom::Frustum& frustum, const Geom::Box3& box,
                           const Geom::Mat4& viewProjection, const Rect& viewport, Rect& out);

    // Passes of the frame owned by their own files; RenderMap calls them in
    // its order.
    void UpdateLightmapCells();
    void SortModels(const RenderView& view);
    void RenderModels(const RenderView& view, int32_t mode);   // ModelPassFlags bits
    void RenderFoliage(const RenderView& view);
    void RenderDynamicLightsDeferred(int32_t stamp, const RenderView& view);
    void RenderDecals(const RenderView& view);
    void RenderFog(const RenderView& view);
    // What the deferred passes rebuild a pixel's view-space position from:
    // ofs = (1 / w, 1 / h, depth terms) turns a depth sample s into the
    // view-space depth ofs.w / (s + ofs.z), and corner + (pixel x, pixel y,
    // 0) x cornerDelta is the view ray with z = 1 (pixel rows counted from
    // the bottom, as gl_FragCoord counts them, for symmetric projections).
    // frustum is built from projection.
    static void ComputeViewRayUniforms(Geom::Vec4& ofs, Geom::Vec3& corner, Geom::Vec3& cornerDelta,
                                       const Geom::Mat4& projection, const Geom::Frustum& frustum,
                                       const Rect& viewport);
    void RenderParticles(const RenderView& view);
    void RenderCoronas(const RenderView& view);
    // The immediate-mode passes' material (decals, particles): loaded when it
    // is not, bound, and "proj" set to the view's projection. Null when the
    // bind fails, so the next draw with it tries again instead of drawing
    // with what the failed bind left.
    Material* BindImmediateMaterial(CommandBufferBase& cb, Material& material, const RenderView& view);
    void PrepareDecals(int32_t stamp, const RenderView& view);   // body of decalJob
    void CollectRingDecals(int32_t stamp, const RenderView& view);   // PrepareDecals' ring, after the batches
    void ParticleJob(const RenderView& view);                  // body of particleJob

    // The particle pass (MapRendererParticles.cpp): the job's preparation,
    // nested effect ranges, emitters and batches of particles.
    static constexpr int32_t kParticleQuadsPerDraw = 16384;    // quads of the shared index list
    void PrepareParticles(const RenderView& view);
    static void SortVisibleParticleEffects(Array<Engine::Actor*>& effects, int32_t first, int32_t last,
                                           const RenderView& view);
    void PrepareParticleRange(int32_t first, int32_t end, const ParticleQuadAxes& axes, const RenderView& view);
    // Vertex count := 4 x particles, then the quads that pass the frustum.
    static void PrepareEmitterVertices(Engine::ParticleEffect::EmitterState& emitter, const ParticleQuadAxes& axes,
                                       const Geom::Frustum& frustum, bool fullyInside);
    static void PrepareParticleBatch(Engine::ParticleEffect::EmitterState& emitter, int32_t first, int32_t end,
                                     const ParticleQuadAxes& axes, const Geom::Frustum& frustum, bool fullyInside,
                                     volatile int32_t& emitted);
    void BuildParticleQuadIndices();

    // Models (MapRendererModels.cpp, MapRendererGroundShadows.cpp): opaque
    // models sorted by their instance hash and drawn in batches of up to
    // kModelDrawMaxInstances, static ones first; the translucent ones far to
    // near. The nearest kMaxGroundShadows casters are drawn from above into
    // one atlas of 10 x 10 cells, blurred, and multiplied into the frame as
    // boxes between the static and the other models.
    static constexpr int32_t kMaxGroundShadows = 100;
    // Ascending by the unsigned key; equal keys in no defined order.
    static void SortModelEntries(ModelEntry* entries, int32_t count);
    void RenderGroundShadowModels(const ModelEntry* casters, int32_t count);
    void RenderGroundShadowsDeferred(const ModelEntry* casters, int32_t count, const RenderView& view,
                                     const Geom::Mat4& viewMatrix, const Geom::Mat4& projection,
                                     const Rect& viewport);

    // Visibility: one collection mode per view, chosen and run by
    // Visibility (inline, or in visibilityJob after SetView); the frame
    // waits for it and runs the mode's finishing step, which adds the
    // actors. Polys and actors carry the stamp of the last view that looked
    // at them, so each is tested once per view without clearing anything.
    // Driver and stamps (MapRendererVisibility.cpp):
    void SetView(const RenderView& view);            // next stamp; visibility started in visibilityJob
    void VisibilityJob(Job* job);                    // the job's body: Visibility on pendingView
    void AdvanceFrameStamp();                        // next stamp; wraps to 1 before the sign bit
    void LatchFrameStamp();                          // end of frame
    void ResetVisibility();                          // WaitForJobs; pvsMode 0, eyeLeaf -1
    void WaitForJobs();                              // every job of the frame finished
    // Resets the results, finds the eye's leaf and runs one mode: 0 every
    // world poly (eye outside the tree), 1 plain PVS, 2 refined PVS, 3
    // dynamic; shadow views flood from the eye's leaf.
    void Visibility(const RenderView& view);
    void FinishVisibility();                         // waits for the job, then the mode's finishing step
    void CollectVisibleActors();                     // finishing step of mode 0: heap actors in the frustum
    // Collection of polys, leaves and actors (MapRendererCollect.cpp):
    void CollectPoly(int32_t poly, const Geom::Vec3& eye, const Geom::Frustum& frustum);   // files a visible poly
    // Lists the leaf and files its polys and actors not yet stamped; an
    // actor is stamped before its frustum test. True.
    bool CollectLeaf(const RenderView& view, const Geom::Frustum& frustum, int32_t leaf, int32_t stamp);
    // CollectLeaf, unless the leaf's bounds miss the frustum (false).
    bool CollectLeafClipped(const RenderView& view, const Geom::Frustum& frustum, int32_t leaf, int32_t stamp);
    // The modes over the PVS (MapRendererPvs.cpp); each takes the eye's leaf:
    void BeginPVSPlain(int32_t cameraLeaf, const RenderView& view, const Geom::Frustum& frustum);
    void FinalizePVSPlain();                         // finishing step of mode 1: the PVS walk
    // The PVS narrowed to the leaves seen through the eye leaf's visportals,
    // into pvsCandidates.
    void CollectPVSRefined(int32_t cameraLeaf, const RenderView& view, const Geom::Frustum& frustum);
    void FinalizePVSRefined();                       // finishing step of mode 2
    // Shadow views: a depth-first flood through visportals facing the eye.
    void CollectPVSShadowSimple(int32_t cameraLeaf, const RenderView& view, const Geom::Frustum& frustum);
    // The screen-space portal flow (MapRendererDynamicVisibility.cpp): the
    // viewport's 8 x 8 tiles walked in jobs, each carrying the rectangle
    // through which a leaf shows from portal to portal, then merged per leaf.
    void CollectPVSDynamic(int32_t cameraLeaf, const RenderView& view, const Geom::Frustum& frustum);
    // One tile's walk on a job worker (MapRendererTileWalk.cpp).
    void CollectPVSDynamicInternal(int32_t worker, int32_t tile, int32_t cameraLeaf, const Geom::Vec3& eye,
                                   const Geom::Frustum& frustum, const Rect& tileRect, const Rect& viewport,
                                   const Geom::Mat4& viewProjection);
    // The tiles in which no visportal of the eye's leaf shows, taken on the
    // worker without a walk (that leaf alone shows there); the others, in
    // increasing order, into walkTiles (kTileCount slots). Returns their count.
    int32_t FoldTilesWithoutPortals(int32_t worker, int32_t cameraLeaf, const Geom::Vec3& eye,
                                    const Geom::Frustum& frustum, const Rect& viewport,
                                    const Geom::Mat4& viewProjection, int32_t* walkTiles);
    // The screen rectangle of a portal polygon (its plane set, facing the
    // eye's side) clipped by clipPlanes[0..4], within clip; {0, 0, 0, 0}
    // when none shows. screenTransform: (centre x, centre y, scale x, scale y).
    static ScreenBounds ProjectPortalRect(Geom::Polygon3& polygon, const Geom::Vec3& eye,
                                          const Geom::Plane3* clipPlanes, const ScreenBounds& clip,
                                          const Geom::Vec4& screenTransform, const Geom::Mat4& viewProjection,
                                          bool fullyInside);
    // Finishing step of mode 3: each found leaf collected against the
    // sub-frusta of the screen rectangles through which it was seen.
    void FinalizePVSDynamic();
    void BuildFrusta(int32_t item, int32_t worker);  // job body over dynamicLeaves
    // The leaf's polys and actors inside the frustum, into the worker's lists.
    void CollectLeafForWorker(int32_t worker, const Geom::Vec3& eye, const Geom::Frustum& frustum, int32_t leaf);
    // r_drawportals: the leaf's visportals as debug primitives (MapRendererPortals.cpp).
    void DrawLeafPortals(int32_t leaf);

    // Lightmaps and dynamic lights (MapRendererDynamicLights.cpp,
    // MapRendererLightVolume.cpp): plain point lights drawn instanced in
    // batches of kLightInstanceBatch spheres, the others one by one, spot
    // lights as the hull of their frustum after their shadow maps.
    void CreateLightVolume();
    // The sphere around a light of radius 1: kLightVolumeVertexCount
    // vertices, kLightVolumeIndexCount indices, every face at least 1 from
    // the centre and wound outward.
    static void BuildLightVolume(PosColorUvVertex* vertices, uint16_t* indices);
    // A spot light's shadow projection, light view, frustum and spotlight
    // matrix for the view; nothing for a point light or radius <= 0.
    void PrepareDynamicLight(Engine::DynamicLight& light, const RenderView& view);
    // The hull of the frustum without its faces turned toward the eye.
    void DrawFrustumVolume(const RenderView& view, const Geom::Frustum& frustum, CommandBufferBase& commandBuffer);
    void DrawLightVolume(const RenderView& view, const Engine::DynamicLight& light, CommandBufferBase& commandBuffer);
    void FlushLightInstances(CommandBufferBase& commandBuffer);
    // Whether one frustum lies wholly in front of a plane of the other.
    static bool IsSpotLightCulled(const Geom::Frustum& viewFrustum, const Geom::Frustum& lightFrustum);
    // The page textures of the layers the map's and its models' materials
    // read; a page that cannot be made is logged and binds the defaults.
    void SetupMapLightmaps();
    void CollectModelMaterials(HashSet<String>& names);   // adds the model actors' materials
    // The page's layers on the material's lightmap units (grey and black
    // where a layer is missing; page -1 has none).
    void BindLightmaps(CommandBufferBase* commandBuffer, Material* material, int32_t lightmapPage);
    void RebuildCellsJob(int32_t begin, int32_t end, int32_t worker);   // body of the cell rebuild

    // Decals and foliage. PlaceDecal (MapRendererDecalPlacement.cpp) clips
    // a box along a unit direction to the triangles it touches and stores
    // every piece in the map info: the ring for lifetime >= 0, the permanent
    // store below 0; angle in degrees about the direction, size the box's
    // half extent, fadeTime the closing seconds over which a timed decal
    // fades. Any thread; one placement at a time, never beside the decal
    // job or the ring's ageing. Collection and drawing live in
    // MapRendererDecals.cpp; a decal record read from a package whose
    // vertex count, material or group index is out of range counts as none.
    void PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction, float size,
                    float angle, float lifetime, float fadeTime);
    void SetupFoliage();
    // Every plant, the tree and the tables of the map's foliage gone: a map
    // clear may unload the plant models and a failed load empties the map.
    // No foliage job may run.
    void ClearFoliage();
    // The plants of entry.triangle into cache (the caller set firstPlant -1,
    // age 0 and the triangle); false when its material has no plant types or
    // a plant model is missing, and then the entry must not be stored.
    bool BuildFoliageTri(FoliageTriEntry& entry, FoliageTriCache& cache);
    // The poly's material when it bears foliage, else null.
    const Material* FoliageMaterialOf(const MapPoly& poly) const;
    // The foliage triangles near the eye and in the frustum widened by one
    // unit, sorted by material (the prepare job's body, on cullEye and
    // cullFrustum).
    void PrepareFoliage(const Geom::Vec3& eye, const Geom::Frustum& frustum);
    // Every queried triangle's visible plants in range, built when the cache
    // lacks them, into plantDrawList (the cull job's body, on cullEye,
    // foliageRange and cullFrustum).
    void CullPlants(const FoliageView& view);
    void CullPlantBatch(int32_t begin, int32_t end, int32_t worker, const FoliageView& view);
    // Where plants read their lighting; the runtime hands in its trace.
    void SetTrace(const MapTrace* mapTrace) { trace = mapTrace; }

    // Members, in this order (destroyed in reverse).
    RenderDevice* device = nullptr;
    MaterialCache* materials = nullptr;              // the renderer's cache
    MapFile* mapFile = nullptr;
    Renderer* renderer = nullptr;                    // the owner
    const MapTrace* trace = nullptr;                 // the runtime's; null: plants stay unlit
    LightmapTexturePair defaultLightmaps;            // bound for polys without a lightmap page
    Array<LightmapTexturePair> lightmapTextures;     // one per lightmap page
    Array<MapBufferRecord> mapBuffers;               // one per map vertex buffer
    Array<int32_t> polyFirstIndex;                   // per poly: its first index in its buffer's index buffer
    Array<MaterialBucket> materialBuckets;           // one per map material name
    Array<MaterialBucket> savedMaterialBuckets;      // swapped in while the backdrop view renders
    Array<MaterialBucket> shadowSavedBuckets;        // swapped in by the shadow views
    Array<int32_t> visibleLeaves;
    Array<VisibleActor> visibleActors;               // actors to draw this view
    Array<ModelEntry> modelList;                     // the view's opaque models
    Array<ModelEntry> translucentModels;
    Array<ModelEntry> groundShadowCasters;           // the view's casters, nearest first
    Array<VisibleActor> savedVisibleActors;          // swapped in for the backdrop view
    Array<VisibleActor> shadowSavedActors;           // swapped in by the shadow views
    Array<Array<Engine::Actor*>> leafActors;         // per map leaf; not counted (actors unfile themselves)
    Array<Engine::ZoneInfo*> zoneActors;             // per zone, strong references, or null
    int32_t frameStamp = 0;                          // visibility counter
    int32_t backdropDepth = 0;                       // nesting of the backdrop view
    Array<int32_t> polyStamps;                       // per poly: frameStamp of its last visibility
    Array<int32_t> visibleSkyPolys;
    BitSet pvsWork;                                  // over leaves; also scratch over polys
    BitSet pvsReached;
    BitSet pvsCandidates;
    Geom::Polygon3 clipPolygon;                      // scratch for clipping
    Array<Geom::Plane3> portalPlanes;
    Array<PortalScreenCache> portalScreenCache;      // per visportal
    Array<PvsWorker> pvsWorkers;                     // per job worker
    Array<LeafScreenInfo> leafScreen;                // per leaf
    Array<int32_t> dynamicLeaves;
    Array<MapVertex> regionScratch;                  // scratch of the region update
    Array<int32_t> cellsToRebuild;                   // lightmap cells being rebuilt
    Engine::Backdrop* backdropActor = nullptr;       // the map's backdrop actor, or null; not counted
    Ref<RenderProgram> depthPrepassProgram;          // made on first use
    bool backdropVisible = false;                    // a sky poly is visible this frame
    ShadowTarget shadowTargets[kShadowTargetCount];  // made once, kept across maps
    Ref<RenderVertexBuffer> lightVolumeVertexBuffer;
    Ref<RenderIndexBuffer> lightVolumeIndexBuffer;
    Ref<RenderProgram> fogProgram;
    Ref<RenderTexture> groundShadowTextures[2];
    Ref<RenderFrameBuffer> groundShadowTarget;
    Ref<RenderProgram> groundShadowBlurH;
    Ref<RenderProgram> groundShadowBlurV;
    Ref<RenderProgram> groundShadowProgram;
    Array<uint16_t> particleQuadIndices;             // shared quad indices of the particle pass
    Array<Engine::Actor*> visibleParticleEffects;
    Ref<Job> particleJob;                            // the three remade by every SetupMap
    Ref<Job> decalJob;
    Ref<Job> visibilityJob;
    Array<Engine::MapInfo::Decal*> decalDrawList;    // this frame's visible decals, ordered by address
    SpinLock decalLock;                              // guards decalDrawList while batches merge
    Array<Array<Engine::MapInfo::Decal*>> decalRingPieces;   // the ring's pieces' lists, storage kept
    Mutex decalPlacementLock;                        // one placement at a time
    Array<int32_t> drawStarts;                       // scratch of one multi-draw
    Array<int32_t> drawCounts;
    String dynamicLightMaterialName;
    Array<Engine::DynamicLight*> passLights;         // the light pass's lights, grown as needed
    LightInstanceBatch lightInstances;               // pending instances of the instanced light draw
    Array<int32_t> foliageTris;                      // triangles of the last query, sorted by material
    Array<int32_t> savedFoliageTris;                 // swapped in for the backdrop view
    BoxTree<int32_t> foliageTriTree;                 // payloads: map triangle indices
    Array<uint32_t> triangleMaterials;               // per map triangle: its poly's material index
    FoliageTriCache foliageTriCache;                 // the main plant cache
    FoliageTriCache foliageStaging;                  // plants built this frame
    SpinLock foliageLock;                            // guards foliageStaging
    Array<Array<VisiblePlant>> workerPlants;         // per job worker
    Array<VisiblePlant> plantDrawList;
    float foliageRange = 0.0f;
    FoliageGenerator foliage;
    Geom::Vec3 cullEye{0.0f, 0.0f, 0.0f};            // eye of the last full visibility run
    Geom::Frustum cullFrustum;
    Ref<Job> foliagePrepareJob;
    Ref<Job> foliageCullJob;
    int32_t lastFrameStamp = 0;                      // frameStamp latched at the end of a frame
    RenderView cullView;                             // copy of the view being culled
    RenderView pendingView;                          // view handed to the visibility job
    int32_t pvsMode = 0;                             // 0..3
    int32_t eyeLeaf = -1;                            // leaf of the eye, -1 outside the tree
    Rect tileRects[kTileCount];
    // Below this much work (visportals the tile walks look through, polys and
    // actors the sub-frusta test) the dynamic visibility's loops stay on the
    // calling thread, as waking workers would cost more. 0: always in jobs.
    int64_t dynamicSerialWork = kDynamicSerialWork;
    Geom::Mat4 cullInverseViewProjection;            // of cullView, for the sub-frusta of mode 3

private:
    // Steps of the frame (MapRendererFrame.cpp, MapRendererBackdrop.cpp,
    // MapRendererActorSort.cpp, MapRendererWorldPass.cpp).
    void CullSmallActors(const RenderView& view);
    void RenderBackdrop(const RenderView& view);
    void AddCollisionShapes();
    void CollectVisibleBrushes(const RenderView& view, int32_t stamp, bool shadowView);
    void StartFoliageCull(const RenderView& view);
    void SortVisibleActors(const Geom::Vec3& eye);
    void StartEffectJobs(int32_t stamp, const RenderView& view);
    void SortDrawLists();
    // False when nothing could be drawn (no program): the opaque pass then
    // keeps its own depth test.
    bool RenderDepthPrepass(const RenderView& view, bool prepassModels);
    void RenderWorldPass(const RenderView& view, int32_t pass, int32_t worldPolyCount, bool prepassDrawn);
    // Fills drawStarts and drawCounts with the list's merged index ranges;
    // perPoly sees each poly on the way.
    template <typename PerPoly>
    void BuildDrawRanges(const Array<int32_t>& list, PerPoly perPoly);
    bool MakeDepthPrepassProgram();
    void FilePoly(int32_t poly);                     // into the sky list or its material's draw list
    void SetBrushShaderParam(CommandBufferBase& commandBuffer, int32_t poly);
    void AddWireframe(int32_t poly);

    void UploadLightmapRegions();                    // the pages' pending rectangles, then the regions cleared
    void CreateGroundShadowTarget();
    void CreateShadowTargets();                      // the entries that have none yet
    Ref<RenderTexture> CreateTargetTexture(int32_t size, int32_t format, bool linear);
    Ref<RenderFrameBuffer> CreateRenderTarget(int32_t attachment, RenderTexture* texture, const char* failure);
    void ResizeDecalRing();
    void ResetMaterialBuckets();
    bool LoadMaterialNamed(const String& name);      // logs what fails
    void LoadMapMaterials();
    void LoadActorMaterials();
    void ReleaseMapResources();                      // lightmaps, buffers, first indices
    void ResetLeafAndZoneTables();
    void PrecacheMaterials();
    void MarkFoliagePolys();
};
