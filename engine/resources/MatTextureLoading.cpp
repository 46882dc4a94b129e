// MatTexture: asynchronous loads, their completion and the wait for them.
#include "app/render/RenderDevice.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "core/threads/Thread.h"
#include "engine/resources/MatTexture.h"
#include "engine/resources/TextureLoadRecord.h"

namespace {

// Posted calls need both ends of the main-thread queue; without them a load
// runs on the caller.
bool HasMainThreadQueue()
{
    return !PostDeferredCall.IsEmpty() && !RunDeferredCalls.IsEmpty();
}

}  // namespace

MatTexture::~MatTexture()
{
    ClearTex();
}

bool MatTexture::LoadAsync(RenderDevice& device, bool force)
{
    if (!force && deviceTexture)
        return true;
    ProfileScope scope("MatTexture::LoadAsync");
    if (IsUploadPending()) {
        LogLine::Printf("MatTexture: attempted to LoadAsync but upload is already pending!");
        return true;
    }
    AtomicExchange(&uploadPending, 1);
    const int32_t kind = cube ? Render::kTextureCube : Render::kTexture2D;
    deviceTexture = Ref<RenderTexture>(device.GetDefaultTexture(kind, 0));
    loadJob.Reset();
    JobSystem* jobs = JobSystem::Global();
    RenderDevice* target = &device;
    // Decided once, here on the main thread: a queue unbound before the job
    // runs must not move the uploads onto the job's thread.
    if (jobs && HasMainThreadQueue())
        loadJob = Job::AllocateHeld(Job::Body::FromLambda([this, target](Job*) { LoadJob(*target, true); }));
    if (!loadJob) {
        LoadJob(device, false);
        return true;
    }
    jobs->Add(loadJob.Get(), Job::kFlagBackground);
    return true;
}

void MatTexture::LoadJob(RenderDevice& device, bool posting)
{
    RenderDevice* target = &device;
    const int32_t faces = cube ? kMatTextureFaceCount : 1;
    for (int32_t i = 0; i < faces; ++i) {
        Ref<TextureLoadRecord> record(new TextureLoadRecord());
        LoadTexFile(*record, cube ? i : -1);
        const DeferredCall upload = DeferredCall::FromLambda([this, target, record] { Upload(*target, *record); });
        if (posting)
            PostDeferredCall.Invoke(upload);
        else
            upload.Invoke();
    }
    const DeferredCall completion = DeferredCall::FromLambda([this] { CompleteLoad(); });
    if (posting)
        PostDeferredCall.Invoke(completion);        // the last use of this texture on the job's thread
    else
        completion.Invoke();
}

void MatTexture::CompleteLoad()
{
    deviceTexture = newTexture;
    newTexture.Reset();
    updated = true;
    AtomicExchange(&uploadPending, 0);
    if (owner)
        owner->texturesChanged = true;
}

bool MatTexture::TakeUpdated()
{
    const bool was = updated;
    updated = false;
    return was;
}

void MatTexture::ClearTex()
{
    ProfileScope scope("MatTexture:ClearTex");
    if (loadJob) {
        loadJob->Wait();                             // runs the job here when no worker took it
        loadJob.Reset();
    }
    // Once the queue is unbound (its owner shut down) nothing can run the
    // posted calls any more: stop waiting then.
    while (IsUploadPending() && !RunDeferredCalls.IsEmpty()) {
        Thread::Sleep(1);
        RunDeferredCalls.Invoke();
    }
    // Uploads that can no longer run are given up, so that a later load is
    // not refused as pending.
    AtomicExchange(&uploadPending, 0);
    deviceTexture.Reset();
}
