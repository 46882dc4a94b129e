// Map loading, precaching and the end of a frame's object deletions.
#include "audio/HighLevelAudio.h"
#include "core/io/VfsFile.h"
#include "core/object/Package.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/system/Stopwatch.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/runtime/Runtime.h"
#include "script/module/ScriptModule.h"

// A load of the path that loaded last is the same map again: the renderer
// and the map file keep what does not depend on the map's contents. So
// lastMapPath names only a file that loaded; a load that fails forgets it,
// and the next load of that path starts from nothing.
bool Runtime::LoadMap(const String& path, bool skipJobWait)
{
    ProfileScope scope("Runtime::LoadMap");
    String requested(path);
    onMapLoadBegin.Invoke(requested);
    Stopwatch stopwatch;
    stopwatch.Start();
    const bool sameMap = requested == lastMapPath;

    mapFile.CreateObjectHeaps();
    renderer.ClearMap(sameMap);
    trace.ClearObjects();
    mapPath = String();
    if (audio)
        audio->Flush();

    VfsFile file;
    if (!file.Open(requested, File::ModeRead, File::ShareAll)) {
        LogLine::Printf("failed to open mapfile `%s'", requested.CStr());
        mapFile.Clear();
        return false;
    }
    if (!mapFile.Load(file, sameMap, !sameMap)) {
        LogLine::Printf("failed to load mapfile `%s'", requested.CStr());
        mapFile.Clear();
        lastMapPath = String();
        return false;
    }
    lastMapPath = requested;

    mapPath = requested;
    renderer.SetupMap(skipJobWait, sameMap);
    onMapLoaded.Invoke();
    trace.Setup();
    renderer.PostSetupMap(skipJobWait, sameMap);
    LogLine::Printf("loaded map in %d msec", int(stopwatch.Elapsed()));

    if (mapFile.mapInfo) {
        LogMapInfo();
        StartMapMusic();
    }
    Precache();
    fixedStepFrames = kFixedStepFrames;
    return true;
}

void Runtime::LogMapInfo()
{
    const Engine::MapInfo& info = *mapFile.mapInfo;
    if (!info.title.IsEmpty())
        LogLine::Printf("map title: %s", info.title.CStr());
    if (!info.author.IsEmpty())
        LogLine::Printf("map author: %s", info.author.CStr());
    if (!info.description.IsEmpty())
        LogLine::Printf("map description: %s", info.description.CStr());
}

// Music already playing under the map's name goes on without a restart.
void Runtime::StartMapMusic()
{
    const String& music = mapFile.mapInfo->musicFile;
    if (!music.IsEmpty())
        PlayMusic(music, 0.25f);
}

// Every string constant of the script program is tried as each kind of
// resource: the caches ignore the names they cannot resolve.
void Runtime::Precache()
{
    ProfileScope scope("Precache");
    if (const Engine::MapInfo* info = mapFile.mapInfo)
        for (const Engine::MapInfo::Decal& decal : info->permanentDecals)
            if (decal.mi >= 0 && decal.mi < info->decalMaterials.count && !info->decalMaterials[decal.mi].IsEmpty())
                renderer.PrecacheMaterial(info->decalMaterials[decal.mi]);

    const ScriptModule* module = ScriptModule::Get();
    if (!module || !module->engine)
        return;
    const VmProgram& program = module->engine->program;
    for (int32_t i = 0; i < program.stringConstantCount; ++i) {
        const String& name = program.stringConstants[i];
        if (name.IsEmpty())
            continue;
        renderer.PrecacheMaterial(name);
        renderer.PrecacheParticleEffect(name);
        renderer.PrecacheModel(name);
        if (audio)
            soundDefs.Precache(name.CStr(), name.Length(), name.Hash());
    }
}

void Runtime::UnloadMap(bool keepResources)
{
    mapFile.CreateObjectHeaps();
    renderer.ClearMap(keepResources);
    trace.ClearObjects();
    mapPath = String();
}

void Runtime::PrecacheMaterial(const String& name)
{
    if (!name.IsEmpty())
        renderer.PrecacheMaterial(name);
}

void Runtime::PrecacheParticle(const String& name)
{
    if (!name.IsEmpty())
        renderer.PrecacheParticleEffect(name);
}

void Runtime::PrecacheModel(const String& name)
{
    if (!name.IsEmpty())
        renderer.PrecacheModel(name);
}

void Runtime::PrecacheSound(const String& name)
{
    if (audio && !name.IsEmpty())
        soundDefs.Precache(name.CStr(), name.Length(), name.Hash());
}

void Runtime::EndFrame()
{
    ProfileScope scope("Runtime::EndFrame");
    renderer.EndFrame();
}

// A destroyed object leaves the heap, so the same index is examined again.
void Runtime::DeleteObjects()
{
    if (Ref<Core::Package> heap = mapFile.mapHeap) {
        ProfileScope scope("Delete objects");
        for (int32_t i = 0; i < heap->children.count;) {
            Core::Object* object = heap->children[i];
            if (!object || (object->flags & Core::Object::kFlagDeleteRequested) == 0) {
                ++i;
                continue;
            }
            if (object->IsA(Engine::Actor::StaticClass())) {
                auto* actor = static_cast<Engine::Actor*>(object);
                if (Engine::ZoneInfo* zone = actor->renderInfo.zone)
                    zone->CallOnExit(actor);
            }
            object->Destroy();
        }
    }
    // A job submitted again while its last run is still out would be counted
    // twice and finished once, and the job system would wait for it forever.
    endFrameJob->Wait();
    JobSystem::Global()->Add(endFrameJob, Job::kFlagWorkerThreads);
}
