// The CSG build of the world: group 1 back to the world box, then every CSG
// brush of "*map" applied in package order. The world is solid: subtractive
// brushes carve, additive ones fill. Semi-solid and non-solid brushes are
// first combined among themselves on two jobs, each in a scratch group of
// its own, while this thread applies the solid and subtractive brushes; then
// both results are clipped into the world without cutting it. A tidy loop of
// welding, T-junction repair and coplanar merging ends the build.
//
// Threads: each of the three writes only its own target group, through undo
// actions that are applied and deleted at once (no step is open), and keeps
// its own index of that group's candidates (CsgGroupIndex); all read
// the brush groups and the group array, which nobody resizes until both jobs
// are waited for. Job::Wait runs queued jobs itself, so the build completes
// with no worker threads, and its result never depends on who ran what.
#include "core/containers/HashSet.h"
#include "core/object/UndoHistory.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/EdMap.h"
#include "engine/objects/Brush.h"

namespace {

constexpr int32_t kCsgWorld = 1;
constexpr uint32_t kCsgJobQueueFlags = Job::kFlagWorkerThreads;
constexpr int32_t kCsgAsyncWorkers = 2;

int32_t CsgTypeOf(const Core::Object* brush)
{
    return static_cast<const Engine::Brush*>(brush)->csgType;
}

int32_t MapBrushOf(const Core::Object* brush)
{
    return static_cast<const Engine::Brush*>(brush)->mapBrush;
}

// Runs body on a job of the global system, or here when there is none.
Job* StartCsgJob(const Job::Body& body)
{
    JobSystem* jobs = JobSystem::Global();
    Job* job = jobs ? Job::Create() : nullptr;
    if (!job) {
        body.Invoke(nullptr);
        return nullptr;
    }
    job->SetBody(body);
    jobs->Add(job, kCsgJobQueueFlags);
    return job;
}

void WaitCsgJob(Job* job)
{
    if (!job)
        return;
    job->Wait();
    job->Release();
}

}  // namespace

void EdMap::CollectCsgBrushes(Array<Core::Object*>& brushes) const
{
    const ClassDesc* brushClass = Engine::Brush::StaticClass();
    for (Core::Object* object : mapPackage->children) {
        if (!object || !object->IsA(brushClass))
            continue;
        const int32_t csgType = CsgTypeOf(object);
        if (csgType == Engine::Brush::CSG_NONE || csgType == Engine::Brush::CSG_ACTIVE)
            continue;
        // A brush whose group is gone (or names a fixed group) has nothing to apply.
        const int32_t group = MapBrushOf(object);
        if (group < 3 || group >= groups.count)
            continue;
        brushes.Add(object);
    }
}

void EdMap::ApplyListedBrush(int32_t csgType, int32_t brush, int32_t target, bool subtractInNonSolid,
                             CsgGroupIndex& targetIndex)
{
    const Ref<EdBrush> held = groups[brush];
    EdPolySet set;
    for (int32_t i = 0; i < held->polys.count; ++i)
        set.Add(EdPolyRef{brush, i});
    targetIndex.Sync(groups[target]->polys);
    ApplyBrushCsg(csgType, set, brush, target, subtractInNonSolid, false, &targetIndex);
}

// Inside the scratch room the semi-solid brushes form their union, as solid
// brushes would in empty space; subtractions do not cut them.
void EdMap::CsgSemiSolidJob(const Array<Core::Object*>& brushes, int32_t scratch)
{
    CsgGroupIndex index;
    for (const Core::Object* brush : brushes)
        if (CsgTypeOf(brush) == Engine::Brush::CSG_ADD_SEMISOLID)
            ApplyListedBrush(Engine::Brush::CSG_ADD, MapBrushOf(brush), scratch, false, index);
}

// Non-structural fragments never clip one another, so non-solid brushes are
// only collected; a subtraction listed after one cuts away what it encloses.
void EdMap::CsgNonSolidJob(const Array<Core::Object*>& brushes, int32_t scratch)
{
    CsgGroupIndex index;
    bool seenNonSolid = false;
    for (const Core::Object* brush : brushes) {
        const int32_t csgType = CsgTypeOf(brush);
        if (csgType == Engine::Brush::CSG_ADD_NONSOLID) {
            seenNonSolid = true;
            ApplyListedBrush(csgType, MapBrushOf(brush), scratch, false, index);
        } else if (csgType == Engine::Brush::CSG_SUBTRACT && seenNonSolid) {
            ApplyListedBrush(csgType, MapBrushOf(brush), scratch, true, index);
        }
    }
}

// Clips a scratch group's fragments (from firstPoly on) into the world and
// links the new fragments to the brush polygons they stem from.
void EdMap::MergeScratchGroup(int32_t scratch, int32_t firstPoly, int32_t csgType)
{
    Array<EdPoly>& scratchPolys = groups[scratch]->polys;
    EdPolySet set;
    for (int32_t i = firstPoly; i < scratchPolys.count; ++i) {
        if (scratchPolys[i].verts.count == 0)
            continue;
        scratchPolys[i].flags &= ~PF_CSG;          // the copy skips fragments
        set.Add(EdPolyRef{scratch, i});
    }
    groups[scratch]->TouchPolys();
    Array<EdPoly>& world = groups[kCsgWorld]->polys;
    const int32_t start = world.count;
    ApplyBrushCsg(csgType, set, scratch, kCsgWorld, false, false);
    for (int32_t i = start; i < world.count; ++i) {
        EdPoly& poly = world[i];
        if (poly.verts.count == 0 || poly.brushLinkGroup != scratch)
            continue;
        const EdPoly& origin = scratchPolys[poly.brushLinkPoly];
        poly.brushLinkGroup = origin.brushLinkGroup;
        poly.brushLinkPoly = origin.brushLinkPoly;
    }
}

void EdMap::TidyCsgWorld()
{
    int32_t merged = 0;
    int32_t passes = 0;
    int32_t m = 0;
    do {
        CleanupGroupVertices(kCsgWorld);
        FixGroupTJunctions(kCsgWorld);
        EdPolySet set;
        for (int32_t i = 0; i < groups[kCsgWorld]->polys.count; ++i)
            set.Add(EdPolyRef{kCsgWorld, i});
        m = MergeCoplanarPolygons(&set);
        merged += m;
        ++passes;
    } while (m != 0);
    LogLine::Printf("%d final polys merged in %d iterations", merged, passes);
}

void EdMap::BuildCsgWorld()
{
    LogLine::Print("Building CSG world");
    Stopwatch watch;
    watch.Start();
    ResetCsgWorld();
    Array<Core::Object*> brushes;
    CollectCsgBrushes(brushes);

    // The scratch groups: an empty room inside solid for the semi-solid
    // brushes, an empty group for the non-solid ones.
    const int32_t semiSolid = AddGroup();
    AddRoomBox(semiSolid);
    const int32_t nonSolid = AddGroup();

    Job* semiSolidJob = StartCsgJob(Job::Body::FromLambda(
        [this, &brushes, semiSolid](Job*) { CsgSemiSolidJob(brushes, semiSolid); }));
    Job* nonSolidJob = StartCsgJob(Job::Body::FromLambda(
        [this, &brushes, nonSolid](Job*) { CsgNonSolidJob(brushes, nonSolid); }));

    const String progressLabel("Brush CSG");
    CsgGroupIndex worldIndex;                    // the world's candidates, kept across brushes
    for (int32_t k = 0; k < brushes.count; ++k) {
        onProgress.Invoke(float(k * 100.0 / brushes.count), 0.0f, progressLabel);
        const int32_t csgType = CsgTypeOf(brushes[k]);
        if (csgType == Engine::Brush::CSG_ADD_SEMISOLID || csgType == Engine::Brush::CSG_ADD_NONSOLID)
            continue;
        ApplyListedBrush(csgType, MapBrushOf(brushes[k]), kCsgWorld, false, worldIndex);
    }
    WaitCsgJob(semiSolidJob);
    WaitCsgJob(nonSolidJob);

    MergeScratchGroup(semiSolid, kWorldBoxFaceCount, Engine::Brush::CSG_ADD_SEMISOLID);
    MergeScratchGroup(nonSolid, 0, Engine::Brush::CSG_ADD_NONSOLID);
    groups.RemoveAt(groups.count - 1);
    groups.RemoveAt(groups.count - 1);

    TidyCsgWorld();
    history.GetStack()->Clear(false);

    HashSet<Geom::Vec3> positions;
    const Array<EdPoly>& world = groups[kCsgWorld]->polys;
    for (const EdPoly& poly : world)
        for (const EdVertex& v : poly.verts)
            positions.Add(v.pos);
    LogLine::Printf("CSG world: %d poly fragments total; %d unique vertex positions", world.count,
                    positions.Count());
    LogLine::Printf("took %d msec", int32_t(watch.Elapsed()));
    onProgress.Invoke(-1.0f, -1.0f, String());
}

void EdMap::BuildCsgWorldAsync(JobSystem& jobs)
{
    SetBusy();
    RestorePreview();
    UnselectAll();
    Job* job = Job::Create();
    if (!job) {
        ClearBusy();
        return;
    }
    job->SetBody(Job::Body::FromMethod(this, &EdMap::RunCsgWorldJob));
    jobs.Start(kCsgAsyncWorkers);
    jobs.Add(job, 0);
    job->Release();
}

void EdMap::RunCsgWorldJob(Job*)
{
    BuildCsgWorld();
    onJobDone.Invoke();
}
