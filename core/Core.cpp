// The order of the steps matters: later steps use what earlier ones create,
// and shut-down undoes them in reverse.
#include "core/Core.h"

#include <new>

#include "core/Atomic.h"
#include "core/Memory.h"
#include "core/Mutex.h"
#include "core/Pool.h"

namespace {
int32_t g_userCount = 0;
Mutex* g_globalMutex = nullptr;
}  // namespace

namespace Core {

void Init(const char* logFileName)
{
    if (AtomicIncrement(&g_userCount) != 1)
        return;
    // Allocated before the heap is announced, so on the first start it is a
    // C-runtime block; Memory::Free tells the two kinds apart.
    if (void* memory = Memory::Alloc(sizeof(Mutex)))
        g_globalMutex = new (memory) Mutex(true);
    Memory::AddHeapUser();
    Pool::StartUp();
}

void Shutdown()
{
    if (AtomicDecrement(&g_userCount) != 0)
        return;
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
