/*
 * Brings the engine's modules up in one fixed order and takes them down in exactly the reverse.
 */
#include "engine/runtime/host/HostModules.h"

#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/EngineClasses.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/module/ScriptModule.h"

namespace HostModules {

void Start(int32_t jobThreadCount)
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    InitEngineClasses();
    ScriptModule::Create();
    JobSystem::Global()->Start(jobThreadCount);
}

void Stop()
{
    // The workers stop first, before the modules that jobs may use are shut down.
    JobSystem::Global()->Stop();
    ScriptModule::Destroy();
    ShutdownEngineClasses();
    Image::Shutdown();
    Geom::Shutdown();
    Core::Shutdown();
}

}  // namespace HostModules
