#include "tools/converter/Startup.h"

#include "core/system/Core.h"
#include "engine/objects/EngineClasses.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/module/ScriptModule.h"

void ConverterStartup()
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    InitEngineClasses();
    ScriptModule::Create();
}

void ConverterShutdown()
{
    ScriptModule::Destroy();
    ShutdownEngineClasses();
    Image::Shutdown();
    Geom::Shutdown();
    Core::Shutdown();
}
