// The end of a frame's deletions, the background and end-of-frame jobs,
// thread-count changes from the host settings, and destruction while jobs
// are still out.
#include <gtest/gtest.h>

#include "core/system/CVarTable.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

TEST_F(RuntimeTest, DeleteObjectsDestroysEveryPendingObjectAndQueuesTheEndFrameJob)
{
    InitRuntime();
    MakeMapInPlace();
    Core::Package& heap = *runtime->mapFile.mapHeap;
    TickProbeActor* kept = AddToMap();
    AddToMap()->flags |= Core::Object::kFlagDeleteRequested;
    TickProbeActor* second = AddToMap();
    second->flags |= Core::Object::kFlagDeleteRequested;
    auto* zone = AddToMap<ExitProbeZone>();
    second->renderInfo.zone = zone;
    TickProbeActor* last = AddToMap();
    last->flags |= Core::Object::kFlagDeleteRequested;
    ASSERT_EQ(heap.children.count, 5);

    runtime->DeleteObjects();
    runtime->WaitForEndFrameJob();
    ASSERT_EQ(heap.children.count, 2);
    EXPECT_EQ(heap.children[0], kept);
    EXPECT_EQ(heap.children[1], zone);
    ASSERT_EQ(zone->exits.size(), 1u);
    EXPECT_EQ(zone->exits[0], second);
    EXPECT_TRUE(runtime->endFrameJob->IsDone());
}

TEST_F(RuntimeTest, TheEndFrameJobIsQueuedAlsoWithoutAMap)
{
    JobSystem::Global()->Start(2);
    InitRuntime();
    runtime->mapFile.Clear();
    ASSERT_EQ(runtime->mapFile.mapHeap.Get(), nullptr);
    runtime->DeleteObjects();
    runtime->WaitForEndFrameJob();
    EXPECT_TRUE(runtime->endFrameJob->IsDone());
}

TEST_F(RuntimeTest, TheBackgroundJobAgesDecalsAndMergesNavCachesBeforeTheTickGoesOn)
{
    JobSystem::Global()->Start(4);
    InitRuntime();
    Engine::MapInfo* info = MakeMapInPlace();
    ASSERT_TRUE(info->decals.Resize(1));
    info->decals[0].vertexCount = 3;
    info->decals[0].lifetime = 1.0f;
    runtime->mapFile.navMeshes.Resize(2);
    for (MapNavMesh& mesh : runtime->mapFile.navMeshes)
        mesh.writeCache.FindOrAdd(uint64_t(7)).Value() = 9;
    RuntimeFrameDriver frames(*runtime);
    // The renderer's tick answers a shader reload: what the decal's lifetime
    // is then tells whether the background job had aged it already.
    float lifetimeSeenByTheTick = -1.0f;
    CVars::r_reload_shaders.onChange.BindLambda([&] { lifetimeSeenByTheTick = info->decals[0].lifetime; });
    CVars::r_reload_shaders.value = 1;
    runtime->ToggleConsole();
    frames.RunFrame(0.25f, 0.25f);
    CVars::r_reload_shaders.onChange.Reset();
    EXPECT_EQ(lifetimeSeenByTheTick, 0.75f);
    EXPECT_EQ(Console::Get()->visibility, 1.0f);     // the console slid for the frame's 0.25 s
    for (MapNavMesh& mesh : runtime->mapFile.navMeshes) {
        EXPECT_EQ(mesh.writeCache.Count(), 0);
        EXPECT_EQ(mesh.routeCache.Count(), 1);
    }
}

TEST_F(RuntimeTest, AThreadCountChangeRestartsTheJobSystemOnce)
{
    JobSystem::Global()->Start(2);
    module->Init();
    ASSERT_TRUE(module->engine);
    Runtime::HostSettings settings;
    settings.jobThreadCount = 2;
    InitRuntime(nullptr, &settings);
    RuntimeFrameDriver frames(*runtime);
    frames.RunFrame(0.1f, 0.1f);                     // 2 is in force: nothing restarts
    EXPECT_EQ(runtime->appliedThreadCount, 2);
    const int32_t contextsBefore = module->threadContexts.count;

    settings.jobThreadCount = 4;
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_EQ(JobSystem::Global()->GetThreadCount(), 4);
    EXPECT_EQ(runtime->appliedThreadCount, 4);
    ASSERT_EQ(module->threadContexts.count, 4);
    EXPECT_NE(module->threadContexts.count, contextsBefore);
    const ScriptContext* worker3 = module->threadContexts[3].Get();
    frames.RunFrame(0.1f, 0.1f);
    EXPECT_EQ(module->threadContexts[3].Get(), worker3);   // not made again
    frames.Finish();
}

TEST_F(RuntimeTest, DestroyingRightAfterDeleteObjectsOrBeginFrameWaitsForTheJobs)
{
    JobSystem::Global()->Start(4);
    for (int32_t when = 0; when < 2; ++when) {
        SCOPED_TRACE(when == 0 ? "after DeleteObjects" : "after BeginFrame");
        InitRuntime();
        MakeMapInPlace();
        for (int32_t i = 0; i < 50; ++i)
            AddToMap();
        runtime->mapFile.navMeshes.Resize(4);
        RuntimeFrameDriver(*runtime).RunFrame(0.1f, 0.1f);
        if (when == 0) {
            runtime->DeleteObjects();
        } else {
            runtime->BeginFrame(0.1f, 0.1f);
        }
        Runtime::Destroy();                          // AddressSanitizer reports a job on a freed Runtime
        EXPECT_EQ(Runtime::Get(), nullptr);
        runtime = Runtime::Create();
    }
}

// A host that ends two frames' deletions, or begins two frames, without the
// waits in between must not submit a job that is still out: the job system
// would count it twice, finish it once, and never stop.
TEST_F(RuntimeTest, JobsStillOutAreNotSubmittedAgain)
{
    JobSystem::Global()->Start(4);
    InitRuntime();
    MakeMapInPlace();
    runtime->mapFile.navMeshes.Resize(4);
    for (int32_t i = 0; i < 200; ++i) {
        runtime->DeleteObjects();
        runtime->BeginFrame(0.1f, 0.1f);
    }
    runtime->WaitForEndFrameJob();
    runtime->Tick(nullptr);
    JobSystem::Global()->WaitForAll();               // returns only when nothing is counted out
    EXPECT_TRUE(runtime->endFrameJob->IsDone());
    EXPECT_TRUE(runtime->backgroundJob->IsDone());
}
