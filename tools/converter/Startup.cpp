#include "tools/converter/Startup.h"

#include <atomic>
#include <cstdio>

#include "core/io/Vfs.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/objects/EngineClasses.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/module/ScriptModule.h"
#include "tools/converter/DeferredCallQueue.h"
#include "tools/converter/PluginHost.h"

namespace {

std::atomic<bool> gQuietLog{false};
LogCallback gStdoutCallback;   // the one added, so that shut-down removes that one

void BindDeferredCalls()
{
    PostDeferredCall.BindLambda([](const DeferredCall& call) { TheDeferredCallQueue().Push(call); });
    RunDeferredCalls.BindLambda([] { TheDeferredCallQueue().Drain(); });
}

}  // namespace

void StdoutLogCallback(const String& line)
{
    if (!gQuietLog.load(std::memory_order_relaxed))
        std::fprintf(stdout, "%s\n", line.CStr());
}

void ConverterStartup(PluginArchiveBytes archive)
{
    gQuietLog = false;
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    InitEngineClasses();
    ScriptModule::Create();
    // A failed mount leaves the host without plugins; the run reports that.
    Vfs::Get()->MountMemory(archive.data, archive.size, String("Plugins.dat"), nullptr);
    if (PluginHost* host = PluginHost::Create())
        host->InitPlugins();
    BindDeferredCalls();
    gStdoutCallback = LogCallback::FromFunction(&StdoutLogCallback);
    Log::Get()->AddCallback(gStdoutCallback);
}

void ConverterShutdown()
{
    gQuietLog = true;
    TheDeferredCallQueue().Clear();
    PluginHost::Destroy();
    ScriptModule::Destroy();
    ShutdownEngineClasses();
    Image::Shutdown();
    Geom::Shutdown();
    // The holder is pooled: it goes before Core does. Core's shut-down
    // resets the deferred-call delegates.
    Log::Get()->RemoveCallback(gStdoutCallback);
    gStdoutCallback.Reset();
    Core::Shutdown();
}
