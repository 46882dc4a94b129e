#include "tools/converter/Startup.h"

#include "core/system/Core.h"
#include "geom/Geom.h"
#include "image/Image.h"

void ConverterStartup()
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
}

void ConverterShutdown()
{
    Image::Shutdown();
    Geom::Shutdown();
    Core::Shutdown();
}
