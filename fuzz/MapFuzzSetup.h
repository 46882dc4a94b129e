#pragma once
// What the compiled-map fuzz targets, and others that make actors, run on:
// Core, Geom, Image, the engine classes (the map's object heaps hold actors)
// and the job system with one worker and no threads. The asynchronous
// lightmap job then runs when the load waits for it, and particle batches
// run on the caller; worker threads would allocate their own state at first
// use, on whichever pass, and FuzzTrapOnLeak could not tell that from a leak.
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/EngineClasses.h"
#include "geom/Geom.h"
#include "image/Image.h"

inline bool InitializeMapFuzzModules()
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    InitEngineClasses();
    JobSystem::Global()->Start(1);
    return true;
}
