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

// The callback is bound to this object, not to a pooled function holder, so
// nothing of it outlives the pools when a process ends without shut-down.
struct StdoutLog {
    void Write(const String& line) { StdoutLogCallback(line); }
};
StdoutLog gStdoutLog;

// Bound to the queue's methods, not to pooled lambda holders: a process that
// ends without shut-down must not release holders after the pools are gone.
void BindDeferredCalls()
{
    DeferredCallQueue& queue = TheDeferredCallQueue();
    PostDeferredCall.BindMethod(&queue, &DeferredCallQueue::Post);
    RunDeferredCalls.BindMethod(&queue, &DeferredCallQueue::Drain);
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
    Log::Get()->AddCallback(LogCallback::FromMethod(&gStdoutLog, &StdoutLog::Write));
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
    // Core's shut-down resets the deferred-call delegates.
    Log::Get()->RemoveCallback(LogCallback::FromMethod(&gStdoutLog, &StdoutLog::Write));
    Core::Shutdown();
}
