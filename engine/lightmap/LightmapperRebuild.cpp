// The bake driver: every stage in order, with the cancel checks between them.
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/threads/Atomic.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/Lightmapper.h"


// Runs a bake as one fixed chain of stages on the calling thread, each working on the scene state
// that the earlier ones left in the members: emitter flags, edges, triangle tree, charts, group
// tasks, light, then the atlas. A positive aoDistance puts ambient occlusion in the place of
// lighting, and skipLighting does not turn that off. Between stages the shared cancel flag is
// polled, and a cancelled bake returns false at the next check. The order matters: rays need the
// tree and the per-worker arrays, and group tasks need the packed charts.
bool Lightmapper::Rebuild(bool skipLighting, bool skipFinalGather)
{
    // A cancel request left over from an earlier bake must not stop this one, so a request made
    // before this line is dropped.
    AtomicExchange(&cancelFlag_, 0);
    // However the bake ends, the static models it prepared are given back.
    struct StaticModelsGuard {
        Lightmapper* lightmapper;
        ~StaticModelsGuard() { lightmapper->RestoreStaticModels(); }
    } staticModelsGuard{this};
    const bool finalGather = !skipFinalGather && !noFinalGather && gatherRays > 0;
    // The ambient occlusion block below tests the same aoDistance condition, so one bake never
    // runs both.
    const bool lighting = !skipLighting && !(aoDistance > 0.0f);
    Stopwatch whole;
    whole.Start();
    // Sizes the arrays and tree contexts that ray queries index by worker, so it precedes every
    // query. It also prepares the static models, which is why the guard is already in place.
    PrepareWorkers();

    // The flags must be set before rays are cast: TestTriangle lets a ray with a non-zero user
    // value hit a transparent triangle only if it is an emitter.
    MarkEmitters();

    if (IsCancelled())
        return false;
    LogLine::Print("LM: building connectivity");
    ReportProgress(0, 0, String("Building connectivity"));
    BuildConnectivity();

    if (IsCancelled())
        return false;
    LogLine::Print("LM: building tree");
    ReportProgress(0, 0, String("Building KdTree"));
    BuildTree();

    if (IsCancelled())
        return false;
    LogLine::Print("LM: grouping");
    ReportProgress(0, 0, String("Grouping"));
    Stopwatch grouping;
    grouping.Start();
    Group();
    if (IsCancelled())
        return false;
    LogLine::Printf("took %d msec", int(grouping.Stop()));

    InjectStaticModels();
    BuildGroupTasks();

    if (aoDistance > 0.0f) {
        LogLine::Print("LM: Ambient occlusion");
        ReportProgress(0, 0, String("Ambient occlusion"));
        AmbientOcclusion();
        // Without the closing step, the instances' charts still take what
        // their sub-charts measured.
        CopySubCharts();
    }
    if (lighting) {
        LogLine::Print("LM: pre-raytracing");
        ReportProgress(0, 0, String("Pre-raytracing"));
        Raytrace(1);
        if (IsCancelled())
            return false;
        LogLine::Print("LM: raytracing");
        ReportProgress(0, 0, String("Raytracing"));
        Raytrace(0);
        if (IsCancelled())
            return false;
        if (finalGather) {
            LogLine::Print("LM: final gather");
            FinalGather(4);
            if (IsCancelled())
                return false;
        }
        FinishCharts();
    }

    LogLine::Print("LM: atlas");
    ReportProgress(0, 100, String("Building atlas"));
    BuildAtlas();
    if (IsCancelled())
        return false;
    WritePatchLightmapCoords();
    MarkAllDynamicTexels();
    LogLine::Print("LM: done");
    if (!(flags & LM_KEEP_CHARTS))
        ReleaseCharts();
    LogLine::Printf("LM: full rebuild took %d msec", int(whole.Stop()));
    ReportProgress(-1, -1, String());
    // Adding zero reads the flag atomically. A cancel that arrives after the last check still
    // makes the result false, although the stages have run to the end.
    return AtomicFetchAdd(&cancelFlag_, 0) == 0;
}

void Lightmapper::MarkAllDynamicTexels()
{
    // Each index is one light, so MarkDynamicTexels can run for several lights at once and its
    // writes to shared data must allow for that.
    JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::MarkDynamicTexels), lights.count,
                           1);
}

// A material that glows makes its triangles emitters that also reflect.
void Lightmapper::MarkEmitters()
{
    for (LightmapTriangle& triangle : triangles) {
        if (triangle.material < 0 || triangle.material >= materials.count)
            continue;
        const Geom::Vec3& emissive = materials[triangle.material].emissive;
        // One non-zero channel is enough. AddTriangle strips kLightmapLit from the caller's flags,
        // so for a glowing material it is set here.
        if (emissive.x != 0.0f || emissive.y != 0.0f || emissive.z != 0.0f)
            triangle.flags |= kLightmapEmitter | kLightmapLit;
    }
}
