#pragma once
// Lightmapper: the CPU lightmap baker. A caller fills it with a scene
// (triangles, patches, materials, lights), optionally smooths the vertex
// normals, runs Rebuild, and reads the results back: each triangle's page and
// lightmap coordinates, the patch grids, the atlas pages of every colour
// basis and each light's dynamic cells.
//
// Concurrency: Rebuild runs on one thread and fans its stages out through the
// job system; Cancel may come from any thread at any time. The scene must not
// change while a bake runs. A bake's result does not depend on the number of
// job workers.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/threads/Mutex.h"
#include "core/text/String.h"
#include "engine/lightmap/LightmapGroup.h"
#include "engine/lightmap/LightmapLight.h"
#include "engine/lightmap/LightmapMaterial.h"
#include "engine/lightmap/LightmapPatch.h"
#include "engine/lightmap/LightmapTriangle.h"
#include "engine/lightmap/LightmapperSettings.h"
#include "image/atlas/Atlas.h"

// Whole rows of one chart, about 4096 texels: the unit of a lighting job.
struct LightmapGroupTask {
    int32_t chart;
    int32_t firstRow;
    int32_t rowCount;
    int32_t firstRun;
};

class Lightmapper {
public:
    using ProgressDelegate = Delegate<void(float, float, const String&)>;
    static constexpr int32_t kAtlasSlots = 3;
    static constexpr int32_t kSupersamples = 49;

    // The editor's bake: default settings with one basis or three.
    Lightmapper(bool oneBasis, bool withoutFinalGather);
    explicit Lightmapper(const LightmapperSettings& settings);
    ~Lightmapper();
    Lightmapper(const Lightmapper&) = delete;
    Lightmapper& operator=(const Lightmapper&) = delete;

    // Back to an empty scene with the same settings; the pages of every atlas
    // slot cleared to (0, 0, 255, 255).
    void Clear();

    // The bake; false when it was cancelled (results are then partial).
    bool Rebuild(bool skipLighting, bool skipFinalGather);
    void Cancel();                                      // any thread
    bool IsCancelled();
    // The delegate, when bound, never runs on two threads at once.
    void ReportProgress(float value, float range, const String& caption);
    void MarkAllDynamicTexels();

    // Scene input.
    void ReserveTriangles(int32_t n);
    // The new triangle's index; -1 for a degenerate or non-finite one.
    int32_t AddTriangle(const LightmapInputTriangle& input);
    // Find-or-add by name; a new material keeps flags & 0x82.
    int32_t AddMaterial(const String& name, int32_t flags);
    bool SetMaterialImage(const String& name, const Bitmap& image);   // false for an unknown name
    // Null pairs leave the material's images alone.
    bool SetMaterialColors(const String& name, const Geom::Vec3& emissive, const Geom::Vec3& reflectance,
                           const Ref<Bitmap>* firstImages = nullptr, const Ref<Bitmap>* secondImages = nullptr);
    // The patch index; -1 when the vertices do not make a width x height grid.
    int32_t AddPatch(const LightmapInputPatch& input);
    // One chart of triangles per patch (A B D and B C D per grid cell).
    void AddPatchGroups();
    // After the atlas: normals, lightmap coordinates and tangents into the
    // patch grids; then the patch triangles (and any after them) are dropped.
    void WritePatchLightmapCoords();
    // Every corner normal replaced by the smoothed one (the face's smoothing
    // angle, bits 22-24); results within 0.001 of an earlier one snap onto it.
    void SmoothNormals();
    float TriangleArea(int32_t triangle) const;
    void AddLight(LightmapLight light);

    ProgressDelegate progress;
    Array<LightmapTriangle> triangles;
    Array<LightmapPatch> patches;
    Array<LightmapGroup*> charts;                       // one reference each
    Atlas atlases[kAtlasSlots];                         // slot b: the pages of colour basis b

    // Welding tables: each value once, found by exact comparison (-0 == +0).
    HashMap<Geom::Vec3, int32_t> positionMap;
    Array<Geom::Vec3> positions;
    HashMap<Geom::Vec3, int32_t> normalMap;
    Array<Geom::Vec3> normals;
    HashMap<Geom::Vec2, int32_t> uvMap;
    Array<Geom::Vec2> uvs;
    HashMap<String, int32_t> materialMap;
    Array<LightmapMaterial> materials;
    HashMap<LightmapEdgeKey, int32_t> edgeMap;
    Array<LightmapEdge> edges;

    Array<LightmapLight> lights;

    // Settings as copied in.
    int32_t flags;
    float texelSize;
    bool noFinalGather;
    int32_t pageSize;
    int32_t gatherRays;
    int32_t samplesPerTexel;
    float rayBias;
    int32_t basisCount;                                 // 1 after an ambient-occlusion bake
    float gamma;
    float aoDistance;
    float aoPower;
    int32_t filterSize;
    int32_t filterPasses;
    int32_t sizeStep;
    int32_t workingRays = 0;                            // set by the lighting stages

    Array<LightmapGroupTask> groupTasks;

private:
    void Configure(const LightmapperSettings& settings);
    void ReplaceAtlases();
    void ReleaseCharts();

    int32_t WeldPosition(const Geom::Vec3& p);
    int32_t WeldNormal(const Geom::Vec3& n);
    int32_t WeldUv(const Geom::Vec2& uv);
    int32_t FindOrAddEdge(int32_t a, int32_t b, int32_t group, int32_t triangle);

    // The stages, in the order Rebuild runs them.
    void MarkEmitters();
    void BuildConnectivity();
    void BuildTree();
    void Group();
    void InjectStaticModels();
    void BuildGroupTasks();
    void AmbientOcclusion();
    void Raytrace(int32_t pass);
    void FinalGather(int32_t bounces);
    void FinishCharts();
    void BuildAtlas();
    void MarkDynamicTexels(int32_t light, int32_t worker);

    volatile int32_t cancelFlag_ = 0;
    int32_t bounce_ = -1;                               // the lighting stages' bounce, -1 when idle
    SpinLock progressLock_;
};
