// The frame's game half: frame times, the game object, queued input, the
// overlays, the renderer and every actor of the map, then the actors'
// asynchronous ticks on the job system.
#include "audio/Audio.h"
#include "audio/HighLevelAudio.h"
#include "core/object/Package.h"
#include "core/object/RefCounted.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/CVarTable.h"
#include "core/system/Profiler.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Game.h"
#include "engine/objects/MapInfo.h"
#include "engine/runtime/Console.h"
#include "engine/runtime/ProfilerView.h"
#include "engine/runtime/Runtime.h"
#include "script/module/ScriptModule.h"

// The two frames after a load run at the fixed step: their measured times
// carry the load itself.
void Runtime::AdjustFrameTime(float& dt, float& frameRealDt)
{
    if (fixedStepFrames > 0) {
        --fixedStepFrames;
        dt = kFixedStep;
        frameRealDt = kFixedStep;
    }
    if (Engine::MapInfo* info = mapFile.mapInfo) {
        info->Tick(dt);
        if (audio)
            Audio::SetPlaybackRate(info->timeScale);
        dt *= info->timeScale;
    }
}

void Runtime::SetTimeScale(float target, float seconds)
{
    if (Engine::MapInfo* info = mapFile.mapInfo)
        info->SetTimeScale(target, seconds);
}

float Runtime::GetTimeScale() const
{
    return mapFile.mapInfo ? mapFile.mapInfo->timeScale : 1.0f;
}

// A changed thread count restarts the job system (never from inside a job:
// this is a main-thread entry), and every user of per-worker data resizes.
void Runtime::BeginFrame(float dt, float frameRealDt)
{
    JobSystem* jobs = JobSystem::Global();
    if (hostSettings && hostSettings->jobThreadCount != appliedThreadCount) {
        appliedThreadCount = hostSettings->jobThreadCount;
        if (appliedThreadCount != jobs->GetThreadCount()) {
            jobs->Start(appliedThreadCount);
            renderer.modelDefs.UpdateWorkerCount();
            trace.RegisterModelCallbacks();
            ScriptModule* module = ScriptModule::Get();
            if (module && module->engine)
                module->CreateWorkerContexts();
        }
    }
    frameDt = dt;
    realDt = frameRealDt;
    backgroundJob->Wait();                           // never submitted twice at once
    jobs->Add(backgroundJob, Job::kFlagWorkerThreads);
}

void Runtime::Tick(Engine::Actor* skipped)
{
    ProfileScope scope("Runtime::Tick");
    backgroundJob->Wait();
    SmoothWaterMix(frameDt);
    ApplyVolumes();
    TickGame();
    DispatchInput();
    DropStrayAsyncTicks();
    if (Console* console = Console::Get())
        console->Tick(realDt);
    if (ProfilerView* view = ProfilerView::Get())
        view->Tick(realDt);

    // Read after the game's own tick, so a pause it made this frame counts.
    const float dt = IsGamePaused() ? 0.0f : frameDt;
    renderer.Tick(dt);
    if (Ref<Core::Package> heap = mapFile.mapHeap) {
        TickActors(*heap, skipped, dt);
        if (!asyncTickActors.IsEmpty())
            RunAsyncTicks(dt);
        Engine::MapInfo* info = mapFile.mapInfo;
        if (info && info->permanentDecalsBackdrop < 0)
            info->permanentDecalsBackdrop = info->permanentDecals.count;
    }
}

void Runtime::ApplyVolumes()
{
    if (!audio)
        return;
    if (CVars::s_musicvol.value != appliedMusicVolume) {
        appliedMusicVolume = CVars::s_musicvol.value;
        audio->SetMusicVolume(float(appliedMusicVolume) / 100.0f);
    }
    if (CVars::s_soundvol.value != appliedSoundVolume) {
        appliedSoundVolume = CVars::s_soundvol.value;
        audio->SetSoundVolume(float(appliedSoundVolume) / 100.0f);
    }
}

// Held for the call: the game's tick may replace the game object.
void Runtime::TickGame()
{
    const Ref<Engine::Game> game(GetGame());
    if (!game)
        return;
    ProfileScope scope("TickOverlays");
    game->frameTime = frameDt;
    game->frameRealTime = realDt;
    game->CallTick(frameDt);
}

// A handler may replace the game object (a new game from the menu): the
// one handling a record is held until it returns, and the next record goes
// to the game object of that moment.
void Runtime::DispatchInput()
{
    for (int32_t i = 0; i < inputQueue.count; ++i) {
        const Ref<Engine::Game> game(GetGame());
        if (!game)
            break;
        game->CallOnInputEvent(&inputQueue[i]);
    }
    inputQueue.Clear();
}

// Actors scheduled outside a tick never got their asynchronous tick; their
// flag is cleared with the entry, so that they can schedule again.
void Runtime::DropStrayAsyncTicks()
{
    for (Engine::Actor* actor : asyncTickActors) {
        actor->flags &= ~Core::Object::kFlagAsyncTickScheduled;
        actor->Release();
    }
    asyncTickActors.Clear();
}

static bool IsTickedActor(const Core::Object* object)
{
    return object && (object->flags & Core::Object::kFlagNoLongerTicked) == 0 &&
           object->IsA(Engine::Actor::StaticClass());
}

// By index, re-reading the count: an actor may spawn others while it ticks
// (they tick this frame too); deletions wait for DeleteObjects. Runs of
// objects of one class share the class test.
void Runtime::TickActors(Core::Package& heap, Engine::Actor* skipped, float dt)
{
    ProfileScope scope("Tick");
    const ClassDesc* actorClass = nullptr;           // the last class found to be an actor's
    for (int32_t i = 0; i < heap.children.count; ++i) {
        Core::Object* object = heap.children[i];
        if (!object || object == skipped || (object->flags & Core::Object::kFlagNoLongerTicked) != 0)
            continue;
        if (object->classDesc != actorClass) {
            if (!object->IsA(Engine::Actor::StaticClass()))
                continue;
            actorClass = object->classDesc;
        }
        static_cast<Engine::Actor*>(object)->CallTick(dt);
    }
}

void Runtime::TickActor(float dt, Core::Object* object)
{
    if (IsTickedActor(object))
        static_cast<Engine::Actor*>(object)->CallTick(IsGamePaused() ? 0.0f : dt);
}

void Runtime::AddAsyncTickActor(Ref<Engine::Actor> actor)
{
    ScheduleAsyncTick(static_cast<Ref<Engine::Actor>&&>(actor));
}

// The list takes over the reference the caller made.
void Runtime::ScheduleAsyncTick(Ref<Engine::Actor> actor)
{
    if (Engine::Actor* held = actor.Detach())
        asyncTickActors.Add(held);
}

// The actors listed when the asynchronous pass starts get it; one that a
// PostTickAsync schedules stays listed for the next tick, which drops it.
void Runtime::RunAsyncTicks(float dt)
{
    const int32_t count = asyncTickActors.count;
    {
        ProfileScope scope("TickAsync");
        asyncTickDt_ = dt;
        WakeAsyncTickWorkers(count);
        JobSystem::IndexBody body;
        body.BindMethod(this, &Runtime::TickAsyncJob);
        JobSystem::ParallelFor(body, count, 1);
    }
    ProfileScope scope("PostTickAsync");
    for (int32_t i = 0; i < count; ++i) {
        Engine::Actor* actor = asyncTickActors[i];
        actor->CallPostTickAsync(dt);
        actor->flags &= ~Core::Object::kFlagAsyncTickScheduled;
    }
    for (int32_t i = 0; i < count; ++i)
        asyncTickActors[i]->Release();
    const int32_t later = asyncTickActors.count - count;
    for (int32_t i = 0; i < later; ++i)
        asyncTickActors[i] = asyncTickActors[count + i];
    asyncTickActors.SetCount(later);
}

// The parallel-for wakes sleeping workers in two steps (the caller's chunk
// job wakes one, whose chunk job wakes the rest), each a full wake-up of a
// thread; every actor is a whole tick of work, so the workers the pass can use
// are woken together, before the parallel-for queues their chunk jobs. One that
// comes up before they are queued goes back to its event, where the
// parallel-for's own wake finds it still watching.
void Runtime::WakeAsyncTickWorkers(int32_t count)
{
    JobSystem* jobs = JobSystem::Global();
    if (!jobs)
        return;
    const int32_t helpers = (count < jobs->GetThreadCount() ? count : jobs->GetThreadCount()) - 1;
    if (helpers > 0)
        jobs->WakeWorkers(helpers, false);
}

void Runtime::TickAsyncJob(int32_t index, int32_t)
{
    ProfileScope scope("TickAsync exec");
    asyncTickActors[index]->CallTickAsync(asyncTickDt_);
}
