// Lightmap bakes of the editor map, synchronous or as a job, and the results
// written back into the polygons, the model actors and the map's pages.
// The write-back bypasses the undo actions, so every group it changes is
// touched for the tools that track polygon revisions.
#include <algorithm>

#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/lightmap/LightmapSceneRecords.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/objects/Actor.h"

namespace {

constexpr int32_t kLightmapBakeWorkers = 2;
// Three colour bases pack the third into the alphas of the first two.
constexpr int32_t kMaxLightmapPageLists = 2;

bool SamePosition(const Geom::Vec3& a, const Geom::Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

EdVertex* FirstVertexAt(EdPoly& poly, const Geom::Vec3& position)
{
    for (EdVertex& v : poly.verts)
        if (SamePosition(v.pos, position))
            return &v;
    return nullptr;
}

}  // namespace

bool EdMap::BakeLightmaps(bool singleAtlas)
{
    Lightmapper lightmapper(singleAtlas, false);
    GatherLightmapScene(lightmapper);
    lightmapper.SmoothNormals();
    // A cancelled bake's results are partial: the map keeps its lightmaps.
    if (!lightmapper.Rebuild(false, false))
        return false;
    ApplyLightmapResults(lightmapper, true);
    return true;
}

void EdMap::BakeLightmapsAsync(JobSystem& jobs, Lightmapper& lightmapper)
{
    SetBusy();
    Job* job = Job::Create();
    if (!job) {
        ClearBusy();
        return;
    }
    job->SetBody(Job::Body::FromMethod(this, &EdMap::RunLightmapBakeJob));
    GatherLightmapScene(lightmapper);
    runningBake = &lightmapper;
    lightmapper.ReportProgress(0.0f, 0.0f, String());
    jobs.Start(kLightmapBakeWorkers);
    jobs.Add(job, 0);
    job->Release();
}

void EdMap::RunLightmapBakeJob(Job*)
{
    Lightmapper& lightmapper = *runningBake;
    // The bake clears the lightmapper's cancel flag when it starts, so a
    // cancel that came before then is read from the map's.
    bool baked = false;
    if (!IsJobCancelRequested()) {
        lightmapper.SmoothNormals();
        baked = lightmapper.Rebuild(false, false) && !IsJobCancelRequested();
    }
    lightmapper.ReportProgress(-1.0f, -1.0f, String());
    // The completion owns the results (and clears busy); a failed bake has
    // none to hand over but must not leave the map locked.
    if (baked)
        onJobDone.Invoke();
    else
        ClearBusy();
}

void EdMap::CancelLightmapBake(JobSystem& jobs, Lightmapper& lightmapper)
{
    RequestJobCancel();
    lightmapper.Cancel();
    jobs.WaitForAll();
    runningBake = nullptr;
    ClearBusy();
}

void EdMap::ApplyLightmapResults(Lightmapper& lightmapper, bool full)
{
    for (const LightmapInstance& instance : lightmapper.instances) {
        auto* actor = static_cast<Engine::Actor*>(instance.input.userData);
        if (!actor)
            continue;
        actor->renderInfo.lightmapIndex = instance.page;
        actor->renderInfo.lightmapOffset = Geom::Vec4(instance.lightmapScale.x, instance.lightmapScale.y,
                                                      instance.lightmapOffset.x, instance.lightmapOffset.y);
    }

    HashSet<int32_t> changedGroups;
    // Records name their source by index; a map edited since the bake may no
    // longer have it, and then the record is left out.
    for (const LightmapTriangle& triangle : lightmapper.triangles) {
        if (triangle.group < 0 || triangle.id < 0 || !IsValidRef(uint32_t(triangle.group), uint32_t(triangle.id)))
            continue;
        EdPoly& poly = groups[triangle.group]->polys[triangle.id];
        if (full)
            poly.lightmapIndex = triangle.page;
        for (int32_t c = 0; c < 3; ++c) {
            EdVertex* v = FirstVertexAt(poly, lightmapper.positions[triangle.positions[c]]);
            if (!v)
                continue;
            if (full)
                v->lightmapUv = triangle.lightmapCoords[c];
            v->tangent = triangle.tangents[c];
            v->normal = lightmapper.normals[triangle.normals[c]];
        }
        changedGroups.Add(triangle.group);
    }
    for (const LightmapPatch& patch : lightmapper.patches) {
        if (patch.group < 0 || patch.id < 0 || !IsValidRef(uint32_t(patch.group), uint32_t(patch.id)))
            continue;
        EdPoly& poly = groups[patch.group]->polys[patch.id];
        // The record holds the grid transposed (EditorPatchPoint).
        if (poly.tessWidth != patch.height || poly.patchVerts.count != patch.vertices.count)
            continue;
        if (full)
            poly.lightmapIndex = patch.page;
        for (int32_t k = 0; k < patch.vertices.count; ++k) {
            const LightmapPatchVertex& point = patch.vertices[k];
            EdVertex& v = poly.patchVerts[EditorPatchPoint(k, patch.height, patch.width)];
            if (point.normal >= 0)
                v.normal = lightmapper.normals[point.normal];
            if (full)
                v.lightmapUv = point.lightmapCoord;
            v.tangent = point.tangent;
        }
        changedGroups.Add(patch.group);
    }
    for (const auto& entry : changedGroups)
        groups[entry.key]->TouchPolys();

    if (!full)
        return;
    lightmapPageListCount = std::min(lightmapper.basisCount, kMaxLightmapPageLists);
    for (int32_t list = 0; list < kLightmapPageListCapacity; ++list) {
        lightmapPages[list].Clear();
        lightmapTextures[list].Clear();          // the new pages upload afresh
        if (list >= lightmapPageListCount)
            continue;
        const Atlas& atlas = lightmapper.atlases[list];
        for (int32_t page = 0; page < atlas.GetPageCount(); ++page)
            lightmapPages[list].Add(atlas.GetPage(page)->GetBitmap());
    }
    // One layout per baked-dynamic light, in the order their mapLight numbers them.
    lightmapLayouts.Clear();
    for (const LightmapLight& light : lightmapper.lights)
        if (light.dynamic)
            lightmapLayouts.Add(light.cells);
}

void EdMap::RebuildVertexNormals()
{
    Stopwatch watch;
    watch.Start();
    Lightmapper lightmapper(false, false);
    HashSet<int32_t> usedMaterials;
    AddPolygonsToLightmapScene(lightmapper, usedMaterials);
    lightmapper.AddPatchGroups();
    lightmapper.SmoothNormals();
    lightmapper.BuildConnectivity();
    lightmapper.WritePatchLightmapCoords();
    ApplyLightmapResults(lightmapper, false);
    LogLine::Printf("RebuildVertexNormals took %d msec", int32_t(watch.Stop()));
}
