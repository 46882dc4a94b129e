// The BSP build as a background job: the map is busy from the start until
// the job's completion, or until a cancel has waited for the job.
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/EdMap.h"

namespace {

constexpr int32_t kBspJobWorkers = 2;

}  // namespace

void EdMap::BuildBspAsync(JobSystem& jobs, uint8_t computeVisibility, uint8_t sampleVisibility,
                          uint8_t skipPortalFlow)
{
    SetBusy();
    Job* job = Job::Create();
    if (!job) {
        ClearBusy();
        return;
    }
    bspOptions[0] = computeVisibility;
    bspOptions[1] = sampleVisibility;
    bspOptions[2] = skipPortalFlow;
    job->SetBody(Job::Body::FromMethod(this, &EdMap::RunBspBuild));
    jobs.Start(kBspJobWorkers);
    jobs.Add(job, 0);
    job->Release();
}

void EdMap::RunBspBuild(Job*)
{
    // A cancel before the tree's build cleared its flag would be lost there;
    // either way the tree ends as a cancelled build leaves it: empty.
    if (!IsJobCancelRequested())
        BuildBsp(bspOptions[0], bspOptions[1], bspOptions[2]);
    if (IsJobCancelRequested())
        bsp.Reset();
    onJobDone.Invoke();
}

void EdMap::CancelBspBuild(JobSystem& jobs)
{
    RequestJobCancel();
    bsp.RequestCancel();
    jobs.WaitForAll();
    ClearBusy();
}
