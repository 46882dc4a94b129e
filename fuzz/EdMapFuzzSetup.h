#pragma once
// What the editor-map fuzz targets run on: Core, Geom, Image, the engine
// classes, the script module (the map's actors carry script classes) and the
// job system with one worker and no threads, so that coverage repeats run
// for run.
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/EngineClasses.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/module/ScriptModule.h"

inline bool InitializeEdMapFuzzModules()
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    InitEngineClasses();
    ScriptModule::Create();
    JobSystem::Global()->Start(1);
    return true;
}
