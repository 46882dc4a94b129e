// The order of the steps matters: later steps use what earlier ones create,
// and shut-down undoes them in reverse.
#include "core/Core.h"

#include <new>

#include "core/Aes.h"
#include "core/Atomic.h"
#include "core/Crc32.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/Mutex.h"
#include "core/NameTable.h"
#include "core/Pool.h"
#include "core/System.h"
#include "core/Thread.h"
#include "core/Utf.h"

namespace {
int32_t g_userCount = 0;
Mutex* g_globalMutex = nullptr;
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
    SetDefaultCodePage(0);
    Log::Create();
    Thread::InitMainThread();
    NameTable::Create();
    LogLine::Print("Core initialized");
    if (System::PhysicalCoreCount() != 0)
        LogLine::Printf("Number of physical cores: %d", System::PhysicalCoreCount());
    if (System::LogicalCoreCount() != 0)
        LogLine::Printf("Number of logical cores: %d", System::LogicalCoreCount());
}

void Shutdown()
{
    if (AtomicDecrement(&g_userCount) != 0)
        return;
    LogLine::Print("shutting down Core");
    NameTable::Destroy();
    Thread::ShutdownMainThread();
    PostDeferredCall.Reset();
    RunDeferredCalls.Reset();
    Log::Destroy();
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
