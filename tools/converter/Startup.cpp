#include "tools/converter/Startup.h"

#include "core/system/Core.h"
#include "engine/objects/EngineClasses.h"
#include "geom/Geom.h"
#include "image/Image.h"

void ConverterStartup()
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    InitEngineClasses();
}

void ConverterShutdown()
{
    ShutdownEngineClasses();
    Image::Shutdown();
    Geom::Shutdown();
    Core::Shutdown();
}
