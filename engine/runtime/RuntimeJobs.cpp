// The Runtime's two reusable jobs: made once, re-added every frame, each
// waited for before it is added again (the frame order guarantees it).
#include "core/system/Profiler.h"
#include "core/threads/Job.h"
#include "engine/runtime/Runtime.h"

static void ReplaceJob(Job*& slot, Job* job)
{
    if (slot)
        slot->Release();
    slot = job;
}

void Runtime::StartBackgroundJob()
{
    Job::Body body;
    body.BindMethod(this, &Runtime::MergeNavWriteCache);
    ReplaceJob(backgroundJob, Job::Allocate(body));
    body.BindMethod(this, &Runtime::EndFrameJob);
    ReplaceJob(endFrameJob, Job::Allocate(body));
}

// Between BeginFrame and the wait in Tick: the decals age and the route
// searches of the last frame reach the navigation route caches.
void Runtime::MergeNavWriteCache(Job*)
{
    renderer.TickDecals(frameDt);
    ProfileScope scope("MergeNavWriteCache");
    for (MapNavMesh& mesh : mapFile.navMeshes)
        mesh.MergeWriteCache();
}

void Runtime::EndFrameJob(Job*)
{
    trace.UpdateTree();
}

void Runtime::WaitForEndFrameJob()
{
    endFrameJob->Wait();
}
