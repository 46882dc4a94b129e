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
#include "engine/editor/BoxTreeRayIndex.h"
#include "engine/lightmap/LightmapGroup.h"
#include "engine/lightmap/LightmapInstance.h"
#include "engine/lightmap/LightmapLight.h"
#include "engine/lightmap/LightmapMaterial.h"
#include "engine/lightmap/LightmapPatch.h"
#include "engine/lightmap/LightmapSamples.h"
#include "engine/lightmap/LightmapSeams.h"
#include "engine/lightmap/LightmapTriangle.h"
#include "engine/lightmap/LightmapVisibilityBits.h"
#include "engine/lightmap/LightmapWeldTable.h"
#include "engine/lightmap/LightmapperSettings.h"
#include "engine/spatial/KdTree3.h"
#include "geom/Box2.h"
#include "geom/Ray.h"
#include "image/atlas/Atlas.h"

class Region;

// Pages start with blue 255 (the zero normal of packed directions) and alpha
// 0: what no chart covers.
inline constexpr Image::Color kLightmapPageFill{0, 0, 255, 0};

// One gather ray's contribution: the light it brings, its direction in the
// texel's tangent frame, and its hit distance (1e37 when it does not count).
struct LightmapGatherRay {
    Geom::Vec3 color;
    Geom::Vec3 direction;
    float t;
};
static_assert(sizeof(LightmapGatherRay) == 28, "seven floats");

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
    // Find-or-add by name; a new material keeps flags & 0x82. Scenes come in
    // runs of one material: the last one found skips the name's look-up.
    int32_t AddMaterial(const String& name, int32_t flags)
    {
        return lastMaterial_ >= 0 && name == lastMaterialName_ ? lastMaterial_ : FindOrAddMaterial(name, flags);
    }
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

    // Static models (LightmapperStaticModels.cpp). An instance of a static
    // model (refused, with a log line, without a model or with a scale that
    // is not positive and finite). The model's first instance registers it
    // and prepares it for the bake: its trees rebuilt with PF_NO_RAYCAST
    // triangles in the ray tree, each submesh's spare word the baker's
    // material of its material's name. At the end of every bake (or at
    // destruction after a cancelled one) each model gets back the ray test
    // its owner had bound and the trees of mask 0.
    void AddStaticModel(const LightmapStaticModelInput& input);
    // Grouping's last step: each model's triangles once, in model space, and
    // one instance chart (the model lightmap's size) per instance. A model
    // whose blob does not hold together bakes without charts; one whose
    // lightmap is larger than a page gets no instance charts.
    void InjectStaticModelGroups();
    // After grouping: every instance's copies of its model's stored charts.
    void InjectStaticModels();
    // The instance the worker's last ray query ended in; null for the scene.
    const LightmapInstance* CurrentInstance(int32_t worker) const { return workerInstance[worker]; }

    // The stages that also run on their own (the editor's vertex-normal
    // rebuild runs BuildConnectivity alone). Group needs the tree and the
    // workers prepared.
    // Every per-worker array and query context sized to the job system's
    // worker count, the contexts reset: the start of every bake.
    void PrepareWorkers();
    // Corner tangents (w: handedness) and the neighbour across each edge
    // within the triangle's chart key.
    void BuildConnectivity();
    // The triangle kd-tree over the scene triangles.
    void BuildTree();
    // Every scene triangle into one chart; charts sorted for the atlas and
    // chart borders flagged on the triangles' edges.
    void Group();

    // Ray queries over the scene triangles; from a job, worker is the job's
    // worker index. Raycast: the distance along the direction to the nearest
    // hit within max, or kKdTreeNoHit; with max < 0 the segment origin ..
    // origin + direction, the distance then along the unit direction.
    // *hitTriangle (may be null): the triangle hit, or -1.
    float Raycast(int32_t worker, int32_t user, const Geom::Vec3& origin, const Geom::Vec3& direction, float max,
                  int32_t* hitTriangle);
    // True when a triangle lies strictly between origin and origin + vector.
    bool IsOccluded(int32_t worker, int32_t user, const Geom::Vec3& origin, const Geom::Vec3& vector);
    // The tree's callbacks: the triangle's exact parts on each side of a
    // split, and the ray test with the flag rules and the alpha mask.
    bool SplitTriangleElement(float position, int32_t axis, const Geom::Box3& box, const int32_t& id,
                              Geom::Box3* halves);
    float RayTestTriangle(uint32_t userLow, uint32_t userHigh, const int32_t* id, KdTreeRayQuery* query,
                          float best);

    // Texel samples. AllocateChart sizes a chart's texel grid (SizePatchChart
    // for a patch chart), builds its projection and packs its samples; one
    // chart per job, writing only that chart.
    void AllocateChart(int32_t chart, int32_t worker);
    void SizePatchChart(int32_t chart, int32_t worker);
    void PackChartSamples(int32_t chart, int32_t width, int32_t height, int32_t worker);
    // The chart's triangle under a point of its plane (a patch chart: under a
    // layout coordinate), or the nearest edge within two texels; false for none.
    bool FindSampleTriangle(int32_t chart, int32_t& triangle, const Geom::Vec2& point, LightmapSurfacePoint& out,
                            int32_t worker);
    bool FindPatchSampleTriangle(int32_t chart, int32_t& triangle, const Geom::Vec2& uv, LightmapSurfacePoint& out);
    // The surface point of a known triangle at a plane point (corners on chart
    // borders pulled in); EvaluateSample is what the lighting stages call.
    // The forms with corners keep the triangle's corners there for the next
    // sample on it.
    bool EvaluateTriangleSample(int32_t triangle, int32_t chart, const Geom::Vec2& point,
                                LightmapSurfacePoint& out) const;
    bool EvaluateTriangleSample(int32_t triangle, int32_t chart, const Geom::Vec2& point, LightmapSurfacePoint& out,
                                LightmapSampleCorners& corners) const;
    bool EvaluateSample(int32_t triangle, int32_t chart, const Geom::Vec2& point, LightmapSurfacePoint& out) const;
    bool EvaluateSample(int32_t triangle, int32_t chart, const Geom::Vec2& point, LightmapSurfacePoint& out,
                        LightmapSampleCorners& corners) const;
    // The triangle's corners, those on chart borders pulled in, unless
    // corners holds them already.
    void PrepareSampleCorners(int32_t triangle, LightmapSampleCorners& corners) const;
    // Corners on the edges flagged 0x400, 0x800, 0x1000 moved distance inwards.
    static void InsetTriangleEdges(Geom::Vec3* corners, const Geom::Vec3& faceNormal, int32_t triangleFlags,
                                   float distance);
    // One texel's sample triangles from the packed runs; run advances past them.
    void DecodeTexelSamples(const LightmapGroup& chart, int32_t* indexes, int32_t& run) const;
    void BuildGroupTasks();
    // Each corner's texel coordinates in its chart, into its lightmap coordinates.
    void ComputeCornerTexelCoords(int32_t chart);
    // The final lightmap coordinates of a chart placed at (x, y) on a page.
    void WriteChartLightmapCoords(const Array<LightmapGroup*>& chartList, int32_t chart, int32_t pageWidth,
                                  int32_t pageHeight, int32_t x, int32_t y);

    // The atlas. PlaceCharts puts the list's charts (in list order, sub-charts
    // skipped) on pageWidth x pageHeight pages: a tile per chart allocated in
    // atlases[0], every basis's chart image drawn at the same place, the
    // tile's clear parts handed back to the page. A trial (not final) returns
    // false as soon as a chart is larger than a page or lands off page 0; the
    // final placement also writes positions, pages and lightmap coordinates,
    // leaves a chart larger than a page at page -1 and places the others, and
    // returns false when any was left out. True at once on a cancel.
    // The stage: every chart placed, the last page shrunk to the smallest size
    // the searches find (and grown to powers of two under LM_EXTEND_POW2), the
    // pages bled before and after the seam stitching, and with three bases
    // the third packed into the alphas of the first two.
    void BuildAtlas();
    bool PlaceCharts(int32_t pageWidth, int32_t pageHeight, const Array<LightmapGroup*>& list, Atlas* atlases,
                     bool final);
    // The largest clear rectangle of a width x height mask (non-zero: used),
    // the first found in row order winning ties; empty when all are used.
    static Rect LargestEmptyRect(const Array<uint8_t>& used, int32_t width, int32_t height);
    // The rectangles of a tw x th tile, relative to its corner, that its chart
    // image (drawn at bx, by; its pixels the rectangle image of source) leaves
    // clear with one texel kept around every covered texel, largest first,
    // until what is left is below 4 x 4.
    static void FindTileFreeAreas(const Bitmap& source, const Rect& image, int32_t bx, int32_t by, int32_t tw,
                                  int32_t th, Array<Rect>& areas);

    // Seam stitching, between the atlas's two bleeds and only under
    // LM_FIX_SEAMS: the edges where a smooth surface crosses from one placed
    // chart to another, points sampled along both sides of each, and the
    // texels under them nudged in luminance, one step at a time, until the
    // sides agree as far as they can without drifting from the baked values.
    // The steps are public for the tests.
    void FixSeams();
    // Edges with both triangles on a page; charts of static models and
    // patches contribute none.
    void FindSeamEdges(LightmapSeamEdgeSet& edges) const;
    void ExtractStitchPoints(const LightmapSeamEdgeSet& edges, LightmapSeams& seams) const;
    void ExtractStitchTexels(LightmapSeams& seams) const;
    void CopySeamReferences(LightmapSeams& seams) const;   // every basis's pages as they are now
    // Basis b's pages brought closer across the seams; the passes run (0 for
    // a basis left alone: the third, and all but the first in an occlusion bake).
    int32_t OptimizeSeamBasis(int32_t basis, const LightmapSeams& seams);

    // Direct lighting: pass 1 (pre-raytracing) then 0 (raytracing), one group
    // task per job.
    void Raytrace(int32_t pass);
    void PreRaytraceTask(int32_t task, int32_t worker);
    void RaytraceTask(int32_t task, int32_t worker);
    void FilterDirectTask(int32_t chart, int32_t worker);
    // Separable Gaussian of kernel taps over the chart's covered texels: its
    // lighting layers when layers is set or in an occlusion bake, else its
    // bounce layers.
    void FilterChart(int32_t kernel, int32_t chart, bool layers);
    // The indirect and occlusion filter's kernel for a chart: filterSize made
    // odd, or from the chart's texel size when filterSize is 0.
    int32_t IndirectKernel(int32_t chart) const;

    // Indirect light: bounces of stratified cosine rays that read the light
    // the hit surfaces send (the source light), one group task per job.
    void FinalGather(int32_t bounces);
    void ClearBounceTask(int32_t chart, int32_t worker);
    void GatherTask(int32_t task, int32_t worker);
    void BounceFinishTask(int32_t chart, int32_t worker);
    // The light leaving a hit point of triangle along -ray.d, and the hit
    // surface's normal; (0, 0, 0) when the ray misses the triangle.
    // worker: whose current instance a hit on a model triangle lies in.
    Geom::Vec3 ShadeHit(int32_t worker, int32_t triangle, const Geom::Ray3& ray, Geom::Vec3& normal) const;

    // Ambient occlusion: layer 0 the mean open distance around each texel.
    void AmbientOcclusion();
    void AmbientOcclusionTask(int32_t task, int32_t worker);
    void AmbientOcclusionFinishTask(int32_t chart, int32_t worker);

    // The closing step: closed patch seams averaged, the layers encoded for
    // output, sub-charts copied into their parent.
    void FinishCharts();
    // Every static-model sub-chart's texels into its instance chart, at the
    // sub-chart's place there: its coverage and the layers of each basis.
    // The closing step's last part; an occlusion bake runs it alone.
    void CopySubCharts();
    // Light to an output colour of basis: directions to 0..1 around 0.5,
    // colours halved, scaled into range and raised to gamma.
    void EncodeTexel(Geom::Vec3& value, int32_t basis) const;
    // One layer of a chart as 0xAARRGGBB pixels, uncovered texels 0x00FF0000
    // (covered ones have alpha 255); true when there are pixels and every one
    // is covered.
    bool ChartToImage(const LightmapGroup& chart, Bitmap& image, int32_t basis) const;
    // The same pixels written into target with the image's corner at (left,
    // top); target holds them all.
    bool DrawChart(const LightmapGroup& chart, Bitmap& target, int32_t left, int32_t top, int32_t basis) const;

    // Connectivity and chart rules.
    // The triangle across edge (edge, edge + 1), chart keys not compared; -1
    // for none.
    int32_t FindNeighbour(int32_t triangle, int32_t edge) const;
    float TriangleTexelSize(int32_t triangle) const;    // world units per texel
    // The triangle in texel units of its chart key's projection; empty under
    // LM_NO_CHART_BOUNDS.
    Geom::Box2 TriangleTexelRect(int32_t triangle) const;
    bool CanJoinChart(int32_t triangle, int32_t chart);
    bool CompareTriangles(int32_t a, int32_t b) const;  // a before b: larger projected area
    // The area seen along the plane normal's dominant axis, -1 without a
    // plane normal; plainArea: the area itself.
    float ProjectedTriangleArea(int32_t triangle, float& plainArea) const;

    ProgressDelegate progress;
    Array<LightmapTriangle> triangles;
    Array<LightmapPatch> patches;
    Array<LightmapGroup*> charts;                       // one reference each
    Atlas atlases[kAtlasSlots];                         // slot b: the pages of colour basis b

    // Welding tables: each value once, found by exact comparison (-0 == +0).
    LightmapVec3Table positionTable;
    Array<Geom::Vec3> positions;
    LightmapVec3Table normalTable;
    Array<Geom::Vec3> normals;
    LightmapVec2Table uvTable;
    Array<Geom::Vec2> uvs;
    HashMap<String, int32_t> materialMap;
    Array<LightmapMaterial> materials;
    LightmapEdgeChains edgeChains;
    Array<LightmapEdge> edges;

    Array<LightmapLight> lights;

    Array<LightmapInstance> instances;
    HashMap<ModelFile*, LightmapStaticModel> staticModels;   // in order of first instance
    BoxTree<int32_t> instanceTree;                           // payload: instance index
    BoxTreeRayIndex<int32_t> instanceRays;                   // answers instanceTree's ray queries

    KdTree3<int32_t> tree{kKdTreeMargin};              // element id: triangle index
    // Per job worker, sized by PrepareWorkers: the candidates of a box query,
    // and the static-model instances a ray reaches.
    Array<Array<int32_t>> workerCandidates;
    Array<Array<int32_t>> workerInstances;
    Array<Array<LightmapGatherRay>> workerGatherRays;
    Array<const LightmapInstance*> workerInstance;      // whose model space a ray query ended in
    // RayTestTriangle on this lightmapper, as the trees are bound to it.
    const KdTree3<int32_t>::RayTest ownRayTest =
        KdTree3<int32_t>::RayTest::FromMethod(this, &Lightmapper::RayTestTriangle);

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

    // Static-model steps.
    void PrepareStaticModels();                         // each model's trees for the bake, its contexts sized
    void RestoreStaticModels();
    void ReleaseStaticModels();                         // restored, then the records and instances dropped
    void InjectModelTriangles(LightmapStaticModel& record);
    void AddStoredEmission(LightmapGroup& chart) const;
    // RayTestTriangle's test of one triangle, asked: the query has a user
    // value. The nearest-hit walks call it inline while a tree's ray test is
    // ownRayTest (a test may bind another, to count the tests).
    float TestTriangle(const LightmapTriangle& triangle, bool asked, const KdTreeRayQuery& query) const;
    // Raycast and IsOccluded beyond the scene tree: the instances the ray reaches.
    float RaycastInstances(int32_t worker, uint64_t user, const Geom::Ray3& ray, float max, float best,
                           int32_t* hitTriangle);
    bool IsOccludedByInstances(int32_t worker, uint64_t user, const Geom::Vec3& origin, const Geom::Vec3& vector);

    int32_t WeldPosition(const Geom::Vec3& p);
    int32_t WeldNormal(const Geom::Vec3& n);
    int32_t WeldUv(const Geom::Vec2& uv);
    int32_t FindOrAddMaterial(const String& name, int32_t flags);    // AddMaterial past the last one

    // The stages, in the order Rebuild runs them.
    void MarkEmitters();
    void MarkDynamicTexels(int32_t light, int32_t worker);
    // Cell steps: a texel moved from its chart onto its page and encoded
    // (page -1 when it cannot be stored); a light's cells, one per region
    // piece of its page, drawn from its sorted texels.
    void PlaceDynamicTexel(LightmapDynamicTexel& texel, int32_t pageCount) const;
    void BuildLightCells(LightmapLight& light, const Array<Region>& regions) const;
    // Atlas steps: the last page's charts placed again on w x h pages, which
    // become the last page; the third basis into the alphas of the first two.
    void RebakeLastPage(const Array<LightmapGroup*>& lastCharts, int32_t last, int32_t w, int32_t h);
    void PackThirdBasis();

    // Grouping steps.
    int32_t MakeChart(int32_t triangle);                // its index
    void JoinChart(int32_t triangle, int32_t chart);
    struct ChartMergeMemo;
    bool MergeCharts(const Array<int32_t>& order, ChartMergeMemo& memo);   // one pass; true when any merged
    int32_t MoveIsolatedTriangles(const Array<int32_t>& order, HashMap<int64_t, int32_t>& idCounts);
    void CompressCharts();
    void SortCharts();
    void RenumberPatchCharts();
    void FlagChartBorders();

    // Sample steps. A chart's texel grid: its size, an empty coverage and its
    // lighting arrays zeroed.
    void SizeChartTexels(LightmapGroup& chart, int32_t width, int32_t height) const;
    // The surface of a triangle at barycentrics (b1, b2) over the given corner
    // positions, the triangle's normals and tangents.
    void InterpolateSurface(int32_t triangle, const Geom::Vec3* corners, float b1, float b2,
                            LightmapSurfacePoint& out) const;
    bool SurfaceOfNearest(int32_t nearest, float b1, float b2, int32_t& triangle, LightmapSurfacePoint& out) const;
    // Barycentrics of point in the triangle of the three corners, all in the
    // plane; false (b1, b2 untouched) for a zero area.
    static bool TriangleBarycentrics(const Geom::Vec2* corners, const Geom::Vec2& point, float& b1, float& b2);
    // The nearest point of the triangle's three edges to point, all in the
    // plane: its squared distance, and its barycentrics in b1, b2.
    static float NearestTriangleEdge(const Geom::Vec2* corners, const Geom::Vec2& point, float& b1, float& b2);

    // Lighting steps.
    void LightTask(int32_t task, int32_t worker, bool preRaytracing);
    // The visibility bits a pre-raytracing task keeps for raytracing, within
    // a budget over all tasks; the bits of a task over it are dropped.
    void KeepTaskVisibility(LightmapVisibilityBits& bits);

    String lastMaterialName_;                           // AddMaterial's last one
    int32_t lastMaterial_ = -1;
    LightmapCornerCache recentCorners_;

    volatile int32_t cancelFlag_ = 0;
    int32_t bounce_ = -1;                               // the lighting stages' bounce, -1 when idle
    // Per group task, from pre-raytracing to raytracing: its visibility bits.
    Array<LightmapVisibilityBits> taskVisibility_;
    volatile uint64_t visibilityBytes_ = 0;             // kept so far, against the budget
    SpinLock progressLock_;
};
