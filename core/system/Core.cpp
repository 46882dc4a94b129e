// The order of the steps matters: later steps use what earlier ones create
// (the log needs the heap, threads need the log, the job system needs
// threads), and shut-down undoes them in reverse.
#include "core/system/Core.h"

#include <new>

#include "core/digest/Aes.h"
#include "core/io/AppPaths.h"
#include "core/threads/Atomic.h"
#include "core/system/CVar.h"
#include "core/reflect/ClassRegistry.h"
#include "core/object/CoreClasses.h"
#include "core/digest/Crc32.h"
#include "core/io/File.h"
#include "core/threads/JobSystem.h"
#include "core/system/Log.h"
#include "core/memory/Memory.h"
#include "core/threads/Mutex.h"
#include "core/text/NameTable.h"
#include "core/memory/ObjectHeap.h"
#include "core/threads/ParallelFor.h"
#include "core/io/Path.h"
#include "core/memory/Pool.h"
#include "core/system/Profiler.h"
#include "core/system/System.h"
#include "core/threads/Thread.h"
#include "core/system/Timer.h"
#include "core/text/Utf.h"
#include "core/io/Vfs.h"

namespace {


int32_t g_userCount = 0;
Mutex* g_globalMutex = nullptr;
File* g_logFile = nullptr;                           // null unless Init was given a name that opened
LogCallback g_logFileCallback;                       // bound while the log file is open

// One log line and its "\n"; a short write is not worth reporting anywhere.
void WriteToLogFile(const String& line)
{
    int32_t transferred = 0;
    g_logFile->Write(line.CStr(), line.Length(), transferred);
    g_logFile->Write("\n", 1, transferred);
}

// A file that does not open (a missing folder, say) leaves the log without
// one, silently.
void OpenLogFile(const char* name)
{
    File* file = new File;
    if (!file)
        return;
    Path path(AppPaths::GetUserFolder());
    path.Append(String(name));
    if (!file->OpenWrite(path.GetString(), File::ShareRead)) {
        delete file;
        return;
    }
    g_logFile = file;
    g_logFileCallback = LogCallback::FromFunction(&WriteToLogFile);
    Log::Get()->AddCallback(g_logFileCallback);
}

void CloseLogFile()
{
    if (!g_logFile)
        return;
    Log::Get()->RemoveCallback(g_logFileCallback);
    g_logFileCallback.Reset();
    delete g_logFile;
    g_logFile = nullptr;
}

}  // namespace

Delegate<void(const DeferredCall&)> PostDeferredCall;
DeferredCall RunDeferredCalls;

namespace Core {

void Init(const char* logFileName)
{
    if (AtomicIncrement(&g_userCount) != 1)
        return;
    Crc32InitTables();
    Aes::InitTables();
    // Allocated before the heap is announced, so on the first start it is a
    // C-runtime block; Memory::Free tells the two kinds apart.
    if (void* memory = Memory::Alloc(sizeof(Mutex)))
        g_globalMutex = new (memory) Mutex(true);
    Memory::AddHeapUser();
    Pool::StartUp();
    System::DetectProcessors();
    Timer::Init();
    AppPaths::Init();
    SetDefaultCodePage(0);
    Log::Create();
    if (logFileName)
        OpenLogFile(logFileName);
    Thread::InitMainThread();
    Profiler::StartUp();
    NameTable::Create();
    ObjectHeap::Init();
    ClassRegistry::Create();
    CoreClasses::RegisterAll();
    CVarRegistry::Create();
    Vfs::Create();
    // Worker threads start with the first submitted job, parallel-for's job
    // templates with the first loop that needs them.
    JobSystem::CreateGlobal();
    ParallelForContext::CreateGlobal();
    LogLine::Print("Core initialized");
    if (System::PhysicalCoreCount() != 0)
        LogLine::Printf("Number of physical cores: %d", System::PhysicalCoreCount());
    if (System::DetectedLogicalCoreCount() != 0)
        LogLine::Printf("Number of logical cores: %d", System::DetectedLogicalCoreCount());
}

void Shutdown()
{
    if (AtomicDecrementIfPositive(&g_userCount) != 0)
        return;
    LogLine::Print("shutting down Core");
    ParallelForContext::DestroyGlobal();
    // Runs the outstanding jobs here, then joins the workers before anything
    // they might use goes.
    JobSystem::DestroyGlobal();
    Vfs::Destroy();
    CVarRegistry::Destroy();
    CoreClasses::UnregisterAll();
    ClassRegistry::Destroy();
    ObjectHeap::Shutdown();
    NameTable::Destroy();
    Profiler::Shutdown();
    CloseLogFile();
    Thread::ShutdownMainThread();
    Log::Destroy();
    AppPaths::Shutdown();
    Timer::Shutdown();
    Pool::ShutdownAll();
    // The heap stays in service: objects that outlive the core are still freed
    // into it, and its exit-time destructor removes its user.
    if (g_globalMutex) {
        g_globalMutex->~Mutex();
        Memory::Free(g_globalMutex);
        g_globalMutex = nullptr;
    }
}

int32_t UserCount() { return AtomicLoad(&g_userCount); }
Mutex* GlobalMutex() { return g_globalMutex; }

}  // namespace Core
